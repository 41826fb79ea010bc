#include "signals/liquidity_pa.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/signals/indicator_test_support.h"

namespace velmora {
namespace liquidity_pa_test {

using testing::Bar;

// Bars rising by `body` each, every one with the same shadows, and the given
// tick volumes (one per bar).
CandleSeries pa_bars(double body, double upper, double lower, const std::vector<std::int64_t>& volumes)
{
    std::vector<Bar> rows;
    for (std::size_t k = 0; k < volumes.size(); ++k) {
        const double open = 100 + body * static_cast<double>(k);
        const double close = open + body;
        rows.push_back({open, close + upper, open - lower, close});
    }
    CandleSeries s = testing::bars(rows);
    s.tick_volume = volumes;
    return s;
}

const std::vector<std::int64_t> FLAT = {100, 100, 100, 100, 100, 100};

TEST(PaStrength, Table)
{
    const struct {
        const char* why;
        double atr;
        double body;
        double upper;
        double lower;
        std::vector<std::int64_t> volumes;
        double want;
    } cases[] = {
        {"bodies of one ATR, no shadows, flat volume: 0.6 + 0.4 + 0.2 capped", 1.0, 1.0, 0, 0, FLAT, 1.0},
        {"bodies of half an ATR: 0.3 + 0.4 + 0.2", 1.0, 0.5, 0, 0, FLAT, 0.9},
        {"shadows as long as the bodies: no wick credit", 1.0, 0.5, 0.25, 0.25, FLAT, 0.5},
        {"shadows half the bodies: half the wick credit", 1.0, 0.5, 0.125, 0.125, FLAT, 0.7},
        {"ATR 0: full displacement credit", 0.0, 0.5, 0.25, 0.25, {0, 0, 0, 0, 0, 0}, 0.6},
        {"bodies of two ATRs: displacement capped", 0.25, 0.5, 0.125, 0.125, {0, 0, 0, 0, 0, 0}, 0.8},
        {"last volume half the median", 1.0, 0.5, 0, 0, {10, 10, 10, 10, 10, 5}, 0.8},
        {"last volume twice the median: capped", 1.0, 0.5, 0, 0, {10, 10, 10, 10, 10, 20}, 0.9},
        {"median of six is the mean of the middle two: 3 / 5", 1.0, 0.5, 0, 0, {6, 8, 2, 10, 4, 3}, 0.82},
        {"no volume at all", 1.0, 0.5, 0, 0, {0, 0, 0, 0, 0, 0}, 0.7},
        {"a median under 1 counts as 1", 1.0, 0.5, 0, 0, {0, 0, 0, 0, 0, 1}, 0.9},
        {"five bars are too few", 1.0, 1.0, 0, 0, {100, 100, 100, 100, 100}, 0.0},
        {"no bars", 1.0, 1.0, 0, 0, {}, 0.0},
        {"a missing ATR", MISSING, 0.5, 0, 0, FLAT, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_NEAR(evaluate_pa_strength(pa_bars(c.body, c.upper, c.lower, c.volumes), c.atr), c.want, 1e-6);
    }
}

TEST(PaStrength, WithoutATickVolumeColumnTheVolumeScoresNothing)
{
    CandleSeries s = pa_bars(0.5, 0, 0, FLAT);
    s.tick_volume.clear();
    EXPECT_NEAR(evaluate_pa_strength(s, 1.0), 0.7, 1e-12);  // 0.3 + 0.4
}

TEST(PaStrength, ReadsOnlyTheLastSixBars)
{
    CandleSeries s = pa_bars(0.5, 0, 0, {100, 100, 100, 100, 100, 100, 100});
    // the first bar: a long body and long shadows, and a huge volume
    s.close[0] = 200;
    s.high[0] = 250;
    s.low[0] = 50;
    s.tick_volume[0] = 1000000;
    EXPECT_NEAR(evaluate_pa_strength(s, 1.0), 0.9, 1e-12);
}

TEST(PaStrength, MalformedColumnsGiveZero)
{
    CandleSeries s = pa_bars(1.0, 0, 0, FLAT);
    s.open.pop_back();
    EXPECT_EQ(evaluate_pa_strength(s, 1.0), 0.0);
}

TEST(LiquidityPaCombine, Table)
{
    LiquidityPaFlags none;
    LiquidityPaFlags sweep_buy;
    sweep_buy.sweep_buy = true;
    LiquidityPaFlags bos_buy;
    bos_buy.bos_buy = true;
    const LiquidityPaFlags all_buy{true, false, true, false, true, false};
    const LiquidityPaFlags all_sell{false, true, false, true, false, true};
    const LiquidityPaFlags everything{true, true, true, true, true, true};
    const struct {
        const char* why;
        double pa1;
        double pa5;
        LiquidityPaFlags m1;
        LiquidityPaFlags m5;
        double buy;
        double sell;
    } cases[] = {
        {"strengths 0.5, M1 buy sweep, M5 buy break: 0.5 + 0.2", 0.5, 0.5, sweep_buy, bos_buy, 0.7, 0.5},
        {"strengths only: their mean", 0.2, 0.6, none, none, 0.4, 0.4},
        {"nothing", 0, 0, none, none, 0, 0},
        {"the same flag on both timeframes counts twice", 0, 0, sweep_buy, sweep_buy, 0.2, 0},
        {"six buy flags on zero strength", 0, 0, all_buy, all_buy, 0.6, 0},
        {"six sell flags on full strength: capped", 1, 1, all_sell, all_sell, 1.0, 1.0},
        {"every flag: both sides boosted", 0.1, 0.1, everything, none, 0.4, 0.4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto got = combine_liquidity_pa(c.pa1, c.pa5, c.m1, c.m5);
        EXPECT_NEAR(got.buy, c.buy, 1e-12);
        EXPECT_NEAR(got.sell, c.sell, 1e-12);
    }

    const auto merged = combine_liquidity_pa(0.5, 0.5, sweep_buy, bos_buy);
    ASSERT_TRUE(merged.flags);
    EXPECT_EQ(merged.flags_text(),
              "sweep_buy: yes, sweep_sell: no, bos_buy: yes, bos_sell: no, fvg_buy: no, fvg_sell: no");
}

TEST(LiquidityPaScore, FlagsText)
{
    EXPECT_EQ(LiquidityPaScore{}.flags_text(), "none");
    LiquidityPaScore s;
    s.flags = LiquidityPaFlags{false, true, false, true, false, true};
    EXPECT_EQ(s.flags_text(),
              "sweep_buy: no, sweep_sell: yes, bos_buy: no, bos_sell: yes, fvg_buy: no, fvg_sell: yes");
}

// Bars stepping up a pip at a time, each opening at the previous close with
// no shadows: no pools, gaps or swings, and (under 15 bars: ATR 0) strength 1.
CandleSeries steps(int n)
{
    std::vector<Bar> rows;
    for (int k = 0; k < n; ++k) {
        const double open = 1.1 + 0.0001 * k;
        const double close = 1.1 + 0.0001 * (k + 1);
        rows.push_back({open, close, open, close});
    }
    return testing::bars(rows);
}

// Closes 100 + 0.125 k, each bar opening at the previous close and reaching
// 0.25 either side of its close: every true range 0.5, bodies 0.125 and
// shadows 0.375 a bar, flat volume; no pools, gaps or swings.
CandleSeries ladder(int n)
{
    std::vector<Bar> rows;
    double previous = 100;
    for (int k = 0; k < n; ++k) {
        const double c = 100 + 0.125 * k;
        rows.push_back({previous, c + 0.25, c - 0.25, c});
        previous = c;
    }
    return testing::bars(rows);
}

void expect_flags(const LiquidityPaScore& got, const LiquidityPaFlags& want)
{
    ASSERT_TRUE(got.flags);
    EXPECT_EQ(got.flags->sweep_buy, want.sweep_buy);
    EXPECT_EQ(got.flags->sweep_sell, want.sweep_sell);
    EXPECT_EQ(got.flags->bos_buy, want.bos_buy);
    EXPECT_EQ(got.flags->bos_sell, want.bos_sell);
    EXPECT_EQ(got.flags->fvg_buy, want.fvg_buy);
    EXPECT_EQ(got.flags->fvg_sell, want.fvg_sell);
}

TEST(LiquidityPaScore, ThreeM1BarsAndNoM5)
{
    // Too short for a strength on either timeframe; only the M1 gaps count.
    const CandleSeries gap_up = testing::bars({{1.1000, 1.1002, 1.0998, 1.1001},
                                               {1.1001, 1.1003, 1.1000, 1.1002},
                                               {1.1005, 1.1008, 1.1004, 1.1007}});  // low over the high before
    const auto got = compute_liquidity_pa_score("EURUSD", gap_up, {});
    EXPECT_NEAR(got.buy, 0.1, 1e-12);
    EXPECT_NEAR(got.sell, 0.0, 1e-12);
    expect_flags(got, {false, false, false, false, true, false});

    const CandleSeries no_gap = testing::bars(
        {{1.1000, 1.1002, 1.0998, 1.1001}, {1.1001, 1.1003, 1.1000, 1.1002}, {1.1002, 1.1004, 1.1001, 1.1003}});
    const auto quiet = compute_liquidity_pa_score("EURUSD", no_gap, {});
    EXPECT_EQ(quiet.buy, 0.0);
    EXPECT_EQ(quiet.sell, 0.0);
    expect_flags(quiet, {});
}

TEST(LiquidityPaScore, StrengthsOfBothTimeframes)
{
    const struct {
        const char* why;
        CandleSeries m1;
        CandleSeries m5;
        double want;  // buy and sell alike: no flags
    } cases[] = {
        {"strength 1 on M1 only: (1 + 0) / 2", steps(8), {}, 0.5},
        {"strength 1 on both", steps(8), steps(8), 1.0},
        // 16 bars: ATR 0.5, displacement 0.25 → 0.15, no wick credit, volume 0.2
        {"M1 strength against its ATR: 0.35 / 2", ladder(16), {}, 0.175},
        // 14 bars: no ATR, full displacement: 0.6 + 0.2
        {"M1 too short for an ATR: 0.8 / 2", ladder(14), {}, 0.4},
        {"nothing at all", {}, {}, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto got = compute_liquidity_pa_score("EURUSD", c.m1, c.m5);
        EXPECT_NEAR(got.buy, c.want, 1e-12);
        EXPECT_NEAR(got.sell, c.want, 1e-12);
        expect_flags(got, {});
    }
}

TEST(LiquidityPaScore, SweepOnM1)
{
    // Equal highs near 1.10005 and equal lows near 1.09805 on bars 1–4; the
    // last bar spikes to 1.1004 and closes back at 1.0995: a sell sweep (2-pip
    // tolerance). Bars open at their close: no bodies, so no displacement or
    // wick credit, and the flat volume gives 0.2. Seven bars: no break.
    const CandleSeries m1 = testing::hlc_series({{1.0990, 1.0985, 1.0988},
                                                 {1.1000, 1.0990, 1.0995},
                                                 {1.0992, 1.0980, 1.0985},
                                                 {1.1001, 1.0991, 1.0996},
                                                 {1.0993, 1.0981, 1.0987},
                                                 {1.0994, 1.0986, 1.0990},
                                                 {1.1004, 1.0990, 1.0995}});
    const auto got = compute_liquidity_pa_score("EURUSD", m1, {});
    EXPECT_NEAR(got.buy, 0.1, 1e-12);         // 0.2 / 2
    EXPECT_NEAR(got.sell, 0.1 + 0.1, 1e-12);  // and the sweep
    expect_flags(got, {false, true, false, false, false, false});

    // The same bars as M5: the sweep counts once per timeframe.
    const auto both = compute_liquidity_pa_score("EURUSD", m1, m1);
    EXPECT_NEAR(both.buy, 0.2, 1e-12);
    EXPECT_NEAR(both.sell, 0.4, 1e-12);
}

TEST(LiquidityPaScore, MalformedSeriesGiveTheFailureValue)
{
    CandleSeries short_high = steps(8);
    short_high.high.pop_back();
    for (const auto& got : {compute_liquidity_pa_score("EURUSD", short_high, steps(8)),
                            compute_liquidity_pa_score("EURUSD", steps(8), short_high)}) {
        EXPECT_EQ(got.buy, 0.0);
        EXPECT_EQ(got.sell, 0.0);
        EXPECT_FALSE(got.flags);
        EXPECT_EQ(got.flags_text(), "none");
    }
}

TEST(LiquidityPaScore, PrefixViewScoresLikeACopy)
{
    const CandleSeries m1 = testing::wavy_bars(90);
    const CandleSeries m5 = testing::wavy_bars(70);
    for (const std::size_t n : {3u, 10u, 30u, 75u}) {
        SCOPED_TRACE(n);
        const std::vector<Bar> rows = [&] {
            std::vector<Bar> r;
            for (std::size_t i = 0; i < n; ++i) r.push_back({m1.open[i], m1.high[i], m1.low[i], m1.close[i]});
            return r;
        }();
        const auto on_view = compute_liquidity_pa_score("EURUSD", SeriesView(m1).prefix(n), m5);
        const auto on_copy = compute_liquidity_pa_score("EURUSD", testing::bars(rows), m5);
        EXPECT_EQ(on_view.buy, on_copy.buy);
        EXPECT_EQ(on_view.sell, on_copy.sell);
        EXPECT_EQ(on_view.flags_text(), on_copy.flags_text());
    }
}

}  // namespace liquidity_pa_test
}  // namespace velmora
