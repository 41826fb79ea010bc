#include "signals/confluence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/engine/engine_fixture.h"
#include "tests/signals/indicator_test_support.h"

namespace velmora {
namespace confluence_test {

using Components = std::vector<std::pair<std::string, double>>;

// Bars around the given closes: each opens at the previous close and reaches
// a quarter above and below its close. While closes move by at most 0.25 a
// bar, every true range is exactly 0.5, and so is the ATR(14).
CandleSeries from_closes(const std::vector<double>& closes)
{
    std::vector<testing::Bar> rows;
    double previous = closes.empty() ? 0 : closes.front();
    for (const double c : closes) {
        rows.push_back({previous, c + 0.25, c - 0.25, c});
        previous = c;
    }
    return testing::bars(rows);
}

// Closes 100, 100 + step, 100 + 2 step, …
std::vector<double> ladder(int n, double step)
{
    std::vector<double> closes;
    for (int k = 0; k < n; ++k) closes.push_back(100 + step * k);
    return closes;
}

constexpr double ATR = 0.5;  // of every from_closes series whose closes move by 0.25 or less

ConfluenceResult score(Side direction, const SeriesView& m15, const SeriesView& h1 = {}, const SeriesView& h4 = {},
                       const std::vector<double>& supports = {}, const std::vector<double>& resistances = {},
                       const std::string& strategy = "Stochastic BUY")
{
    return compute_confluence_score("EURUSD", direction, m15, h1, h4, supports, resistances, strategy);
}

Components all_at(double value)
{
    Components c;
    for (const auto& [key, weight] : CONFLUENCE_WEIGHTS) c.emplace_back(std::string(key), value);
    return c;
}

TEST(ConfluenceWeightedSum, Table)
{
    Components trend_half = all_at(1.0);
    trend_half[0].second = 0.5;  // CONFLUENCE_WEIGHTS starts with trend
    const struct {
        const char* why;
        Components components;
        double want;
    } cases[] = {
        {"every component at its maximum: the weights' sum", all_at(1.0), 1.07},
        {"trend at 0.5, the rest at maximum: 1.07 − 0.10 × 0.5", trend_half, 1.02},
        {"nothing", {}, 0.0},
        {"two components: 0.15 × 0.525 + 0.12 × 0.8", {{"sr_distance", 0.525}, {"pattern_quality", 0.8}}, 0.17475},
        {"a key without a weight counts nothing", {{"bogus", 1.0}, {"mtf_confirmation", 1.0}}, 0.08},
        {"the failure map",
         {{"trend", 0},
          {"ema", 0},
          {"momentum", 0},
          {"sr_distance", 0},
          {"pattern_quality", 0},
          {"mtf_confirmation", 0}},
         0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_NEAR(confluence_weighted_sum(c.components), c.want, 1e-12);
    }
}

TEST(ConfluenceScore, WithoutSeriesOnlyTheConstantsCount)
{
    // Every series missing: only mtf_confirmation (1.0) and pattern_quality
    // (0.8 for an order block) score: 0.08 + 0.12 × 0.8 = 0.176.
    const auto got = score(Side::Buy, {}, {}, {}, {}, {}, "Order Block BUY");
    EXPECT_NEAR(got.score, 0.176, 1e-12);
    EXPECT_EQ(got.components_text(),
              "trend: 0.00, ema: 0.00, ema200: 0.00, momentum: 0.00, sr_distance: 0.00, pattern_quality: 0.80, "
              "mtf_confirmation: 1.00, near_sr: 0.00, ema200_slope: 0.00, ema_stack: 0.00, momentum_rsi_macd: 0.00");
}

TEST(ConfluenceScore, PatternQualityFromTheStrategyName)
{
    const struct {
        const char* strategy;
        double want;
    } cases[] = {
        {"Order Block BUY", 0.8},      {"Trendline Breakout SELL", 0.8},
        {"Trendline Bounce BUY", 0.8}, {"Break & Retest SELL", 0.8},
        {"MTF Breakout BUY", 0.8},     {"Double Top SELL", 0.8},
        {"Double Bottom BUY", 0.8},    {"BB Breakout SELL", 0.6},
        {"Keltner Breakout BUY", 0.6}, {"Breakout BUY", 0.6},
        {"RSI Divergence SELL", 0.6},  {"Fair Value Gap BUY", 0.6},
        {"Breaker Block SELL", 0.6},   {"Stochastic BUY", 0.5},
        {"order block buy", 0.5},      {"", 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strategy);
        const auto got = score(Side::Buy, {}, {}, {}, {}, {}, c.strategy);
        EXPECT_DOUBLE_EQ(got.component("pattern_quality"), c.want);
        EXPECT_NEAR(got.score, 0.08 + 0.12 * c.want, 1e-12);
    }
}

TEST(ConfluenceScore, TrendVotesOfH1AndH4)
{
    const CandleSeries up = from_closes(ladder(12, 1.0));
    const CandleSeries up10 = from_closes(ladder(10, 1.0));
    const CandleSeries up9 = from_closes(ladder(9, 1.0));
    const CandleSeries down = from_closes(ladder(12, -1.0));
    // Rising, then five equal closes: the fast average stays above the slow
    // one (buy) but the last close is not above bar −5's (sell): one vote each,
    // which counts as buy.
    std::vector<double> flat_tail = ladder(10, 1.0);
    flat_tail.insert(flat_tail.end(), 5, flat_tail.back());
    const CandleSeries averages_buy_only = from_closes(flat_tail);
    // Falling, four equal closes, then a tick up: the fast average is still
    // below the slow one (sell), the last close above bar −5's (buy).
    std::vector<double> tick_up = ladder(20, -1.0);
    tick_up.insert(tick_up.end(), 4, tick_up.back());
    tick_up.push_back(tick_up.back() + 0.001);
    const CandleSeries momentum_buy_only = from_closes(tick_up);

    const struct {
        const char* why;
        const CandleSeries* h1;
        const CandleSeries* h4;
        Side direction;
        double want;
    } cases[] = {
        {"both up, buy", &up, &up, Side::Buy, 1.0},
        {"both up, sell", &up, &up, Side::Sell, 0.0},
        {"one each way, buy", &up, &down, Side::Buy, 0.5},
        {"one each way, sell", &down, &up, Side::Sell, 0.5},
        {"both down, sell", &down, &down, Side::Sell, 1.0},
        {"ten bars are enough", &up10, &up10, Side::Buy, 1.0},
        {"nine H4 bars: no H4 trend", &up, &up9, Side::Buy, 0.0},
        {"H4 missing", &up, nullptr, Side::Buy, 0.0},
        {"H1 missing", nullptr, &up, Side::Buy, 0.0},
        {"averages say buy, momentum sell: buy", &averages_buy_only, &up, Side::Buy, 1.0},
        {"averages say buy, momentum sell: not sell", &averages_buy_only, &down, Side::Sell, 0.5},
        {"momentum says buy, averages sell: buy", &momentum_buy_only, &momentum_buy_only, Side::Buy, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const SeriesView h1 = c.h1 ? SeriesView(*c.h1) : SeriesView();
        const SeriesView h4 = c.h4 ? SeriesView(*c.h4) : SeriesView();
        EXPECT_DOUBLE_EQ(score(c.direction, {}, h1, h4).component("trend"), c.want);
    }
}

TEST(ConfluenceScore, EmaSideAndStackOnM15)
{
    const CandleSeries up = from_closes(ladder(60, 0.125));
    const CandleSeries up59 = from_closes(ladder(59, 0.125));
    const CandleSeries down = from_closes(ladder(60, -0.125));
    // Falling by 1 from 160 for 59 bars, then a jump to 200: the span-5
    // average (≈ 136.0) rises above the span-15 one (≈ 120.4), which stays
    // below the span-200 one (≈ 129.7): an "ema" buy vote without a stack.
    std::vector<double> jump = ladder(59, -1.0);
    for (double& c : jump) c += 60;
    jump.push_back(200);
    const CandleSeries jumped = from_closes(jump);

    const struct {
        const char* why;
        const CandleSeries* m15;
        Side direction;
        double ema;
        double stack;
    } cases[] = {
        {"rising: 5 > 15 > 200, buy", &up, Side::Buy, 1.0, 1.0},
        {"rising, sell", &up, Side::Sell, 0.0, 0.0},
        {"falling: 5 < 15 < 200, sell", &down, Side::Sell, 1.0, 1.0},
        {"falling, buy", &down, Side::Buy, 0.0, 0.0},
        {"59 bars are too few", &up59, Side::Buy, 0.0, 0.0},
        {"fast over slow, slow under the 200: buy vote, no stack", &jumped, Side::Buy, 1.0, 0.0},
        {"fast over slow: no sell vote", &jumped, Side::Sell, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto got = score(c.direction, *c.m15);
        EXPECT_DOUBLE_EQ(got.component("ema"), c.ema);
        EXPECT_DOUBLE_EQ(got.component("ema_stack"), c.stack);
    }
}

TEST(ConfluenceScore, Ema200OnTheBaseSeries)
{
    // Flat closes at 100 and a last close of 100.25: the adjusted span-200
    // average moves only on the last bar, by 0.25 × the last weight
    // 1 / Σ_{i<n} (199/201)^i; the ATR is 0.5, so the slope is
    // 0.5 / Σ ATRs and its credit 2.5 / Σ.
    const auto flat_then = [](int n, double last) {
        std::vector<double> closes(static_cast<std::size_t>(n), 100.0);
        closes.back() = last;
        return from_closes(closes);
    };
    const auto credit = [](int n) {
        const double keep = 199.0 / 201.0;
        return 2.5 / ((1 - std::pow(keep, n)) / (1 - keep));
    };
    const CandleSeries up50 = flat_then(50, 100.25);
    const CandleSeries up100 = flat_then(100, 100.25);
    const CandleSeries up40 = flat_then(40, 100.25);
    const CandleSeries down50 = flat_then(50, 99.75);
    const CandleSeries ladder50 = from_closes(ladder(50, 0.125));  // slope ≈ 2.7 ATRs: full credit
    const CandleSeries falling40 = from_closes(ladder(40, -0.125));

    const struct {
        const char* why;
        const CandleSeries* m15;
        const CandleSeries* h1;
        Side direction;
        double ema200;
        double slope;
    } cases[] = {
        {"H1 of 50 bars is the base", &up100, &up50, Side::Buy, 1.0, credit(50)},
        {"H1 of 40 and M15 of 100: M15 is the base", &up100, &falling40, Side::Buy, 1.0, credit(100)},
        {"no H1: M15 of 50 is the base", &up50, nullptr, Side::Buy, 1.0, credit(50)},
        {"H1 of 40 and M15 of 40: no base", &up40, &up40, Side::Buy, 0.0, 0.0},
        {"rising slope against a sell", &up100, &up50, Side::Sell, 0.0, 0.3},
        {"falling slope with a sell", &up100, &down50, Side::Sell, 1.0, credit(50)},
        {"falling slope against a buy", &up100, &down50, Side::Buy, 0.0, 0.3},
        {"a steep slope is capped at 1", nullptr, &ladder50, Side::Buy, 1.0, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const SeriesView m15 = c.m15 ? SeriesView(*c.m15) : SeriesView();
        const SeriesView h1 = c.h1 ? SeriesView(*c.h1) : SeriesView();
        const auto got = score(c.direction, m15, h1);
        EXPECT_DOUBLE_EQ(got.component("ema200"), c.ema200);
        EXPECT_NEAR(got.component("ema200_slope"), c.slope, 1e-9);
    }
}

TEST(ConfluenceScore, Ema200SlopeWithoutAnAtrIsZeroAndNothingElseFails)
{
    CandleSeries h1 = from_closes(ladder(50, 0.125));
    h1.high.pop_back();  // no ATR from a high column one short
    const auto got = score(Side::Buy, {}, h1);
    EXPECT_DOUBLE_EQ(got.component("ema200"), 1.0);
    EXPECT_DOUBLE_EQ(got.component("ema200_slope"), 0.0);
    ASSERT_EQ(got.components.size(), 11u);
    // trend is 0 (no H4): 0.05 × ema200 + 0.08 + 0.12 × 0.5
    EXPECT_NEAR(got.score, 0.05 + 0.08 + 0.06, 1e-12);
}

TEST(ConfluenceScore, MomentumAndRsiMacdOnM15)
{
    const CandleSeries up = from_closes(ladder(60, 0.125));  // RSI 100, histogram > 0
    const CandleSeries up49 = from_closes(ladder(49, 0.125));
    const CandleSeries down = from_closes(ladder(60, -0.125));  // RSI 0, histogram < 0
    // Flat at 1.0: the averages of a constant power of two are exact, so the
    // histogram is exactly 0, and the RSI of no change is missing.
    const CandleSeries flat = from_closes(std::vector<double>(60, 1.0));
    // 55 closes rising by 1, then three falling by 1.5: the RSI is still
    // about 72.8 but the histogram has turned negative (≈ −0.48), and the last
    // close is below bar −5's.
    std::vector<double> dip = ladder(55, 1.0);
    for (int i = 0; i < 3; ++i) dip.push_back(dip.back() - 1.5);
    const CandleSeries dipped = from_closes(dip);
    // 45 closes rising by 1, then k falling by 1: Wilder's averages hold gain
    // 1 and loss 0 through the rise, then gain (13/14)^k and loss 1 − (13/14)^k,
    // so the RSI is 100 × (13/14)^k: ≈ 51.3 after 9 falls, ≈ 47.7 after 10.
    // The histogram is negative after either.
    const auto fallen = [](int k) {
        std::vector<double> closes = ladder(45, 1.0);
        for (int i = 0; i < k; ++i) closes.push_back(closes.back() - 1);
        return from_closes(closes);
    };
    const CandleSeries rsi_above_50 = fallen(9);
    const CandleSeries rsi_below_50 = fallen(10);

    const struct {
        const char* why;
        const CandleSeries* m15;
        Side direction;
        double momentum;
        double rsi_macd;
    } cases[] = {
        {"rising, buy: both fit", &up, Side::Buy, 1.0, 1.0},
        {"rising, sell: neither fits", &up, Side::Sell, 0.0, 0.0},
        {"falling, sell: both fit", &down, Side::Sell, 1.0, 1.0},
        {"falling, buy", &down, Side::Buy, 0.0, 0.0},
        {"dip, buy: only the RSI fits", &dipped, Side::Buy, 0.0, 0.5},
        {"dip, sell: only the MACD fits", &dipped, Side::Sell, 1.0, 0.5},
        {"RSI 51.3 fits a buy", &rsi_above_50, Side::Buy, 0.0, 0.5},
        {"RSI 51.3 does not fit a sell", &rsi_above_50, Side::Sell, 1.0, 0.5},
        {"RSI 47.7 does not fit a buy", &rsi_below_50, Side::Buy, 0.0, 0.0},
        {"RSI 47.7 fits a sell", &rsi_below_50, Side::Sell, 1.0, 1.0},
        {"flat, buy: no RSI, histogram 0", &flat, Side::Buy, 0.0, 0.0},
        {"flat, sell: not up counts for a sell", &flat, Side::Sell, 1.0, 0.0},
        {"49 bars are too few", &up49, Side::Buy, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto got = score(c.direction, *c.m15);
        EXPECT_DOUBLE_EQ(got.component("momentum"), c.momentum);
        EXPECT_DOUBLE_EQ(got.component("momentum_rsi_macd"), c.rsi_macd);
    }
}

TEST(ConfluenceScore, SrDistanceAndNearSr)
{
    // 30 M15 bars (too few for the other M15 components), ATR 0.5. Levels are
    // given as offsets from the last close p.
    const struct {
        const char* why;
        Side direction;
        double step;  // of the closes: > 0 rising (up), 0 flat, < 0 falling
        std::vector<double> supports;
        std::vector<double> resistances;
        double sr_distance;
        double near_sr;
    } cases[] = {
        {"buy, no levels", Side::Buy, 0.125, {}, {}, 0.5, 0.0},
        {"buy, resistance below the price", Side::Buy, 0.125, {}, {-0.25}, 0.0, 0.0},
        {"buy 0.25 ATR under resistance, rising: 0.5 × 1.05", Side::Buy, 0.125, {}, {0.125}, 0.525, 0.0},
        {"buy 0.25 ATR under resistance, flat: no bonus", Side::Buy, 0.0, {}, {0.125}, 0.5, 0.0},
        {"buy 0.125 ATR under resistance, rising: 0.25 × 1.05", Side::Buy, 0.125, {}, {0.0625}, 0.2625, 0.0},
        {"buy a full ATR under resistance: 1.05 capped", Side::Buy, 0.125, {}, {0.5}, 1.0, 0.0},
        {"the nearest resistance counts", Side::Buy, 0.125, {}, {3.0, 0.125, -2.0}, 0.525, 0.0},
        {"the nearest resistance is below", Side::Buy, 0.125, {}, {-0.0625, 0.125}, 0.0, 0.0},
        {"buy on the support", Side::Buy, 0.125, {0.0}, {}, 0.5, 0.7},
        {"buy one ATR above the support", Side::Buy, 0.125, {-0.5}, {}, 0.5, 0.5},
        {"buy half an ATR above the support", Side::Buy, 0.125, {-0.25}, {}, 0.5, 0.25},
        {"buy two ATRs above the support", Side::Buy, 0.125, {-1.0}, {}, 0.5, 1.0},
        {"buy four ATRs above the support", Side::Buy, 0.125, {-2.0}, {}, 0.5, 1.0},
        {"buy a quarter ATR under the support: 1 − 1/3", Side::Buy, 0.125, {0.125}, {}, 0.5, 2.0 / 3.0},
        {"buy an ATR under the support", Side::Buy, 0.125, {0.5}, {}, 0.5, 0.0},
        {"the nearest support counts", Side::Buy, 0.125, {-3.0, 0.0, -0.5}, {}, 0.5, 0.7},
        {"sell, no levels", Side::Sell, -0.125, {}, {}, 0.5, 0.0},
        {"sell 0.25 ATR over support, falling: 0.525", Side::Sell, -0.125, {-0.125}, {}, 0.525, 0.0},
        {"sell 0.25 ATR over support, rising: no bonus", Side::Sell, 0.125, {-0.125}, {}, 0.5, 0.0},
        {"sell, support above the price", Side::Sell, -0.125, {0.25}, {}, 0.0, 0.0},
        {"sell on the resistance", Side::Sell, -0.125, {}, {0.0}, 0.5, 0.7},
        {"sell one ATR under the resistance", Side::Sell, -0.125, {}, {0.5}, 0.5, 0.5},
        {"sell two ATRs under the resistance", Side::Sell, -0.125, {}, {1.0}, 0.5, 1.0},
        {"sell a quarter ATR over the resistance", Side::Sell, -0.125, {}, {-0.125}, 0.5, 2.0 / 3.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const CandleSeries m15 = from_closes(ladder(30, c.step));
        const double p = m15.close.back();
        std::vector<double> supports;
        std::vector<double> resistances;
        for (const double offset : c.supports) supports.push_back(p + offset);
        for (const double offset : c.resistances) resistances.push_back(p + offset);
        const auto got = score(c.direction, m15, {}, {}, supports, resistances);
        EXPECT_NEAR(got.component("sr_distance"), c.sr_distance, 1e-12);
        EXPECT_NEAR(got.component("near_sr"), c.near_sr, 1e-12);
    }
}

TEST(ConfluenceScore, SrComponentsNeedTwentyM15Bars)
{
    const CandleSeries m15 = from_closes(ladder(19, 0.125));
    const double p = m15.close.back();
    const auto got = score(Side::Buy, m15, {}, {}, {p - 0.5}, {p + 0.125});
    EXPECT_DOUBLE_EQ(got.component("sr_distance"), 0.0);
    EXPECT_DOUBLE_EQ(got.component("near_sr"), 0.0);

    const CandleSeries m15_20 = from_closes(ladder(20, 0.125));
    const double p20 = m15_20.close.back();
    const auto twenty = score(Side::Buy, m15_20, {}, {}, {p20 - 0.5}, {p20 + 0.125});
    EXPECT_NEAR(twenty.component("sr_distance"), 0.525, 1e-12);
    EXPECT_NEAR(twenty.component("near_sr"), 0.5, 1e-12);
    // 0.15 × 0.525 + 0.12 × 0.5 (pattern) + 0.08 + 0.12 × 0.5 (near_sr)
    EXPECT_NEAR(twenty.score, 0.27875, 1e-12);
}

TEST(ConfluenceScore, EverythingInFavourOfABuy)
{
    // Rising everywhere, half an ATR of room to the resistance, two ATRs clear
    // of the support: every component at its maximum but pattern_quality at
    // 0.8, so 1.07 − 0.12 × 0.2.
    const CandleSeries m15 = from_closes(ladder(100, 0.125));
    const CandleSeries h1 = from_closes(ladder(50, 0.125));
    const CandleSeries h4 = from_closes(ladder(20, 0.125));
    const double p = m15.close.back();
    const auto got = score(Side::Buy, m15, h1, h4, {p - 2 * ATR}, {p + ATR}, "Order Block BUY");
    const Components want = {
        {"trend", 1.0},
        {"ema", 1.0},
        {"ema200", 1.0},
        {"momentum", 1.0},
        {"sr_distance", 1.0},
        {"pattern_quality", 0.8},
        {"mtf_confirmation", 1.0},
        {"near_sr", 1.0},
        {"ema200_slope", 1.0},
        {"ema_stack", 1.0},
        {"momentum_rsi_macd", 1.0},
    };
    EXPECT_EQ(got.components, want);
    EXPECT_NEAR(got.score, 1.046, 1e-12);
    EXPECT_GE(got.score, CONFLUENCE_THRESHOLD);
}

TEST(ConfluenceScore, PrefixViewScoresLikeACopy)
{
    const CandleSeries m15 = testing::wavy_bars(140);
    const CandleSeries h1 = testing::wavy_bars(90);
    const std::vector<double> supports = {97.5, 99.0};
    const std::vector<double> resistances = {101.0, 103.5};
    for (const std::size_t n : {20u, 55u, 70u, 120u}) {
        SCOPED_TRACE(n);
        CandleSeries copy;
        copy.open.assign(m15.open.begin(), m15.open.begin() + n);
        copy.high.assign(m15.high.begin(), m15.high.begin() + n);
        copy.low.assign(m15.low.begin(), m15.low.begin() + n);
        copy.close.assign(m15.close.begin(), m15.close.begin() + n);
        const auto on_view = score(Side::Buy, SeriesView(m15).prefix(n), h1, h1, supports, resistances);
        const auto on_copy = score(Side::Buy, copy, h1, h1, supports, resistances);
        EXPECT_EQ(on_view.components, on_copy.components);
        EXPECT_EQ(on_view.score, on_copy.score);
    }
}

TEST(ConfluenceResultText, EventLineText)
{
    const ConfluenceResult r{0.0,
                             {{"trend", 1.0},
                              {"ema", 0.5},
                              {"sum", 0.1 + 0.2},
                              {"third", 2.0 / 3},
                              {"tiny", 1e-05},
                              {"negative", -0.25},
                              {"zero", -0.0}}};
    EXPECT_EQ(r.components_text(),
              "trend: 1.00, ema: 0.50, sum: 0.30, third: 0.67, tiny: 0.00, negative: -0.25, zero: 0.00");
    EXPECT_EQ(ConfluenceResult{}.components_text(), "none");
    EXPECT_DOUBLE_EQ(r.component("ema"), 0.5);
    EXPECT_DOUBLE_EQ(r.component("near_sr"), 0.0);  // absent
}

// A high column one short of the closes leaves no ATR for the M15 level
// components, which the score does not survive.
CandleSeries broken_m15()
{
    CandleSeries m15 = from_closes(ladder(30, 0.125));
    m15.high.pop_back();
    return m15;
}

void expect_failure_value(const ConfluenceResult& got)
{
    EXPECT_EQ(got.score, 0.0);
    const Components want = {{"trend", 0.0},           {"ema", 0.0},
                             {"momentum", 0.0},        {"sr_distance", 0.0},
                             {"pattern_quality", 0.0}, {"mtf_confirmation", 0.0}};
    EXPECT_EQ(got.components, want);
    EXPECT_EQ(got.components_text(),
              "trend: 0.00, ema: 0.00, momentum: 0.00, sr_distance: 0.00, pattern_quality: 0.00, mtf_confirmation: 0.00");
}

TEST(ConfluenceFailure, WithoutAnEngineGivesTheFailureValue)
{
    ASSERT_FALSE(engine_installed());
    expect_failure_value(score(Side::Buy, broken_m15(), {}, {}, {99.0}, {105.0}));
}

class ConfluenceFailureLogged : public testing::EngineTest {};

TEST_F(ConfluenceFailureLogged, WritesTheWarning)
{
    expect_failure_value(
        compute_confluence_score("GBPUSD", Side::Buy, broken_m15(), {}, {}, {}, {}, "Order Block BUY"));
    const std::string log = log_file_text();
    EXPECT_NE(log.find(" | WARNING | Confluence computation failed for GBPUSD: "), std::string::npos) << log;
}

TEST_F(ConfluenceFailureLogged, ASuccessLogsNothing)
{
    const CandleSeries m15 = from_closes(ladder(30, 0.125));
    score(Side::Buy, m15, {}, {}, {99.0}, {105.0});
    EXPECT_EQ(log_file_text().find("Confluence"), std::string::npos);
}

}  // namespace confluence_test
}  // namespace velmora
