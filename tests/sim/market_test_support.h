// Shared by the market tests: a recent time, and bars fetched and aggregated
// the way a caller of the market would.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "sim/market.h"

namespace mt5 {
// Bars print as their fields in failure messages.
inline void PrintTo(const Rate& r, std::ostream* os)
{
    *os << "{" << r.time << " o=" << r.open << " h=" << r.high << " l=" << r.low << " c=" << r.close
        << " v=" << r.tick_volume << " s=" << r.spread << " r=" << r.real_volume << "}";
}
}  // namespace mt5

namespace velmora::sim::market_testing {

using mt5::Rate;
using mt5::Timeframe;

// Wednesday 2026-03-11 14:37:29 UTC.
inline constexpr std::int64_t kRecent = 1773239849;
// Sunday 2000-01-02 00:00:00 UTC: the first generated week.
inline constexpr std::int64_t kFirstWeek = 946771200;

// Weeks open on Sunday 00:00 UTC; 1970-01-04 was a Sunday.
inline std::int64_t bar_open(Timeframe tf, std::int64_t t)
{
    const std::int64_t len = mt5::timeframe_seconds(tf);
    const std::int64_t origin = 3 * 86400;
    return origin + (t - origin) / len * len;
}

// The default instruments trading around the clock, for the properties of the
// generator itself, which closed time would only hide.
inline std::vector<InstrumentSpec> around_the_clock()
{
    std::vector<InstrumentSpec> list = default_instruments();
    for (InstrumentSpec& spec : list) spec.sessions = TradingSessions();
    return list;
}

inline std::vector<Rate> get_rates(const Market& m, const std::string& symbol, Timeframe tf, std::int64_t now,
                                   int start_pos, int count)
{
    auto rates = m.rates(symbol, tf, now, start_pos, count);
    EXPECT_TRUE(rates.has_value());
    return rates.value_or(std::vector<Rate>{});
}

// The aggregate of consecutive bars, as a larger timeframe should report it.
inline Rate aggregate(const std::vector<Rate>& bars)
{
    Rate a = bars.front();
    for (const Rate& b : bars) {
        a.high = std::max(a.high, b.high);
        a.low = std::min(a.low, b.low);
        a.close = b.close;
        a.spread = std::min(a.spread, b.spread);
    }
    a.tick_volume = a.real_volume = 0;
    for (const Rate& b : bars) {
        a.tick_volume += b.tick_volume;
        a.real_volume += b.real_volume;
    }
    return a;
}

}  // namespace velmora::sim::market_testing
