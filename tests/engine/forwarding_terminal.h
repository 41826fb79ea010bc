// A terminal that passes every call to another one; test decorators derive
// from it and override only the calls they change.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "execution/terminal.h"

namespace velmora::testing {

// State such as the login stays in the wrapped terminal, so a decorator attached halfway through a
// test continues with the account already logged in. Calls the wrapped terminal makes on itself do
// not come back through the decorator's overrides.
class ForwardingTerminal : public mt5::Terminal {
public:
    // Must not be null: the calls below use the pointer unchecked.
    explicit ForwardingTerminal(std::shared_ptr<mt5::Terminal> inner) : inner_(std::move(inner)) {}

    bool initialize(const std::string& path, const std::optional<mt5::Credentials>& c) override
    {
        return inner_->initialize(path, c);
    }
    bool login(std::int64_t l, const std::string& p, const std::string& s) override { return inner_->login(l, p, s); }
    void shutdown() override { inner_->shutdown(); }
    // Reports the wrapped terminal's error, so a decorator that makes up a failure has to override
    // this too if a test reads the error.
    mt5::LastError last_error() const override { return inner_->last_error(); }
    std::optional<mt5::TerminalInfo> terminal_info() override { return inner_->terminal_info(); }
    std::optional<mt5::AccountInfo> account_info() override { return inner_->account_info(); }
    std::optional<std::vector<mt5::SymbolInfo>> symbols_get() override { return inner_->symbols_get(); }
    std::optional<mt5::SymbolInfo> symbol_info(const std::string& s) override { return inner_->symbol_info(s); }
    std::optional<mt5::Tick> symbol_info_tick(const std::string& s) override { return inner_->symbol_info_tick(s); }
    std::optional<std::vector<mt5::Rate>> copy_rates_from_pos(const std::string& s, mt5::Timeframe tf, int start,
                                                              int count) override
    {
        return inner_->copy_rates_from_pos(s, tf, start, count);
    }
    std::optional<std::vector<mt5::TradePosition>> positions_get() override { return inner_->positions_get(); }
    // The overloads forward separately. A decorator that changes positions for one form of the
    // call leaves the other two as they were.
    std::optional<std::vector<mt5::TradePosition>> positions_get(const std::string& s) override
    {
        return inner_->positions_get(s);
    }
    std::optional<std::vector<mt5::TradePosition>> positions_get(mt5::Ticket t) override
    {
        return inner_->positions_get(t);
    }
    std::optional<std::vector<mt5::TradeDeal>> history_deals_get(std::int64_t from, std::int64_t to) override
    {
        return inner_->history_deals_get(from, to);
    }
    std::optional<std::vector<mt5::TradeDeal>> history_deals_get(mt5::Ticket t) override
    {
        return inner_->history_deals_get(t);
    }
    std::optional<mt5::OrderResult> order_send(const mt5::TradeRequest& r) override { return inner_->order_send(r); }

protected:
    // Shared, so a test can keep its own pointer and go on changing the simulated terminal under
    // the decorator.
    std::shared_ptr<mt5::Terminal> inner_;
};

// Serves chosen bars for some symbol and timeframe pairs, the simulated
// market's for everything else.
class ChosenBarsTerminal : public ForwardingTerminal {
public:
    using ForwardingTerminal::ForwardingTerminal;

    std::optional<std::vector<mt5::Rate>> copy_rates_from_pos(const std::string& symbol, mt5::Timeframe tf, int start,
                                                              int count) override
    {
        // For a chosen pair `start` and `count` are ignored: with three bars stored, a request for
        // 100 gets those three. Tests therefore store exactly the bars they want returned, in the
        // order the caller expects.
        const auto it = chosen.find({symbol, tf});
        if (it == chosen.end()) return ForwardingTerminal::copy_rates_from_pos(symbol, tf, start, count);
        return it->second;
    }

    // Looked up on each call, so bars changed during a test count from the next request on. The
    // key is the exact pair: bars for one timeframe leave the symbol's other timeframes simulated.
    std::map<std::pair<std::string, mt5::Timeframe>, std::vector<mt5::Rate>> chosen;
};

}  // namespace velmora::testing
