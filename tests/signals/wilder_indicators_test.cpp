/*
 * Checks the ATR, Wilder RSI and ADX calculations in two ways. Short series of four- to six-digit
 * arithmetic are worked out by hand, and a 60-bar series is compared row by row with plain
 * reference loops kept here. Results are aligned with the bars, so NaN fills the rows before an
 * indicator has enough history. The reference loops share no state with each other, and each one
 * seeds its average over the first period before switching to the recurrence.
 */
#include "signals/wilder_indicators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "signals/rsi.h"
#include "tests/signals/indicator_test_support.h"

namespace velmora {
namespace wilder_indicators_test {

using testing::bars;
using testing::expect_values;
using testing::NaN;

TEST(Atr, WorkedByHand)
{
    // TR: row 0 high − low = 2; row 1 max(2, |11−9|, |9−9|) = 2;
    // row 2 gap up max(2, |14−10|, |12−10|) = 4; row 3 max(3, 0, 3) = 3;
    // row 4 max(1, 1, 0) = 1; row 5 gap down max(1, |9−11.5|, |8−11.5|) = 3.5
    // ATR(3): (2+2+4)/3 = 8/3; (2·8/3 + 3)/3 = 25/9; (2·25/9 + 1)/3 = 59/27;
    // (2·59/27 + 3.5)/3 = 212.5/81
    const auto s =
        bars({{9, 10, 8, 9}, {9, 11, 9, 10}, {12, 14, 12, 13}, {13, 13, 10, 11}, {11, 12, 11, 11.5}, {9, 9, 8, 8.5}});
    expect_values(atr(s, 3), {NaN, NaN, 8.0 / 3, 25.0 / 9, 59.0 / 27, 212.5 / 81});
    // Two bars cannot fill a period of 3, so the result still has one entry per bar, both NaN.
    expect_values(atr(SeriesView(s).prefix(2), 3), {NaN, NaN});
}

TEST(Adx, WorkedByHand)
{
    // period 2; (+DM, −DM) from row 1: (2, 0), (0, 2), (2, 0), (1, 0), and an
    // outside bar whose up and down moves tie at 1, which counts for neither: (0, 0)
    // +DM smoothed: 1, 1.5, 1.25, 0.625; −DM: 1, 0.5, 0.25, 0.125 (rows 2–5)
    // DX = 100·|+ − −|/(+ + −): 0, 50, 200/3, 200/3
    // ADX: (0 + 50)/2 = 25 on row 3; (25 + 200/3)/2 = 275/6; (275/6 + 200/3)/2 = 56.25
    const auto s =
        bars({{9, 10, 8, 9}, {10, 12, 9, 11}, {10, 11, 7, 8}, {9, 13, 8, 12}, {12, 14, 10, 13}, {12, 15, 9, 12}});
    // The hand calculation needs no true range: both DIs divide by the same smoothed TR, which
    // cancels in DX.
    expect_values(adx(s, 2), {NaN, NaN, NaN, 25, 275.0 / 6, 56.25});
}

TEST(Adx, FlatPricesHaveNoTrendStrength)
{
    // With no range and no movement the DI and DX ratios would be 0/0. The expected result is 0
    // from row 2·3 − 1 = 5 on, not NaN.
    const auto s = bars(std::vector<testing::Bar>(10, {5, 5, 5, 5}));
    expect_values(adx(s, 3), {NaN, NaN, NaN, NaN, NaN, 0, 0, 0, 0, 0});
}

// The textbook recurrences, written as plainly as possible: avg = (avg·(N−1) + x)/N,
// and for ADX Wilder's running sums (sum − sum/N + x) of TR and the DMs with the DIs.
std::vector<double> textbook_atr(const CandleSeries& s, int n)
{
    // Needs at least n bars, because the seed reads tr[0] to tr[n − 1] unchecked.
    std::vector<double> tr(s.size()), out(s.size(), NaN);
    for (std::size_t i = 0; i < s.size(); ++i)
        tr[i] = i == 0 ? s.high[0] - s.low[0]
                       : std::max({s.high[i] - s.low[i], std::fabs(s.high[i] - s.close[i - 1]),
                                   std::fabs(s.low[i] - s.close[i - 1])});
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += tr[i];
    out[n - 1] = sum / n;
    for (std::size_t i = n; i < s.size(); ++i) out[i] = (out[i - 1] * (n - 1) + tr[i]) / n;
    return out;
}

std::vector<double> textbook_rsi(const CandleSeries& s, int n)
{
    std::vector<double> out(s.size(), NaN);
    double gain = 0, loss = 0;
    // Row 0 has no previous close, so n changes take n + 1 bars and the first RSI lands on row n,
    // one later than the first ATR.
    for (std::size_t i = 1; i < s.size(); ++i) {
        const double change = s.close[i] - s.close[i - 1];
        const double g = std::max(change, 0.0), l = std::max(-change, 0.0);
        if (i <= static_cast<std::size_t>(n)) {
            gain += g / n;
            loss += l / n;
        } else {
            gain = (gain * (n - 1) + g) / n;
            loss = (loss * (n - 1) + l) / n;
        }
        // A zero average loss would divide by zero, so it reads as 100. Otherwise a gain of 1
        // against a loss of 0.5 gives 100 − 100/3 = 66.7.
        if (i >= static_cast<std::size_t>(n)) out[i] = loss == 0 ? 100 : 100 - 100 / (1 + gain / loss);
    }
    return out;
}

std::vector<double> textbook_adx(const CandleSeries& s, int n)
{
    std::vector<double> out(s.size(), NaN);
    double tr_sum = 0, plus_sum = 0, minus_sum = 0, adx_value = 0;
    std::vector<double> dx;
    for (std::size_t i = 1; i < s.size(); ++i) {
        const double tr = std::max(
            {s.high[i] - s.low[i], std::fabs(s.high[i] - s.close[i - 1]), std::fabs(s.low[i] - s.close[i - 1])});
        const double up = s.high[i] - s.high[i - 1], down = s.low[i - 1] - s.low[i];
        // The strict comparisons let at most one direction count, and a tie counts for neither.
        const double plus = up > down && up > 0 ? up : 0, minus = down > up && down > 0 ? down : 0;
        if (i <= static_cast<std::size_t>(n)) {
            tr_sum += tr;
            plus_sum += plus;
            minus_sum += minus;
        } else {
            // The sum stays n times the Wilder average: with n = 2, a sum of 4 and a new 3 give 4
            // − 2 + 3 = 5, and the average goes from 2 to (2 + 3)/2 = 2.5. The factor n cancels in
            // the DIs.
            tr_sum = tr_sum - tr_sum / n + tr;
            plus_sum = plus_sum - plus_sum / n + plus;
            minus_sum = minus_sum - minus_sum / n + minus;
        }
        if (i < static_cast<std::size_t>(n)) continue;
        const double plus_di = 100 * plus_sum / tr_sum, minus_di = 100 * minus_sum / tr_sum;
        dx.push_back(100 * std::fabs(plus_di - minus_di) / (plus_di + minus_di));
        // DX starts on row n, so its nth value, and with it the seed of ADX, falls on row 2n − 1.
        if (dx.size() == static_cast<std::size_t>(n)) {
            for (double v : dx) adx_value += v / n;
            out[i] = adx_value;
        } else if (dx.size() > static_cast<std::size_t>(n)) {
            adx_value = (adx_value * (n - 1) + dx.back()) / n;
            out[i] = adx_value;
        }
    }
    return out;
}

TEST(WilderIndicators, AgreeWithTheTextbookRecurrences)
{
    const CandleSeries s = testing::wavy_bars(60);
    {
        SCOPED_TRACE("ATR 14");
        expect_values(atr(s, 14), textbook_atr(s, 14));
    }
    {
        SCOPED_TRACE("RSI 14");
        expect_values(rsi_wilder(s, 14), textbook_rsi(s, 14));
    }
    {
        SCOPED_TRACE("ADX 14");
        const auto want = textbook_adx(s, 14);
        // Checks the reference itself first, so that a misplaced warm-up there is not taken as the
        // expected answer.
        ASSERT_TRUE(std::isnan(want[26]) && !std::isnan(want[27]));  // first ADX on row 2N − 1
        expect_values(adx(s, 14), want);
    }
}

}  // namespace wilder_indicators_test
}  // namespace velmora
