// The momentum and mean-reversion detectors: Stochastic, MA Crossover,
// Divergence, VWAP Reversion and ML Signal.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "signals/detectors.h"
#include "signals/inline_models.h"
#include "tests/engine/engine_fixture.h"
#include "tests/signals/detector_test_support.h"
#include "tests/signals/fixed_model.h"

namespace velmora {
namespace detectors_momentum_test {

using testing::Bar;
using testing::bars;
using testing::closes;
using testing::expect_signal;
using testing::ModelForSymbol;
using testing::WantSignal;

const std::string kSymbol = "EURUSD";

// ---------------------------------------------------------------- Stochastic

// Thirteen quiet bars, of which the seventh reaches 110 and the eighth 90, so
// every 14-bar window of the tail spans 90 to 110 and a close c has raw %K
// 5 (c − 90); then seven bars closing at `tail` (half a point of range each).
std::vector<Bar> stochastic_bars(const std::vector<double>& tail)
{
    std::vector<Bar> rows(13, Bar{100, 101, 99, 100});
    rows[6].high = 110;
    rows[7].low = 90;
    for (double c : tail) rows.push_back({c, c + 0.5, c - 0.5, c});
    return rows;
}

TEST(StochasticDetector, Cases)
{
    struct Case {
        const char* why;
        std::vector<Bar> rows;
        std::optional<WantSignal> want;
    };
    std::vector<Bar> eighteen = stochastic_bars({100, 100, 96, 92, 91, 91, 100});
    eighteen.erase(eighteen.begin(), eighteen.begin() + 2);

    const Case cases[] = {
        // raw %K of the last six bars 50, 30, 10, 5, 5, 50: k = 20 > d = 13.9
        // after k′ = 6.7 ≤ d′ = 17.2
        {"%K crossing up under 30: BUY", stochastic_bars({100, 100, 96, 92, 91, 91, 100}),
         WantSignal{"Stochastic BUY", 100, 0.6}},
        // raw 50, 70, 90, 95, 95, 50: k = 80 < d = 86.1 after k′ = 93.3 ≥ d′ = 82.8
        {"%K crossing down over 70: SELL", stochastic_bars({100, 100, 104, 108, 109, 109, 100}),
         WantSignal{"Stochastic SELL", 100, 0.6}},
        // last raw 20: k = 10 under d = 10.6
        {"%K still under %D: nothing", stochastic_bars({100, 100, 96, 92, 91, 91, 94}), std::nullopt},
        // last raw 85: k = 31.7
        {"%K crossing up at 31.7: nothing", stochastic_bars({100, 100, 96, 92, 91, 91, 107}), std::nullopt},
        // last raw 80: k = 90 still over d = 89.4
        {"%K still over %D: nothing", stochastic_bars({100, 100, 104, 108, 109, 109, 106}), std::nullopt},
        // raw 5, 5, 5, 15, 25, 30: k′ = 15 was already over d′ = 9.4
        {"%K over %D on the bar before too: no fresh cross, nothing", stochastic_bars({100, 91, 91, 91, 93, 95, 96}),
         std::nullopt},
        {"eighteen bars give one %D value: nothing", eighteen, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expect_signal(detect_stochastic_signal(bars(c.rows), kSymbol, DetectorInputs{}), c.want);
    }
}

// ---------------------------------------------------------------- MA Crossover

std::vector<double> flat_then(int count, double level, const std::vector<double>& tail)
{
    std::vector<double> c(count, level);
    c.insert(c.end(), tail.begin(), tail.end());
    return c;
}

TEST(MaCrossoverDetector, Cases)
{
    struct Case {
        const char* why;
        std::vector<double> closes;
        std::optional<WantSignal> want;
    };
    const std::vector<double> ten_higher(10, 102);
    const Case cases[] = {
        // F(−2) = S(−2) = 100; F(−1) = 100.1 > S(−1) = 100.05
        {"the fast average rising through the slow one from equal: BUY", flat_then(20, 100, {101}),
         WantSignal{"MA Crossover BUY", 101, 0.5}},
        {"falling through from equal: SELL", flat_then(20, 100, {99}), WantSignal{"MA Crossover SELL", 99, 0.5}},
        // F(−2) = 102 > S(−2) = 101 already
        {"already above: nothing", flat_then(10, 100, {102, 102, 102, 102, 102, 102, 102, 102, 102, 102, 103}),
         std::nullopt},
        // F(−1) = 99.8 < S(−1) = 100
        {"a sharp fall from above: SELL", flat_then(10, 100, {102, 102, 102, 102, 102, 102, 102, 102, 102, 102, 80}),
         WantSignal{"MA Crossover SELL", 80, 0.5}},
        {"twenty bars have no slow average on bar -2: nothing", flat_then(19, 100, {101}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expect_signal(detect_ma_crossover(closes(c.closes), kSymbol, DetectorInputs{}), c.want);
    }
}

// ---------------------------------------------------------------- Divergence

// Seventeen closes: 100, then `first_step`, thirteen steps of `drift`, then
// bar −2 and the last bar. The 14-change RSI of bar −3 holds the first step and
// the thirteen drifts; that of bar −2 swaps the first step for bar −2's change.
std::vector<double> divergence_closes(double first_step, double drift, double second, double last)
{
    std::vector<double> c{100, 100 + first_step};
    for (int i = 0; i < 13; ++i) c.push_back(c.back() + drift);
    c.push_back(second);
    c.push_back(last);
    return c;
}

// Bars −3 and −2 after a long flat run, where every form of the MACD starts
// from zero: a jump of 10 puts the histogram at 0.952 on bar −3, and a small
// step back to 109.9 still lifts it to 1.170 on bar −2.
std::vector<double> macd_closes(double third, double second, double last)
{
    std::vector<double> c(17, 100);
    c.push_back(third);
    c.push_back(second);
    c.push_back(last);
    return c;
}

TEST(DivergenceDetector, Cases)
{
    struct Case {
        const char* why;
        std::vector<double> closes;
        DivergenceOptions options;
        std::optional<WantSignal> want;
    };
    // RSI(−3) = 5 / 18 = 27.8, RSI(−2) = 1 / 14 = 7.1 while the close rises 92 → 93
    const std::vector<double> rising_close_falling_rsi = divergence_closes(5, -1, 93, 93.5);
    // RSI(−3) = 72.2, RSI(−2) = 92.9 while the close falls 108 → 107
    const std::vector<double> falling_close_rising_rsi = divergence_closes(-5, 1, 107, 106.5);
    std::vector<double> sixteen = rising_close_falling_rsi;
    sixteen.erase(sixteen.begin());
    const DivergenceOptions regular;
    const DivergenceOptions hidden{14, "hidden", "rsi"};
    const DivergenceOptions macd{14, "regular", "macd"};

    const Case cases[] = {
        {"close up, RSI down: regular SELL", rising_close_falling_rsi, regular,
         WantSignal{"Regular Divergence SELL", 93.5, 0.65}},
        {"close down, RSI up: regular BUY", falling_close_rising_rsi, regular,
         WantSignal{"Regular Divergence BUY", 106.5, 0.65}},
        // RSI(−2) = 100 after 72.2
        {"close and RSI both up: nothing", divergence_closes(-5, 1, 109, 108), regular, std::nullopt},
        {"the last bar is not compared", divergence_closes(5, -1, 93, 80), regular,
         WantSignal{"Regular Divergence SELL", 80, 0.65}},
        {"hidden kind: the first test is named BUY", rising_close_falling_rsi, hidden,
         WantSignal{"Hidden Divergence BUY", 93.5, 0.65}},
        {"hidden kind: the second test is named SELL", falling_close_rising_rsi, hidden,
         WantSignal{"Hidden Divergence SELL", 106.5, 0.65}},
        {"MACD histogram up while the close dips: BUY", macd_closes(110, 109.9, 109), macd,
         WantSignal{"Regular Divergence BUY", 109, 0.65}},
        {"MACD histogram down while the close ticks up: SELL", macd_closes(90, 90.1, 91), macd,
         WantSignal{"Regular Divergence SELL", 91, 0.65}},
        // the histogram keeps rising after a jump (0.952 → 1.189)
        {"MACD histogram and close both up: nothing", macd_closes(110, 110.1, 111), macd, std::nullopt},
        {"sixteen bars have no RSI on bar -3: nothing", sixteen, regular, std::nullopt},
        {"flat closes have no RSI: nothing", std::vector<double>(17, 100), regular, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expect_signal(detect_divergence(closes(c.closes), kSymbol, DetectorInputs{}, c.options), c.want);
    }
}

// ---------------------------------------------------------------- VWAP Reversion

// Bars at their close (typical price = close) with unit tick volume.
std::vector<Bar> at_closes(int count, double level, const std::vector<double>& tail)
{
    std::vector<Bar> rows(count, Bar{level, level, level, level});
    for (double c : tail) rows.push_back({c, c, c, c});
    return rows;
}

TEST(VwapReversionDetector, Cases)
{
    struct Case {
        const char* why;
        std::vector<Bar> rows;
        std::vector<std::int64_t> volumes;  // empty: one per bar
        std::optional<WantSignal> want;
    };
    std::vector<Bar> swinging;
    for (int i = 0; i < 12; ++i) {
        const double c = i % 2 == 0 ? 95 : 105;
        swinging.push_back({c, c, c, c});
    }
    swinging.push_back({99, 99, 99, 99});
    swinging.push_back({101, 101, 101, 101});
    // Typical price 101 on every bar closing at 100.
    std::vector<Bar> closing_under_typical(13, Bar{100, 103, 100, 100});
    closing_under_typical.push_back({101.5, 101.5, 101.5, 101.5});
    std::vector<std::int64_t> heavy_last(13, 1);
    heavy_last.push_back(1000);

    const Case cases[] = {
        // VWAP 99.92 over the close 99, then 100.07 under the close 102; the
        // distance 1.93 exceeds the dispersion 0.62
        {"from under the VWAP to well over it: BUY",
         at_closes(12, 100, {99, 102}),
         {},
         WantSignal{"VWAP Reversion BUY", 102, 0.6}},
        // VWAP 100.08 under 101, then 99.93 over 98
        {"from over the VWAP to well under it: SELL",
         at_closes(12, 100, {101, 98}),
         {},
         WantSignal{"VWAP Reversion SELL", 98, 0.6}},
        {"already over the VWAP on the bar before: nothing", at_closes(12, 100, {100.5, 102}), {}, std::nullopt},
        // VWAP 100, distance 1, dispersion 4.8
        {"a cross within the dispersion: nothing", swinging, {}, std::nullopt},
        // the VWAP is pulled to 100.887, 0.013 from the close (equal weights
        // would leave it at 99.99, far enough for a BUY)
        {"a heavy last bar pulls the VWAP to its close: nothing", at_closes(12, 100, {99, 100.9}), heavy_last,
         std::nullopt},
        // VWAP 101 over the close 100, then 101.036; distance 0.464 over 0.401
        {"the VWAP weighs the typical price, not the close",
         closing_under_typical,
         {},
         WantSignal{"VWAP Reversion BUY", 101.5, 0.6}},
        {"thirteen bars have no dispersion: nothing", at_closes(11, 100, {99, 102}), {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        CandleSeries s = bars(c.rows);
        if (!c.volumes.empty()) s.tick_volume = c.volumes;
        expect_signal(detect_vwap_reversion(s, kSymbol, DetectorInputs{}), c.want);
    }
}

TEST(VwapReversionDetector, ThrowsWithoutAVolumeColumn)
{
    const CandleSeries s = bars(at_closes(12, 100, {99, 102}));
    SeriesView view(s);
    view.tick_volume = {};
    EXPECT_THROW(detect_vwap_reversion(view, kSymbol, DetectorInputs{}), std::invalid_argument);
}

// ---------------------------------------------------------------- ML Signal

// Forty bars rising to a last close of 1.0875: long enough for a feature row.
CandleSeries forty_closes()
{
    std::vector<double> c;
    for (int i = 0; i < 40; ++i) c.push_back(1.0836 + 0.0001 * i + 0.0003 * (i % 3));
    c.back() = 1.0875;
    return closes(c);
}

// The models are the engine's: each test has a fresh one.
class MlSignalDetector : public testing::EngineTest {};

TEST_F(MlSignalDetector, Cases)
{
    struct Case {
        const char* why;
        std::optional<double> p;
        std::optional<WantSignal> want;
    };
    const Case cases[] = {
        {"p = 0.3: SELL with confidence 1 - p", 0.3, WantSignal{"ML SELL", 1.0875, 0.7}},
        {"p = 0.8: BUY with confidence p", 0.8, WantSignal{"ML BUY", 1.0875, 0.8}},
        {"p = 0.5: no side", 0.5, std::nullopt},
        {"the prediction fails: nothing", std::nullopt, std::nullopt},
    };
    const CandleSeries s = forty_closes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const ModelForSymbol model("MLTEST1", c.p);
        expect_signal(detect_ml_signal(s, "MLTEST1", DetectorInputs{}), c.want);
    }
}

TEST_F(MlSignalDetector, NothingWithoutAModelOrAFeatureRow)
{
    const CandleSeries s = forty_closes();
    EXPECT_FALSE(detect_ml_signal(s, "MLTEST2", DetectorInputs{}).has_value());
    const ModelForSymbol other("MLTEST3", 0.9);
    EXPECT_FALSE(detect_ml_signal(s, "MLTEST2", DetectorInputs{}).has_value());
    // Thirty bars have no complete feature row: the MACD signal needs more.
    EXPECT_TRUE(detect_ml_signal(s, "MLTEST3", DetectorInputs{}).has_value());
    EXPECT_FALSE(detect_ml_signal(SeriesView(s).prefix(30), "MLTEST3", DetectorInputs{}).has_value());
}

}  // namespace detectors_momentum_test
}  // namespace velmora
