#include "signals/dynamic_sr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace velmora {
namespace dynamic_sr_test {

// A swing bar: a high above the bars around it (a resistance pivot with
// window 1), a low below them (a support pivot), or both. 0 = no pivot on
// that side.
struct Swing {
    double high;
    double low;
};

// Calm bar, swing bar, calm bar, …, calm bar. Outside the swings, highs climb
// and lows fall by 0.001 a bar from base_high and base_low, so no bar is a
// pivot but the swings: with ties counting as pivots, a flat stretch would
// make every bar one.
CandleSeries swings(const std::vector<Swing>& swing_bars, double base_low = 99.9, double base_high = 100.0)
{
    CandleSeries s;
    auto add = [&](double h, double l) {
        const double drift = 0.001 * static_cast<double>(s.size());
        h = h != 0 ? h : base_high + drift;
        l = l != 0 ? l : base_low - drift;
        s.high.push_back(h);
        s.low.push_back(l);
        s.open.push_back((h + l) / 2);
        s.close.push_back((h + l) / 2);
        s.time.push_back(static_cast<std::int64_t>(s.size()) * 60);
    };
    add(0, 0);
    for (const auto& b : swing_bars) {
        add(b.high, b.low);
        add(0, 0);
    }
    return s;
}

CandleSeries copy_of_first(const CandleSeries& s, std::size_t n)
{
    CandleSeries c;
    c.time.assign(s.time.begin(), s.time.begin() + n);
    c.open.assign(s.open.begin(), s.open.begin() + n);
    c.high.assign(s.high.begin(), s.high.begin() + n);
    c.low.assign(s.low.begin(), s.low.begin() + n);
    c.close.assign(s.close.begin(), s.close.begin() + n);
    return c;
}

void expect_prices(const std::vector<double>& got, const std::vector<double>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << "at " << i;
}

struct SrCase {
    const char* why;
    CandleSeries series;
    int window;
    int lookback;
    double tol;
    int touches;
    std::vector<double> supports;
    std::vector<double> resistances;
};

TEST(DetectDynamicSr, LevelsAndTheirOrder)
{
    const SrCase cases[] = {
        // resistances 110 | 120 | 110.5 → first cluster (110 + 110.5) / 2 | 120.5 → second | 130 alone;
        // supports 85 | 75 | 85.5 | 75.5 the same way: lists keep creation order, not price order.
        {"clusters in creation order, centre the mean, single touches dropped",
         swings({{110, 0}, {120, 0}, {0, 85}, {0, 75}, {110.5, 85.5}, {120.5, 75.5}, {130, 0}}),
         1,
         100,
         0.01,
         2,
         {85.25, 75.25},
         {110.25, 120.25}},
        // 110 and 110.4 are within 1 % but the third touch never comes.
        {"two touches within tolerance are no level when three are needed",
         swings({{110, 0}, {110.4, 0}}),
         1,
         100,
         0.01,
         3,
         {},
         {}},
        // clusters 100.2 (two touches) and 110 | 110.2; support 99.8 (two) and 90 | 90.2.
        // |99.8 − 100.2| / 99.8 = 0.004 < 0.005: resistance 100.2 goes, support 99.8 moves last.
        {"a support next to a resistance removes it and moves to the end",
         swings({{100.2, 99.8}, {100.2, 99.8}, {110, 90}, {110.2, 90.2}}),
         1,
         100,
         0.005,
         2,
         {90.1, 99.8},
         {110.1}},
        // resistances 100 | 101.5 (1.48 % away: new) | 100.8 (0.79 % from 100, 0.69 % from 101.5: joins
        // the older one, now 100.4) | 101.5 (1.08 % from 100.4: joins 101.5). Joining the nearest would
        // have merged 100.8 and both 101.5s into one level instead.
        {"a pivot joins the first matching cluster, not the nearest",
         swings({{100, 0}, {101.5, 0}, {100.8, 0}, {101.5, 0}}, 98, 99.5),
         1,
         100,
         0.01,
         2,
         {},
         {100.4, 101.5}},
        // 127 vs centre 128: 1/127 = 0.00787 > tol 0.00785, while 1/128 = 0.00781 would pass: 127 opens its
        // own cluster, and the second 128 joins the first.
        {"distance is relative to the pivot's price",
         swings({{0, 128}, {0, 127}, {0, 128}}, 128.2, 128.6),
         1,
         100,
         0.00785,
         2,
         {128},
         {}},
        // s = 128, r = 129: |s − r| / s = 1/128 = tol exactly (all exact in binary).
        {"conflict test is strict",
         swings({{129, 128}, {129, 128}}, 128.25, 128.75),
         1,
         100,
         1.0 / 128,
         2,
         {128},
         {129}},
        // 15 bars, lookback 6: only bars 9 … 13 are scanned; the early touches at 110 (bars 1, 3) are too old.
        {"pivots before the look-back are ignored",
         swings({{110, 0}, {110, 0}, {0, 0}, {0, 0}, {120, 0}, {120, 0}, {110, 0}}),
         1,
         6,
         0.01,
         2,
         {},
         {120}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto got = detect_dynamic_sr(c.series, c.window, c.lookback, c.tol, c.touches);
        expect_prices(got.supports, c.supports);
        expect_prices(got.resistances, c.resistances);
    }
}

TEST(DetectDynamicSr, LastWindowBarsAreNeverPivots)
{
    // Window 2, 9 bars: bars 2 … 6 are scanned. Two touches at 110 (bars 2, 6) make a level;
    // the 130 spike on bar 7 is too recent to be a pivot, and it keeps bar 6 from being one:
    // with it the 110s give a single touch.
    CandleSeries s;
    for (double h : {100.0, 100.0, 110.0, 100.0, 100.0, 100.0, 110.0, 100.0, 100.0}) {
        s.high.push_back(h);
        s.low.push_back(99 - 0.01 * static_cast<double>(s.low.size()));  // falling: no support pivots
        s.close.push_back(99.5);
    }
    expect_prices(detect_dynamic_sr(s, 2, 100, 0.01, 2).resistances, {110});
    s.high[7] = 130;
    EXPECT_TRUE(detect_dynamic_sr(s, 2, 100, 0.01, 2).resistances.empty());
}

TEST(DetectDynamicSr, EmptyOrShortSeriesGiveNoLevels)
{
    const auto none = detect_dynamic_sr(CandleSeries{});
    EXPECT_TRUE(none.supports.empty() && none.resistances.empty());
    const auto short_one = detect_dynamic_sr(swings({{110, 90}, {110, 90}}));  // 5 bars, window 5
    EXPECT_TRUE(short_one.supports.empty() && short_one.resistances.empty());
    EXPECT_THROW(detect_dynamic_sr(swings({}), -1), std::invalid_argument);
}

TEST(DetectDynamicSr, PrefixSeesOnlyItsOwnBars)
{
    // Swings drift up and down so clusters form and dissolve as the window moves.
    std::vector<Swing> bars;
    for (int i = 0; i < 150; ++i)
        bars.push_back({101 + 3 * std::sin(i * 0.7) + (i % 3) * 0.1, 99 - 3 * std::cos(i * 0.5) - (i % 4) * 0.1});
    const CandleSeries whole = swings(bars);
    const SeriesView view(whole);
    for (const std::size_t n : std::vector<std::size_t>{0, 3, 40, 120, 250, whole.size()}) {
        SCOPED_TRACE(n);
        const CandleSeries alone = copy_of_first(whole, n);
        for (int window : {1, 5}) {
            const auto a = detect_dynamic_sr(view.prefix(n), window, 100, 0.005, 2);
            const auto b = detect_dynamic_sr(alone, window, 100, 0.005, 2);
            EXPECT_EQ(a.supports, b.supports);
            EXPECT_EQ(a.resistances, b.resistances);
        }
    }
}

}  // namespace dynamic_sr_test
}  // namespace velmora
