/*
 * Checks pivot marking, the double top and bottom detectors and the head and shoulders detectors
 * on small charts drawn by hand. Bars go through make_series into a candle series; the pattern
 * tables then run each shape once as drawn and once through mirror, so one set of expected rows
 * serves both detectors of a pair. Only the pattern name and the neckline price change with the
 * mirror. The last tests fix the JSON text of the records and what an empty series gives.
 */
#include "signals/patterns.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/signals/indicator_test_support.h"
#include "tests/signals/pattern_bars.h"

namespace velmora {
namespace patterns_test {

using testing::NaN;
using Bar = testing::HlcBar;
using testing::append_rising;
using testing::head_and_shoulders_bars;
using testing::kBase;

CandleSeries make_series(const std::vector<Bar>& rows) { return testing::hlc_series(rows); }

// The same chart upside down (price p ↦ 200 − p): a top becomes a bottom, a
// neckline at 90 one at 110. Every shape below is checked both ways.
CandleSeries mirror(const CandleSeries& s)
{
    // The copy keeps the length and whatever is not rewritten below. New values are read from s,
    // not m: m.high is already overwritten when m.low needs the old high.
    CandleSeries m = s;
    for (std::size_t i = 0; i < s.size(); ++i) {
        m.open[i] = 200 - s.open[i];
        // Flipping reverses the order of prices, so high and low trade places: a bar with high 110
        // and low 100 becomes one with high 100 and low 90.
        m.high[i] = 200 - s.low[i];
        m.low[i] = 200 - s.high[i];
        m.close[i] = 200 - s.close[i];
    }
    return m;
}

// Turns a mask into the list of marked rows, so a failed comparison prints row numbers. The mask's
// length is lost on the way.
std::vector<std::size_t> flagged(const std::vector<bool>& flags)
{
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < flags.size(); ++i)
        if (flags[i]) out.push_back(i);
    return out;
}

TEST(PatternPivots, MarksWindowExtremes)
{
    struct Case {
        const char* why;
        std::vector<double> highs;
        std::vector<double> lows;
        int window;
        std::vector<std::size_t> want_highs;
        std::vector<std::size_t> want_lows;
    };
    // A missing high blocks the low mark too: in the NaN case the low of 0 at row 1 is the
    // smallest in its window, yet only row 4, whose neighbours are complete, is expected. With ten
    // bars and window 5 a row would need i ≥ 5 and i + 5 < 10 at once.
    const Case cases[] = {
        {"local extremes with one bar each side", {1, 3, 2, 5, 4}, {1, 0, 2, 1, 4}, 1, {1, 3}, {1, 3}},
        {"the first and last `window` rows are never pivots", {9, 5, 1}, {0, 5, 9}, 1, {}, {}},
        {"equal extremes in one window make neighbouring pivots", {1, 3, 3, 1}, {2, 1, 1, 2}, 1, {1, 2}, {1, 2}},
        {"ten bars with window 5: no row has five bars on each side",
         {1, 2, 3, 4, 9, 4, 3, 2, 1, 0},
         {1, 2, 3, 4, 0, 4, 3, 2, 1, 0},
         5,
         {},
         {}},
        {"a missing value in the window leaves its rows unmarked",
         {1, 5, NaN, 1, 2, 1},
         {1, 0, 1, 1, 0, 1},
         1,
         {4},
         {4}},
        {"window 0: every row is its own extreme", {1, 2}, {1, 2}, 0, {0, 1}, {0, 1}},
        {"a negative window marks nothing", {1, 3, 1}, {1, 0, 1}, -1, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        CandleSeries s;
        s.high = c.highs;
        s.low = c.lows;
        // The lows double as closes to give that column its length; open stays empty, and the
        // pivots must come out right without it.
        s.close = c.lows;
        const Pivots p = find_pivots(s, c.window);
        // flagged drops the length, so without this check a mask that is too short could pass
        // unnoticed.
        ASSERT_EQ(p.highs.size(), c.highs.size());
        EXPECT_EQ(flagged(p.highs), c.want_highs);
        EXPECT_EQ(flagged(p.lows), c.want_lows);
    }
}

// A pivot needs `window` later bars, so on the first n bars every row with
// them keeps its flag and the last `window` rows are unmarked.
TEST(PatternPivots, PrefixAgreesWhereTheWindowIsComplete)
{
    std::vector<Bar> bars;
    for (int i = 0; i < 60; ++i) {
        const double mid = 100 + 5 * ((i * 7) % 11) - 3 * ((i * 3) % 5);  // a jagged, repeating path
        bars.push_back({mid + 1, mid - 1, mid});
    }
    const CandleSeries series = make_series(bars);
    const Pivots whole = find_pivots(series, 3);
    // Window 3 needs 3 + 1 + 3 = 7 bars for its first candidate, row 3. The lengths try no bars,
    // two that are too short, the first complete one, a middle one and one bar less than the
    // whole.
    for (std::size_t n : {0u, 5u, 6u, 7u, 20u, 59u}) {
        SCOPED_TRACE(n);
        const Pivots part = find_pivots(SeriesView(series).prefix(n), 3);
        for (std::size_t i = 0; i < n; ++i) {
            // For n = 20, rows up to 16 must match the full run and rows 17 to 19 must be unmarked
            // even where the full run has a pivot.
            EXPECT_EQ(bool(part.highs[i]), i + 3 < n && whole.highs[i]) << i;
            EXPECT_EQ(bool(part.lows[i]), i + 3 < n && whole.lows[i]) << i;
        }
    }
}

// A double top in a window of 10 bars (window 2, max_candles_back 8; pivots
// can stand at rows 2…7): peaks at 2 and 7, the neckline low of 90 at row 4,
// the last close 88 below it.
std::vector<Bar> double_top_bars()
{
    // Ten is max_candles_back + window, 8 + 2. The same sum gives the 13 and 20 bars used with
    // window 5 further down.
    std::vector<Bar> b(10, kBase);
    b[2] = {110, 100, 105};
    b[4] = {103, 90, 95};
    b[7] = {110, 100, 105};
    b[9] = {100, 85, 88};
    return b;
}

// Positions and price describe the top as drawn and are read only when confirmed is true, so
// rejected cases leave them at their defaults.
struct DoubleCase {
    const char* why;
    std::vector<Bar> bars;
    int window;
    int max_candles_back;
    bool confirmed;
    std::size_t first = 0, second = 0, neckline_index = 0;
    double neckline_price = 0;
};

std::vector<DoubleCase> double_cases()
{
    std::vector<DoubleCase> cases;
    cases.push_back({"equal peaks, the second as fresh as a pivot can be, close below the neckline", double_top_bars(),
                     2, 8, true, 2, 7, 4, 90});
    {
        // The test passes a tolerance of 0.005, about 0.55 on a peak of 110: a gap of 0.2 passes
        // here, the gap of 1.0 in the next case does not.
        auto b = double_top_bars();
        b[7].high = 109.8;  // 0.18 % lower
        cases.push_back({"peaks within the tolerance", b, 2, 8, true, 2, 7, 4, 90});
    }
    {
        auto b = double_top_bars();
        b[7].high = 109.0;  // 0.9 % lower
        cases.push_back({"peaks further apart than the tolerance", b, 2, 8, false});
    }
    {
        auto b = double_top_bars();
        // Only the close moves; the low stays at 85, so a wick through the neckline at 90 must not
        // count as a break.
        b[9].close = 92;
        cases.push_back({"the last close has not broken the neckline", b, 2, 8, false});
    }
    {
        auto b = double_top_bars();
        b[9].close = 90;
        cases.push_back({"a close on the neckline is no break", b, 2, 8, false});
    }
    {
        // Wide peak bars (lows 95) keep every low between them from being a
        // window minimum: an M shape with no trough pivot.
        auto b = double_top_bars();
        // With window 2, rows 3 and 4 see the low of 95 at row 2, and rows 5 and 6 the one at row
        // 7, so none of their lows of 97 is a minimum.
        b[2].low = b[7].low = 95;
        for (int i : {3, 4, 5, 6}) b[i] = {103, 97, 100};
        cases.push_back({"no pivot low between the peaks", b, 2, 8, false});
    }
    {
        auto b = double_top_bars();
        // There are now eleven bars and the last eight are rows 3 to 10: the peak at row 2 is out,
        // the one at row 7 still in.
        b.push_back({95, 85, 88});
        cases.push_back({"one bar older: the first peak has left the last 8 bars", b, 2, 8, false});
    }
    {
        // The same top 40 bars ago, then a steady slide that stays below its
        // neckline: not something that formed lately.
        auto b = double_top_bars();
        // Highs and lows fall strictly, so the slide adds no pivot of its own that could form a
        // newer pattern.
        for (int k = 0; k < 40; ++k) b.push_back({88 - 0.5 * k, 82 - 0.5 * k, 85 - 0.5 * k});
        cases.push_back({"an old double top with price still below its neckline", b, 2, 8, false});
    }
    {
        // Defaults (window 5, 8 back): a 13-bar window whose pivots stand at
        // rows 5…7 only, so peaks at 5 and 7 around a trough at 6.
        std::vector<Bar> b(13, kBase);
        // Each peak lies inside the other's window, so this case works only because equal highs
        // both count as pivots.
        b[5] = b[7] = {110, 100, 105};
        b[6] = {106, 90, 95};
        // The breaking bar has to stand at row 12: the trough's window is rows 1 to 11, and a low
        // of 85 inside it would take the pivot away from row 6.
        b[12] = {100, 85, 88};
        cases.push_back({"defaults: the tightest double top they admit", b, 5, 8, true, 5, 7, 6, 90});
        b.pop_back();
        cases.push_back({"defaults: fewer than 13 bars", b, 5, 8, false});
    }
    {
        // Order placement's look-back (15): a 20-bar window, peaks at 5 and 14.
        std::vector<Bar> b(20, kBase);
        // Pivots can stand at rows 5 to 14 of 20, so the peaks take the two outermost places.
        b[5] = b[14] = {110, 100, 105};
        b[9] = {103, 90, 95};
        b[19] = {100, 85, 88};
        cases.push_back({"15 bars back: peaks nine bars apart", b, 5, 15, true, 5, 14, 9, 90});
    }
    return cases;
}

TEST(DoublePatterns, TopsAndMirroredBottoms)
{
    for (const DoubleCase& c : double_cases()) {
        SCOPED_TRACE(c.why);
        const CandleSeries series = make_series(c.bars);
        const DoublePatternRecord top = detect_double_top(series, c.window, 0.005, c.max_candles_back);
        const DoublePatternRecord bottom = detect_double_bottom(mirror(series), c.window, 0.005, c.max_candles_back);
        EXPECT_EQ(top.pattern, "double_top");
        EXPECT_EQ(bottom.pattern, "double_bottom");
        // Mirroring keeps the rows and changes only prices, so the neckline is the one expectation
        // that differs: 90 for the top, 200 − 90 = 110 for the bottom.
        for (const auto& [r, neckline] :
             {std::pair{top, c.neckline_price}, std::pair{bottom, 200 - c.neckline_price}}) {
            SCOPED_TRACE(r.pattern);
            // This must be fatal: when a record is wrongly unconfirmed, its positions and price
            // mean nothing and should not be compared.
            ASSERT_EQ(r.confirmed, c.confirmed);
            if (!c.confirmed) continue;
            EXPECT_EQ(r.first, c.first);
            EXPECT_EQ(r.second, c.second);
            EXPECT_EQ(r.neckline_index, c.neckline_index);
            EXPECT_DOUBLE_EQ(r.neckline_price, neckline);
            EXPECT_EQ(r.freshness, "recent");
        }
    }
}

// Positions are rows of the recent window, not of the whole series.
TEST(DoublePatterns, PositionsCountFromTheRecentWindow)
{
    std::vector<Bar> b(30, kBase);
    const auto top = double_top_bars();
    // The shape fills series rows 20 to 29, so its peaks are at 22 and 27 there but are reported
    // as 2 and 7.
    std::copy(top.begin(), top.end(), b.end() - 10);
    const DoublePatternRecord r = detect_double_top(make_series(b), 2, 0.005, 8);
    ASSERT_TRUE(r.confirmed);
    EXPECT_EQ(r.first, 2u);
    EXPECT_EQ(r.second, 7u);
}

// There is no neckline field because the confirmed shapes all keep the lows 90 and 92, whose mean
// is 91.
struct ShouldersCase {
    const char* why;
    std::vector<Bar> bars;
    int window;
    bool confirmed;
    std::size_t left = 0, head = 0, right = 0;
};

std::vector<ShouldersCase> shoulders_cases()
{
    // The rising bar at row 14 closes at 96, back above the neckline. So any close after the right
    // shoulder may confirm, where the double patterns look at the last close.
    const auto hs = [] { return head_and_shoulders_bars(2, 1); };  // rows 2, 4, 6, 8, 10; break at 13
    std::vector<ShouldersCase> cases;
    cases.push_back({"shoulders level, a pivot low in each gap, a close below the neckline", hs(), 2, true, 2, 6, 10});
    {
        // Two per cent of 110 is 2.2: a right shoulder 1.5 lower passes, one 2.75 lower in the
        // next case fails.
        auto b = hs();
        b[10].high = 108.5;  // 1.4 % lower
        cases.push_back({"shoulders within 2 %", b, 2, true, 2, 6, 10});
    }
    {
        auto b = hs();
        b[10].high = 107.25;  // 2.5 % lower
        cases.push_back({"shoulders 2.5 % apart", b, 2, false});
    }
    {
        auto b = hs();
        // The head must be strictly higher than the shoulders; equal highs are not enough.
        b[6].high = 110;
        cases.push_back({"a head only level with the shoulders", b, 2, false});
    }
    {
        // Wide shoulder and head bars (lows 94) keep the gap's lows (97) from
        // being window minima.
        auto b = hs();
        // The second gap keeps its pivot low of 92 at row 8, so the missing low in the first gap
        // alone decides this case.
        b[2].low = b[6].low = 94;
        for (int i : {3, 4, 5}) b[i] = {103, 97, 100};
        cases.push_back({"no pivot low between left shoulder and head", b, 2, false});
    }
    {
        auto b = hs();
        b[13].close = 93;
        cases.push_back({"no close after the right shoulder below the neckline", b, 2, false});
    }
    {
        auto b = hs();
        b[13].close = 93;
        // 90.2 is under the neckline at 91, but row 4 comes before the right shoulder at row 10.
        b[4].close = 90.2;
        cases.push_back({"a close below the neckline before the right shoulder does not count", b, 2, false});
    }
    {
        // A taller peak in front makes the first run (130, 110, 120) fail; the
        // next run (110, 120, 110) is the pattern.
        std::vector<Bar> b = {kBase, kBase, {130, 100, 105}, kBase};
        // Four bars go in front, so the expected rows 2, 6 and 10 become 6, 10 and 14.
        const auto rest = hs();
        b.insert(b.end(), rest.begin(), rest.end());
        cases.push_back({"the run after a failing one", b, 2, true, 6, 10, 14});
    }
    // The shape takes 5 · 5 + 4 = 29 rows and the tail 71. The pattern is still reported, as these
    // detectors set no limit like max_candles_back within the 100 bars.
    cases.push_back({"defaults on 100 bars: right shoulder 74 bars back, its one close below the neckline 71 bars back",
                     head_and_shoulders_bars(5, 71), 5, true, 5, 15, 25});
    return cases;
}

TEST(PatternHeadAndShoulders, TopsAndMirroredBottoms)
{
    for (const ShouldersCase& c : shoulders_cases()) {
        SCOPED_TRACE(c.why);
        const CandleSeries series = make_series(c.bars);
        const HeadAndShouldersRecord top = detect_head_and_shoulders(series, c.window);
        const HeadAndShouldersRecord bottom = detect_inverse_head_and_shoulders(mirror(series), c.window);
        EXPECT_EQ(top.pattern, "head_and_shoulders");
        EXPECT_EQ(bottom.pattern, "inverse_head_and_shoulders");
        for (const auto& [r, neckline] : {std::pair{top, 91.0}, std::pair{bottom, 109.0}}) {
            SCOPED_TRACE(r.pattern);
            ASSERT_EQ(r.confirmed, c.confirmed);
            if (!c.confirmed) continue;
            EXPECT_EQ(r.left_shoulder, c.left);
            EXPECT_EQ(r.head, c.head);
            EXPECT_EQ(r.right_shoulder, c.right);
            EXPECT_DOUBLE_EQ(r.neckline_price, neckline);
        }
    }
}

// Comparing the dumped text pins the field order as well as the values; the default nlohmann
// object would sort its keys and put "confirmed" first.
TEST(PatternRecords, JsonHasTheRecordsFieldsInOrder)
{
    const CandleSeries top = make_series(double_top_bars());
    const CandleSeries hs = make_series(head_and_shoulders_bars(2, 1));
    EXPECT_EQ(to_json(detect_double_top(top, 2, 0.005, 8)).dump(),
              R"({"pattern":"double_top","confirmed":true,"first_peak":2,"second_peak":7,)"
              R"("neckline_index":4,"neckline_price":90.0,"freshness":"recent"})");
    EXPECT_EQ(to_json(detect_double_bottom(mirror(top), 2, 0.005, 8)).dump(),
              R"({"pattern":"double_bottom","confirmed":true,"first_trough":2,"second_trough":7,)"
              R"("neckline_index":4,"neckline_price":110.0,"freshness":"recent"})");
    EXPECT_EQ(to_json(detect_head_and_shoulders(hs, 2)).dump(),
              R"({"pattern":"head_and_shoulders","confirmed":true,"left_shoulder":2,"head":6,)"
              R"("right_shoulder":10,"neckline_price":91.0})");
    // The upright shape holds no inverse one. An unconfirmed record writes just its name and the
    // flag, without positions or price.
    EXPECT_EQ(to_json(detect_inverse_head_and_shoulders(hs, 2)).dump(),
              R"({"pattern":"inverse_head_and_shoulders","confirmed":false})");
    EXPECT_EQ(to_json(detect_double_bottom(top)).dump(), R"({"pattern":"double_bottom","confirmed":false})");
}

TEST(PatternRecords, EmptySeriesConfirmsNothing)
{
    const CandleSeries empty;
    // Window 0 with a look-back of 0 asks for no bars at all, so a check for too few bars may not
    // be what stops the empty series.
    EXPECT_FALSE(detect_double_top(empty, 0, 0.005, 0).confirmed);
    EXPECT_FALSE(detect_double_bottom(empty).confirmed);
    EXPECT_FALSE(detect_head_and_shoulders(empty).confirmed);
    EXPECT_FALSE(detect_inverse_head_and_shoulders(empty, 0).confirmed);
}

}  // namespace patterns_test
}  // namespace velmora
