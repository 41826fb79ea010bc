/*
 * Checks crossing detection and the two-timeframe alignment result against small price series
 * worked out by hand. The crossing tests pass vectors straight to the detector. The alignment
 * tests hand `check_alignment_and_crossover` a `FakeCandles`, which serves fixed bars per
 * timeframe and logs each request, so both the result and the fetching can be checked. The last
 * test runs the same function on the engine fixture's market data.
 */
#include "signals/ma_alignment.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <tuple>

#include "engine/candles.h"
#include "engine/market_data.h"
#include "signals/bands.h"
#include "tests/engine/engine_fixture.h"
#include "tests/signals/indicator_test_support.h"

namespace velmora {
namespace ma_alignment_test {

using testing::closes;
using testing::NaN;

TEST(SmaCrossover, CrossingsNeedASideChange)
{
    // short − long: −1, 0, +1, −1.5, missing, +1
    // bullish on row 2 (0 → +), bearish on row 3 (+ → −); the missing row
    // breaks the comparison on itself and on the row after it
    const std::vector<double> fast = {1, 2, 2, 0.5, NaN, 3};
    const std::vector<double> slow = {2, 2, 1, 2, 2, 2};
    const SmaCrossings x = detect_sma_crossover(fast, slow);
    EXPECT_EQ(x.bullish, (std::vector<bool>{false, false, true, false, false, false}));
    EXPECT_EQ(x.bearish, (std::vector<bool>{false, false, false, true, false, false}));
    // Empty input is valid and gives empty flag vectors, not an exception.
    EXPECT_TRUE(detect_sma_crossover({}, {}).bullish.empty());
}

TEST(SmaCrossover, FlatStretchDoesNotCross)
{
    // A rise, then 30 bars at 1.3. Both partial windows are the same up to
    // row 4 (level); on row 5 the short average (1.24) leaves the long one
    // (1.2) behind: the one real crossing. From row 22 on both windows are
    // flat and the averages must stay exactly level, not flip on a last bit.
    std::vector<double> prices = {1.0, 1.1, 1.2};
    // Rows 3 to 32 become 1.3, so the 20-bar window holds only equal prices from row 22 (rows 3 to
    // 22).
    prices.resize(33, 1.3);
    const auto s = closes(prices);
    const SmaCrossings x = detect_sma_crossover(compute_sma_series(s, 5), compute_sma_series(s, 20));
    std::vector<bool> want(prices.size(), false);
    want[5] = true;
    EXPECT_EQ(x.bullish, want);
    // On row 22 the difference falls from positive to zero, which is not a bearish crossing. If
    // rounding left the short average a last bit under the long one, a false flag would appear
    // here.
    EXPECT_EQ(x.bearish, std::vector<bool>(prices.size(), false));
}

// Market data of fixed series per timeframe that records what was asked; no
// ticks or symbol records.
class FakeCandles : public MarketData {
public:
    explicit FakeCandles(std::map<mt5::Timeframe, SeriesPtr> series = {}) : series(std::move(series)) {}

    // Logs the request before the lookup, so a request for an absent timeframe is recorded too.
    // `count` is only logged: the whole stored series comes back whatever its length, and an
    // absent timeframe gives null.
    SeriesPtr bars(const std::string& symbol, mt5::Timeframe tf, int count) const override
    {
        requests.emplace_back(symbol, tf, count);
        const auto it = series.find(tf);
        return it == series.end() ? nullptr : it->second;
    }
    std::optional<mt5::Tick> tick(const std::string&) const override { return std::nullopt; }
    std::optional<mt5::SymbolInfo> symbol_info(const std::string&) const override { return std::nullopt; }
    TimePoint now() const override { return {}; }

    std::map<mt5::Timeframe, SeriesPtr> series;
    // Mutable because `bars` is const yet has to append to the log.
    mutable std::vector<std::tuple<std::string, mt5::Timeframe, int>> requests;
};

SeriesPtr closes_ptr(const std::vector<double>& values)
{
    return std::make_shared<CandleSeries>(closes(values));
}

TEST(AlignmentAndCrossover, ReadsTheLastBars)
{
    // `want` is filled by position: alignment, bullish crossing, bearish crossing. Alignment is
    // true when the short average lies on the same side of the long one on both timeframes, so a
    // crossing can occur without it, as in the second case.
    struct Case {
        const char* why;
        std::vector<double> short_tf, long_tf;
        AlignmentResult want;
    };
    // periods 2 and 3. Short timeframe ending 1, 1, 1, 4: row 6 averages 1 and 1
    // (level), row 7 (1+4)/2 = 2.5 over (1+1+4)/3 = 2: a bullish crossing.
    // Ending 5, 5, 5, 2: 5 and 5, then 3.5 under 4: bearish.
    // Long timeframe rising: 4.5 over 4; falling: 1.5 under 2.
    const Case cases[] = {
        {"bullish crossing on the last bar, long timeframe up",
         {5, 4, 3, 2, 1, 1, 1, 4},
         {1, 2, 3, 4, 5},
         {true, true, false}},
        {"bullish crossing against a falling long timeframe",
         {5, 4, 3, 2, 1, 1, 1, 4},
         {5, 4, 3, 2, 1},
         {false, true, false}},
        {"bearish crossing, both down", {1, 2, 3, 4, 5, 5, 5, 2}, {5, 4, 3, 2, 1}, {true, false, true}},
        {"both rising, no crossing", {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5}, {true, false, false}},
        {"level averages are not aligned", {2, 2, 2, 2, 2}, {2, 2, 2, 2}, {false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const FakeCandles candles({{TIMEFRAME_M5, closes_ptr(c.short_tf)}, {TIMEFRAME_H1, closes_ptr(c.long_tf)}});
        const auto got = check_alignment_and_crossover(candles, "EURUSD", TIMEFRAME_M5, TIMEFRAME_H1, 2, 3);
        // Stops the test before an empty result is dereferenced below.
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->alignment, c.want.alignment);
        EXPECT_EQ(got->bullish_crossover, c.want.bullish_crossover);
        EXPECT_EQ(got->bearish_crossover, c.want.bearish_crossover);
    }
}

TEST(AlignmentAndCrossover, AsksForTwiceTheLongPeriodAndAtLeast100Bars)
{
    // Holds no series, so every request returns null and the results are ignored. Both timeframes
    // must still be requested, the short one first. Period 50 gives 2 × 50 = 100 bars, and period
    // 60 gives 120, above the minimum of 100.
    FakeCandles candles;
    check_alignment_and_crossover(candles, "GBPUSD", TIMEFRAME_M15, TIMEFRAME_H4, 21, 50);
    check_alignment_and_crossover(candles, "GBPUSD", TIMEFRAME_M5, TIMEFRAME_H1, 8, 60);
    using R = std::tuple<std::string, mt5::Timeframe, int>;
    EXPECT_EQ(candles.requests, (std::vector<R>{{"GBPUSD", TIMEFRAME_M15, 100},
                                                {"GBPUSD", TIMEFRAME_H4, 100},
                                                {"GBPUSD", TIMEFRAME_M5, 120},
                                                {"GBPUSD", TIMEFRAME_H1, 120}}));
}

TEST(AlignmentAndCrossover, NothingWithoutEnoughData)
{
    const std::vector<double> five = {1, 2, 3, 4, 5}, four = {1, 2, 3, 4};
    struct Case {
        const char* why;
        SeriesPtr short_tf, long_tf;
        int p_long;
    };
    // With a long period of 3 the short timeframe needs 5 bars and the long one 4, so 4 and 3 bars
    // are each one too few. For period 0 those formulas ask for just 2 and 1 bars, which five bars
    // satisfy, so the period itself has to be rejected.
    const Case cases[] = {
        {"no short-timeframe bars", nullptr, closes_ptr(five), 3},
        {"no long-timeframe bars", closes_ptr(five), nullptr, 3},
        {"short timeframe needs p_long + 2 bars", closes_ptr(four), closes_ptr(five), 3},
        {"long timeframe needs p_long + 1 bars", closes_ptr(five), closes_ptr({1, 2, 3}), 3},
        {"a long period below 1", closes_ptr(five), closes_ptr(five), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A null pointer stored in the map reaches the caller just as an absent timeframe does.
        const FakeCandles candles({{TIMEFRAME_M5, c.short_tf}, {TIMEFRAME_H1, c.long_tf}});
        // Tests that no result exists at all; a result with every flag false would fail here.
        EXPECT_FALSE(check_alignment_and_crossover(candles, "EURUSD", TIMEFRAME_M5, TIMEFRAME_H1, 2, c.p_long));
    }
    // An exception from the market data must turn into an empty result; if it escaped the call,
    // the test would fail.
    struct Failing final : FakeCandles {
        SeriesPtr bars(const std::string&, mt5::Timeframe, int) const override
        {
            throw std::runtime_error("terminal gone");
        }
    };
    EXPECT_FALSE(check_alignment_and_crossover(Failing{}, "EURUSD", TIMEFRAME_M5, TIMEFRAME_H1, 2, 3));
}

class AlignmentOnTerminal : public testing::EngineTest {};

TEST_F(AlignmentOnTerminal, WorksWithTheEngineCandles)
{
    // The first entry spells out the tuple type and the second converts to it. By the bar rule
    // above, the 50 period needs at least 52 M15 bars and 51 H4 bars from the fixture.
    for (const auto& [short_tf, long_tf, p_short, p_long] :
         {std::tuple{TIMEFRAME_M1, TIMEFRAME_M5, 5, 20}, {TIMEFRAME_M15, TIMEFRAME_H4, 21, 50}}) {
        const auto got =
            check_alignment_and_crossover(terminal_market_data(), "EURUSD", short_tf, long_tf, p_short, p_long);
        ASSERT_TRUE(got.has_value());
        // No exact flags are expected for the fixture's prices. One bar cannot cross both ways,
        // since its difference cannot be above and below zero at once.
        EXPECT_FALSE(got->bullish_crossover && got->bearish_crossover);
    }
}

}  // namespace ma_alignment_test
}  // namespace velmora
