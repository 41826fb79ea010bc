// The strategy table: its initial content, what its detectors do on short
// series, removal while runs read snapshots, and how signals are stamped.
#include "signals/strategy_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "tests/engine/engine_fixture.h"
#include "signals/detectors.h"
#include "tests/signals/detector_test_support.h"

namespace velmora {
namespace strategy_table_test {

using testing::Bar;
using testing::bars;
using testing::expect_signal;
using testing::WantSignal;
using testing::EngineTest;

const std::vector<std::string> kTableNames{
    "Break & Retest",
    "Fibonacci Retracement",
    "20/50 SMA Pullback",
    "Trendline Pullback",
    "Distribution Pullback",
    "Accumulation Pullback",
    "Fair Value Gap",
    "Breaker Block",
    "Breakout",
    "ML Signal",
    "Stochastic",
    "MA Crossover",
    "Liquidity Sweep",
    "BB Squeeze",
    "BB Breakout",
    "Keltner Breakout",
    "Divergence",
    "MTF Breakout",
    "Order Block Zone",
    "VWAP Reversion",
    "Price Action",
    "Trendline Bounce",
    "Trendline Breakout",
    "Double Top/Bottom",
};

std::vector<std::string> names(const StrategyList& list)
{
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.name);
    return out;
}

TEST(StrategyTable, TwentyFourStrategiesInRunOrder)
{
    EXPECT_EQ(names(default_strategies()), kTableNames);
    for (const auto& e : default_strategies()) EXPECT_NE(e.detect, nullptr) << e.name;
}

// A strategy one engine judges and removes is still run by another (two
// tests, or a later run): each engine starts with the whole table.
TEST_F(EngineTest, EachEngineRunsItsOwnStrategyTable)
{
    EXPECT_EQ(names(*pullback_strategies().snapshot()), kTableNames);
    EXPECT_EQ(pullback_strategies().remove("Break & Retest"), 1u);
    EXPECT_EQ(pullback_strategies().size(), kTableNames.size() - 1);
    {
        Engine other(clock, folder / "other");
        const ScopedEngine scope(other);
        EXPECT_EQ(names(*pullback_strategies().snapshot()), kTableNames);
    }
    EXPECT_EQ(pullback_strategies().size(), kTableNames.size() - 1);
}

// Five bars on which the detectors that read only a few bars have something
// to say, and on which Break & Retest would see a break of 101.05 by bar −2
// and a retest by the last bar if five bars were enough for it.
const std::vector<Bar> kFiveBars{
    {100, 101, 99, 100.5},        {100.5, 100.8, 99.2, 99.5},  // bearish: its range is the order block
    {99.5, 101.2, 99.4, 101},                                  // bullish
    {101, 101.5, 100.5, 101.2},                                // its low sweeps 0.1 % under 100.7
    {101.6, 101.8, 100.6, 101.7},                              // a bullish pin bar through the line at 101.1
};
const std::vector<double> kSupports{100.7};
const std::vector<double> kResistances{101.05};

// What the scan hands every entry, with the line 0.1 x + 100.7 (101.1 on the
// fifth bar) as the trendline entries get it; there is no higher series.
DetectorInputs scan_inputs()
{
    DetectorInputs in = testing::levels(kSupports, kResistances);
    in.trend_type = "up";
    in.m = 0.1;
    in.b = 100.7;
    return in;
}

TEST(StrategyTable, ShortSeriesYieldNothingWithoutFailing)
{
    const std::map<std::string, WantSignal> five_bar_answers{
        {"Liquidity Sweep", {"Liquidity Sweep BUY", 101.7, 0.7, "Sweep below S @ 100.70000"}},
        {"Order Block Zone", {"Order Block BUY", 101.7, 0.6, "Zone: 99.20000-100.80000"}},
        {"Price Action", {"Pinbar BUY", 101.7, 0.55}},
        {"Trendline Bounce", {"Trendline Bounce BUY", 101.7, 0.8, "Trendline @ 101.10000"}},
    };
    // The detectors that can answer with fewer than six bars; every other one
    // needs more, or a higher series (MTF Breakout) or a model (ML Signal).
    const std::set<std::string> few_bars_suffice{"Liquidity Sweep", "Order Block Zone", "Price Action",
                                                 "Trendline Bounce", "Trendline Breakout"};
    const CandleSeries full = bars(kFiveBars);
    const DetectorInputs in = scan_inputs();
    for (std::size_t n = 1; n <= full.size(); ++n) {
        const SeriesView s = SeriesView(full).prefix(n);
        for (const auto& e : default_strategies()) {
            SCOPED_TRACE(e.name + " on " + std::to_string(n) + " bars");
            std::optional<Signal> got;
            ASSERT_NO_THROW(got = e.detect(s, "NO-MODEL", in));
            if (n == full.size()) {
                const auto want = five_bar_answers.find(e.name);
                expect_signal(got,
                              want == five_bar_answers.end() ? std::nullopt : std::optional<WantSignal>(want->second));
            } else if (!few_bars_suffice.contains(e.name)) {
                EXPECT_FALSE(got.has_value()) << got->strategy;
            }
        }
    }
}

std::optional<Signal> never(const SeriesView&, const std::string&, const DetectorInputs&)
{
    return std::nullopt;
}

TEST(StrategyTable, RemovalTakesEffectFromTheNextSnapshot)
{
    StrategyTable table({{"A", never}, {"B", never}, {"A", never}, {"C", never}});
    const auto before = table.snapshot();

    EXPECT_EQ(table.remove("A"), 2u);
    EXPECT_EQ(names(*before), (std::vector<std::string>{"A", "B", "A", "C"}));
    EXPECT_EQ(names(*table.snapshot()), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(table.size(), 2u);

    EXPECT_EQ(table.remove("A"), 0u);
    EXPECT_EQ(table.remove("Unknown"), 0u);
    EXPECT_EQ(names(*table.snapshot()), (std::vector<std::string>{"B", "C"}));
}

TEST(StrategyTable, RemovalOfADefaultStrategy)
{
    StrategyTable table(default_strategies());
    const auto run = table.snapshot();
    EXPECT_EQ(table.remove("Breakout"), 1u);

    EXPECT_EQ(names(*run), kTableNames);
    std::vector<std::string> without = kTableNames;
    std::erase(without, "Breakout");
    EXPECT_EQ(names(*table.snapshot()), without);
}

// A thread removes every strategy, one by one in table order, while this one
// keeps taking snapshots and running all their detectors: each snapshot is
// whole (a tail of the table) and no run is disturbed by a removal.
TEST(StrategyTable, RemovalsWhileRunsIterateSnapshots)
{
    StrategyTable table(default_strategies());
    const CandleSeries series = bars(kFiveBars);
    const DetectorInputs in = scan_inputs();
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};

    std::thread remover([&] {
        while (!started) std::this_thread::yield();
        for (const auto& name : kTableNames) {
            EXPECT_EQ(table.remove(name), 1u);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        done = true;
    });

    // Failures are counted, not asserted, so the loop always ends and the
    // remover is always joined.
    std::size_t previous = kTableNames.size();
    int shrinking_violations = 0;
    int order_violations = 0;
    int runs = 0;
    while (!done || runs == 0) {
        const auto snapshot = table.snapshot();
        started = true;
        if (snapshot->size() > previous) ++shrinking_violations;
        previous = snapshot->size();
        const std::size_t removed = kTableNames.size() - snapshot->size();
        for (std::size_t k = 0; k < snapshot->size(); ++k) {
            if ((*snapshot)[k].name != kTableNames[removed + k]) ++order_violations;
            (void)(*snapshot)[k].detect(series, "NO-MODEL", in);
        }
        ++runs;
    }
    remover.join();
    EXPECT_EQ(shrinking_violations, 0);
    EXPECT_EQ(order_violations, 0);
    EXPECT_EQ(table.size(), 0u);
    EXPECT_TRUE(table.snapshot()->empty());
}

// ---------------------------------------------------------------- Signal stamping

TEST(DetectorSignal, StampedWithTheEngineClockWhenOneIsInstalled)
{
    const auto folder =
        std::filesystem::temp_directory_path() / ("velmora-detector-clock-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    const TimePoint t0 = from_epoch_seconds(1772618400);
    {
        Engine engine(std::make_shared<ManualClock>(t0), folder);
        const ScopedEngine scope(engine);
        const auto got = make_signal("Breakout BUY", 1.1, 0.6);
        EXPECT_EQ(got.time, t0);
        EXPECT_EQ(got.direction, Side::Buy);
    }
    std::filesystem::remove_all(folder);
}

TEST(DetectorSignal, StampedWithTheSystemClockWithoutAnEngine)
{
    ASSERT_FALSE(engine_installed());
    const TimePoint before = SystemClock().now();
    const auto got = make_signal("Inside Bar", 1.1, 0.55);
    const TimePoint after = SystemClock().now();
    EXPECT_GE(got.time, before);
    EXPECT_LE(got.time, after);
    EXPECT_EQ(got.direction, std::nullopt);
    EXPECT_EQ(got.info, "");

    const auto sell = make_signal("Order Block SELL", 1.1, 0.6, "Zone: 1.10000-1.10100");
    EXPECT_EQ(sell.direction, Side::Sell);
    EXPECT_EQ(sell.info, "Zone: 1.10000-1.10100");
    EXPECT_EQ(sell.strategy, "Order Block SELL");
    EXPECT_DOUBLE_EQ(sell.price, 1.1);
    EXPECT_DOUBLE_EQ(sell.confidence, 0.6);
}

}  // namespace strategy_table_test
}  // namespace velmora
