// A terminal decorator serving a book of chosen positions and quotes, for
// tests that put a position into an exact state and watch what is sent for it.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/engine/forwarding_terminal.h"

namespace velmora::testing {

// Positions of our choosing on top of the simulated terminal's symbols,
// account and bars (with chosen bars where set): chosen quotes, stop changes
// and closes of a booked position applied to the book, chosen requests
// refused, a quote read that throws, and a hook that runs when the positions
// are listed. Everything else goes to the terminal behind.
class BookTerminal final : public ChosenBarsTerminal {
public:
    using ChosenBarsTerminal::ChosenBarsTerminal;

    void hold(const mt5::TradePosition& p)
    {
        std::lock_guard lock(mutex_);
        book_.push_back(p);
    }
    std::optional<mt5::TradePosition> booked(mt5::Ticket ticket) const
    {
        std::lock_guard lock(mutex_);
        const auto it = find(book_, ticket);
        return it == book_.end() ? std::nullopt : std::optional(*it);
    }
    // Nothing for `tick`: the symbol has no quote.
    void quote(const std::string& symbol, std::optional<mt5::Tick> tick)
    {
        std::lock_guard lock(mutex_);
        quotes_[symbol] = tick;
    }
    void refuse_next(mt5::TradeAction action, int times = 1)
    {
        std::lock_guard lock(mutex_);
        refusals_[action] = times;
    }
    void throw_on_next_quote_of(const std::string& symbol)
    {
        std::lock_guard lock(mutex_);
        throwing_quote_ = symbol;
    }
    void on_listing(std::function<void()> hook) { on_listing_ = std::move(hook); }

    std::optional<std::vector<mt5::TradePosition>> positions_get() override
    {
        if (on_listing_) on_listing_();
        std::lock_guard lock(mutex_);
        return book_;
    }
    std::optional<std::vector<mt5::TradePosition>> positions_get(mt5::Ticket ticket) override
    {
        std::lock_guard lock(mutex_);
        const auto it = find(book_, ticket);
        if (it == book_.end()) return std::vector<mt5::TradePosition>{};
        return std::vector{*it};
    }
    std::optional<mt5::Tick> symbol_info_tick(const std::string& symbol) override
    {
        {
            std::lock_guard lock(mutex_);
            if (throwing_quote_ == symbol) {
                throwing_quote_.clear();
                throw std::runtime_error("quote feed down");
            }
            if (const auto it = quotes_.find(symbol); it != quotes_.end()) return it->second;
        }
        return ForwardingTerminal::symbol_info_tick(symbol);
    }
    std::optional<mt5::OrderResult> order_send(const mt5::TradeRequest& r) override
    {
        std::unique_lock lock(mutex_);
        const auto it = find(book_, r.position.value_or(0));
        if (it == book_.end() || !r.action) {
            lock.unlock();
            return ForwardingTerminal::order_send(r);
        }
        mt5::OrderResult result;
        if (refusals_[*r.action] > 0) {
            --refusals_[*r.action];
            result.retcode = mt5::TRADE_RETCODE_REJECT;
            result.comment = "Request rejected";
            return result;
        }
        if (*r.action == mt5::TRADE_ACTION_SLTP) {
            if (r.sl) it->sl = *r.sl;
            if (r.tp) it->tp = *r.tp;
        } else {
            it->volume = std::round((it->volume - r.volume.value_or(0)) * 1e8) / 1e8;
            if (it->volume <= 0) book_.erase(it);
        }
        result.retcode = mt5::TRADE_RETCODE_DONE;
        result.deal = result.order = ++last_deal_;
        result.volume = r.volume.value_or(0);
        return result;
    }

private:
    template <typename Book>
    static auto find(Book& book, mt5::Ticket ticket) -> decltype(book.begin())
    {
        return std::find_if(book.begin(), book.end(), [&](const auto& p) { return p.ticket == ticket; });
    }

    mutable std::mutex mutex_;
    std::vector<mt5::TradePosition> book_;
    std::map<std::string, std::optional<mt5::Tick>> quotes_;
    std::map<mt5::TradeAction, int> refusals_;
    std::string throwing_quote_;
    std::function<void()> on_listing_;
    mt5::Ticket last_deal_ = 50000;
};

}  // namespace velmora::testing
