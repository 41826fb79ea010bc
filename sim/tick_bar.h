// Bars and quotes counted in whole ticks of the instrument (price × 10^digits),
// so that a bar and the children it is made of agree exactly.
#pragma once

#include <algorithm>
#include <cstdint>

namespace velmora::sim {

struct TickBar {
    std::int64_t time = 0;  // open, seconds since the epoch
    std::int64_t open = 0;
    std::int64_t high = 0;
    std::int64_t low = 0;
    std::int64_t close = 0;
    std::int64_t tick_volume = 0;
    std::int64_t real_volume = 0;
    int spread = 0;  // the smallest spread of any quote within the bar, in points
    bool operator==(const TickBar&) const = default;
};

// The quote of one second: its bid in ticks and its spread in points.
struct QuotePoint {
    std::int64_t bid = 0;
    int spread = 0;
};

// Grows `acc` by the bar that follows it in time.
inline void extend(TickBar& acc, const TickBar& next)
{
    acc.high = std::max(acc.high, next.high);
    acc.low = std::min(acc.low, next.low);
    acc.close = next.close;
    acc.tick_volume += next.tick_volume;
    acc.real_volume += next.real_volume;
    acc.spread = std::min(acc.spread, next.spread);
}

}  // namespace velmora::sim
