// The loopback exchange's accounts at work: market orders filled at the
// simulated market's quotes, OCO sell lists whose legs fill when the price
// crosses them, balances and own trades. Every operation checks the symbol's
// filters and the account's balance, as the exchange does, and is stored all
// or nothing before it is answered. Safe to call from several threads.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "execution/clock.h"
#include "sim/exchange_book.h"
#include "sim/exchange_settings.h"
#include "sim/exchange_store.h"
#include "sim/exchange_symbols.h"
#include "sim/market.h"

namespace velmora::sim {

// A refusal as the exchange states it: HTTP status, its code and its message.
struct ExchangeFailure {
    int status = 400;
    int code = 0;
    std::string msg;
};

template <typename T>
using Outcome = std::variant<T, ExchangeFailure>;

struct MarketOrderRequest {
    std::string api_key;
    std::string symbol;
    bool buy = true;
    std::optional<double> quantity;        // of the base asset
    std::optional<double> quote_quantity;  // of the quote asset to spend or receive
};

struct OcoSellRequest {
    std::string api_key;
    std::string symbol;
    double quantity = 0;
    double above_price = 0;
    double below_stop = 0;
    double below_price = 0;
};

class ExchangeLedger {
public:
    // Accounts of `accounts` the store does not know yet start with their
    // settings' balances. Throws std::invalid_argument when the market lacks
    // one of the symbols.
    ExchangeLedger(std::shared_ptr<const Market> market, std::vector<ExchangeSymbol> symbols,
                   const std::vector<ExchangeAccount>& accounts, std::shared_ptr<Clock> market_clock,
                   std::shared_ptr<ExchangeStore> store);

    const std::vector<ExchangeSymbol>& symbols() const { return symbols_; }
    const ExchangeSymbol* symbol(const std::string& name) const;
    const Market& market() const { return *market_; }
    // The market's time.
    TimePoint now() const { return market_clock_->now(); }
    std::optional<Quote> quote(const std::string& symbol) const;

    // One fill at the quote: buys at the ask, sells at the bid.
    Outcome<SpotTrade> market_order(const MarketOrderRequest& request);
    Outcome<OcoList> oco_sell(const OcoSellRequest& request);
    // Cancels the account's open list `list_id` of `symbol`, its quantity free again.
    Outcome<OcoList> cancel_list(const std::string& api_key, const std::string& symbol, std::int64_t list_id);
    Balances balances(const std::string& api_key);
    // The account's trades of the symbol, oldest first: the last `limit`, or
    // the first `limit` from trade id `from_id` on.
    std::vector<SpotTrade> trades(const std::string& api_key, const std::string& symbol, std::size_t limit,
                                  std::optional<std::int64_t> from_id);
    // The account's lists still open.
    std::vector<OcoList> open_lists(const std::string& api_key);

private:
    // Fills the legs the market has crossed since each open list was last checked.
    void sweep_locked(std::int64_t now_s);
    // Fills the list's leg when the price crossed one by `now_s`; true when it did.
    bool fill_if_crossed(const OcoList& list, std::int64_t now_s);
    std::optional<ExchangeFailure> check_lot(const ExchangeSymbol& s, double qty) const;
    std::optional<ExchangeFailure> check_price(const ExchangeSymbol& s, double price) const;
    std::optional<ExchangeFailure> check_notional(const ExchangeSymbol& s, double qty, double price) const;
    void commit(const ExchangeChange& change);

    std::shared_ptr<const Market> market_;
    std::vector<ExchangeSymbol> symbols_;
    std::shared_ptr<Clock> market_clock_;
    std::shared_ptr<ExchangeStore> store_;
    std::mutex mutex_;
    ExchangeBook book_;
};

// Amounts as the exchange keeps them: to eight decimals.
double exchange_amount(double value);
// Whether `value` is a whole multiple of `step` (up to the noise of binary fractions).
bool on_step(double value, double step);

}  // namespace velmora::sim
