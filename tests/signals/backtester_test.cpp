#include "signals/backtester.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "signals/detectors.h"
#include "signals/inline_models.h"
#include "signals/model_training.h"
#include "tests/engine/engine_fixture.h"
#include "tests/signals/indicator_test_support.h"
#include "tests/signals/model_series.h"

namespace velmora {
namespace backtester_test {

using namespace velmora::testing;

// A detector that signals `scripted_name` on the bars listed in `scripted_bars`
// (a bar is the last row of the prefix it is shown).
std::set<std::size_t> scripted_bars;
std::string scripted_name = "Test BUY";

std::optional<Signal> scripted(const SeriesView& s, const std::string&, const DetectorInputs&)
{
    if (!scripted_bars.contains(s.last())) return std::nullopt;
    return make_signal(scripted_name, s.close[s.last()], 0.7);
}

std::optional<Signal> never(const SeriesView&, const std::string&, const DetectorInputs&) { return std::nullopt; }

// Bars in pips around 1.10000: {open, high, low, close} offsets.
CandleSeries pip_bars(const std::vector<Bar>& offsets)
{
    std::vector<Bar> rows;
    for (const Bar& b : offsets)
        rows.push_back({1.1 + b.open * 1e-4, 1.1 + b.high * 1e-4, 1.1 + b.low * 1e-4, 1.1 + b.close * 1e-4});
    return bars(rows);
}

const Bar kQuiet{0, 0.5, -0.5, 0};

BacktestOptions unfiltered()
{
    BacktestOptions o;
    o.entry_filter = false;
    return o;
}

class Backtest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scripted_bars.clear();
        scripted_name = "Test BUY";
    }
};

TEST_F(Backtest, LongEntryStopAndTargetFromTheClose)
{
    scripted_bars = {1};
    const CandleSeries s = pip_bars({kQuiet, kQuiet, {0, 7.5, -0.5, 6}});
    const auto trades = backtest_strategy(s, scripted, unfiltered());
    ASSERT_EQ(trades.size(), 1u);
    const TradeResult& t = trades[0];
    EXPECT_NEAR(t.entry, 1.10010, 1e-12);
    EXPECT_NEAR(t.stop, 1.09990, 1e-12);
    EXPECT_NEAR(t.target, 1.10070, 1e-12);
    EXPECT_EQ(t.type, "TP");
    EXPECT_DOUBLE_EQ(t.profit, 0.6);
    EXPECT_EQ(t.entry_bar, 1u);
    EXPECT_EQ(t.exit_bar, 2u);
}

TEST_F(Backtest, ExitRules)
{
    struct Case {
        const char* why;
        std::string name;
        std::vector<Bar> bars;  // bar 1 is the entry bar, closing at 1.10000
        std::vector<std::string> want_types;
    };
    const Case cases[] = {
        {"a bar covering stop and target is a loss", "Test BUY", {kQuiet, kQuiet, {0, 8, -2, 0}}, {"SL"}},
        {"the entry bar itself is never tested", "Test BUY", {kQuiet, {0, 9, -9, 0}, kQuiet}, {}},
        {"short: stop above, target below", "Test SELL", {kQuiet, kQuiet, {0, 0.5, -8, -7}}, {"TP"}},
        {"short stopped out", "Test SELL", {kQuiet, kQuiet, {0, 1.5, -1, 1}}, {"SL"}},
        {"a position still open at the end is not reported", "Test BUY", {kQuiet, kQuiet, kQuiet}, {}},
        {"a name without a side enters nothing", "Inside Bar", {kQuiet, kQuiet, {0, 8, -2, 0}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        scripted_bars = {1};
        scripted_name = c.name;
        std::vector<std::string> types;
        for (const auto& t : backtest_strategy(pip_bars(c.bars), scripted, unfiltered())) types.push_back(t.type);
        EXPECT_EQ(types, c.want_types);
    }
}

TEST_F(Backtest, SignalsWhileOpenAreIgnored)
{
    scripted_bars = {1, 2, 3, 5};
    // Entered on bar 1; bars 2 and 3 signal while it is open; bar 4 stops it;
    // bar 5 enters again and bar 6 reaches that trade's target.
    const CandleSeries s = pip_bars({kQuiet, kQuiet, kQuiet, kQuiet, {0, 0.5, -2, -1}, kQuiet, {0, 7.5, -0.5, 6}});
    const auto trades = backtest_strategy(s, scripted, unfiltered());
    ASSERT_EQ(trades.size(), 2u);
    EXPECT_EQ(trades[0].entry_bar, 1u);
    EXPECT_EQ(trades[0].exit_bar, 4u);
    EXPECT_EQ(trades[1].entry_bar, 5u);
    EXPECT_DOUBLE_EQ(trades[0].profit, -0.2);
}

TEST_F(Backtest, TenTradesFourWins)
{
    // Each trade: a signal bar (closing at 1.10000), then its exit bar.
    std::vector<Bar> rows{kQuiet};
    for (int k = 0; k < 10; ++k) {
        scripted_bars.insert(rows.size());
        rows.push_back(kQuiet);
        rows.push_back(k % 5 < 2 ? Bar{0, 8, -0.5, 7} : Bar{0, 0.5, -3, -2});
    }
    const auto trades = backtest_strategy(pip_bars(rows), scripted, unfiltered());
    ASSERT_EQ(trades.size(), 10u);
    EXPECT_EQ(backtest_summary(trades), "Trades: 10\nWin Rate: 40.00%\nTotal Profit: 1.20\n");
    EXPECT_EQ(backtest_summary(backtest_strategy(pip_bars(rows), never)), "No trades executed\n");
}

TEST_F(Backtest, EntryFilterNeedsScoreSweepOrBreak)
{
    // A flat market has no price action, sweep or break either way: the
    // filter keeps the entry out. The same signal unfiltered enters.
    scripted_bars = {40};
    const CandleSeries flat = pip_bars(std::vector<Bar>(60, kQuiet));
    EXPECT_FALSE(backtest_entry_allowed(SeriesView(flat).prefix(41), Side::Buy));
    BacktestOptions filtered;
    filtered.entry_filter = true;
    CandleSeries exit_later = flat;
    exit_later.low[50] = 1.0990;
    EXPECT_TRUE(backtest_strategy(exit_later, scripted, filtered).empty());
    EXPECT_EQ(backtest_strategy(exit_later, scripted, unfiltered()).size(), 1u);
    // Strong up bars clear the threshold for a buy.
    std::vector<Bar> rally(40, kQuiet);
    for (int k = 0; k < 8; ++k) rally.push_back({4.0 * k, 4.0 * k + 4.1, 4.0 * k - 0.1, 4.0 * k + 4});
    EXPECT_TRUE(backtest_entry_allowed(pip_bars(rally), Side::Buy));
}

class BacktestWithModel : public EngineTest {};

TEST_F(BacktestWithModel, MlEntriesComeFromTheModelFile)
{
    const CandleSeries history = persistent_walk(400, 0.9, 11);
    const CandleSeries replay = persistent_walk(200, 0.9, 12);
    EXPECT_TRUE(backtest_strategy(replay, detect_ml_signal, unfiltered()).empty());  // no model yet

    // The replay prices everything as EURUSD, so that is the model it asks for.
    ASSERT_TRUE(train_inline_model("EURUSD", make_training_set(history)));
    store_inline_model("EURUSD", nullptr);  // only the file remains
    const auto trades = backtest_strategy(replay, detect_ml_signal, unfiltered());
    EXPECT_FALSE(trades.empty());
    for (const auto& t : trades) EXPECT_GE(t.entry_bar, 33u);  // no feature row before bar 33
    EXPECT_TRUE(load_inline_model("EURUSD"));
}

}  // namespace backtester_test
}  // namespace velmora
