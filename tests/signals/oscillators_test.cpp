#include "signals/oscillators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/signals/indicator_test_support.h"

namespace velmora {
namespace oscillators_test {

using testing::bars;
using testing::closes;
using testing::expect_values;
using testing::NaN;

TEST(Stochastic, WorkedByHand)
{
    // (high, low, close) with a 3-bar window:
    // row 2: (11 − 8)/(12 − 8) = 75; row 3: (10 − 9)/(12 − 9) = 33.33;
    // row 4: (9 − 9)/3 = 0; row 5: (13 − 9)/(13 − 9) = 100
    // slow %K (2 bars): 325/6, 50/3, 50; %D (2 bars): 425/12, 100/3
    const auto s =
        bars({{9, 10, 8, 9}, {10, 11, 9, 10}, {11, 12, 10, 11}, {11, 12, 10, 10}, {10, 11, 9, 9}, {12, 13, 11, 13}});
    const Stochastic st = stochastic(s, 3, 2, 2);
    expect_values(st.k, {NaN, NaN, NaN, 325.0 / 6, 50.0 / 3, 50});
    expect_values(st.d, {NaN, NaN, NaN, NaN, 425.0 / 12, 100.0 / 3});
}

TEST(Stochastic, FlatWindowPlacesNoClose)
{
    // row 2's window is flat: no raw %K; row 3: (6 − 5)/(6 − 5) = 100;
    // row 4: (6 − 5)/(7 − 5) = 50. Averages holding row 2 have no value.
    const auto s = bars({{5, 5, 5, 5}, {5, 5, 5, 5}, {5, 5, 5, 5}, {5, 6, 5, 6}, {6, 7, 5, 6}});
    expect_values(stochastic(s, 3, 1, 1).k, {NaN, NaN, NaN, 100, 50});
    const Stochastic smoothed = stochastic(s, 3, 2, 2);
    expect_values(smoothed.k, {NaN, NaN, NaN, NaN, 75});
    expect_values(smoothed.d, {NaN, NaN, NaN, NaN, NaN});
}

TEST(Macd, LineFromTheSlowPeriodSignalFromItsFirstValue)
{
    // fast 1 (α = 1: the close itself), slow 3 (α = 0.5), signal 3 (α = 0.5)
    // closes 1, 3, 2, 6, 4, 8 → slow EMA 1, 2, 2, 4, 4, 6 → line from row 2: 0, 2, 0, 2
    // signal started at row 2: 0, 1, 0.5, 1.25; shown once three line values exist
    const Macd m = macd(closes({1, 3, 2, 6, 4, 8}), 1, 3, 3);
    expect_values(m.macd, {NaN, NaN, 0, 2, 0, 2});
    expect_values(m.signal, {NaN, NaN, NaN, NaN, 0.5, 1.25});
    expect_values(macd(closes({1, 3}), 12, 26, 9).macd, {NaN, NaN});
}

TEST(Macd, StandardSettingsShowTheSignalFromRow33)
{
    std::vector<double> c;
    for (int i = 0; i < 40; ++i) c.push_back(100 + 3 * std::sin(i * 0.7) + 0.1 * i);
    const Macd m = macd(closes(c), 12, 26, 9);
    EXPECT_TRUE(is_missing(m.macd[24]));
    EXPECT_FALSE(is_missing(m.macd[25]));
    // Thirty bars: a MACD line but no signal yet.
    const Macd thirty = macd(closes(std::vector<double>(c.begin(), c.begin() + 30)), 12, 26, 9);
    for (double v : thirty.signal) EXPECT_TRUE(is_missing(v));
    EXPECT_TRUE(is_missing(m.signal[32]));
    // The signal on row 33: the recursive average of the line's rows 25..33.
    double want = m.macd[25];
    for (int i = 26; i <= 33; ++i) want += 0.2 * (m.macd[i] - want);
    EXPECT_NEAR(m.signal[33], want, 1e-12);
    EXPECT_FALSE(is_missing(m.signal[39]));
}

}  // namespace oscillators_test
}  // namespace velmora
