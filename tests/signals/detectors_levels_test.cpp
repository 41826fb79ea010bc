// The detectors that trade at levels: Break & Retest, Liquidity Sweep, Fair
// Value Gap, Breaker Block and Order Block Zone.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "signals/detectors.h"
#include "tests/signals/detector_test_support.h"

namespace velmora {
namespace detectors_levels_test {

using testing::Bar;
using testing::bars;
using testing::expect_signal;
using testing::levels;
using testing::repeat;
using testing::WantSignal;
using testing::operator+;

const std::string kSymbol = "EURUSD";

// Bars given by their closes only; the last bar is given in full.
std::vector<Bar> closing_at(const std::vector<double>& closes)
{
    std::vector<Bar> rows;
    for (double c : closes) rows.push_back({c, c + 0.2, c - 0.2, c});
    return rows;
}

// ---------------------------------------------------------------- Break & Retest

struct RetestCase {
    const char* why;
    std::vector<Bar> rows;
    std::vector<double> supports;
    std::vector<double> resistances;
    std::optional<WantSignal> want;
};

// Closes 98, 98.5, 99 | 101 (the break, bar −4) | 101.5, 101.2 and a last bar
// that dips to 100.05 (within 0.1 % above 100) and closes above at 100.8.
const std::vector<double> kBreakUp{98, 98.5, 99, 101, 101.5, 101.2};
const Bar kRetestFromAbove{101, 101.5, 100.05, 100.8};
// The mirror picture around a support at 100.
const std::vector<double> kBreakDown{102, 101.5, 101, 99, 98.5, 98.8};
const Bar kRetestFromBelow{99, 99.95, 98.5, 99.2};

TEST(BreakAndRetestDetector, Cases)
{
    const RetestCase cases[] = {
        {"a resistance broken by bar -4 and retested: BUY priced at the level, not the close",
         closing_at(kBreakUp) + std::vector<Bar>{kRetestFromAbove},
         {},
         {100},
         WantSignal{"Break & Retest BUY", 100, 0.65}},
        {"a support broken by bar -4 and retested from below: SELL at the level",
         closing_at(kBreakDown) + std::vector<Bar>{kRetestFromBelow},
         {100},
         {},
         WantSignal{"Break & Retest SELL", 100, 0.65}},
        {"the retest dips no nearer than 0.15 % above the level: nothing",
         closing_at(kBreakUp) + std::vector<Bar>{{101, 101.5, 100.15, 100.8}},
         {},
         {100},
         std::nullopt},
        {"the retest closes back below the level: nothing",
         closing_at(kBreakUp) + std::vector<Bar>{{101, 101.5, 99.5, 99.8}},
         {},
         {100},
         std::nullopt},
        {"the support retest stays more than 0.1 % below the level: nothing",
         closing_at(kBreakDown) + std::vector<Bar>{{99, 99.85, 98.5, 99.2}},
         {100},
         {},
         std::nullopt},
        {"a level never crossed by a close: nothing",
         closing_at({101, 101.2, 101.1, 101.3, 101.5, 101.2}) + std::vector<Bar>{kRetestFromAbove},
         {},
         {100},
         std::nullopt},
        {"the oldest break that counts: close(-7) below, close(-6) above",
         closing_at({99, 101, 101.5, 101.3, 101.5, 101.2}) + std::vector<Bar>{kRetestFromAbove},
         {},
         {100},
         WantSignal{"Break & Retest BUY", 100, 0.65}},
        {"a break one bar older (close(-8) below, close(-7) above) no longer counts",
         closing_at({99, 101, 101.3, 101.5, 101.3, 101.5, 101.2}) + std::vector<Bar>{kRetestFromAbove},
         {},
         {100},
         std::nullopt},
        {"a cross by the last bar itself is no earlier break",
         closing_at({98, 98.5, 99, 99.2, 99.5, 99.6}) + std::vector<Bar>{kRetestFromAbove},
         {},
         {100},
         std::nullopt},
        {"levels in list order: the first that qualifies wins",
         closing_at(kBreakUp) + std::vector<Bar>{kRetestFromAbove},
         {},
         {105, 100.02, 100},
         WantSignal{"Break & Retest BUY", 100.02, 0.65}},
        // Closes 98, 98.5, 99, 101 (100 broken up), 102.5, 101.5 (102 broken
        // down); the last bar retests both and closes between them.
        {"both patterns at once: resistances are tried first, so the BUY wins",
         closing_at({98, 98.5, 99, 101, 102.5, 101.5}) + std::vector<Bar>{{101, 102, 100.05, 101}},
         {102},
         {100},
         WantSignal{"Break & Retest BUY", 100, 0.65}},
        {"the same bars with only the support: the SELL",
         closing_at({98, 98.5, 99, 101, 102.5, 101.5}) + std::vector<Bar>{{101, 102, 100.05, 101}},
         {102},
         {},
         WantSignal{"Break & Retest SELL", 102, 0.65}},
        {"six bars, though the break and retest are in them: nothing",
         closing_at({98.5, 99, 101, 101.5, 101.2}) + std::vector<Bar>{kRetestFromAbove},
         {},
         {100},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const CandleSeries s = bars(c.rows);
        expect_signal(detect_break_and_retest(s, kSymbol, levels(c.supports, c.resistances)), c.want);
    }
}

TEST(BreakAndRetestDetector, NeedsBothLevelLists)
{
    const CandleSeries s = bars(closing_at(kBreakUp) + std::vector<Bar>{kRetestFromAbove});
    const std::vector<double> resistances{100};
    const std::vector<double> supports{100};

    DetectorInputs no_supports;
    no_supports.resistances = std::span<const double>(resistances);
    EXPECT_FALSE(detect_break_and_retest(s, kSymbol, no_supports).has_value());

    const CandleSeries down = bars(closing_at(kBreakDown) + std::vector<Bar>{kRetestFromBelow});
    DetectorInputs no_resistances;
    no_resistances.supports = std::span<const double>(supports);
    EXPECT_FALSE(detect_break_and_retest(down, kSymbol, no_resistances).has_value());

    EXPECT_FALSE(detect_break_and_retest(s, kSymbol, DetectorInputs{}).has_value());
}

// ---------------------------------------------------------------- Liquidity Sweep

struct SweepCase {
    const char* why;
    Bar previous;
    double last_close;
    std::vector<double> supports;
    std::vector<double> resistances;
    double threshold;
    std::optional<WantSignal> want;
};

TEST(LiquiditySweepDetector, Cases)
{
    // The support 1.234567 less 0.1 % is 1.2333324; the resistance 1.25 plus
    // 0.1 % is 1.25125.
    const SweepCase cases[] = {
        {"the previous low swept below the support, the last close back above",
         {1.2400, 1.2410, 1.2330, 1.2390},
         1.2350,
         {1.234567},
         {},
         0.001,
         WantSignal{"Liquidity Sweep BUY", 1.2350, 0.7, "Sweep below S @ 1.23457"}},
        {"the previous high swept above the resistance, the last close back below",
         {1.2480, 1.2520, 1.2470, 1.2500},
         1.2490,
         {},
         {1.25},
         0.001,
         WantSignal{"Liquidity Sweep SELL", 1.2490, 0.7, "Sweep above R @ 1.25000"}},
        {"both sweeps: supports are tried first",
         {1.2400, 1.2520, 1.2330, 1.2390},
         1.2400,
         {1.234567},
         {1.25},
         0.001,
         WantSignal{"Liquidity Sweep BUY", 1.2400, 0.7, "Sweep below S @ 1.23457"}},
        {"supports in list order: the first swept one is reported",
         {1.2400, 1.2410, 1.2330, 1.2390},
         1.2350,
         {1.2300, 1.234567, 1.2345},
         {},
         0.001,
         WantSignal{"Liquidity Sweep BUY", 1.2350, 0.7, "Sweep below S @ 1.23457"}},
        {"the low pierced by less than the threshold: nothing",
         {1.2400, 1.2410, 1.2335, 1.2390},
         1.2350,
         {1.234567},
         {},
         0.001,
         std::nullopt},
        {"swept, but the last close stays below the support: nothing",
         {1.2400, 1.2410, 1.2330, 1.2390},
         1.2340,
         {1.234567},
         {},
         0.001,
         std::nullopt},
        {"a wider threshold (1 %) makes the same wick no sweep",
         {1.2400, 1.2410, 1.2330, 1.2390},
         1.2350,
         {1.234567},
         {},
         0.01,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const CandleSeries s = bars(
            {{1.2400, 1.2420, 1.2380, 1.2400}, c.previous, {c.last_close, c.last_close, c.last_close, c.last_close}});
        expect_signal(
            detect_liquidity_sweep(s, kSymbol, levels(c.supports, c.resistances), LiquiditySweepOptions{c.threshold}),
            c.want);
    }
}

TEST(LiquiditySweepDetector, NeedsThreeBars)
{
    const CandleSeries s = bars({{1.2400, 1.2410, 1.2330, 1.2390}, {1.2350, 1.2350, 1.2350, 1.2350}});
    const std::vector<double> supports{1.234567};
    const std::vector<double> none;
    EXPECT_FALSE(detect_liquidity_sweep(s, kSymbol, levels(supports, none)).has_value());
}

// ---------------------------------------------------------------- Fair Value Gap

// A quiet bar, high 101 and low 99: quiet bars make no gap with each other.
constexpr Bar kQuiet{100, 101, 99, 100};

// Thirteen bars: quiet ones, then a bullish gap between the high of bar −5
// (101) and the low of bar −3 (102), prices staying above it, and a last bar
// closing at `last_close`.
std::vector<Bar> bullish_gap_bars(double last_close)
{
    return repeat(kQuiet, 9) + std::vector<Bar>{
                                   {100, 104, 99.5, 103.5},  // the impulse
                                   {103.5, 105, 102, 104},   // bar −3: its low leaves the gap
                                   {104, 105, 102.5, 104},
                                   {104, 104, last_close - 0.6, last_close},
                               };
}

// The mirror: a bearish gap between the high of bar −3 (98) and the low of bar −5 (99).
std::vector<Bar> bearish_gap_bars(double last_close)
{
    return repeat(kQuiet, 9) + std::vector<Bar>{
                                   {100, 100.5, 96, 96.5},
                                   {96.5, 98, 95, 96},
                                   {96, 97.5, 95, 96},
                                   {96, last_close + 0.6, 96, last_close},
                               };
}

struct GapCase {
    const char* why;
    std::vector<Bar> rows;
    std::optional<WantSignal> want;
};

TEST(FairValueGapDetector, Cases)
{
    // Bar −11 (row 2 of 13) leaves a gap above bar −13 (row 0); everything
    // after stays above it.
    const std::vector<Bar> oldest_gap = std::vector<Bar>{kQuiet, {100, 104, 99.5, 103.5}, {103.5, 105, 102, 104}} +
                                        repeat({104, 105, 102.5, 104}, 9) + std::vector<Bar>{{103, 103, 101.2, 101.8}};
    // The same gap one bar further back (bar −12): out of reach.
    const std::vector<Bar> too_old_gap = std::vector<Bar>{kQuiet, {100, 104, 99.5, 103.5}, {103.5, 105, 102, 104}} +
                                         repeat({104, 105, 102.5, 104}, 10) +
                                         std::vector<Bar>{{103, 103, 101.2, 101.8}};
    // A bullish gap (101 to 102) left by bar −5 and a bearish gap over the
    // same prices left by bar −3 when prices fell back: the newer one answers.
    const std::vector<Bar> two_gaps =
        repeat(kQuiet, 7) +
        std::vector<Bar>{
            {100, 104, 99.5, 103.5},  {103.5, 105, 102, 104}, {104, 104.5, 100, 100.5}, {100.5, 101, 99, 100}, kQuiet,
            {100, 102, 100.5, 101.6},
        };
    std::vector<Bar> twelve_bars = bullish_gap_bars(101.8);
    twelve_bars.erase(twelve_bars.begin());

    const GapCase cases[] = {
        {"the last close inside a bullish gap: BUY at its midpoint", bullish_gap_bars(101.8),
         WantSignal{"Fair Value Gap BUY", 101.5, 0.65}},
        {"the last close inside a bearish gap: SELL at its midpoint", bearish_gap_bars(98.2),
         WantSignal{"Fair Value Gap SELL", 98.5, 0.65}},
        {"the last close above the gap: nothing", bullish_gap_bars(102.2), std::nullopt},
        {"the last close below the gap: nothing", bullish_gap_bars(100.9), std::nullopt},
        {"the last close below a bearish gap: nothing", bearish_gap_bars(97.8), std::nullopt},
        {"a gap left by bar -11 still counts", oldest_gap, WantSignal{"Fair Value Gap BUY", 101.5, 0.65}},
        {"a gap left by bar -12 does not", too_old_gap, std::nullopt},
        {"newest gap first: the bearish gap of bar -3 before the bullish one of bar -5", two_gaps,
         WantSignal{"Fair Value Gap SELL", 101.5, 0.65}},
        {"twelve bars: nothing", twelve_bars, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expect_signal(detect_fair_value_gap(bars(c.rows), kSymbol, DetectorInputs{}), c.want);
    }
}

// ---------------------------------------------------------------- Breaker Block

struct BreakerCase {
    const char* why;
    std::vector<Bar> rows;
    std::optional<WantSignal> want;
};

// Ten bars with a bearish breaker at i = −2: bar −4 closes above the high of
// bar −6 (its own high, 103, is the level), bar −3 makes a higher high and bar
// −2 closes below the low of bar −4. The last bar is given by the caller.
std::vector<Bar> bearish_breaker(const Bar& last)
{
    return repeat(kQuiet, 6) + std::vector<Bar>{
                                   {100.5, 103, 100, 102},
                                   {102, 104, 101.5, 103},
                                   {103, 103.2, 99.2, 99.5},
                                   last,
                               };
}

// The mirror: bar −4 closes below the low of bar −6; its low, 97, is the level.
std::vector<Bar> bullish_breaker(const Bar& last)
{
    return repeat(kQuiet, 6) + std::vector<Bar>{
                                   {99.5, 100, 97, 98},
                                   {98, 98.5, 96, 97},
                                   {97, 100.8, 96.8, 100.5},
                                   last,
                               };
}

TEST(BreakerBlockDetector, Cases)
{
    // A bearish breaker at i = −5 (level 103, the high of bar −7) and, on the
    // same bars, a bullish one at i = −2 (level 99, the low of bar −4).
    const std::vector<Bar> oldest_first =
        repeat(kQuiet, 3) + std::vector<Bar>{
                                {100.5, 103, 100, 102}, {102, 104, 101.5, 103},    {103, 103.2, 99.2, 99.5}, kQuiet,
                                {100, 101, 98.5, 100},  {100, 101.6, 99.5, 101.5},
                            };
    std::vector<Bar> both_retested = oldest_first;
    both_retested.push_back({100, 103.5, 98.8, 102});
    std::vector<Bar> only_newer_retested = oldest_first;
    only_newer_retested.push_back({100, 102.5, 98.8, 102});
    std::vector<Bar> nine_bars = bearish_breaker({100, 103.5, 99.8, 102});
    nine_bars.erase(nine_bars.begin());

    const BreakerCase cases[] = {
        {"bearish breaker retested from below: SELL at its level", bearish_breaker({100, 103.5, 99.8, 102}),
         WantSignal{"Breaker Block SELL", 103, 0.6}},
        {"bullish breaker retested from above: BUY at its level", bullish_breaker({100, 100.2, 96.5, 98}),
         WantSignal{"Breaker Block BUY", 97, 0.6}},
        {"the last bar does not reach the level: nothing", bearish_breaker({100, 102.9, 99.8, 102}), std::nullopt},
        {"the last bar closes above the bearish level: nothing", bearish_breaker({102, 103.5, 101.8, 103.2}),
         std::nullopt},
        {"the last bar closes below the bullish level: nothing", bullish_breaker({98, 98.2, 96, 96.5}), std::nullopt},
        {"oldest first: the bearish breaker of i = -5 before the bullish one of i = -2", both_retested,
         WantSignal{"Breaker Block SELL", 103, 0.6}},
        {"an older breaker not retested leaves the search going", only_newer_retested,
         WantSignal{"Breaker Block BUY", 99, 0.6}},
        {"nine bars: nothing", nine_bars, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expect_signal(detect_breaker_block(bars(c.rows), kSymbol, DetectorInputs{}), c.want);
    }
}

// ---------------------------------------------------------------- Order Block Zone

struct OrderBlockCase {
    const char* why;
    std::vector<Bar> rows;
    int length;
    std::optional<WantSignal> want;
};

TEST(OrderBlockZoneDetector, Cases)
{
    // Bar −5 bearish (its range 1.100004 to 1.105557 is the zone), bar −4
    // bullish, then two bullish bars.
    const std::vector<Bar> zone_first{
        {1.10500, 1.105557, 1.100004, 1.10100},
        {1.10100, 1.10450, 1.10050, 1.10400},
        {1.10400, 1.10550, 1.10350, 1.10500},
        {1.10500, 1.10650, 1.10450, 1.10600},
    };
    // The same, with bar −3 bearish and bar −2 bullish: a second, narrower zone.
    const std::vector<Bar> two_zones{
        {1.10500, 1.105557, 1.100004, 1.10100},
        {1.10100, 1.10450, 1.10050, 1.10400},
        {1.10400, 1.10420, 1.10180, 1.10200},
        {1.10200, 1.10350, 1.10150, 1.10300},
    };
    // Only bar −2 bearish and the last bar bullish, closing above bar −2's
    // high: the last bar is never the i of a pair.
    const std::vector<Bar> pair_at_the_end{
        {1.10000, 1.10100, 1.09950, 1.10050}, {1.10050, 1.10150, 1.10000, 1.10100},
        {1.10100, 1.10200, 1.10050, 1.10150}, {1.10150, 1.10160, 1.10000, 1.10020},
        {1.10050, 1.10350, 1.10030, 1.10300},
    };
    const auto with_last = [](std::vector<Bar> rows, double close) {
        rows.push_back({close, close, close, close});
        return rows;
    };
    std::vector<Bar> four_bars = with_last(zone_first, 1.1070);
    four_bars.erase(four_bars.begin());

    const OrderBlockCase cases[] = {
        {"the last close above the zone: BUY", with_last(zone_first, 1.1070), 3,
         WantSignal{"Order Block BUY", 1.1070, 0.6, "Zone: 1.10000-1.10556"}},
        {"the last close below the zone: SELL", with_last(zone_first, 1.0990), 3,
         WantSignal{"Order Block SELL", 1.0990, 0.6, "Zone: 1.10000-1.10556"}},
        {"the last close inside the zone: nothing", with_last(zone_first, 1.1030), 3, std::nullopt},
        {"inside the older zone, below the newer one: the newer zone answers", with_last(two_zones, 1.1010), 3,
         WantSignal{"Order Block SELL", 1.1010, 0.6, "Zone: 1.10180-1.10420"}},
        {"a bearish bar -2 and a bullish last bar make no zone", pair_at_the_end, 3, std::nullopt},
        {"length 1 looks at bar -2 only, which is no bullish bar after a bearish one", with_last(zone_first, 1.1070), 1,
         std::nullopt},
        {"length 1 sees the zone of bar -3", with_last(two_zones, 1.1010), 1,
         WantSignal{"Order Block SELL", 1.1010, 0.6, "Zone: 1.10180-1.10420"}},
        {"four bars: nothing", four_bars, 3, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expect_signal(detect_order_block_zone(bars(c.rows), kSymbol, DetectorInputs{}, OrderBlockOptions{c.length}),
                      c.want);
    }
}

}  // namespace detectors_levels_test
}  // namespace velmora
