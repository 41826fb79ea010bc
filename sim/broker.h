// The simulated broker behind the terminal: hedging and netting accounts with
// their positions, deals, margin and equity; market deals, closes and stop changes
// checked against the broker's rules; stops, targets and stop-outs hit on the
// market's quotes. Not thread-safe: the terminal serialises calls.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "execution/terminal_types.h"
#include "sim/account_store.h"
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
    // The accounts of the settings that the store holds continue as stored:
    // balance, positions, deals, the second they were swept to, and the ticket
    // numbers. Any other starts with its balance as a deposit deal at `now` and
    // is stored at once. Every operation that changes an account is stored
    // before it is acknowledged. Throws std::runtime_error when the store
    // cannot be read or written, or holds accounts of a market with another seed.
    Broker(const Market& market, const std::vector<AccountSettings>& accounts, std::int64_t now,
           AccountStore& store);

    // Applies every stop, target and stop-out that the quotes up to second `now` trigger.
    void sweep(std::int64_t now);

    mt5::AccountInfo account_info(std::int64_t login, std::int64_t now) const;
    bool has_account(std::int64_t login) const { return accounts_.count(login) != 0; }
    const std::string& account_currency(std::int64_t login) const { return account(login).settings.currency; }
    // A symbol's record with its tick value in the account currency.
    mt5::SymbolInfo symbol_info(const InstrumentSpec& spec, const std::string& account_currency,
                                std::int64_t now) const;
    // Open positions, oldest first, valued at the quote of second `now`.
    std::vector<mt5::TradePosition> positions(std::int64_t login, std::int64_t now) const;
    const std::vector<mt5::TradeDeal>& deals(std::int64_t login) const;

    // A request whose outcome cannot be stored is refused with TRADE_RETCODE_ERROR
    // and changes nothing.
    mt5::OrderResult execute(std::int64_t login, const mt5::TradeRequest& request, std::int64_t now,
                             BrokerConditions& conditions);

    // Told of each deal of a trade once its account is stored (never of one
    // undone because it could not be), with the account's balance and equity
    // just after it, at the deal's second, rounded as account_info rounds them.
    using DealListener = std::function<void(std::int64_t login, std::int64_t time, double balance, double equity)>;
    void set_deal_listener(DealListener listener) { deal_listener_ = std::move(listener); }

private:
    struct Account {
        AccountSettings settings;
        double balance = 0;
        std::vector<mt5::TradePosition> positions;
        std::vector<mt5::TradeDeal> deals;
        std::int64_t swept_until = 0;  // last second whose quotes have been applied
    };

    struct BookedDeal {
        std::int64_t login = 0;
        std::int64_t time = 0;
        double balance = 0;
        double equity = 0;
    };

    struct Valuation {
        double profit = 0;
        double margin = 0;
    };

    // An account as it stood before an operation, to put back when the
    // operation's outcome cannot be stored.
    struct Checkpoint {
        double balance = 0;
        std::vector<mt5::TradePosition> positions;
        std::size_t deal_count = 0;
        std::int64_t swept_until = 0;
        TicketCounters counters;
    };

    Account& account(std::int64_t login);
    const Account& account(std::int64_t login) const;

    // Keeping accounts in the store.
    void open_account(const AccountSettings& settings, std::int64_t now);
    void restore_account(const AccountSettings& settings, StoredAccount stored);
    Checkpoint checkpoint(const Account& a) const;
    // Stores the account with the deals added since `before`; throws when it cannot.
    void store(const Account& a, std::size_t deals_before);
    // Stores what changed since `before`, or puts the account back as it was
    // then and returns why it could not be stored.
    std::optional<std::string> store_or_undo(Account& a, const Checkpoint& before);

    // Conversions and valuations in the account's currency.
    double to_currency(const std::string& from, const std::string& to, double amount, std::int64_t t) const;
    double to_account(const Account& a, const std::string& currency, double amount, std::int64_t t) const;
    double position_profit(const Account& a, const mt5::TradePosition& p, double close_price, std::int64_t t) const;
    double position_margin(const Account& a, const mt5::TradePosition& p, std::int64_t t) const;
    Valuation value(const Account& a, std::int64_t t) const;
    double margin_for(const Account& a, const InstrumentSpec& spec, double volume, double price,
                      std::int64_t t) const;

    // Request handling: the checks every request passes, then one routine
    // per kind of request.
    mt5::OrderResult apply(Account& a, const mt5::TradeRequest& request, std::int64_t now,
                           BrokerConditions& conditions);
    mt5::OrderResult open_position(Account& a, const InstrumentSpec& spec, const mt5::TradeRequest& r,
                                   const Quote& q, std::int64_t now);
    mt5::OrderResult close_position(Account& a, const InstrumentSpec& spec, const mt5::TradeRequest& r,
                                    const Quote& q, std::int64_t now);
    // On a netting account, an order on a symbol that has a position: adds
    // to it, reduces or closes it, or reverses it.
    mt5::OrderResult net_into(Account& a, std::size_t index, const InstrumentSpec& spec, const mt5::TradeRequest& r,
                              const Quote& q, std::int64_t now);
    mt5::OrderResult modify_position(Account& a, const InstrumentSpec& spec, const mt5::TradeRequest& r,
                                     const Quote& q, std::int64_t now);

    // Books the exit of `volume` lots of position `index` at `price`; removes the
    // position when nothing is left. Returns the deal.
    const mt5::TradeDeal& book_exit(Account& a, std::size_t index, double volume, double price, std::int64_t t,
                                    mt5::DealReason reason, const std::string& comment, mt5::Ticket order);
    // Adds the deal to the account and, for the deal listener, notes the
    // account as it stands just after it. Returns the deal.
    const mt5::TradeDeal& add_deal(Account& a, const mt5::TradeDeal& deal);

    // Sweeping one account from its last swept second up to `now`.
    void sweep_account(Account& a, std::int64_t now);
    // Whether the minute's price range can have hit a stop or target, or taken
    // the margin level below the stop-out level; seconds are checked only then.
    bool may_hit_stops(const Account& a, std::int64_t minute) const;
    bool may_stop_out(const Account& a, std::int64_t minute) const;
    void hit_stops_at(Account& a, std::int64_t t);
    void stop_out_at(Account& a, std::int64_t t);

    const Market& market_;
    AccountStore& store_;
    std::map<std::int64_t, Account> accounts_;
    mt5::Ticket next_order_ = 70'000'001;
    mt5::Ticket next_deal_ = 40'000'001;
    DealListener deal_listener_;
    std::vector<BookedDeal> booked_;  // noted by add_deal, told once stored
};

}  // namespace velmora::sim
