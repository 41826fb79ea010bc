// The pullback detectors: Fibonacci Retracement, 20/50 SMA Pullback,
// Trendline Pullback, Distribution and Accumulation Pullback.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "signals/detectors.h"
#include "tests/signals/detector_test_support.h"

namespace velmora {
namespace detectors_pullbacks_test {

using testing::Bar;
using testing::bars;
using testing::expect_signal;
using testing::repeat;
using testing::WantSignal;
using testing::operator+;

const std::string kSymbol = "EURUSD";
constexpr double kComputed = 1e-9;  // tolerance for averages and fitted lines

struct PullbackCase {
    const char* why;
    std::vector<Bar> rows;
    std::optional<WantSignal> want;
};

// ---------------------------------------------------------------- Fibonacci

// n bars between 140 and 160, except that the oldest of the last fifty has
// the low 100 and the one ten bars later the high 200; the last bar closes at
// `last_close`. Over the last fifty bars: range 100, the 50 % price 150, the
// 61.8 % price 138.2 and a tolerance of 1.
std::vector<Bar> fib_bars(int n, double last_close)
{
    std::vector<Bar> rows = repeat({150, 160, 140, 150}, n - 1);
    const int first = std::max(0, n - 50);
    rows[first].low = 100;
    rows[first + 10].high = 200;
    rows.push_back({last_close, last_close + 0.2, last_close - 0.2, last_close});
    return rows;
}

TEST(FibonacciRetracementDetector, Cases)
{
    std::vector<Bar> older_low_outside = fib_bars(51, 150.5);
    older_low_outside[0].low = 50;
    std::vector<Bar> last_bar_sets_high = fib_bars(50, 160.5);
    last_bar_sets_high.back() = {160.5, 220, 160, 160.5};  // range 100 to 220: the 50 % price is 160

    const PullbackCase cases[] = {
        {"just above the 50 % price: trend up, BUY at the Fibonacci price", fib_bars(50, 150.5),
         WantSignal{"Fib 50% Pullback BUY", 150, 0.6}},
        {"exactly on the midpoint is no trend up: SELL", fib_bars(50, 150),
         WantSignal{"Fib 50% Pullback SELL", 150, 0.6}},
        {"just below the 50 % price: SELL", fib_bars(50, 149.5), WantSignal{"Fib 50% Pullback SELL", 150, 0.6}},
        {"near the 61.8 % price: named 61, not 62", fib_bars(50, 138.5),
         WantSignal{"Fib 61% Pullback SELL", 138.2, 0.6, "", kComputed}},
        {"one range-hundredth away is not near", fib_bars(50, 151), std::nullopt},
        {"between the levels: nothing", fib_bars(50, 144), std::nullopt},
        {"a low older than fifty bars is outside the range", older_low_outside,
         WantSignal{"Fib 50% Pullback BUY", 150, 0.6}},
        {"the last bar's own high is in the range", last_bar_sets_high, WantSignal{"Fib 50% Pullback BUY", 160, 0.6}},
        {"49 bars: nothing", fib_bars(49, 150.5), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expect_signal(detect_fibonacci_retracement(bars(c.rows), kSymbol, DetectorInputs{}), c.want);
    }
}

// ---------------------------------------------------------------- 20/50 SMA Pullback

// `older` closes at x, then 19 at y, then the last bar: the 20-bar average is
// (19 y + C) / 20 and, with 30 older bars, the 50-bar one (30 x + 19 y + C) / 50.
std::vector<Bar> ma_bars(int older, double x, double y, const Bar& last)
{
    return repeat({x, x + 0.5, x - 0.5, x}, older) + repeat({y, y + 0.5, y - 0.5, y}, 19) + std::vector<Bar>{last};
}

TEST(MaPullbackDetector, Cases)
{
    const PullbackCase cases[] = {
        // A = 2000.5 / 20 = 100.025, B = 4700.5 / 50 = 94.01 (below the bar)
        {"the 20 average touched, close above: BUY at it", ma_bars(30, 90, 100, {100, 101, 99.9, 100.5}),
         WantSignal{"20 SMA Pullback BUY", 100.025, 0.55, "", kComputed}},
        // A = 2182 / 20 = 109.1 (above the bar), B = 4582 / 50 = 91.64
        {"only the 50 average touched, close above: BUY at it", ma_bars(30, 80, 110, {91.5, 93, 91, 92}),
         WantSignal{"50 SMA Pullback BUY", 91.64, 0.55, "", kComputed}},
        // A = 1999.5 / 20 = 99.975, B = 4699.5 / 50 = 93.99 (below the bar)
        {"the 20 average touched, close below: SELL", ma_bars(30, 90, 100, {100, 100.1, 99.4, 99.5}),
         WantSignal{"20 SMA Pullback SELL", 99.975, 0.55, "", kComputed}},
        // A = 1818 / 20 = 90.9 (below the bar), B = 5418 / 50 = 108.36
        {"only the 50 average touched, close below: SELL", ma_bars(30, 120, 90, {108.5, 109, 107.5, 108}),
         WantSignal{"50 SMA Pullback SELL", 108.36, 0.55, "", kComputed}},
        // A = 1999 / 20 = 99.95 above the close, B = 4699 / 50 = 93.98 below it, both touched
        {"a 50 BUY is tested before a 20 SELL", ma_bars(30, 90, 100, {99, 100.5, 91.5, 99}),
         WantSignal{"50 SMA Pullback BUY", 93.98, 0.55, "", kComputed}},
        {"with both touched and the close above both, the 20 average comes first",
         ma_bars(30, 90, 100, {100, 101, 93, 100.5}), WantSignal{"20 SMA Pullback BUY", 100.025, 0.55, "", kComputed}},
        {"neither average in the bar's range: nothing", ma_bars(30, 90, 100, {100.5, 101, 100.1, 100.5}), std::nullopt},
        {"30 bars still report the 20 average", ma_bars(10, 100, 100, {100, 101, 99.9, 100.5}),
         WantSignal{"20 SMA Pullback BUY", 100.025, 0.55, "", kComputed}},
        // A = 109.475 is out of reach; a 30-bar mean (99.65) would be touched.
        {"30 bars have no 50 average to report", ma_bars(10, 80, 110, {99, 100, 98, 99.5}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expect_signal(detect_ma_pullback(bars(c.rows), kSymbol, DetectorInputs{}), c.want);
    }
}

// ---------------------------------------------------------------- Trendline Pullback

// Twenty bars whose lows and highs follow low(x) and high(x) for x = 0 … 18,
// then the given last bar. Lows 100 + 0.5 x with the last low one below the
// line fit (least squares, x̄ = 9.5, Σ(x − x̄)² = 665) to the value
// 109.5 − 13/70 at the last bar; highs 200 − 0.5 x with the last high one above
// it fit to 190.5 + 13/70.
template <typename Low, typename High>
std::vector<Bar> line_bars(Low low, High high, const Bar& last)
{
    std::vector<Bar> rows;
    for (int x = 0; x < 19; ++x) {
        const double mid = (low(x) + high(x)) / 2;
        rows.push_back({mid, high(x), low(x), mid});
    }
    rows.push_back(last);
    return rows;
}

TEST(TrendlinePullbackDetector, Cases)
{
    const auto rising_low = [](int x) { return 100 + 0.5 * x; };
    const auto rising_high = [](int x) { return 102 + 0.5 * x; };
    const auto falling_low = [](int x) { return 198 - 0.5 * x; };
    const auto falling_high = [](int x) { return 200 - 0.5 * x; };
    const auto narrowing_high = [](int x) { return 140 - 0.5 * x; };
    const double up_line = 109.5 - 13.0 / 70;
    const double down_line = 190.5 + 13.0 / 70;

    const std::vector<Bar> rising = line_bars(rising_low, rising_high, {109, 111, 108.5, 110});
    const std::vector<Bar> older_bars_ignored = repeat({151, 152, 150, 151}, 5) + rising;
    std::vector<Bar> nineteen = rising;
    nineteen.erase(nineteen.begin());

    const PullbackCase cases[] = {
        {"a rising low line touched, close above: BUY at the line", rising,
         WantSignal{"Trendline Pullback BUY", up_line, 0.55, "", kComputed}},
        {"a falling high line touched, close below: SELL at the line",
         line_bars(falling_low, falling_high, {190.5, 191.5, 189, 190}),
         WantSignal{"Trendline Pullback SELL", down_line, 0.55, "", kComputed}},
        {"a falling high line with the close above it: nothing",
         line_bars(falling_low, falling_high, {190.5, 191.5, 189, 191}), std::nullopt},
        // the last low one above the line: the line ends at 109.5 + 13/70, under the bar
        {"a rising line the last bar stays above: nothing",
         line_bars(rising_low, rising_high, {110.6, 112, 110.5, 111}), std::nullopt},
        {"both lines touched and the close between them: the BUY is tried first",
         line_bars(rising_low, narrowing_high, {120, 131.5, 108.5, 120}),
         WantSignal{"Trendline Pullback BUY", up_line, 0.55, "", kComputed}},
        {"only the last twenty bars are fitted", older_bars_ignored,
         WantSignal{"Trendline Pullback BUY", up_line, 0.55, "", kComputed}},
        {"19 bars: nothing", nineteen, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expect_signal(detect_trendline_pullback(bars(c.rows), kSymbol, DetectorInputs{}), c.want);
    }
}

// ---------------------------------------------------------------- Distribution / Accumulation

// Twelve bars closing alternately at 100 and 104 (the reference range), then
// bars −3, −2 and −1.
std::vector<Bar> range_then(const Bar& third, const Bar& second, const Bar& last)
{
    std::vector<Bar> rows;
    for (int i = 0; i < 12; ++i) {
        const double c = i % 2 == 0 ? 100 : 104;
        rows.push_back({c, c + 0.5, c - 0.5, c});
    }
    rows.push_back(third);
    rows.push_back(second);
    rows.push_back(last);
    return rows;
}

std::vector<Bar> with_first_close(std::vector<Bar> rows, double close)
{
    rows.front() = {close, close + 0.5, close - 0.5, close};
    return rows;
}

TEST(DistributionPullbackDetector, Cases)
{
    // A spike to 105 above the range (104 × 1.001 = 104.104), a close under its
    // low of 100 and a last close within 1 % above it (≤ 101).
    const std::vector<Bar> distribution =
        range_then({103, 105, 102.5, 103}, {101, 101.2, 99.3, 99.5}, {99.8, 100.8, 99.6, 100.5});
    const std::vector<Bar> lower_first_close = with_first_close(distribution, 99.8);
    std::vector<Bar> one_more_older = lower_first_close;
    one_more_older.insert(one_more_older.begin(), {90, 90.5, 89.5, 90});
    std::vector<Bar> fourteen = distribution;
    fourteen.erase(fourteen.begin());

    const PullbackCase cases[] = {
        {"spike above, close below, last close near the low: SELL at the range low", distribution,
         WantSignal{"Distribution Pullback SELL", 100, 0.6}},
        {"bar -3's own close (99) is not in the range",
         range_then({103, 105, 98.8, 99}, {101, 101.2, 99.3, 99.5}, {99.8, 100.8, 99.6, 100.5}),
         WantSignal{"Distribution Pullback SELL", 100, 0.6}},
        {"bar -15's close is in the range", lower_first_close, WantSignal{"Distribution Pullback SELL", 99.8, 0.6}},
        {"bar -16's close is not", one_more_older, WantSignal{"Distribution Pullback SELL", 99.8, 0.6}},
        {"the last close more than 1 % above the low: nothing",
         range_then({103, 105, 102.5, 103}, {101, 101.2, 99.3, 99.5}, {100, 101.6, 99.8, 101.5}), std::nullopt},
        {"bar -3 not 0.1 % above the range: nothing",
         range_then({103, 104.1, 102.5, 103}, {101, 101.2, 99.3, 99.5}, {99.8, 100.8, 99.6, 100.5}), std::nullopt},
        {"bar -2 closing on the low is not below it: nothing",
         range_then({103, 105, 102.5, 103}, {101, 101.2, 99.8, 100}, {99.8, 100.8, 99.6, 100.5}), std::nullopt},
        {"14 bars: nothing", fourteen, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expect_signal(detect_distribution_pullback(bars(c.rows), kSymbol, DetectorInputs{}), c.want);
        EXPECT_FALSE(detect_accumulation_pullback(bars(c.rows), kSymbol, DetectorInputs{}).has_value());
    }
}

TEST(AccumulationPullbackDetector, Cases)
{
    // A dip to 99.8 under the range (100 × 0.999 = 99.9), a close over its
    // high of 104 and a last close within 1 % below it (≥ 102.96).
    const std::vector<Bar> accumulation =
        range_then({101, 101.5, 99.8, 101}, {103, 104.8, 102.8, 104.5}, {104, 104.2, 103.2, 103.5});
    std::vector<Bar> fourteen = accumulation;
    fourteen.erase(fourteen.begin());

    const PullbackCase cases[] = {
        {"dip below, close above, last close near the high: BUY at the range high", accumulation,
         WantSignal{"Accumulation Pullback BUY", 104, 0.6}},
        {"bar -15's close sets the range high", with_first_close(accumulation, 104.3),
         WantSignal{"Accumulation Pullback BUY", 104.3, 0.6}},
        {"the last close more than 1 % below the high: nothing",
         range_then({101, 101.5, 99.8, 101}, {103, 104.8, 102.8, 104.5}, {104, 104.2, 102.8, 102.9}), std::nullopt},
        {"bar -3 not 0.1 % below the range: nothing",
         range_then({101, 101.5, 99.95, 101}, {103, 104.8, 102.8, 104.5}, {104, 104.2, 103.2, 103.5}), std::nullopt},
        {"14 bars: nothing", fourteen, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expect_signal(detect_accumulation_pullback(bars(c.rows), kSymbol, DetectorInputs{}), c.want);
        EXPECT_FALSE(detect_distribution_pullback(bars(c.rows), kSymbol, DetectorInputs{}).has_value());
    }
}

}  // namespace detectors_pullbacks_test
}  // namespace velmora
