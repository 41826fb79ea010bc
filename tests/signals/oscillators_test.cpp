#include "signals/oscillators.h"

#include <gtest/gtest.h>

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

TEST(Macd, RecursiveAveragesFromTheFirstClose)
{
    // fast 1 (α = 1: the close itself), slow 3 (α = 0.5), signal 3 (α = 0.5)
    // closes 1, 3, 2, 6 → slow EMA 1, 2, 2, 4 → line 0, 1, 0, 2
    // signal from row 0: 0, 0.5, 0.25, 1.125; rows before the third close hidden
    const Macd m = macd(closes({1, 3, 2, 6}), 1, 3, 3);
    expect_values(m.macd, {NaN, NaN, 0, 2});
    expect_values(m.signal, {NaN, NaN, 0.25, 1.125});
    expect_values(macd(closes({1, 3}), 12, 26, 9).macd, {NaN, NaN});
}

}  // namespace oscillators_test
}  // namespace velmora
