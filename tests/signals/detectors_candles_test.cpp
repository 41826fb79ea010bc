// The candle and line detectors: Price Action, Trendline Bounce, Trendline
// Breakout and the eight-bar Double Top/Bottom.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "signals/detectors.h"
#include "tests/signals/detector_test_support.h"

namespace velmora {
namespace detectors_candles_test {

using testing::Bar;
using testing::bars;
using testing::expect_signal;
using testing::trend_line;
using testing::WantSignal;
using testing::operator+;

// Runs short hand-built bar series through four detectors and compares the whole answer, from name
// and price to info text and direction, with an expected signal or with none. Each table test
// walks its cases in a loop, and SCOPED_TRACE prints a case's sentence when it fails. Bars run
// from oldest to newest, so the last row is the one being judged. The trendline tests also pass a
// kind, slope and intercept; the line is read at the last bar's index, so adding or removing a row
// moves the level a case expects. Those tables compare confidence bit for bit, the others within
// rounding.
const std::string kSymbol = "EURUSD";

// The trendline entries add 0.1 to 0.7 for a confirming candle: the result
// must be 0.8 itself, not the 0.7999999999999999 of a floating-point sum.
void expect_exact_confidence(const std::optional<Signal>& got, const std::optional<WantSignal>& want)
{
    // EXPECT_DOUBLE_EQ inside this call accepts a few units in the last place, so 0.7 + 0.1 would
    // pass there as 0.8. It still runs first, to check the other fields and to report a missing or
    // unexpected signal.
    expect_signal(got, want);
    // A failed ASSERT in expect_signal leaves only that function, so control gets here even when
    // one side is empty. Both must be tested before they are dereferenced.
    if (got && want) {
        EXPECT_EQ(got->confidence, want->confidence);
    }
}

// ---------------------------------------------------------------- Price Action

TEST(PriceActionDetector, Cases)
{
    // Two bars are enough for this detector: `previous` gives the range and colour that `last` is
    // judged against.
    struct Case {
        const char* why;
        Bar previous;
        Bar last;
        std::optional<WantSignal> want;
    };
    // Inside means strictly between 95 and 105. A last bar with high 105 fails that, and is then
    // judged as a pin bar: tail 103 − 96 = 7 over twice the body, 4.
    const Bar wide{100, 105, 95, 102};
    const Bar small_up{100, 101, 99, 100.5};
    // Engulfing is measured against the full range, not the body. The last bar must open under the
    // low 99.5 and close over the high 101.5: opening at 99.4 qualifies, while 99.6 does not,
    // though it is under this bar's close of 100.
    const Bar bearish{101, 101.5, 99.5, 100};
    // The mirror case: the last bar opens at 101.2, over the high 101, and closes at 98.8, under
    // the low 99.
    const Bar bullish{99.5, 101, 99, 100.5};

    // The cases fix the order of the checks: inside bar, then pin bar, then engulfing. The tail
    // runs from the close down to the low, so a bullish body counts as part of it. The {99.4,
    // 102.2, 95, 102} bar depends on this: from the open its tail would be 4.4, short of the 5.2
    // needed, and it would count as engulfing. A pin bar is a BUY only if it closes above its
    // open, so the doji is a SELL. With no range, a tail of 0 is not over a body of 0.
    const Case cases[] = {
        {"a bar inside the previous one: Inside Bar, no direction",
         wide,
         {101, 104, 96, 103},
         WantSignal{"Inside Bar", 103, 0.55}},
        {"an inside bar that is also a pin bar is reported as inside",
         wide,
         {103.5, 104, 96, 103.8},
         WantSignal{"Inside Bar", 103.8, 0.55}},
        {"an equal high is not inside; the long tail makes a pin bar",
         wide,
         {101, 105, 96, 103},
         WantSignal{"Pinbar BUY", 103, 0.55}},
        // tail 101 − 97 = 4 over twice the body, 2
        {"a bullish bar with a long lower shadow: Pinbar BUY",
         small_up,
         {100, 101.5, 97, 101},
         WantSignal{"Pinbar BUY", 101, 0.55}},
        {"a doji with a long lower shadow: Pinbar SELL",
         small_up,
         {100, 100.2, 97, 100},
         WantSignal{"Pinbar SELL", 100, 0.55}},
        {"a bearish bar with a long lower shadow: Pinbar SELL",
         small_up,
         {101, 101.2, 97, 100.5},
         WantSignal{"Pinbar SELL", 100.5, 0.55}},
        {"a bullish bar engulfing a bearish one",
         bearish,
         {99.4, 102.5, 99.3, 102},
         WantSignal{"Bullish Engulfing BUY", 102, 0.65}},
        {"a bearish bar engulfing a bullish one",
         bullish,
         {101.2, 101.3, 98.5, 98.8},
         WantSignal{"Bearish Engulfing SELL", 98.8, 0.65}},
        // tail 102 − 95 = 7 over twice the body, 5.2
        {"an engulfing bar with a long lower shadow is a pin bar first",
         bearish,
         {99.4, 102.2, 95, 102},
         WantSignal{"Pinbar BUY", 102, 0.55}},
        {"opening inside the previous bar's range is no engulfing", bearish, {99.6, 102.5, 99.5, 102}, std::nullopt},
        {"an ordinary bar: nothing", small_up, {100.5, 102, 100, 101.8}, std::nullopt},
        {"a bar without range after another: nothing", {100, 100, 100, 100}, {100, 100, 100, 100}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expect_signal(detect_price_action(bars({c.previous, c.last}), kSymbol, DetectorInputs{}), c.want);
    }
}

// The single bar is the one that gives Pinbar BUY in the table above, so only the missing previous
// bar can explain the empty answer.
TEST(PriceActionDetector, NeedsTwoBars)
{
    EXPECT_FALSE(detect_price_action(bars({{100, 101.5, 97, 101}}), kSymbol, DetectorInputs{}).has_value());
}

// ---------------------------------------------------------------- Trendline Bounce

// Three bars, so the line is read at x = 2: both lines below are at 1.102 there.
constexpr Bar kFiller{1.1000, 1.1010, 1.0990, 1.1000};

// Puts kFiller in front so that the last bar has index 2. The filler's own prices play no part in
// what the cases expect; without it the line would be read at x = 1 and every expected level would
// shift.
std::optional<Signal> bounce(const Bar& previous, const Bar& last, const DetectorInputs& in)
{
    return detect_trendline_bounce(bars({kFiller, previous, last}), kSymbol, in);
}

TEST(TrendlineBounceDetector, Cases)
{
    // `line` carries the kind, slope and intercept, so one pair of bars can be tried against
    // different lines.
    struct Case {
        const char* why;
        Bar previous;
        Bar last;
        DetectorInputs line;
        std::optional<WantSignal> want;
    };
    // At x = 2 this is 1.098 + 2 × 0.002 = 1.102, and the falling line is 1.106 − 2 × 0.002 =
    // 1.102. Sharing one level lets both directions use the same info text.
    const DetectorInputs up = trend_line("up", 0.002, 1.098);
    const DetectorInputs down = trend_line("down", -0.002, 1.106);
    // The high 1.1040 is the limit for the bonus on a rising line: a close of exactly 1.1040 stays
    // at 0.7 and 1.1045 earns 0.8. The bullish bar's low 1.1000 does the same for a falling line,
    // with 1.1000 against 1.0995.
    const Bar bearish{1.1030, 1.1040, 1.1010, 1.1020};
    const Bar bullish{1.1010, 1.1030, 1.1000, 1.1020};
    // The level is printed with five decimals, and the info text is compared as a string, so a
    // change of format fails these cases.
    const std::string info = "Trendline @ 1.10200";

    // A signal needs the line between the bar's low and high and a close on the trend's side of
    // it. Engulfing is looser here than in Price Action: the 0.8 case opens at 1.1025, well inside
    // the previous range, and only its close passes the high. The plain case is no pin bar, as its
    // tail of 0.0025 is under twice the body, 0.0030. A long lower shadow earns the bonus on a
    // falling line too.
    const Case cases[] = {
        {"up: the bar holds the line and closes above: BUY",
         bearish,
         {1.1025, 1.1050, 1.1015, 1.1040},
         up,
         WantSignal{"Trendline Bounce BUY", 1.1040, 0.7, info}},
        {"up, closing over the previous bearish bar's high: engulfing, 0.8",
         bearish,
         {1.1025, 1.1050, 1.1015, 1.1045},
         up,
         WantSignal{"Trendline Bounce BUY", 1.1045, 0.8, info}},
        {"up, a pin bar on the line: 0.8",
         {1.1030, 1.1040, 1.1010, 1.1035},
         {1.1036, 1.1040, 1.1015, 1.1038},
         up,
         WantSignal{"Trendline Bounce BUY", 1.1038, 0.8, info}},
        {"up, closing under the line: nothing", bearish, {1.1025, 1.1050, 1.1015, 1.1018}, up, std::nullopt},
        {"up, the bar entirely above the line: nothing", bearish, {1.1030, 1.1050, 1.1025, 1.1040}, up, std::nullopt},
        {"down: the bar holds the line and closes below: SELL",
         bullish,
         {1.1015, 1.1025, 1.0990, 1.1000},
         down,
         WantSignal{"Trendline Bounce SELL", 1.1000, 0.7, info}},
        {"down, closing under the previous bullish bar's low: engulfing, 0.8",
         bullish,
         {1.1015, 1.1025, 1.0990, 1.0995},
         down,
         WantSignal{"Trendline Bounce SELL", 1.0995, 0.8, info}},
        {"down, a pin bar (long lower shadow) under the line: 0.8",
         bullish,
         {1.1012, 1.1025, 1.0985, 1.1010},
         down,
         WantSignal{"Trendline Bounce SELL", 1.1010, 0.8, info}},
        {"down, closing over the line: nothing", bullish, {1.1015, 1.1025, 1.0990, 1.1022}, down, std::nullopt},
        {"an unknown kind: nothing",
         bearish,
         {1.1025, 1.1050, 1.1015, 1.1040},
         trend_line("flat", 0.002, 1.098),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expect_exact_confidence(bounce(c.previous, c.last, c.line), c.want);
    }
}

// The two bars repeat the engulfing case that scores 0.8 above, so each empty answer comes from
// the one field that was reset.
TEST(TrendlineBounceDetector, NeedsTheLineAndTwoBars)
{
    const Bar previous{1.1030, 1.1040, 1.1010, 1.1020};
    const Bar last{1.1025, 1.1050, 1.1015, 1.1045};
    DetectorInputs no_kind = trend_line("up", 0.002, 1.098);
    no_kind.trend_type.reset();
    DetectorInputs no_slope = trend_line("up", 0.002, 1.098);
    no_slope.m.reset();
    DetectorInputs no_intercept = trend_line("up", 0.002, 1.098);
    no_intercept.b.reset();
    EXPECT_FALSE(bounce(previous, last, no_kind).has_value());
    EXPECT_FALSE(bounce(previous, last, no_slope).has_value());
    EXPECT_FALSE(bounce(previous, last, no_intercept).has_value());
    // The last bar alone, on a line at 1.102 for x = 0.
    EXPECT_FALSE(detect_trendline_bounce(bars({last}), kSymbol, trend_line("up", 0.002, 1.102)).has_value());
}

// ---------------------------------------------------------------- Trendline Breakout

// Bars with the given highs (the lows 30 points under), then the last bar.
std::vector<Bar> with_highs(const std::vector<double>& highs, const Bar& last)
{
    std::vector<Bar> rows;
    // One row per high, so the last bar's index equals the number of highs: four highs put it at x
    // = 4.
    for (double h : highs) rows.push_back({h - 0.0010, h, h - 0.0030, h - 0.0015});
    rows.push_back(last);
    return rows;
}

// Bars with the given lows (the highs 30 points over), then the last bar.
std::vector<Bar> with_lows(const std::vector<double>& lows, const Bar& last)
{
    std::vector<Bar> rows;
    // Lows are set exactly and highs follow from them, because the double bottom bonus is decided
    // on lows.
    for (double l : lows) rows.push_back({l + 0.0010, l + 0.0030, l, l + 0.0015});
    rows.push_back(last);
    return rows;
}

TEST(TrendlineBreakoutDetector, Cases)
{
    // `rows` varies in length here, and with it the x at which `line` is read.
    struct Case {
        const char* why;
        std::vector<Bar> rows;
        DetectorInputs line;
        std::optional<WantSignal> want;
    };
    // Both lines are at 1.104 on the fifth bar (x = 4).
    const DetectorInputs up = trend_line("up", 0.001, 1.100);
    const DetectorInputs down = trend_line("down", -0.001, 1.108);
    // Closes at 1.1030, under the 1.104 line, with a high of 1.1040 that stays below the earlier
    // highs and so leaves the double top check alone. `above` mirrors it for the lows.
    const Bar below{1.1038, 1.1040, 1.1025, 1.1030};
    const Bar above{1.1045, 1.1060, 1.1040, 1.1050};
    // The text holds the line's level, not the close. It fits five-bar cases only; the six-bar
    // case needs 1.100 + 5 × 0.001 = 1.105 and spells out its own.
    const std::string break_below = "Break below @ 1.10400";
    const std::string break_above = "Break above @ 1.10400";

    // The bonus looks at the last five bars. In the plain case bar -4 has 1.1060, under 1.106892,
    // so it stays at 0.7. When the last bar reaches 1.1090, bar -2 is no longer the highest and
    // the limit rises to 0.999 × 1.1090 = 1.107891, above bar -4's 1.1075. For lows, 1.1020 is
    // over the limit 1.1011 and earns nothing. The four-bar case raises the intercept to 1.101 so
    // that the line is still at 1.104 on x = 3; only the bar count stops it.
    const Case cases[] = {
        {"up, the last close under the line: SELL", with_highs({1.1050, 1.1060, 1.1070, 1.1080}, below), up,
         WantSignal{"Trendline Breakout SELL", 1.1030, 0.7, break_below}},
        // 1.1075 ≥ 0.999 × 1.1080 = 1.106892
        {"a double top on bars -4 and -2 before the break: 0.8", with_highs({1.1050, 1.1075, 1.1070, 1.1080}, below),
         up, WantSignal{"Trendline Breakout SELL", 1.1030, 0.8, break_below}},
        {"bar -4 higher than bar -2: no bonus", with_highs({1.1050, 1.1085, 1.1070, 1.1080}, below), up,
         WantSignal{"Trendline Breakout SELL", 1.1030, 0.7, break_below}},
        {"the last bar's high is among the five: no bonus",
         with_highs({1.1050, 1.1075, 1.1070, 1.1080}, {1.1045, 1.1090, 1.1025, 1.1030}), up,
         WantSignal{"Trendline Breakout SELL", 1.1030, 0.7, break_below}},
        // six bars: the line is at 1.105 on the last; bar −6's high is not among the five
        {"a higher bar -6 does not spoil the double top", with_highs({1.1200, 1.1050, 1.1075, 1.1070, 1.1080}, below),
         up, WantSignal{"Trendline Breakout SELL", 1.1030, 0.8, "Break below @ 1.10500"}},
        {"up, the last close over the line: nothing", with_highs({1.1050, 1.1060, 1.1070, 1.1080}, above), up,
         std::nullopt},
        {"down, the last close over the line: BUY", with_lows({1.1030, 1.1020, 1.1010, 1.1000}, above), down,
         WantSignal{"Trendline Breakout BUY", 1.1050, 0.7, break_above}},
        // 1.1005 ≤ 1.001 × 1.1000 = 1.1011
        {"a double bottom on bars -4 and -2 before the break: 0.8", with_lows({1.1030, 1.1005, 1.1010, 1.1000}, above),
         down, WantSignal{"Trendline Breakout BUY", 1.1050, 0.8, break_above}},
        {"down, the last close under the line: nothing",
         with_lows({1.1030, 1.1020, 1.1010, 1.1000}, {1.1045, 1.1060, 1.1030, 1.1035}), down, std::nullopt},
        {"four bars: nothing", with_highs({1.1060, 1.1070, 1.1080}, below), trend_line("up", 0.001, 1.101),
         std::nullopt},
        {"no line: nothing", with_highs({1.1050, 1.1060, 1.1070, 1.1080}, below), DetectorInputs{}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expect_exact_confidence(detect_trendline_breakout(bars(c.rows), kSymbol, c.line), c.want);
    }
}

// ---------------------------------------------------------------- Double Top/Bottom

TEST(DoubleTopBottomDetector, Cases)
{
    // Rows are counted from the end, as in the case texts: with eight rows, bar −8 is the first
    // and bar −1 the last.
    struct Case {
        const char* why;
        std::vector<Bar> rows;
        std::optional<WantSignal> want;
    };
    // Tops on bars −7 (110) and −4 (109.96, within 0.05 %), the trough
    // between them at 103 (under 0.995 × 110 = 109.45), and a last close of 102.
    const std::vector<Bar> double_top{
        {104, 105, 103, 104},    {108.5, 110, 107, 108.5}, {105.5, 107, 104, 105.5},     {104.5, 106, 103, 104.5},
        {108, 109.96, 106, 108}, {105.5, 107, 104, 105.5}, {104.25, 105, 103.5, 104.25}, {103.5, 104, 101, 102},
    };
    std::vector<Bar> not_broken = double_top;
    // The low of 101 goes through the trough at 103 but the close of 103.5 does not, so the case
    // shows that only a close breaks the pattern.
    not_broken.back() = {103.8, 104, 101, 103.5};
    std::vector<Bar> seven = double_top;
    // Drops bar −8, which is neither a top nor the trough. The pattern and its break remain whole,
    // leaving the count of seven as the only reason for no signal.
    seven.erase(seven.begin());
    // Bottoms on bars −7 (90) and −4 (90.04), the peak between them at 97 and a
    // last close of 98.
    const std::vector<Bar> double_bottom{
        {96, 97, 95, 96},    {91.5, 93, 90, 91.5}, {94.5, 96, 93, 94.5}, {95.5, 97, 94, 95.5},
        {92, 94, 90.04, 92}, {94.5, 96, 93, 94.5}, {95, 96.5, 94, 95},   {96.5, 99, 96, 98},
    };
    std::vector<Bar> bottom_not_broken = double_bottom;
    // The high of 99 passes the peak at 97, yet the close of 96.8 stays under it.
    bottom_not_broken.back() = {96.5, 99, 96, 96.8};

    // The level in the info text is the highest high of the eight bars, or the lowest low for a
    // bottom: the three-top case reports 110 although its last two tops are 109.96 and 109.98, and
    // a 115 one bar earlier is ignored. With tops on neighbouring bars −7 and −6 there is no bar
    // between them, so the trough must come from their own lows, 105 and 106; the close of 104 is
    // under both. In the too-old case the depth and the break are both present, so only the second
    // top's age rules it out.
    const Case cases[] = {
        {"a double top broken by the last close: SELL", double_top,
         WantSignal{"Fresh Double Top SELL", 102, 0.7, "Recent pattern @ 110.00000"}},
        {"the last close still above the trough: nothing", not_broken, std::nullopt},
        {"a higher high before the eight bars is not seen", std::vector<Bar>{{112, 115, 111, 112}} + double_top,
         WantSignal{"Fresh Double Top SELL", 102, 0.7, "Recent pattern @ 110.00000"}},
        {"the second top on bar -7 is too old: nothing",
         {{108.5, 110, 107, 108.5},
          {108, 109.96, 106, 108},
          {105, 106, 104, 105},
          {104, 105, 103, 104},
          {103.5, 104.5, 102.5, 103.5},
          {103, 104, 102, 103},
          {102.5, 103.5, 101.5, 102.5},
          {101.5, 103, 100, 101}},
         std::nullopt},
        {"the second top on bar -6 is recent enough",
         {{104, 105, 103.5, 104},
          {107.5, 110, 105, 107.5},
          {108, 109.96, 106, 108},
          {106, 108, 104, 106},
          {105.5, 107, 104, 105.5},
          {105.5, 107, 104, 105.5},
          {105, 106, 104, 105},
          {104.5, 105, 103, 104}},
         WantSignal{"Fresh Double Top SELL", 104, 0.7, "Recent pattern @ 110.00000"}},
        {"a trough of 109.5, less than 0.5 % deep: nothing",
         {{109.5, 109.7, 109.3, 109.5},
          {109.8, 110, 109.6, 109.8},
          {109.7, 109.9, 109.5, 109.7},
          {109.8, 109.96, 109.55, 109.8},
          {109.5, 109.7, 109.3, 109.5},
          {109.5, 109.7, 109.3, 109.5},
          {109.5, 109.7, 109.3, 109.5},
          {109.3, 109.5, 108.8, 109}},
         std::nullopt},
        // tops on bars −7, −5 and −3: the shallow trough between the first two
        // does not count, the deep one (104) between the last two does
        {"three tops: the last two make the pattern",
         {{104.5, 105, 104, 104.5},
          {109.8, 110, 109.6, 109.8},
          {109.7, 109.9, 109.5, 109.7},
          {109.8, 109.96, 109.6, 109.8},
          {106, 108, 104, 106},
          {108, 109.98, 106, 108},
          {106, 107, 105, 106},
          {104.5, 105.5, 103.5, 103.8}},
         WantSignal{"Fresh Double Top SELL", 103.8, 0.7, "Recent pattern @ 110.00000"}},
        {"a double bottom broken by the last close: BUY", double_bottom,
         WantSignal{"Fresh Double Bottom BUY", 98, 0.7, "Recent pattern @ 90.00000"}},
        {"the last close still under the peak: nothing", bottom_not_broken, std::nullopt},
        {"seven bars: nothing", seven, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expect_signal(detect_double_top_bottom(bars(c.rows), kSymbol, DetectorInputs{}), c.want);
    }
}

}  // namespace detectors_candles_test
}  // namespace velmora
