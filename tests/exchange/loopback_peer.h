// The loopback exchange served over real HTTP on an ephemeral loopback port,
// for the exchange client's tests: one paper account, a market whose symbols
// can be pinned to flat prices minute by minute, a count of the requests it
// answered, and a hook that sees each request before it is answered.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "execution/clock.h"
#include "sim/loopback_exchange.h"
#include "tests/sim/pinned_prices.h"
#include "web/loopback_exchange_http.h"
#include "web/server_thread.h"

namespace velmora::testing {

inline constexpr const char* PAPER_KEY = "paper-key-1";
inline constexpr const char* PAPER_SECRET = "paper-secret-1";

// This machine's time moved by an offset the test sets: a clock that is off.
class OffsetClock final : public Clock {
public:
    explicit OffsetClock(Duration offset = {}) : offset_(offset.count()) {}
    TimePoint now() const override { return std::chrono::system_clock::now() + Duration(offset_.load()); }
    void sleep_for(Duration d) override { std::this_thread::sleep_for(d); }
    void set_offset(Duration offset) { offset_ = offset.count(); }

private:
    std::atomic<Duration::rep> offset_;
};

inline sim::ExchangeAccount paper_account(std::map<std::string, double> balances = {{"USDT", 100000}})
{
    return {"Test paper", PAPER_KEY, PAPER_SECRET, std::move(balances)};
}

class LoopbackPeer {
public:
    // Prices and trade times follow `market_clock`; signed requests are timed by
    // `request_clock` (the market clock when none).
    LoopbackPeer(std::shared_ptr<Clock> market_clock, std::shared_ptr<sim::Market> market,
                 std::shared_ptr<Clock> request_clock = nullptr,
                 std::vector<sim::ExchangeSymbol> symbols = sim::default_exchange_symbols(),
                 std::vector<sim::ExchangeAccount> accounts = {paper_account()},
                 std::shared_ptr<sim::ExchangeStore> store = nullptr)
        : exchange_(settings(std::move(market_clock), std::move(market), std::move(request_clock), std::move(symbols),
                             std::move(accounts), std::move(store))),
          serving_(web::ServerSettings{.port = 0}, [this](const web::HttpRequest& request) { return answer(request); })
    {
    }

    std::string url() const { return serving_.loopback_url(); }
    sim::LoopbackExchange& exchange() { return exchange_; }

    std::size_t requests() const
    {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto& [path, count] : counts_) n += count;
        return n;
    }
    std::size_t requests_to(const std::string& path) const
    {
        std::lock_guard lock(mutex_);
        const auto it = counts_.find(path);
        return it == counts_.end() ? 0 : it->second;
    }

    // Called on the server's thread with each request's path and query before
    // it is answered; the request waits while the hook runs.
    void on_request(std::function<void(const std::string& path, const std::string& query)> hook)
    {
        std::lock_guard lock(mutex_);
        hook_ = std::move(hook);
    }

private:
    static sim::LoopbackSettings settings(std::shared_ptr<Clock> market_clock, std::shared_ptr<sim::Market> market,
                                          std::shared_ptr<Clock> request_clock,
                                          std::vector<sim::ExchangeSymbol> symbols,
                                          std::vector<sim::ExchangeAccount> accounts,
                                          std::shared_ptr<sim::ExchangeStore> store)
    {
        sim::LoopbackSettings s;
        s.market = std::move(market);
        s.symbols = std::move(symbols);
        s.accounts = std::move(accounts);
        s.market_clock = std::move(market_clock);
        s.request_clock = std::move(request_clock);
        s.store = std::move(store);
        return s;
    }
    web::HttpResponse answer(const web::HttpRequest& request)
    {
        std::function<void(const std::string&, const std::string&)> hook;
        {
            std::lock_guard lock(mutex_);
            ++counts_[request.path];
            hook = hook_;
        }
        if (hook) hook(request.path, request.query);
        return web::answer_loopback_exchange(exchange_, request);
    }

    sim::LoopbackExchange exchange_;
    mutable std::mutex mutex_;
    std::map<std::string, std::size_t> counts_;
    std::function<void(const std::string&, const std::string&)> hook_;
    web::ServerThread serving_;  // last: it answers through the members above
};

}  // namespace velmora::testing
