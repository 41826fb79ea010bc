// The closed trades of a replay: one row per closing deal on the main account,
// with the opening deal's time, price and strategy and the stop and target the
// position carried when it closed.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "execution/terminal_types.h"

namespace velmora {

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
    double profit = 0;  // profit, swap and commission of the closing deal
    std::string strategy;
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

// The trades closed in `deals` (an account's whole history), by close time and
// then deal ticket.
std::vector<ReplayTrade> closed_trades(const std::vector<mt5::TradeDeal>& deals, const StopsRecorder& stops);

// The trades as CSV with a header line; times as "YYYY-MM-DD HH:MM:SS" UTC.
void write_trades_csv(std::ostream& out, const std::vector<ReplayTrade>& trades);

}  // namespace velmora
