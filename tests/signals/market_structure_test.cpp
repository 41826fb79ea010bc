#include "signals/market_structure.h"

#include <gtest/gtest.h>

#include "tests/signals/indicator_test_support.h"

#include <cmath>
#include <vector>

namespace velmora {
namespace market_structure_test {

using Bar = testing::HlcBar;

CandleSeries series(const std::vector<Bar>& bars) { return testing::hlc_series(bars); }

CandleSeries with_last(std::vector<Bar> bars, Bar last)
{
    bars.push_back(last);
    return series(bars);
}

CandleSeries copy_of_first(const CandleSeries& s, std::size_t n)
{
    CandleSeries c;
    c.open.assign(s.open.begin(), s.open.begin() + n);
    c.high.assign(s.high.begin(), s.high.begin() + n);
    c.low.assign(s.low.begin(), s.low.begin() + n);
    c.close.assign(s.close.begin(), s.close.begin() + n);
    return c;
}

constexpr double PIP = 0.0001;

// Local highs on bars 1 (1.1000) and 3 (1.1001): one pip apart, one equal high at 1.10005.
// Local lows on bars 2 (1.0980) and 4 (1.0981): one equal low at 1.09805. With the default
// 2-pip tolerance (0.0002) a sell sweep needs a last high above 1.10025 and a close below
// 1.10003; a buy sweep a last low below 1.09785 and a close above 1.09807.
const std::vector<Bar> POOLS = {
    {1.0990, 1.0985, 1.0988}, {1.1000, 1.0990, 1.0995}, {1.0992, 1.0980, 1.0985},
    {1.1001, 1.0991, 1.0996}, {1.0993, 1.0981, 1.0987}, {1.0994, 1.0986, 1.0990},
};

TEST(DetectLiquidityPools, EqualHighsAndLowsAndTheirSweeps)
{
    struct Case {
        const char* why;
        Bar last;
        int lookback;
        bool sweep_buy;
        bool sweep_sell;
    };
    const Case cases[] = {
        {"spike over the equal highs, close back below", {1.1004, 1.0990, 1.0995}, 60, false, true},
        {"close not far enough back below", {1.1004, 1.0990, 1.10004}, 60, false, false},
        {"spike not beyond the tolerance", {1.10024, 1.0990, 1.0995}, 60, false, false},
        {"dip under the equal lows, close back above", {1.0990, 1.0977, 1.0986}, 60, true, false},
        // the window is bars 2 … 6: only bar 3 is a local high there, so no pair
        {"look-back leaves one high", {1.1004, 1.0990, 1.0995}, 5, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto got = detect_liquidity_pools(with_last(POOLS, c.last), PIP, c.lookback);
        EXPECT_EQ(got.sweep_buy, c.sweep_buy);
        EXPECT_EQ(got.sweep_sell, c.sweep_sell);
    }

    const auto pools = detect_liquidity_pools(with_last(POOLS, {1.1004, 1.0990, 1.0995}), PIP);
    ASSERT_EQ(pools.equal_highs.size(), 1u);
    EXPECT_NEAR(pools.equal_highs[0], 1.10005, 1e-12);
    ASSERT_EQ(pools.equal_lows.size(), 1u);
    EXPECT_NEAR(pools.equal_lows[0], 1.09805, 1e-12);
}

TEST(DetectLiquidityPools, NeutralWhenItCannotLook)
{
    const CandleSeries s = with_last(POOLS, {1.1004, 1.0990, 1.0995});
    for (const auto& got : {detect_liquidity_pools(s, 0.0), detect_liquidity_pools(s, MISSING),
                            detect_liquidity_pools(SeriesView(s).prefix(4), PIP), detect_liquidity_pools(s, PIP, -1)}) {
        EXPECT_TRUE(got.equal_highs.empty() && got.equal_lows.empty());
        EXPECT_FALSE(got.sweep_buy || got.sweep_sell);
    }
}

TEST(DetectFvg, GapsBetweenConsecutiveBars)
{
    struct Case {
        const char* why;
        std::vector<Bar> bars;
        int lookback;
        bool buy;
        bool sell;
    };
    const Case cases[] = {
        {"low above the previous high", {{1.0, 0.9, 1}, {1.1, 1.05, 1.1}, {1.2, 1.0, 1.1}}, 12, true, false},
        {"high below the previous low", {{1.0, 0.9, 1}, {0.85, 0.8, 0.8}, {0.9, 0.8, 0.85}}, 12, false, true},
        {"both", {{1.0, 0.9, 1}, {1.1, 1.05, 1.1}, {1.0, 0.95, 1}}, 12, true, true},
        {"touching bars are no gap", {{1.0, 0.9, 1}, {1.1, 1.0, 1.1}, {1.0, 0.9, 1}}, 12, false, false},
        {"two bars are too few", {{1.0, 0.9, 1}, {1.1, 1.05, 1.1}}, 12, false, false},
        // window = bars 2 … 4; the gap into bar 2 is outside it
        {"a gap into the window's first bar is outside",
         {{1.0, 0.9, 1}, {1.0, 0.9, 1}, {1.2, 1.1, 1.1}, {1.2, 1.1, 1.1}, {1.2, 1.1, 1.1}},
         3,
         false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto got = detect_fvg(series(c.bars), c.lookback);
        EXPECT_EQ(got.fvg_buy, c.buy);
        EXPECT_EQ(got.fvg_sell, c.sell);
    }
}

// Bars 0 … 6: three-bar swing highs on bars 1 (12) and 3 (13); swing lows on bars 2 (8) and 4 (9),
// and on bar 6 (9.5) when the last low is not below it.
const std::vector<Bar> SWINGS = {
    {10, 9, 9.5}, {12, 10, 11}, {11, 8, 9.5}, {13, 11, 12}, {12, 9, 10.5}, {11, 10, 10.5}, {10.5, 9.5, 10},
};

TEST(DetectBosChoch, BreakOfTheLatestSwing)
{
    struct Case {
        const char* why;
        Bar last;
        bool bos_buy;
        bool bos_sell;
    };
    const Case cases[] = {
        {"close above the latest swing high 13", {14, 12, 13.5}, true, false},
        {"close between the swings", {13, 11, 12}, false, false},
        // the last low 8.5 undercuts bar 6, so the latest swing low is bar 4's 9, not the lowest 8
        {"close below the latest swing low", {10, 8.5, 8.9}, false, true},
        {"closing on the swing low is no break", {10, 8.5, 9}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto got = detect_bos_choch(with_last(SWINGS, c.last));
        EXPECT_EQ(got.bos_buy, c.bos_buy);
        EXPECT_EQ(got.bos_sell, c.bos_sell);
    }
}

TEST(DetectBosChoch, ChangeOfCharacter)
{
    // Highs 20/21 and lows 5/4 alternate, so swings exist on every other bar and no close breaks them.
    // The adjusted EMA is a weighted mean of the closes so far: it rises while each close is above it and
    // falls while each is below. Closes 11 … 16, 10, 10: up from bar 3 to bar 5, down from 5 to 7.
    auto bars = [](std::vector<double> closes) {
        std::vector<Bar> out;
        for (std::size_t i = 0; i < closes.size(); ++i)
            out.push_back({i % 2 ? 21.0 : 20.0, i % 2 ? 4.0 : 5.0, closes[i]});
        return series(out);
    };
    struct Case {
        const char* why;
        CandleSeries s;
        bool choch;
    };
    const Case cases[] = {
        {"rising then falling", bars({11, 12, 13, 14, 15, 16, 10, 10}), true},
        {"falling then rising", bars({18, 17, 16, 15, 14, 13, 19, 19}), true},
        {"rising throughout", bars({11, 12, 13, 14, 15, 16, 17, 18}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto got = detect_bos_choch(c.s);
        EXPECT_EQ(got.choch, c.choch);
        EXPECT_FALSE(got.bos_buy || got.bos_sell);
    }
}

TEST(DetectBosChoch, NeutralWithoutEnoughBarsOrSwings)
{
    // Bars 0 … 5 of SWINGS and a last close 13.5 over the swing high 13: seven bars. Window 3 needs
    // eight, window 2 seven.
    const CandleSeries seven = with_last({SWINGS.begin(), SWINGS.begin() + 6}, {14, 12, 13.5});
    EXPECT_FALSE(detect_bos_choch(seven, 3).bos_buy);
    EXPECT_TRUE(detect_bos_choch(seven, 2).bos_buy);

    // Highs climb on every bar, so there is no swing high; closes 9 … 16 then 1, 1 would otherwise
    // turn the average (up over bars −5 … −3, down over −3 … −1).
    std::vector<Bar> climbing;
    for (int i = 0; i < 10; ++i) climbing.push_back({10.0 + i, 0.0, i < 8 ? 9.0 + i : 1.0});
    const auto got = detect_bos_choch(series(climbing));
    EXPECT_FALSE(got.bos_buy || got.bos_sell || got.choch);

    // A negative window passes the length check with four bars, but the average is read at bar −5.
    const auto short_one = detect_bos_choch(SeriesView(seven).prefix(4), -1);
    EXPECT_FALSE(short_one.bos_buy || short_one.bos_sell || short_one.choch);
}

TEST(MarketStructure, PrefixSeesOnlyItsOwnBars)
{
    std::vector<Bar> bars;
    for (int i = 0; i < 400; ++i) {
        const double mid = 1.1 + 0.002 * std::sin(i * 0.3) + 0.0005 * std::sin(i * 1.7);
        const double half = 0.0003 + 0.0002 * std::cos(i * 0.9);
        bars.push_back({mid + half, mid - half, mid + half * std::sin(i * 2.3)});
    }
    const CandleSeries whole = series(bars);
    for (std::size_t n : {3u, 8u, 61u, 250u, 400u}) {
        SCOPED_TRACE(n);
        const SeriesView part = SeriesView(whole).prefix(n);
        const CandleSeries alone = copy_of_first(whole, n);
        const auto pa = detect_liquidity_pools(part, PIP);
        const auto pb = detect_liquidity_pools(alone, PIP);
        EXPECT_EQ(pa.equal_highs, pb.equal_highs);
        EXPECT_EQ(pa.equal_lows, pb.equal_lows);
        EXPECT_EQ(pa.sweep_buy, pb.sweep_buy);
        EXPECT_EQ(pa.sweep_sell, pb.sweep_sell);
        EXPECT_EQ(detect_fvg(part).fvg_buy, detect_fvg(alone).fvg_buy);
        EXPECT_EQ(detect_fvg(part).fvg_sell, detect_fvg(alone).fvg_sell);
        const auto sa = detect_bos_choch(part);
        const auto sb = detect_bos_choch(alone);
        EXPECT_EQ(sa.bos_buy, sb.bos_buy);
        EXPECT_EQ(sa.bos_sell, sb.bos_sell);
        EXPECT_EQ(sa.choch, sb.choch);
    }
}

}  // namespace market_structure_test
}  // namespace velmora
