#include "signals/retest.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/signals/indicator_test_support.h"

namespace velmora {
namespace retest_test {

// Bars in pips from 1.1000 (EURUSD: a pip is 0.0001, so "near" is at least 6 pips).
struct PipBar {
    double open, high, low, close;
};

CandleSeries in_pips(const std::vector<PipBar>& rows, double scale = 1.0)
{
    const auto price = [scale](double pips) { return 1.1 + scale * pips * 0.0001; };
    std::vector<testing::Bar> bars;
    for (const auto& b : rows) bars.push_back({price(b.open), price(b.high), price(b.low), price(b.close)});
    return testing::bars(bars);
}

// The mirror image in price: a buy setup becomes the same sell setup.
std::vector<PipBar> mirrored(const std::vector<PipBar>& rows)
{
    std::vector<PipBar> out;
    for (const auto& b : rows) out.push_back({-b.open, -b.low, -b.high, -b.close});
    return out;
}

// A break above the swing high of bar 4 (20) and a pullback to it. M1 pivot
// highs among bars 1–6: bar 1 (10) and bar 4 (20); pivot lows: bars 2 and 3
// (−1) and bar 6 (11). The last close (16) is 4 pips from the high at 20, and
// the last two closes differ by 2 pips, so the tolerance is 6 pips.
const std::vector<PipBar> PULLBACK = {
    {0, 2, -2, 1},  {1, 10, 0, 8},    {8, 9, -1, 0},    {0, 4, -1, 3},
    {3, 20, 2, 18}, {18, 19, 12, 13}, {13, 16, 11, 14}, {14, 17, 12, 16},
};

std::vector<PipBar> with_last_two(std::vector<PipBar> rows, PipBar before, PipBar last)
{
    rows[rows.size() - 2] = before;
    rows.back() = last;
    return rows;
}

// Eight wide bars (true range 40 pips) before the pullback drawn three times
// larger: the ATR(14) over the 16 bars is about 31.75 pips, a tolerance of
// about 25.4 pips.
std::vector<PipBar> wide_then(const std::vector<PipBar>& rows, double scale)
{
    std::vector<PipBar> out(8, PipBar{0, 20, -20, 0});
    for (const auto& b : rows) out.push_back({scale * b.open, scale * b.high, scale * b.low, scale * b.close});
    return out;
}

TEST(RetestConfirmation, M1Only)
{
    const struct {
        const char* why;
        std::vector<PipBar> m1;
        double scale;
        bool want;
    } cases[] = {
        {"4 pips from the latest high, last bar up", PULLBACK, 1, true},
        {"last bar down, the one before up", with_last_two(PULLBACK, {13, 16, 11, 14}, {17, 17, 12, 16}), 1, true},
        {"both last bars down", with_last_two(PULLBACK, {15, 16, 11, 14}, {17, 17, 12, 16}), 1, false},
        {"both last bars unchanged", with_last_two(PULLBACK, {14, 16, 11, 14}, {16, 17, 12, 16}), 1, false},
        // drawn larger, the ATR tolerance (0.8 × 2 pips × scale) stays under the 6-pip floor
        {"5.5 pips from the latest high", PULLBACK, 1.375, true},
        {"7 pips from the latest high", PULLBACK, 1.75, false},
        // three times larger: 12 pips away, tolerance 0.8 × 6 pips under the 6-pip floor
        {"12 pips from the nearest high", PULLBACK, 3, false},
        // 12 pips away again, but the ATR of 16 bars sets the tolerance at ≈ 25.4 pips
        {"12 pips away with a wide ATR", wide_then(PULLBACK, 3), 1, true},
        {"six bars are enough", {PULLBACK.begin() + 2, PULLBACK.end()}, 1, true},
        {"five bars are too few", {PULLBACK.begin() + 3, PULLBACK.end()}, 1, false},
        {"no bars", {}, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(retest_confirmation_ok(in_pips(c.m1, c.scale), {}, Side::Buy, "EURUSD"), c.want);
        SCOPED_TRACE("mirrored, as a sell");
        EXPECT_EQ(retest_confirmation_ok(in_pips(mirrored(c.m1), c.scale), {}, Side::Sell, "EURUSD"), c.want);
    }
}

TEST(RetestConfirmation, SellRetestsTheLows)
{
    // The pullback read as a sell: the latest pivot low (11) is 5 pips from the
    // last close and from the high of bar −2; it needs a bar closing down.
    EXPECT_FALSE(retest_confirmation_ok(in_pips(PULLBACK), {}, Side::Sell, "EURUSD"));
    const auto down_last = with_last_two(PULLBACK, {13, 16, 11, 14}, {17, 17, 12, 16});
    EXPECT_TRUE(retest_confirmation_ok(in_pips(down_last), {}, Side::Sell, "EURUSD"));
}

// M5 bars given by their highs (for a buy only the highs matter), each 10 pips tall.
std::vector<PipBar> m5_highs(const std::vector<double>& highs)
{
    std::vector<PipBar> out;
    for (const double h : highs) out.push_back({h - 5, h, h - 10, h - 5});
    return out;
}

TEST(RetestConfirmation, M5Levels)
{
    // M1 is the pullback three times larger: last close 48, its nearest high
    // 60 is 12 pips off and the tolerance is 6 pips; the M5 levels decide.
    const struct {
        const char* why;
        std::vector<double> highs;
        bool want;
    } cases[] = {
        {"an M5 pivot high (49) a pip away", {30, 49, 40, 70, 60}, true},
        {"four M5 bars have no pivots: 49 is none; the last high 70 is far", {30, 49, 40, 70}, false},
        {"no M5 pivots: the last M5 high (47) counts", {30, 50, 40, 47}, true},
        {"a single M5 bar's high", {47}, true},
        {"no M5 bars", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(retest_confirmation_ok(in_pips(PULLBACK, 3), in_pips(m5_highs(c.highs)), Side::Buy, "EURUSD"),
                  c.want);
        SCOPED_TRACE("mirrored, as a sell");
        EXPECT_EQ(retest_confirmation_ok(in_pips(mirrored(PULLBACK), 3), in_pips(mirrored(m5_highs(c.highs))),
                                         Side::Sell, "EURUSD"),
                  c.want);
    }
}

TEST(RetestConfirmation, MalformedSeriesAreFalse)
{
    CandleSeries m1 = in_pips(PULLBACK);
    ASSERT_TRUE(retest_confirmation_ok(m1, {}, Side::Buy, "EURUSD"));
    m1.open.pop_back();
    EXPECT_FALSE(retest_confirmation_ok(m1, {}, Side::Buy, "EURUSD"));

    CandleSeries m5 = in_pips(m5_highs({30, 49, 40, 70, 60}));
    m5.high.pop_back();
    EXPECT_FALSE(retest_confirmation_ok(in_pips(PULLBACK), m5, Side::Buy, "EURUSD"));
}

}  // namespace retest_test
}  // namespace velmora
