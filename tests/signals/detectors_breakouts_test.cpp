// The breakout detectors: Breakout, BB Squeeze, BB Breakout, Keltner Breakout
// and MTF Breakout.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "signals/detectors.h"
#include "tests/signals/detector_test_support.h"

namespace velmora {
namespace detectors_breakouts_test {

using testing::Bar;
using testing::bars;
using testing::closes;
using testing::expect_signal;
using testing::repeat;
using testing::WantSignal;
using testing::operator+;

const std::string kSymbol = "EURUSD";

// ---------------------------------------------------------------- Breakout

// Five bars before the last: the oldest sets the high (102), the middle one
// the low (98.5).
const std::vector<Bar> kBreakoutWindow{
    {100, 102, 99, 100}, {100, 101, 99, 100}, {100, 101, 98.5, 100}, {100, 101, 99, 100}, {100, 101, 99, 100},
};

TEST(BreakoutDetector, Cases)
{
    struct Case {
        const char* why;
        std::vector<Bar> rows;
        int window;
        std::optional<WantSignal> want;
    };
    const auto then = [](const Bar& last) { return kBreakoutWindow + std::vector<Bar>{last}; };
    std::vector<Bar> five_bars = then({101, 103, 100.8, 102.8});
    five_bars.erase(five_bars.begin());

    const Case cases[] = {
        // body 1.8 of a 2.2 range
        {"a strong bar closing above the window's high: BUY", then({101, 103, 100.8, 102.8}), 5,
         WantSignal{"Breakout BUY", 102.8, 0.6}},
        {"a strong bar closing below the window's low: SELL", then({99, 99.2, 97, 97.2}), 5,
         WantSignal{"Breakout SELL", 97.2, 0.6}},
        {"the oldest bar of the window holds the high: nothing", then({100.2, 102, 100, 101.9}), 5, std::nullopt},
        {"a body a third of the range is weak: nothing", then({101.5, 103.5, 100.5, 102.5}), 5, std::nullopt},
        {"a body of exactly half the range is not strong: nothing", then({102, 103.5, 101.5, 103}), 5, std::nullopt},
        {"window 3 leaves the oldest bars out", then({100.2, 102, 100, 101.9}), 3,
         WantSignal{"Breakout BUY", 101.9, 0.6}},
        {"a high before the window does not count",
         std::vector<Bar>{{100, 105, 99, 100}} + then({101, 103, 100.8, 102.8}), 5,
         WantSignal{"Breakout BUY", 102.8, 0.6}},
        {"five bars: nothing", five_bars, 5, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expect_signal(detect_breakout(bars(c.rows), kSymbol, DetectorInputs{}, BreakoutOptions{c.window, 0.5}), c.want);
    }
}

// ---------------------------------------------------------------- BB Squeeze

// Twenty closes swinging 90/110 (wide bands), nineteen at 100 and the last:
// the last width is tiny against the mean width of the series.
std::vector<double> squeeze_closes(double last)
{
    std::vector<double> c;
    for (int i = 0; i < 20; ++i) c.push_back(i % 2 == 0 ? 90 : 110);
    for (int i = 0; i < 19; ++i) c.push_back(100);
    c.push_back(last);
    return c;
}

TEST(BbSqueezeDetector, Cases)
{
    struct Case {
        const char* why;
        std::vector<double> closes;
        std::optional<WantSignal> want;
    };
    std::vector<double> swinging;
    for (int i = 0; i < 40; ++i) swinging.push_back(i % 2 == 0 ? 90 : 110);

    const Case cases[] = {
        {"in a squeeze, close above the average: BUY", squeeze_closes(100.1), WantSignal{"BB Squeeze BUY", 100.1, 0.6}},
        {"in a squeeze, close below the average: SELL", squeeze_closes(99.9), WantSignal{"BB Squeeze SELL", 99.9, 0.6}},
        {"in a squeeze, close exactly on the average: SELL", squeeze_closes(100),
         WantSignal{"BB Squeeze SELL", 100, 0.6}},
        {"steady width, no squeeze: nothing, though the close is above the average", swinging, std::nullopt},
        {"flat prices: a zero width is no less than half a zero mean", std::vector<double>(40, 100), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expect_signal(detect_bb_squeeze(closes(c.closes), kSymbol, DetectorInputs{}), c.want);
    }
}

// ---------------------------------------------------------------- BB Breakout

// Nineteen equal closes and a last one d away: the band is the mean ± 2 d/√20
// (about 0.45 d) while the close is 0.95 d from the mean, so it is outside.
std::vector<double> spike(int flat, double last)
{
    std::vector<double> c(flat, 100);
    c.push_back(last);
    return c;
}

TEST(BbBreakoutDetector, Cases)
{
    struct Case {
        const char* why;
        std::vector<double> closes;
        double n_std;
        std::optional<WantSignal> want;
    };
    // ten closes at 98 and ten at 102: mean 100, deviation 2.05, bands ±4.1
    std::vector<double> swinging;
    for (int i = 0; i < 19; ++i) swinging.push_back(i % 2 == 0 ? 98 : 102);
    swinging.push_back(102);

    const Case cases[] = {
        {"a close above the upper band: BUY", spike(19, 101), 2, WantSignal{"BB Breakout BUY", 101, 0.6}},
        {"a close below the lower band: SELL", spike(19, 99), 2, WantSignal{"BB Breakout SELL", 99, 0.6}},
        {"a close inside the bands: nothing", swinging, 2, std::nullopt},
        {"five deviations (1.12 d) hold the same spike: nothing", spike(19, 101), 5, std::nullopt},
        {"19 bars have no bands: nothing", spike(18, 101), 2, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expect_signal(detect_bb_breakout(closes(c.closes), kSymbol, DetectorInputs{}, BbBreakoutOptions{20, c.n_std}),
                      c.want);
    }
}

// ---------------------------------------------------------------- Keltner Breakout

TEST(KeltnerBreakoutDetector, Cases)
{
    struct Case {
        const char* why;
        std::vector<Bar> rows;
        std::optional<WantSignal> want;
    };
    // Quiet bars: typical price 100, true range 2 (the first bar's is its
    // high − low, having no previous close).
    const Bar quiet{100, 101, 99, 100};
    // A first bar of range 20: it seeds the average true range but has left
    // the 20-bar window by the last bar.
    const Bar wide_first{100, 110, 90, 100};

    const Case cases[] = {
        // ATR = (19 × 2 + 4) / 20 = 2.1 on the 20th bar; middle = (1900 + 308/3) / 20
        // = 100.1333; upper = 100.1333 + 3.15 = 103.2833
        {"a close above the upper band: BUY", repeat(quiet, 19) + std::vector<Bar>{{100, 104, 100, 104}},
         WantSignal{"Keltner Breakout BUY", 104, 0.6}},
        // ATR = 2.05, middle = 100.1, upper = 103.175
        {"a close under the upper band: nothing", repeat(quiet, 19) + std::vector<Bar>{{100, 103, 100, 103}},
         std::nullopt},
        // ATR = 2.1, middle = 99.8667, lower = 96.7167
        {"a close below the lower band: SELL", repeat(quiet, 19) + std::vector<Bar>{{100, 100, 96, 96}},
         WantSignal{"Keltner Breakout SELL", 96, 0.6}},
        // Wilder: ATR = 2.9 + (4.5 − 2.9) / 20 = 2.98 (a plain 20-bar mean of
        // true ranges would be 2.125); middle = (1900 + 103) / 20 = 100.15;
        // upper = 104.62 above the close.
        {"the wide first bar still weighs in the smoothed range: nothing",
         std::vector<Bar>{wide_first} + repeat(quiet, 19) + std::vector<Bar>{{100, 104.5, 100, 104.5}}, std::nullopt},
        // ATR = 2.9 + (6 − 2.9) / 20 = 3.055; middle = 100.2; upper = 104.7825
        {"a close above the smoothed band: BUY",
         std::vector<Bar>{wide_first} + repeat(quiet, 19) + std::vector<Bar>{{100, 106, 100, 106}},
         WantSignal{"Keltner Breakout BUY", 106, 0.6}},
        {"19 bars: nothing", repeat(quiet, 18) + std::vector<Bar>{{100, 104, 100, 104}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expect_signal(detect_keltner_breakout(bars(c.rows), kSymbol, DetectorInputs{}), c.want);
    }
}

// ---------------------------------------------------------------- MTF Breakout

TEST(MtfBreakoutDetector, Cases)
{
    struct Case {
        const char* why;
        std::vector<double> own;
        std::vector<double> higher;
        std::optional<WantSignal> want;
    };
    const Case cases[] = {
        {"higher close rising, last close above it: BUY",
         {1.12, 1.13},
         {1.10, 1.12},
         WantSignal{"MTF Breakout BUY", 1.13, 0.7}},
        {"higher close falling, last close below it: SELL",
         {1.10, 1.09},
         {1.12, 1.10},
         WantSignal{"MTF Breakout SELL", 1.09, 0.7}},
        {"rising but the last close under the higher close: nothing", {1.12, 1.11}, {1.10, 1.12}, std::nullopt},
        {"falling but the last close over the higher close: nothing", {1.10, 1.11}, {1.12, 1.10}, std::nullopt},
        {"a flat higher close: nothing either way", {1.10, 1.20}, {1.10, 1.10}, std::nullopt},
        {"only the last two higher bars count",
         {1.12, 1.13},
         {1.20, 1.10, 1.12},
         WantSignal{"MTF Breakout BUY", 1.13, 0.7}},
        {"one higher bar: nothing", {1.12, 1.13}, {1.12}, std::nullopt},
        {"one bar of its own: nothing", {1.13}, {1.10, 1.12}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const CandleSeries own = closes(c.own);
        const CandleSeries higher = closes(c.higher);
        DetectorInputs in;
        in.df_h1 = SeriesView(higher);
        expect_signal(detect_mtf_breakout(own, kSymbol, in), c.want);
    }
}

TEST(MtfBreakoutDetector, NothingWithoutTheHigherSeries)
{
    EXPECT_FALSE(detect_mtf_breakout(closes({1.10, 1.30}), kSymbol, DetectorInputs{}).has_value());
}

}  // namespace detectors_breakouts_test
}  // namespace velmora
