/*
 * Checks how one signal is chosen from several. The candles decide between trend and range, and
 * that regime filters the signals by strategy; if none is allowed, all of them compete. The winner
 * has the lowest priority number of its base name, then the higher confidence, then the earlier
 * place in the list. The fallback sorts the caller's own vector, so its order afterwards is part
 * of what is tested.
 */
#include "signals/selection.h"

#include <gtest/gtest.h>

#include "execution/clock.h"
#include "tests/signals/indicator_test_support.h"

namespace velmora {
namespace selection_test {

using testing::Bar;
using testing::bars;

// Forty bars each one higher than the last: +DM every bar, −DM never, so the
// ADX is 100. Forty identical bars have no directional movement: ADX 0.
CandleSeries trending()
{
    std::vector<Bar> rows;
    for (int i = 0; i < 40; ++i) rows.push_back({100.0 + i, 100.5 + i, 99.5 + i, 100.0 + i});
    return bars(rows);
}

CandleSeries ranging()
{
    return bars(std::vector<Bar>(40, {100, 101, 99, 100}));
}

Signal sig(const std::string& name, double confidence)
{
    // Time, price and the text argument are the same for all signals built here, so they differ
    // only in name and confidence unless a test sets more.
    return Signal(TimePoint{}, name, 1.0, "", confidence);
}

TEST(BaseStrategyName, DropsDirectionWordsAndJoinsDoublePatterns)
{
    // Both double patterns map to one base name and so share one priority. A bare BUY or SELL is
    // kept, since dropping the word would leave an empty name.
    const std::pair<const char*, const char*> cases[] = {
        {"Break & Retest BUY", "Break & Retest"},
        {"M1 Sniper Entry SELL", "M1 Sniper Entry"},
        {"Fresh Double Top SELL", "Double Top/Bottom"},
        {"Fresh Double Bottom BUY", "Double Top/Bottom"},
        {"Fib 61% Pullback BUY", "Fib 61% Pullback"},
        {"Inside Bar", "Inside Bar"},
        {"BUY", "BUY"},
        {"SELL", "SELL"},
        {"Order Block BUY", "Order Block"},
    };
    for (const auto& [name, base] : cases) EXPECT_EQ(base_strategy_name(name), base) << name;
}

TEST(StrategyPriority, FollowsTheListAndPutsUnknownNamesLast)
{
    // Lower numbers win. A name that is not found gets 22, one more than MTF Breakout's 21, and so
    // loses to the listed names checked here.
    EXPECT_EQ(strategy_priority("M1 Sniper Entry"), 0);
    EXPECT_EQ(strategy_priority("Break & Retest"), 2);
    EXPECT_EQ(strategy_priority("Breakout"), 7);
    EXPECT_EQ(strategy_priority("Fair Value Gap"), 8);
    EXPECT_EQ(strategy_priority("MA Crossover"), 16);
    EXPECT_EQ(strategy_priority("MTF Breakout"), 21);
    EXPECT_EQ(strategy_priority("Order Block"), 22);  // the emitted name is not the table name
    EXPECT_EQ(strategy_priority("Pinbar"), 22);
}

TEST(DetermineRegime, TrendFromAdxTwentyOnwards)
{
    EXPECT_EQ(determine_regime(trending()), "trend");
    EXPECT_EQ(determine_regime(ranging()), "range");
    EXPECT_EQ(determine_regime(bars({{1, 2, 0.5, 1.5}})), "range");  // no ADX value yet
    EXPECT_EQ(determine_regime(CandleSeries{}), "range");
}

TEST(SelectBestSignal, RegimeFilterPriorityConfidenceAndListOrder)
{
    // The trend flag picks the candles, trending() or ranging(), and through them the regime; the
    // signals do not influence it.
    struct Case {
        const char* what;
        bool trend;
        std::vector<std::pair<const char*, double>> signals;
        const char* best;
        double confidence;
    };
    // Fair Value Gap has priority 8 and Breakout 7, so Breakout wins with 0.6 against 0.65. In the
    // last case Breakout's 0.9 does not help, because the range filter removes it before
    // confidence is compared.
    const Case cases[] = {
        {"only the allowed signal",
         true,
         {{"Break & Retest BUY", 0.65}, {"Liquidity Sweep SELL", 0.7}},
         "Break & Retest BUY",
         0.65},
        {"none allowed: all signals compete", false, {{"Breakout BUY", 0.6}}, "Breakout BUY", 0.6},
        {"priority before confidence",
         true,
         {{"Fair Value Gap BUY", 0.65}, {"Breakout BUY", 0.6}},
         "Breakout BUY",
         0.6},
        {"unlisted names come last",
         true,
         {{"Order Block BUY", 0.6}, {"MA Crossover BUY", 0.5}},
         "MA Crossover BUY",
         0.5},
        {"higher confidence on equal priority",
         false,
         {{"Liquidity Sweep BUY", 0.6}, {"Liquidity Sweep SELL", 0.7}},
         "Liquidity Sweep SELL",
         0.7},
        {"range allows double patterns",
         false,
         {{"Breakout BUY", 0.9}, {"Fresh Double Top SELL", 0.7}},
         "Fresh Double Top SELL",
         0.7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This is built anew for each case because selection may reorder the vector it is given.
        std::vector<Signal> signals;
        for (const auto& [name, confidence] : c.signals) signals.push_back(sig(name, confidence));
        const auto best = select_best_signal(signals, c.trend ? trending() : ranging());
        ASSERT_TRUE(best);
        EXPECT_EQ(best->strategy, c.best);
        EXPECT_DOUBLE_EQ(best->confidence, c.confidence);
    }
}

TEST(SelectBestSignal, FullTiesKeepListOrderAndTheFallbackSortsTheCallersList)
{
    std::vector<Signal> signals = {sig("Stochastic SELL", 0.6), sig("MA Crossover BUY", 0.5),
                                   sig("Stochastic BUY", 0.6)};
    signals[0].price = 1;
    signals[2].price = 2;
    const auto best = select_best_signal(signals, trending());  // none allowed in a trend
    ASSERT_TRUE(best);
    EXPECT_EQ(best->strategy, "MA Crossover BUY");
    // The fallback reorders the list but removes nothing. MA Crossover, priority 16, moves to the
    // front despite the lowest confidence.
    ASSERT_EQ(signals.size(), 3u);
    EXPECT_EQ(signals[0].strategy, "MA Crossover BUY");
    EXPECT_EQ(signals[1].strategy, "Stochastic SELL");  // tie on priority and confidence: first stays first
    EXPECT_EQ(signals[2].strategy, "Stochastic BUY");

    std::vector<Signal> twins = {sig("Breakout BUY", 0.6), sig("Breakout BUY", 0.6)};
    // The twins agree in name and confidence, so info is the only way to tell which one was
    // returned.
    twins[0].info = "first";
    EXPECT_EQ(select_best_signal(twins, trending())->info, "first");

    // An empty list yields an empty optional, not an error.
    std::vector<Signal> none;
    EXPECT_FALSE(select_best_signal(none, trending()));
}

}  // namespace selection_test
}  // namespace velmora
