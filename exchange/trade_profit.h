// Realised profit of the exchange account's own spot trades, at average
// cost: each sale realises its price less the running average of what was
// held, the basis running over every trade the exchange lists, so buys made
// before a range count for sales inside it. Fees are not counted.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "exchange/own_trades.h"
#include "execution/clock.h"

namespace velmora::exchange {

// [start_ms, end_ms) in epoch milliseconds.
struct MillisecondRange {
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
};

// Adds the profit of each sale to the total of every range holding its time,
// in one walk over the list (sale by sale, so sums come out as a running
// total over all symbols would have them). A sale with nothing held realises
// nothing; one larger than the holding realises only what was held.
void add_realised_profit(const OwnTradeList& list, std::span<const MillisecondRange> ranges, std::span<double> totals);

struct TimeRange {
    TimePoint from;
    TimePoint to;  // not included
};

// The realised profit of each range over the swept symbols (`binance_symbols`)
// of the connected spot account, each symbol's trades read once for all the
// ranges and kept a few seconds across calls. Zeros without a spot client or
// in futures mode; a symbol whose trades cannot be read adds nothing.
std::vector<double> binance_pnl_ranges(std::span<const TimeRange> ranges);

}  // namespace velmora::exchange
