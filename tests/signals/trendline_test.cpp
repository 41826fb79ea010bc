#include "signals/trendline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <vector>

namespace velmora {
namespace trendline_test {

// n bars whose lows and highs are f(x) and f(x) + 0.5, for x = 0 … n − 1.
template <typename F>
CandleSeries bars(std::size_t n, F f)
{
    CandleSeries s;
    for (std::size_t x = 0; x < n; ++x) {
        const double y = f(static_cast<double>(x));
        s.low.push_back(y);
        s.high.push_back(y + 0.5);
        s.open.push_back(y + 0.25);
        s.close.push_back(y + 0.25);
    }
    return s;
}

struct LineCase {
    const char* why;
    CandleSeries series;
    const char* kind;
    std::optional<TrendLine> want;
};

TEST(DetectTrendline, FitsTheRightSideWithTheRightSign)
{
    const auto rising = [](double x) { return 1.0 + 0.001 * x; };
    const auto falling = [](double x) { return 2.0 - 0.002 * x; };
    const LineCase cases[] = {
        // lows 1 + 0.001 x lie on the line exactly
        {"20 rising lows give a rising support line", bars(20, rising), "up", TrendLine{0.001, 1.0}},
        // highs 2.5 − 0.002 x
        {"falling highs give a falling resistance line", bars(30, falling), "down", TrendLine{-0.002, 2.5}},
        {"rising highs are no resistance line", bars(20, rising), "down", std::nullopt},
        {"falling lows are no support line", bars(20, falling), "up", std::nullopt},
        {"flat prices have no slope either way", bars(20, [](double) { return 1.0; }), "up", std::nullopt},
        {"19 bars are too few", bars(19, rising), "up", std::nullopt},
        {"an unknown kind fits nothing", bars(20, rising), "sideways", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto got = detect_trendline(c.series, c.kind);
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (!got) continue;
        EXPECT_NEAR(got->slope, c.want->slope, 1e-12);
        EXPECT_NEAR(got->intercept, c.want->intercept, 1e-12);
    }
}

TEST(DetectTrendline, XIsTheRowInTheWholeSeries)
{
    // 100 bars; the last 20 highs (x = 80 … 99) are 3 − 0.01 x plus noise that is symmetric about the
    // window's middle x = 89.5 and sums to zero: +0.05 at x = 80 and 99, −0.05 at x = 89 and 90. The
    // noise is uncorrelated with x, so the fit is 3 − 0.01 x exactly: at the last bar 3 − 0.99 = 2.01,
    // not the last high 2.06. The 80 bars before the window do not matter.
    CandleSeries s = bars(100, [](double x) { return x < 80 ? 7.0 : 2.5 - 0.01 * x; });
    for (std::size_t x : {80u, 99u}) s.high[x] += 0.05;
    for (std::size_t x : {89u, 90u}) s.high[x] -= 0.05;
    const auto line = detect_trendline(s, "down");
    ASSERT_TRUE(line.has_value());
    EXPECT_NEAR(line->slope, -0.01, 1e-12);
    EXPECT_NEAR(line->intercept, 3.0, 1e-10);
    EXPECT_NEAR(line->at(99), 2.01, 1e-10);
    EXPECT_NEAR(line->slope * 99 + line->intercept, 2.01, 1e-10);
}

TEST(DetectTrendline, MissingValuesAndBadLookBack)
{
    CandleSeries s = bars(20, [](double x) { return 1.0 + 0.001 * x; });
    s.low[7] = MISSING;
    EXPECT_FALSE(detect_trendline(s, "up").has_value());
    EXPECT_THROW(detect_trendline(s, "up", 1), std::invalid_argument);
}

TEST(DetectTrendline, FarRowsKeepTheirPrecision)
{
    // A million rows: x near 10^6 must not swamp a slope of 10^-7 per bar.
    const auto line = detect_trendline(bars(1'000'000, [](double x) { return 1.1 + 1e-7 * x; }), "up");
    ASSERT_TRUE(line.has_value());
    EXPECT_NEAR(line->slope, 1e-7, 1e-13);
    EXPECT_NEAR(line->at(999'999), 1.1 + 0.0999999, 1e-9);
}

}  // namespace trendline_test
}  // namespace velmora
