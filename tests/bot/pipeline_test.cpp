#include "bot/scan/pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "bot/scan/area_of_interest.h"
#include "bot/scan/candidates.h"
#include "bot/scan/signal_adjustments.h"
#include "bot/scan/trend_table.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/quiet_host.h"
#include "tests/signals/fixed_model.h"
#include "tests/signals/indicator_test_support.h"
#include "tests/signals/pattern_bars.h"

namespace velmora {
namespace pipeline_test {

using testing::Bar;
using testing::bars;

using Trends = std::map<std::string, std::optional<std::string>>;

using testing::QuietHost;

TEST(DominantTrend, FromTheHigherTimeframes)
{
    struct Case {
        const char* what;
        Trends trends;
        Side trend;
        bool limited;
        double agreement;
    };
    // Only W1, D1 and H4 vote, and only with a buy or a sell. With fewer than two such votes the
    // fallback side is returned, marked limited, with agreement 1.0. Otherwise the majority wins
    // and agreement is its share: buy, sell, buy gives 2 of 3. In a tie of W1 and D1 the W1 side
    // wins with 1 of 2.
    const Case cases[] = {
        {"one clear higher trend", {{"W1", "sell"}, {"D1", "neutral"}, {"H4", std::nullopt}}, Side::Buy, true, 1.0},
        {"nothing clear", {}, Side::Buy, true, 1.0},
        {"buy, sell, buy", {{"W1", "buy"}, {"D1", "sell"}, {"H4", "buy"}}, Side::Buy, false, 2.0 / 3},
        {"all agree", {{"W1", "sell"}, {"D1", "sell"}, {"H4", "sell"}}, Side::Sell, false, 1.0},
        {"two that disagree: the longer one", {{"W1", "sell"}, {"D1", "buy"}}, Side::Sell, false, 0.5},
        {"lower timeframes do not count", {{"H4", "sell"}, {"H1", "sell"}, {"M15", "sell"}}, Side::Buy, true, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DominantTrend d = dominant_trend(c.trends, Side::Buy);  // the M5 EMA-200 direction is a buy
        EXPECT_EQ(d.trend, c.trend);
        EXPECT_EQ(d.limited, c.limited);
        EXPECT_DOUBLE_EQ(d.agreement, c.agreement);
    }
}

TEST(TimeframeTrend, VotesOfAveragesPriceSlopeAndExtremes)
{
    std::vector<Bar> rising;
    for (int i = 0; i < 30; ++i) rising.push_back({100.0 + i, 100.5 + i, 99.5 + i, 100.2 + i});
    const TimeframeTrend up = timeframe_trend(bars(rising));
    EXPECT_EQ(up.trend, "buy");
    EXPECT_EQ(up.strength, 1.0);  // four buy votes of four

    std::vector<Bar> falling;
    for (int i = 0; i < 30; ++i) falling.push_back({200.0 - i, 200.5 - i, 199.5 - i, 199.8 - i});
    EXPECT_EQ(timeframe_trend(bars(falling)).trend, "sell");
    EXPECT_EQ(timeframe_trend(bars(falling)).strength, 1.0);

    // A last bar that drops to mid-range: the averages and their slope still
    // rise, the close is under bar −5's, and the extremes abstain, so only
    // three votes count.
    rising.back() = {126.5, 127, 120.5, 121};
    // Two buy votes stand against one sell vote, from the close of 121 under the earlier 125.2.
    // Strength is the winner's share of the votes cast, so an abstention shrinks the divisor: 2 of
    // 3, not 2 of 4.
    const TimeframeTrend drop = timeframe_trend(bars(rising));
    EXPECT_EQ(drop.trend, "buy");
    EXPECT_DOUBLE_EQ(drop.strength, 2.0 / 3);

    // Nine bars leave the trend empty, which is not the same as "neutral".
    EXPECT_FALSE(timeframe_trend(bars(std::vector<Bar>(9, {100, 101, 99, 100}))).trend);
    // The order is that of the timeframes, not of the map's sorted keys, and a timeframe absent
    // from the map (D1, H4) reads "none" just like an empty one (H1).
    EXPECT_EQ(trends_text({{"W1", "buy"}, {"H1", std::nullopt}, {"M15", "neutral"}}),
              "W1: buy, D1: none, H4: none, H1: none, M15: neutral");
}

// The starting context is neutral for a sell: the trend agrees, no levels are set and no trades
// are counted. Each test then changes one thing, so a changed confidence can be put down to it.
class ScanAdjustmentsTest : public testing::EngineTest {
protected:
    ScanAdjustmentsTest()
    {
        ctx.symbol = "EURUSD";
        ctx.today = "2026-03-04";
        ctx.dominant_trend = Side::Sell;
        ctx.current_price = 1.1;
        ctx.h1_local = std::make_shared<const CandleSeries>(bars(std::vector<Bar>(60, {1.1, 1.101, 1.099, 1.1})));  // calm
    }

    // The signal gets its direction from the strategy text, so the word BUY or SELL in `strategy`
    // decides whether it runs against ctx.dominant_trend. The confidence is changed in place on a
    // fresh signal, so calls do not build on each other.
    double adjusted(const std::string& strategy, double confidence, bool pattern = false)
    {
        Signal s(TimePoint{}, strategy, 1.1, "", confidence);
        apply_confidence_adjustments(Emitter{ctx.symbol, host}, ctx, s, pattern);
        return s.confidence;
    }

    // Searches everything said since the test began, so a line from an earlier call also counts as
    // found.
    bool feed_has(const std::string& text) const
    {
        const auto lines = engine().recent_logs.lines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }

    QuietHost host;
    ScanContext ctx;
};

TEST_F(ScanAdjustmentsTest, CountertrendLevelsQuietHoursAndBusySymbols)
{
    // Both factors, 0.8 and 0.9, fall on the buy against the sell trend; neither touches the two
    // signals after it.
    EXPECT_NEAR(adjusted("Breakout BUY", 0.9), 0.9 * 0.8 * 0.9, 1e-12);  // 0.648
    EXPECT_TRUE(feed_has("EURUSD: Signal direction buy conflicts with trend sell (no pattern override)"));
    EXPECT_NEAR(adjusted("BUY", 0.9, true), 0.9, 1e-12);  // a pattern override is not countertrend
    EXPECT_NEAR(adjusted("Breakout SELL", 0.9), 0.9, 1e-12);

    ctx.h1_levels.supports = {1.0995, 1.05};  // 0.045 % under the price
    EXPECT_NEAR(adjusted("Breakout SELL", 0.9), 0.9 * 0.7, 1e-12);
    EXPECT_TRUE(feed_has("EURUSD: SELL signal very close to support 1.09950"));
    ctx.h1_levels.supports = {1.098};  // 0.18 % away
    EXPECT_NEAR(adjusted("Breakout SELL", 0.9), 0.9, 1e-12);

    {
        // The count is looked up by ctx.today and ctx.symbol, so these keys must match the
        // fixture's. The inner scope frees the lock before adjusted() runs.
        const std::lock_guard lock(engine().daily_trade_lock);
        engine().daily_trade_count["2026-03-04"]["EURUSD"] = 5;
    }
    EXPECT_NEAR(adjusted("Breakout SELL", 0.9), 0.9 * 0.9, 1e-12);
}

TEST_F(ScanAdjustmentsTest, QuietHoursEndAtSixLocalAndNeverTouchBitcoin)
{
    // LOCAL_TZ is three hours ahead of UTC.
    clock->set(from_epoch_seconds(testing::ENGINE_T0 - 7 * 3600 - 60));  // 05:59 local
    // ENGINE_T0 is 13:00 local, so seven hours earlier is 06:00 and the extra minute makes it
    // 05:59. The quiet-hours factor gives 0.9 × 0.9 = 0.81 here and is gone at 06:00 sharp.
    EXPECT_NEAR(adjusted("Breakout SELL", 0.9), 0.81, 1e-12);
    ctx.symbol = "BTCUSD";
    EXPECT_NEAR(adjusted("Breakout SELL", 0.9), 0.9, 1e-12);
    ctx.symbol = "EURUSD";
    clock->set(from_epoch_seconds(testing::ENGINE_T0 - 7 * 3600));  // 06:00 local
    EXPECT_NEAR(adjusted("Breakout SELL", 0.9), 0.9, 1e-12);
}

TEST_F(ScanAdjustmentsTest, AConfirmedHeadAndShouldersTurnsABuyIntoASell)
{
    const CandleSeries h1 = testing::hlc_series(testing::head_and_shoulders_bars(5, 71));
    Signal buy(TimePoint{}, "Break & Retest BUY", 100, "", 0.4);
    // A signal turned round loses its old strategy name and becomes a plain "SELL"; one that is
    // already a sell keeps its name and only gains confidence, 0.7 to 0.8.
    EXPECT_TRUE(apply_pattern_override(Emitter{ctx.symbol, host}, ctx.symbol, buy, h1));
    EXPECT_EQ(buy.strategy, "SELL");
    EXPECT_EQ(buy.direction, Side::Sell);
    EXPECT_EQ(buy.confidence, 0.5);
    EXPECT_TRUE(feed_has("EURUSD: Head & Shoulders overriding to SELL"));

    Signal sell(TimePoint{}, "Breakout SELL", 100, "", 0.7);
    EXPECT_TRUE(apply_pattern_override(Emitter{ctx.symbol, host}, ctx.symbol, sell, h1));
    EXPECT_EQ(sell.strategy, "Breakout SELL");
    EXPECT_NEAR(sell.confidence, 0.8, 1e-12);

    // After the override the sell agrees with a sell trend and loses nothing;
    // against a buy trend it is still not treated as countertrend.
    ctx.dominant_trend = Side::Buy;
    EXPECT_NEAR(adjusted(buy.strategy, buy.confidence, true), 0.5, 1e-12);

    Signal plain(TimePoint{}, "Breakout BUY", 100, "", 0.7);
    // The calm bars hold no pattern, so the call returns false and must leave the signal as it
    // was.
    EXPECT_FALSE(apply_pattern_override(Emitter{ctx.symbol, host}, ctx.symbol, plain, *ctx.h1_local));
    EXPECT_EQ(plain.confidence, 0.7);
}

// A falling H1 (fast average under the slow one), calm M15 bars and short M1
// and M5 series on which neither sniper can fire.
class CandidatesTest : public ScanAdjustmentsTest {
protected:
    CandidatesTest()
    {
        ctx.m15_local = std::make_shared<const CandleSeries>(bars(std::vector<Bar>(40, {1.1, 1.101, 1.099, 1.1})));
        // The averages have 60 entries to match the 60 bars of ctx.h1_local.
        ctx.h1_averages.EMA_FAST.assign(60, 1.0);
        ctx.h1_averages.EMA_SLOW.assign(60, 1.1);
        ctx.h1_averages.EMA_200.assign(60, 1.1);
        ctx.m1 = std::make_shared<const CandleSeries>(bars(std::vector<Bar>(5, {1.1, 1.101, 1.099, 1.1})));
        ctx.m5 = ctx.m1;
    }
};

TEST_F(CandidatesTest, ConfirmedSignalsGainUnconfirmedOnesGoOnReduced)
{
    struct Case {
        const char* strategy;
        double confidence;
        double aoi;
        double after;
        bool warned;
    };
    // The order of the steps shows in the third case: 0.9 × 0.9 + 0.05 = 0.86, while adding the
    // bonus first would give 0.95 × 0.9 = 0.855. The last case is reduced to 0.595 but still
    // returned.
    const Case cases[] = {
        {"Breakout SELL", 0.9, 1.0, 0.95, false},            // confirmed at 0.9: + 0.05
        {"Breakout SELL", 0.7, 1.0, 0.7, false},             // confirmed under 0.8: unchanged
        {"Breakout SELL", 0.9, 0.9, 0.81 + 0.05, false},     // the area-of-interest penalty comes first
        {"Break & Retest BUY", 0.7, 1.0, 0.7 * 0.85, true},  // against the H1 trend: kept at 0.85
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.strategy) + " " + std::to_string(c.confidence));
        ctx.aoi_factor = c.aoi;
        const auto out = confirmed_candidates(Emitter{ctx.symbol, host}, ctx,
                                              Signal(TimePoint{}, c.strategy, 1.1, "", c.confidence));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_NEAR(out[0].confidence, c.after, 1e-12);
        // The feed is not emptied between cases, so a case that expects no warning must not follow
        // a warned one with the same strategy name.
        EXPECT_EQ(feed_has("EURUSD: MTF confirmation missing for '" + std::string(c.strategy) + "'"), c.warned);
    }
    EXPECT_FALSE(feed_has("SNIPER"));
}

TEST_F(ScanAdjustmentsTest, BitcoinSymbolsHaveNoAreaOfInterestPenalty)
{
    // No zones can be computed from empty series; a BTC symbol never asks.
    EXPECT_EQ(area_of_interest_factor("BTCUSD", {}, {}, {}, {}, host), 1.0);
    EXPECT_THROW(area_of_interest_factor("EURUSD", *ctx.h1_local, {}, {}, {}, host), std::exception);
}

class PipelineTest : public ScanAdjustmentsTest {};

TEST_F(PipelineTest, RunsEveryStepOnTheSimulatedMarket)
{
    const auto ctx = analyse_symbol("EURUSD", host, "2026-03-04");
    for (const char* line : {"📊 EURUSD: M5 EMA-200 Direction: ",
                             "EURUSD: Scalping data - M1: 100, M5: 50, M15: 100, H1: 100, H4: 50 candles",
                             "EURUSD: H1 Trend: ", "EURUSD: H1 Supports: [",
                             "EURUSD: Enhanced Trends: W1: ", "EURUSD: Trend Strengths: W1: "})
        EXPECT_TRUE(feed_has(line)) << line;
    // No number the analysis prints carries float noise: prices stop at the symbol's digits.
    const std::regex noise(R"(\d\.\d{6,})");
    for (const std::string& line : engine().recent_logs.lines()) EXPECT_FALSE(std::regex_search(line, noise)) << line;
    if (ctx) {
        ASSERT_TRUE(ctx->best);
        EXPECT_EQ(ctx->m15_local->size(), 100u);
        EXPECT_EQ(ctx->m15_local->time.back() - ctx->m15->time.back(), 3 * 3600);  // local bar times on the copy
    }
}

// Missing bars end the scan with an empty result and a message instead of an exception.
TEST_F(PipelineTest, SkipsASymbolWithoutBars)
{
    EXPECT_FALSE(analyse_symbol("NOSUCH", host, "2026-03-04"));
    EXPECT_TRUE(feed_has("❌ NOSUCH: Missing scalping timeframe data, skipping"));
}

// The lines one scan of EURUSD adds to the current engine's feed.
std::vector<std::string> scan_lines(BotHost& host)
{
    const std::size_t before = engine().recent_logs.lines().size();
    analyse_symbol("EURUSD", host, "2026-03-04");
    const std::vector<std::string> lines = engine().recent_logs.lines();
    return {lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()};
}

TEST_F(PipelineTest, ARescanOnTheSameInputsIsReusedAndEmitsWhatAFreshEngineWould)
{
    using namespace std::chrono_literals;
    std::optional<testing::ModelForSymbol> model;
    struct Case {
        const char* what;
        std::function<void()> change;
        bool reused;  // the steps on the bars did not run again (the model was not asked)
    };
    const Case cases[] = {
        {"the same bars", [] {}, true},
        {"a model for the symbol", [&] { model.emplace("EURUSD", 0.97); }, false},
        {"the same bars and model", [] {}, true},
        {"new bars", [&] { clock->advance(5min); }, false},
    };
    // A fresh engine fetches its bars when it first scans, so both scan at the
    // same moment; this one meets no rate limit there.
    scan_lines(host);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        const int asked = model ? model->asked() : 0;
        const std::vector<std::string> lines = scan_lines(host);
        if (model) EXPECT_EQ(model->asked() == asked, c.reused);

        Engine fresh(clock, folder / c.what);  // remembers nothing
        const ScopedEngine scope(fresh);
        mt5::attach_terminal(terminal);
        ASSERT_TRUE(mt5::initialize());
        std::optional<testing::ModelForSymbol> fresh_model;  // models are kept by the engine's folder
        if (model) fresh_model.emplace("EURUSD", 0.97);
        EXPECT_EQ(lines, scan_lines(host));
    }
}

}  // namespace pipeline_test
}  // namespace velmora
