// The trades of a replay: one row per closing deal on the main account, with
// the opening deal's time, price and strategy, the stop and target the
// position carried when it closed and why it closed; then one row per
// position still open at the end, valued at the last quote as if it closed
// there.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "execution/terminal_types.h"

namespace velmora {

// Money to the cent, as the terminal keeps it.
inline double to_cents(double amount) { return std::round(amount * 100) / 100; }

// The `exit` of a position still open when the replay ended.
inline constexpr const char* END_OF_REPLAY = "end of replay";

struct ReplayTrade {
    std::int64_t open_time = 0;   // seconds since the epoch
    std::int64_t close_time = 0;  // seconds since the epoch
    std::string symbol;
    std::string side;  // "BUY" or "SELL": the position's side
    double volume = 0;  // the volume this deal closed
    double open_price = 0;
    double close_price = 0;
    double stop = 0;    // 0: none
    double target = 0;  // 0: none
    double profit = 0;  // profit, swap and commission
    std::string strategy;
    std::string exit;  // "SL", "TP", "SO", "manager", "manual" or END_OF_REPLAY
    bool direction_changed = false;  // admission turned the signal's side
    double swap = 0;
    double commission = 0;  // the closing deal's and the opening deal's share of its own
    double spread_cost = 0;  // half the spread at the opening and at the closing, valued
    mt5::Ticket position = 0;

    bool open_at_end() const { return exit == END_OF_REPLAY; }
};

// Remembers the stop and target each position of one account was given: by the
// request that opened it, then by every later modification. Fed by the
// simulated terminal's trade observer, from any thread.
class StopsRecorder {
public:
    explicit StopsRecorder(std::int64_t login) : login_(login) {}

    void on_trade(std::int64_t login, const mt5::TradeRequest& request, const mt5::OrderResult& result);
    // The last stop and target of the position opened by `opening_deal`.
    std::pair<double, double> levels(mt5::Ticket position_id, mt5::Ticket opening_deal) const;

private:
    const std::int64_t login_;
    mutable std::mutex mutex_;
    std::map<mt5::Ticket, std::pair<double, double>> opened_;    // by opening deal
    std::map<mt5::Ticket, std::pair<double, double>> modified_;  // by position
};

// What the rows take from outside the deal history.
struct TradeSources {
    const StopsRecorder& stops;
    std::set<mt5::Ticket> turned_entries;  // opening deals whose side admission turned
    // The spread of `symbol` at second `t`, valued for one lot in the account's
    // currency; 0 when unknown.
    std::function<double(const std::string& symbol, std::int64_t t)> spread_value;
};

// Why a closing deal closed its position, as the `exit` column names it.
std::string exit_of(mt5::DealReason reason);

// The trades closed in `deals` (an account's whole history), by close time and
// then deal ticket, then the `open` positions at second `end`, by ticket.
std::vector<ReplayTrade> replay_trades(const std::vector<mt5::TradeDeal>& deals,
                                       const std::vector<mt5::TradePosition>& open, std::int64_t end,
                                       const TradeSources& sources);

// The trades as CSV with a header line; times as "YYYY-MM-DD HH:MM:SS" UTC.
void write_trades_csv(std::ostream& out, const std::vector<ReplayTrade>& trades);
// The trades still open at the end, as open_positions.csv lists them.
void write_open_positions_csv(std::ostream& out, const std::vector<ReplayTrade>& trades);

}  // namespace velmora
