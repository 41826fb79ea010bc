/*
 * Finds the first second at which the bid leaves the open interval between two levels, by
 * narrowing the search: hourly bars pick the hours, minute ranges pick the minutes, and quotes
 * settle the second. Each stage hands the next a window clipped to its own, and the first hit ends
 * the search. A range that touches a level only makes a stretch worth a look; the quote decides.
 */
#include "sim/price_crossing.h"

#include <algorithm>

namespace velmora::sim {
namespace {

constexpr std::int64_t MINUTE = 60;
constexpr std::int64_t HOUR = 3600;
// Longer stretches are searched hour by hour from the bars, shorter ones second by second.
constexpr std::int64_t SECONDS_WORTH_A_SEARCH = 2 * MINUTE;
// A list left open longer than this is checked only over its last year.
constexpr std::int64_t LONGEST_SEARCH = 366 * 24 * HOUR;

std::optional<Crossing> in_seconds(const Market& market, const std::string& symbol, std::int64_t from, std::int64_t to,
                                   double above, double below)
{
    for (std::int64_t t = from; t <= to; ++t) {
        const auto q = market.quote(symbol, t);
        if (!q) continue;
        if (q->bid >= above) return Crossing{t, true, q->bid};
        if (q->bid <= below) return Crossing{t, false, q->bid};
    }
    return std::nullopt;
}

std::optional<Crossing> in_minutes(const Market& market, const std::string& symbol, std::int64_t from, std::int64_t to,
                                   double above, double below)
{
    // Starts at the full minute: a `from` of 130 begins at 120, and the max below keeps seconds
    // 120 to 129 out.
    for (std::int64_t minute = from - from % MINUTE; minute <= to; minute += MINUTE) {
        const auto range = market.minute_range(symbol, minute);
        if (!range || (range->bid_high < above && range->bid_low > below)) continue;
        if (auto hit =
                in_seconds(market, symbol, std::max(from, minute), std::min(to, minute + MINUTE - 1), above, below))
            return hit;
    }
    return std::nullopt;
}

}  // namespace

std::optional<Crossing> first_crossing(const Market& market, const std::string& symbol, std::int64_t from,
                                       std::int64_t to, double above, double below)
{
    from = std::max(from, to - LONGEST_SEARCH);
    if (from > to) return std::nullopt;
    if (to - from < SECONDS_WORTH_A_SEARCH) return in_seconds(market, symbol, from, to, above, below);
    // The 2 covers the partial hours at both ends: 01:59 to 04:01 is 7320 s, 2 whole hours, yet
    // touches the 4 bars from 01:00 to 04:00.
    const auto hours = static_cast<int>((to - from) / HOUR + 2);
    const auto bars = market.rates(symbol, mt5::TIMEFRAME_H1, to, 0, hours);
    if (!bars) return std::nullopt;
    for (const mt5::Rate& bar : *bars) {
        if (bar.time + HOUR <= from || (bar.high < above && bar.low > below)) continue;
        if (auto hit =
                in_minutes(market, symbol, std::max(from, bar.time), std::min(to, bar.time + HOUR - 1), above, below))
            return hit;
    }
    return std::nullopt;
}

}  // namespace velmora::sim
