#include "signals/signal_collection.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "signals/detector.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/forwarding_terminal.h"
#include "tests/signals/indicator_test_support.h"

namespace velmora {
namespace signal_collection_test {

using testing::Bar;
using testing::bars;
using testing::ChosenBarsTerminal;
using testing::closes;

// Sixty flat one-minute bars whose lows form a pool of equal lows; with
// `sweep` the last bar runs ten pips under them and closes back inside.
std::vector<mt5::Rate> flat_minutes(bool sweep)
{
    std::vector<mt5::Rate> rates;
    for (int i = 0; i < 60; ++i) {
        mt5::Rate r;
        r.time = testing::ENGINE_T0 - 60 * (60 - i);
        r.open = r.close = 1.1000;
        r.high = 1.1010;
        r.low = 1.0990;
        r.tick_volume = 10;
        rates.push_back(r);
    }
    if (sweep) rates.back().low = 1.0980;
    return rates;
}

// Detectors standing in for the table's: each proposes one fixed signal.
std::optional<Signal> breakout_buy(const SeriesView& s, const std::string&, const DetectorInputs&)
{
    return make_signal("Breakout BUY", s.close[s.last()], 0.6);
}
std::optional<Signal> sweep_sell(const SeriesView& s, const std::string&, const DetectorInputs&)
{
    return make_signal("Liquidity Sweep SELL", s.close[s.last()], 0.7);
}
std::optional<Signal> confident_sell(const SeriesView& s, const std::string&, const DetectorInputs&)
{
    return make_signal("Stochastic SELL", s.close[s.last()], 0.8);
}
std::optional<Signal> nothing(const SeriesView&, const std::string&, const DetectorInputs&)
{
    return std::nullopt;
}
std::optional<Signal> failing(const SeriesView&, const std::string&, const DetectorInputs&)
{
    throw std::runtime_error("detector broke");
}

DetectorInputs seen_by_line_entry;
DetectorInputs seen_by_other_entry;
std::optional<Signal> line_probe(const SeriesView&, const std::string&, const DetectorInputs& in)
{
    seen_by_line_entry = in;
    return std::nullopt;
}
std::optional<Signal> other_probe(const SeriesView&, const std::string&, const DetectorInputs& in)
{
    seen_by_other_entry = in;
    return std::nullopt;
}

class DetectSignalsTest : public testing::EngineTest {
protected:
    DetectSignalsTest() : chosen(std::make_shared<ChosenBarsTerminal>(terminal)) { mt5::attach_terminal(chosen); }

    std::optional<Signal> detect(const std::string& symbol, StrategyList entries)
    {
        const StrategyTable table(std::move(entries));
        return detect_signals(m15, symbol, supports, resistances, {"up", 0.001, 1.0}, table);
    }

    std::shared_ptr<ChosenBarsTerminal> chosen;
    CandleSeries m15 = closes(std::vector<double>(30, 1.1));
    std::vector<double> supports = {1.09};
    std::vector<double> resistances = {1.11};
};

TEST_F(DetectSignalsTest, ASweepTowardsTheSignalLiftsItsConfidence)
{
    chosen->chosen[{"EURUSD", mt5::TIMEFRAME_M1}] = flat_minutes(true);
    chosen->chosen[{"EURUSD", mt5::TIMEFRAME_M5}] = flat_minutes(false);
    const auto best = detect("EURUSD", {{"Breakout", breakout_buy}});
    ASSERT_TRUE(best);
    EXPECT_EQ(best->strategy, "Breakout BUY");
    EXPECT_DOUBLE_EQ(best->confidence, 0.6 + 0.2);
    // The M1 ATR is 20 pips, so the threshold drops to its floor of 0.5.
    const std::string log = log_file_text();
    EXPECT_NE(log.find("[LIQ/PA] EURUSD BUY boost: score="), std::string::npos) << log;
    EXPECT_NE(log.find(", thr=0.50, flags=sweep_buy: yes, "), std::string::npos) << log;
}

TEST_F(DetectSignalsTest, WithoutBarsForTheSymbolTheBestSignalIsDamped)
{
    struct Case {
        Detector detector;
        std::optional<double> confidence;
        const char* line;
    };
    const Case cases[] = {
        // 0.7 × 0.85 = 0.595, under the minimum.
        {sweep_sell, std::nullopt, "[LIQ/PA] NOSUCH SELL dampen: score=0.00, thr=0.52, flags=none"},
        {confident_sell, 0.8 * 0.85, "[LIQ/PA] NOSUCH SELL dampen: score=0.00, thr=0.52, flags=none"},
        {breakout_buy, std::nullopt, "[LIQ/PA] NOSUCH BUY dampen: score=0.00, thr=0.52, flags=none"},
    };
    for (const Case& c : cases) {
        const auto best = detect("NOSUCH", {{"X", c.detector}});
        ASSERT_EQ(best.has_value(), c.confidence.has_value());
        if (best) {
            EXPECT_DOUBLE_EQ(best->confidence, *c.confidence);
        }
        EXPECT_NE(log_file_text().find(c.line), std::string::npos) << log_file_text();
    }
}

TEST_F(DetectSignalsTest, SelectsAmongAllSignalsAndLetsDetectorFailuresThrough)
{
    EXPECT_FALSE(detect("NOSUCH", {{"A", nothing}, {"B", nothing}}));
    EXPECT_EQ(log_file_text().find("[LIQ/PA]"), std::string::npos);  // nothing selected, nothing adjusted
    const auto best = detect("NOSUCH", {{"A", nothing}, {"B", confident_sell}});
    ASSERT_TRUE(best);
    EXPECT_EQ(best->strategy, "Stochastic SELL");
    // Breakout outranks Stochastic, and damped to 0.51 it falls under the minimum.
    EXPECT_FALSE(detect("NOSUCH", {{"A", confident_sell}, {"B", breakout_buy}}));
    EXPECT_THROW(detect("NOSUCH", {{"A", breakout_buy}, {"B", failing}}), std::runtime_error);
}

TEST_F(DetectSignalsTest, OnlyTheTrendlineEntriesSeeTheLine)
{
    detect("NOSUCH", {{"Trendline Bounce", line_probe}, {"Breakout", other_probe}});
    EXPECT_EQ(seen_by_line_entry.trend_type, "up");
    EXPECT_EQ(seen_by_line_entry.m, 0.001);
    EXPECT_EQ(seen_by_line_entry.b, 1.0);
    ASSERT_TRUE(seen_by_line_entry.supports && seen_by_line_entry.resistances);
    EXPECT_EQ(seen_by_line_entry.supports->front(), 1.09);
    EXPECT_FALSE(seen_by_other_entry.trend_type || seen_by_other_entry.m || seen_by_other_entry.b);
    ASSERT_TRUE(seen_by_other_entry.resistances);
    EXPECT_EQ(seen_by_other_entry.resistances->front(), 1.11);
}

// --- Confirmation against H1 ----------------------------------------------

struct H1 {
    CandleSeries bars;
    TrendAverages averages;
};

// Twenty-five H1 bars with averages chosen to show a rising or falling trend.
H1 h1_trend(bool rising)
{
    std::vector<Bar> rows;
    for (int i = 0; i < 25; ++i) {
        const double low = rising ? 1.0900 + 0.0001 * i : 1.0900;
        rows.push_back({1.0950, 1.1100, low, 1.0950});
    }
    H1 h{bars(rows), {}};
    h.averages.EMA_FAST.assign(25, rising ? 1.2 : 1.0);
    h.averages.EMA_SLOW.assign(25, 1.1);
    h.averages.EMA_200.assign(25, 1.1);
    return h;
}

TEST(ConfirmSignalMtf, TrendTestLevelsTrendlinesAndSweeps)
{
    struct Case {
        const char* name;
        double confidence;
        bool rising;
        std::vector<double> supports;
        std::vector<double> resistances;
        bool confirmed;
        double after;
    };
    // The M15 price is 1.1000; a EURUSD pip is 0.0001, risk 2 pips, reward 4.
    const Case cases[] = {
        {"Break & Retest BUY", 0.7, false, {}, {}, false, 0.7},     // against the trend, untouched
        {"BB Squeeze BUY", 0.7, false, {}, {}, true, 0.7},          // skips the trend test
        {"BUY", 0.7, false, {}, {}, true, 0.7},                     // a pattern override at 0.7 goes on
        {"BUY", 0.6, false, {}, {}, false, 0.6},                    // … at 0.6 it does not
        {"Fresh Double Top SELL", 0.65, true, {}, {}, true, 0.65},  // a pattern at the floor
        {"Liquidity Sweep BUY", 0.58, true, {}, {}, false, 0.58 * 0.95},
        {"Liquidity Sweep BUY", 0.59, true, {}, {}, true, 0.59 * 0.95},
        {"Breakout BUY", 0.7, true, {}, {1.1001}, true, 0.7 - 0.1},                // resistance 1 pip ahead
        {"Breakout BUY", 0.7, true, {}, {1.1003}, true, 0.7},                      // 3 pips ahead: room enough
        {"Breakout BUY", 0.7, true, {1.0999, 1.0990}, {1.0990}, true, 0.7 + 0.1},  // support 1 pip behind
        {"Breakout SELL", 0.7, false, {1.0999}, {1.1001}, true, 0.7 - 0.1 + 0.1},
        {"Breakout SELL", 0.6, false, {1.0999}, {}, false, 0.6 - 0.1},  // 0.5 < 0.5525
    };
    CandleSeries m15 = closes(std::vector<double>(20, 1.1000));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.confidence));
        const H1 h1 = h1_trend(c.rising);
        Signal s(TimePoint{}, c.name, 1.1, "", c.confidence);
        const bool confirmed = confirm_signal_mtf(s, m15, {h1.bars, &h1.averages}, c.supports, c.resistances);
        EXPECT_EQ(confirmed, c.confirmed);
        EXPECT_NEAR(s.confidence, c.after, 1e-12);
    }
}

TEST(ConfirmSignalMtf, ATrendlineSignalOnTheRightSideOfTheH1LineGainsALittle)
{
    const H1 rising = h1_trend(true);  // lows rise 1 pip a bar: the line at the last bar is 1.0924
    CandleSeries m15 = closes(std::vector<double>(20, 1.1000));
    Signal above(TimePoint{}, "Trendline Bounce BUY", 1.0930, "", 0.7);
    EXPECT_TRUE(confirm_signal_mtf(above, m15, {rising.bars, &rising.averages}, {}, {}));
    EXPECT_NEAR(above.confidence, 0.75, 1e-12);
    Signal below(TimePoint{}, "Trendline Bounce BUY", 1.0920, "", 0.7);
    confirm_signal_mtf(below, m15, {rising.bars, &rising.averages}, {}, {});
    EXPECT_NEAR(below.confidence, 0.7, 1e-12);
}

TEST(ConfirmSignalMtf, AnH1SeriesWithoutAveragesIsAnError)
{
    const H1 h1 = h1_trend(true);
    Signal s(TimePoint{}, "Breakout BUY", 1.1, "", 0.7);
    EXPECT_THROW(confirm_signal_mtf(s, closes({1.1}), {h1.bars, nullptr}, {}, {}), std::invalid_argument);
}

}  // namespace signal_collection_test
}  // namespace velmora
