// The simulated broker behind the terminal: hedging accounts with their
// positions, deals, margin and equity; market deals, closes and stop changes
// checked against the broker's rules; stops, targets and stop-outs hit on the
// market's quotes. Not thread-safe: the terminal serialises calls.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "execution/terminal_types.h"
#include "sim/market.h"
#include "sim/sim_settings.h"

namespace velmora::sim {

// Broker conditions that tests switch on; one-shot ones reset when used.
struct BrokerConditions {
    std::set<std::string> market_closed;
    std::set<std::string> no_tick;
    bool requote_next = false;
    bool invalid_stops_next = false;
};

// Margin level, in percent, below which the worst position is closed.
inline constexpr double STOP_OUT_LEVEL = 50;

class Broker {
public:
    // Every account starts with its balance as a deposit deal at `now`.
    Broker(const Market& market, const std::vector<AccountSettings>& accounts, std::int64_t now);

    // Applies every stop, target and stop-out that the quotes up to second `now` trigger.
    void sweep(std::int64_t now);

    mt5::AccountInfo account_info(std::int64_t login, std::int64_t now) const;
    bool has_account(std::int64_t login) const { return accounts_.count(login) != 0; }
    // A symbol's record with its tick value in the account currency.
    mt5::SymbolInfo symbol_info(const InstrumentSpec& spec, const std::string& account_currency,
                                std::int64_t now) const;
    // Open positions, oldest first, valued at the quote of second `now`.
    std::vector<mt5::TradePosition> positions(std::int64_t login, std::int64_t now) const;
    const std::vector<mt5::TradeDeal>& deals(std::int64_t login) const;

    mt5::OrderResult execute(std::int64_t login, const mt5::TradeRequest& request, std::int64_t now,
                             BrokerConditions& conditions);

private:
    struct Account {
        AccountSettings settings;
        double balance = 0;
        std::vector<mt5::TradePosition> positions;
        std::vector<mt5::TradeDeal> deals;
        std::int64_t swept_until = 0;  // last second whose quotes have been applied
    };

    struct Valuation {
        double profit = 0;
        double margin = 0;
    };

    Account& account(std::int64_t login);
    const Account& account(std::int64_t login) const;

    // Conversions and valuations in the account's currency.
    double to_currency(const std::string& from, const std::string& to, double amount, std::int64_t t) const;
    double to_account(const Account& a, const std::string& currency, double amount, std::int64_t t) const;
    double position_profit(const Account& a, const mt5::TradePosition& p, double close_price, std::int64_t t) const;
    double position_margin(const Account& a, const mt5::TradePosition& p, std::int64_t t) const;
    Valuation value(const Account& a, std::int64_t t) const;
    double margin_for(const Account& a, const InstrumentSpec& spec, double volume, double price,
                      std::int64_t t) const;

    // Request handling, one routine per kind of request.
    mt5::OrderResult open_position(Account& a, const InstrumentSpec& spec, const mt5::TradeRequest& r,
                                   const Quote& q, std::int64_t now);
    mt5::OrderResult close_position(Account& a, const InstrumentSpec& spec, const mt5::TradeRequest& r,
                                    const Quote& q, std::int64_t now);
    mt5::OrderResult modify_position(Account& a, const InstrumentSpec& spec, const mt5::TradeRequest& r,
                                     const Quote& q, std::int64_t now);

    // Books the exit of `volume` lots of position `index` at `price`; removes the
    // position when nothing is left. Returns the deal.
    const mt5::TradeDeal& book_exit(Account& a, std::size_t index, double volume, double price, std::int64_t t,
                                    const std::string& comment, mt5::Ticket order);

    // Sweeping one account from its last swept second up to `now`.
    void sweep_account(Account& a, std::int64_t now);
    // Whether the minute's price range can have hit a stop or target, or taken
    // the margin level below the stop-out level; seconds are checked only then.
    bool may_hit_stops(const Account& a, std::int64_t minute) const;
    bool may_stop_out(const Account& a, std::int64_t minute) const;
    void hit_stops_at(Account& a, std::int64_t t);
    void stop_out_at(Account& a, std::int64_t t);

    const Market& market_;
    std::map<std::int64_t, Account> accounts_;
    mt5::Ticket next_order_ = 70'000'001;
    mt5::Ticket next_deal_ = 40'000'001;
};

}  // namespace velmora::sim
