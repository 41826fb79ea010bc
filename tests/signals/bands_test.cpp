#include "signals/bands.h"

#include <gtest/gtest.h>

#include <cmath>

#include "signals/pin_bar.h"
#include "tests/signals/indicator_test_support.h"

namespace velmora {
namespace bands_test {

using testing::bars;
using testing::closes;
using testing::expect_values;
using testing::NaN;

TEST(SmaSeries, AveragesPartialWindowsFromTheFirstBar)
{
    // period 3 over 1, 2, 3, 4, 5: 1/1, (1+2)/2, (1+2+3)/3, (2+3+4)/3, (3+4+5)/3
    expect_values(compute_sma_series(closes({1, 2, 3, 4, 5}), 3), {1, 1.5, 2, 3, 4}, 1e-12);
    expect_values(compute_sma_series(closes({1, 2}), 0), {NaN, NaN});
}

TEST(SmaSeries, FlatStretchAveragesToItsPriceExactly)
{
    // 1.3 added up 5 or 20 times and divided back does not give the same
    // double; averages of a flat stretch must still compare equal.
    const auto s = closes(std::vector<double>(25, 1.3));
    const auto fast = compute_sma_series(s, 5);
    const auto slow = compute_sma_series(s, 20);
    for (std::size_t i = 0; i < s.size(); ++i) {
        EXPECT_EQ(fast[i], 1.3) << i;
        EXPECT_EQ(slow[i], 1.3) << i;
    }
}

TEST(Bollinger, BandsUseTheSampleDeviation)
{
    // period 3 over 1, 2, 3, 5:
    // row 2: mean 2, squares 1+0+1 = 2, /(3−1) → sd 1: bands 2 ± 2
    // row 3: mean 10/3, squares 16/9+1/9+25/9 = 42/9, /2 → sd √(7/3)
    const auto b = compute_bollinger(closes({1, 2, 3, 5}), 3, 2);
    const double sd = std::sqrt(7.0 / 3);
    expect_values(b.middle, {NaN, NaN, 2, 10.0 / 3});
    expect_values(b.upper, {NaN, NaN, 4, 10.0 / 3 + 2 * sd});
    expect_values(b.lower, {NaN, NaN, 0, 10.0 / 3 - 2 * sd});
}

TEST(PinBar, SmallBodyOverALongLowerShadow)
{
    struct Case {
        const char* why;
        testing::Bar bar;
        double body_pct;
        bool want;
    };
    // body = |c − o|, range = h − l, tail = max(o, c) − l
    const Case cases[] = {
        {"body 1 of range 10, tail 9", {8, 10, 0, 9}, 0.3, true},
        {"body 4 is not below 0.3 × range 10", {5, 10, 0, 9}, 0.3, false},
        {"long upper shadow: tail 1 is not above 2 × body 1", {1, 10, 0, 0}, 0.3, false},
        {"tail 3 just above 2 × body 1", {2, 10, 0, 3}, 0.3, true},
        {"tail 2 equal to 2 × body 1", {1, 10, 0, 2}, 0.3, false},
        {"no range", {5, 5, 5, 5}, 0.3, false},
        {"a stricter body share", {8, 10, 0, 9}, 0.05, false},
        {"a missing price", {8, NaN, 0, 9}, 0.3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(is_pinbar(c.bar.open, c.bar.high, c.bar.low, c.bar.close, c.body_pct), c.want);
        EXPECT_EQ(is_pinbar(bars({{0, 1, 0, 1}, c.bar}), 1, c.body_pct), c.want);
    }
}

}  // namespace bands_test
}  // namespace velmora
