// The M15 sniper: its points and their order, the vote, the confidence and
// its cap. Each fixture's outcome is worked from the bars by hand.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "signals/snipers.h"
#include "tests/signals/detector_test_support.h"

namespace velmora {
namespace sniper_entry_test {

using testing::Bar;
using testing::bars;
using testing::closes;
using testing::expect_signal;
using testing::repeat;
using testing::WantSignal;

const std::string kSymbol = "EURUSD";

// A bullish bar from 99.8 to 100 with no shadows: no pattern, no gap, no
// price action (no lower shadow), and flat closes give no divergence.
const Bar kQuiet{99.8, 100, 99.8, 100};

// Tick volume 100 on every bar but the last, which gets `last`.
CandleSeries with_volumes(std::vector<Bar> rows, std::int64_t last = 100)
{
    CandleSeries s = bars(rows);
    for (auto& v : s.tick_volume) v = 100;
    s.tick_volume.back() = last;
    return s;
}

// The sniper's inputs with the given levels and higher timeframes.
SniperInputs inputs(std::vector<double> supports, std::vector<double> resistances = {}, SeriesView h1 = {},
                    SeriesView h4 = {})
{
    SniperInputs in;
    in.supports = std::move(supports);
    in.resistances = std::move(resistances);
    in.df_h1 = h1;
    in.df_h4 = h4;
    return in;
}

// Closes 100, 101, … (or 100, 99, …): EMA(10) above (below) EMA(20).
CandleSeries rising(int n)
{
    std::vector<double> c;
    for (int i = 0; i < n; ++i) c.push_back(100 + i);
    return closes(c);
}

CandleSeries falling(int n)
{
    std::vector<double> c;
    for (int i = 0; i < n; ++i) c.push_back(100 - i);
    return closes(c);
}

// Every confirmation at once, 40 bars closing at 100.3 with support 100.25:
// a dip to 98 at bar 24 (so the RSI window of bar −3 holds a 2-point loss that
// bar −2's has dropped); a gap between bar 34 (high 100) and bar 36 (low
// 100.6) that the last close fills; bar −2 dips to 99.9, under the support
// by more than 0.1 %, and the last bar closes back above it as a bullish pin
// bar (lower shadow 0.45 against a body of 0.05) that is not inside bar −2.
// RSI(14) at bar −3: gains 2 + 1 + 0.8, losses 2 + 1 → 55.9; at bar −2: gains
// 3.8, losses 1 + 0.6 → 70.4, rising while the close fell: a bullish divergence.
std::vector<Bar> all_confirmations()
{
    return repeat(kQuiet, 24) + std::vector<Bar>{{100, 100, 98, 98}, {98, 100, 98, 100}} + repeat(kQuiet, 9) +
           std::vector<Bar>{{100, 101, 100, 101},
                            {101, 102, 100.6, 101.8},
                            {101.8, 101.9, 100.7, 100.8},
                            {100.8, 100.8, 99.9, 100.2},
                            {100.25, 100.35, 99.85, 100.3}};
}

TEST(SniperEntry, CountsPointsInOrderAndCapsTheConfidence)
{
    const std::vector<double> support{100.25};
    const CandleSeries h1 = rising(30);
    const CandleSeries h4 = rising(30);

    const SniperInputs all = inputs(support, {}, h1, h4);
    // 7 points with agreeing trends and a volume spike: 0.65 + 0.25 + 0.1 + 0.05 = 1.05, cut to 0.95.
    expect_signal(detect_sniper_entry(with_volumes(all_confirmations(), 1000), kSymbol, all),
                  WantSignal{"Sniper Entry BUY", 100.3, 0.95,
                             "Fair Value Gap BUY + Liquidity Sweep BUY + Near SR + Pinbar BUY + Volume Spike + "
                             "HTF BUY + Regular Divergence BUY"});

    // Without the trends and the spike: 5 points, 0.65 + 0.15.
    expect_signal(
        detect_sniper_entry(with_volumes(all_confirmations()), kSymbol, inputs(support)),
        WantSignal{"Sniper Entry BUY", 100.3, 0.80,
                   "Fair Value Gap BUY + Liquidity Sweep BUY + Near SR + Pinbar BUY + Regular Divergence BUY"});
}

// Forty quiet bars and a support at 99.95: the previous low (99.8) lies more
// than 0.1 % under it and the close (100) is back above it, 0.05 % away:
// "Liquidity Sweep BUY" and "Near SR", the two points a signal needs.
TEST(SniperEntry, TwoPointsAndTheHigherTimeframeTrend)
{
    const std::vector<double> support{99.95};
    const CandleSeries up20 = rising(20);
    const CandleSeries up19 = rising(19);
    const CandleSeries up30 = rising(30);
    const CandleSeries down30 = falling(30);
    struct Case {
        const char* why;
        SeriesView h1;
        SeriesView h4;
        std::optional<WantSignal> want;
    };
    const Case cases[] = {
        {"two points, no trends: 0.65 passes the default 0.65",
         {},
         {},
         WantSignal{"Sniper Entry BUY", 100, 0.65, "Liquidity Sweep BUY + Near SR"}},
        {"H1 (20 bars is enough) and H4 rising: a third point and 0.1", up20, up30,
         WantSignal{"Sniper Entry BUY", 100, 0.80, "Liquidity Sweep BUY + Near SR + HTF BUY"}},
        {"both falling: the point names the trend, the vote keeps the buy", down30, down30,
         WantSignal{"Sniper Entry BUY", 100, 0.80, "Liquidity Sweep BUY + Near SR + HTF SELL"}},
        {"trends differ: nothing added", up30, down30,
         WantSignal{"Sniper Entry BUY", 100, 0.65, "Liquidity Sweep BUY + Near SR"}},
        {"an H1 of 19 bars has no trend", up19, up30,
         WantSignal{"Sniper Entry BUY", 100, 0.65, "Liquidity Sweep BUY + Near SR"}},
    };
    const CandleSeries m15 = with_volumes(repeat(kQuiet, 40));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expect_signal(detect_sniper_entry(m15, kSymbol, inputs(support, {}, c.h1, c.h4)), c.want);
    }

    SCOPED_TRACE("thresholds");
    expect_signal(detect_sniper_entry(with_volumes(repeat(kQuiet, 29)), kSymbol, inputs(support)), std::nullopt);
    expect_signal(detect_sniper_entry(with_volumes(repeat(kQuiet, 30)), kSymbol, inputs(support)),
                  WantSignal{"Sniper Entry BUY", 100, 0.65, "Liquidity Sweep BUY + Near SR"});
    expect_signal(detect_sniper_entry(SeriesView{}, kSymbol, inputs(support)), std::nullopt);
    SniperInputs demanding = inputs(support);
    demanding.min_confidence = 0.66;
    expect_signal(detect_sniper_entry(m15, kSymbol, demanding), std::nullopt);
    // A single point ("Near SR") is not enough, whatever the trend says.
    expect_signal(detect_sniper_entry(m15, kSymbol, inputs({}, {100.05}, up30)), std::nullopt);
}

TEST(SniperEntry, Direction)
{
    // A resistance at 100.05 is only near: 0.05 % from the close, and the
    // previous high (100) never pierced it.
    const std::vector<double> resistance{100.05};
    const CandleSeries up30 = rising(30);
    const CandleSeries down30 = falling(30);
    const CandleSeries down19 = falling(19);
    const CandleSeries spike = with_volumes(repeat(kQuiet, 40), 300);
    struct Case {
        const char* why;
        CandleSeries m15;
        SniperInputs in;
        std::optional<WantSignal> want;
    };
    const Case cases[] = {
        // An inside bar (99.95 / 99.85 inside 100 / 99.8) 0.05 % under a resistance at 100.
        {"the only directional signal is Inside Bar, which votes sell",
         with_volumes(repeat(kQuiet, 39) + std::vector<Bar>{{99.85, 99.95, 99.85, 99.95}}), inputs({}, {100.0}),
         WantSignal{"Sniper Entry SELL", 99.95, 0.65, "Near SR + Inside Bar"}},
        {"Liquidity Sweep BUY against Inside Bar: the tie goes to the buy",
         with_volumes(repeat(kQuiet, 39) + std::vector<Bar>{{99.85, 99.98, 99.85, 99.98}}), inputs({99.95}),
         WantSignal{"Sniper Entry BUY", 99.98, 0.70, "Liquidity Sweep BUY + Near SR + Inside Bar"}},
        // Near SR and a volume spike (300 against a mean of 105): 2 points, + 0.05.
        {"no votes: the H1 trend", spike, inputs({}, resistance, down30),
         WantSignal{"Sniper Entry SELL", 100, 0.70, "Near SR + Volume Spike"}},
        {"no votes: the H1 trend before the H4 one", spike, inputs({}, resistance, up30, down30),
         WantSignal{"Sniper Entry BUY", 100, 0.70, "Near SR + Volume Spike"}},
        {"no votes and no H1 trend (19 bars): the H4 trend", spike, inputs({}, resistance, down19, up30),
         WantSignal{"Sniper Entry BUY", 100, 0.70, "Near SR + Volume Spike"}},
        {"no votes and no trend: nothing", spike, inputs({}, resistance), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expect_signal(detect_sniper_entry(c.m15, kSymbol, c.in), c.want);
    }
}

TEST(SniperEntry, VolumeSpikeAgainstTheMeanOfTheWindow)
{
    struct Case {
        const char* why;
        std::int64_t before_last;
        std::int64_t last;
        int window;
        bool spike;
    };
    const Case cases[] = {
        {"300 against the mean of all 40 bars, 105", 100, 300, 50, true},
        {"the mean includes the last bar: 250 against (100 + 250) / 2", 100, 250, 2, false},
        {"400 against (100 + 400) / 2", 100, 400, 2, true},
        {"exactly 1.5 × the mean is no spike", 100, 300, 2, false},
        // Forty bars: the mean of 39 × 100 and 140 is 101, so 140 < 151.5.
        {"a window longer than the series takes the mean of all bars", 100, 140, 100, false},
        {"no volume at all", 0, 0, 50, false},
    };
    const std::vector<double> support{99.95};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        CandleSeries m15 = with_volumes(repeat(kQuiet, 40), c.last);
        if (c.before_last == 0) std::fill(m15.tick_volume.begin(), m15.tick_volume.end(), 0);
        m15.tick_volume[m15.size() - 2] = c.before_last;
        SniperInputs in = inputs(support);
        in.volume_window = c.window;
        const auto got = detect_sniper_entry(m15, kSymbol, in);
        expect_signal(
            got, c.spike ? WantSignal{"Sniper Entry BUY", 100, 0.75, "Liquidity Sweep BUY + Near SR + Volume Spike"}
                         : WantSignal{"Sniper Entry BUY", 100, 0.65, "Liquidity Sweep BUY + Near SR"});
    }
}

TEST(SniperEntry, SeriesWithoutVolumeIsAnError)
{
    CandleSeries m15 = with_volumes(repeat(kQuiet, 40));
    m15.tick_volume.clear();
    EXPECT_THROW(detect_sniper_entry(m15, kSymbol, inputs({99.95})), std::invalid_argument);
}

}  // namespace sniper_entry_test
}  // namespace velmora
