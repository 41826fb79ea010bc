// The immediate-profit gate, one reason per check, and the stacked-momentum
// test. Prices are built in pips of the symbol; each reason is worked from the
// bars, the tick and the levels by hand.
#include "signals/entry_gates.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/engine/engine_fixture.h"
#include "tests/engine/forwarding_terminal.h"
#include "tests/signals/indicator_test_support.h"

namespace velmora {
namespace entry_gates_test {

using testing::Bar;
using testing::closes;

using testing::kBitcoin;
using testing::kDow;
using testing::kEurusd;
using testing::kGold;
using testing::Pips;

// Thirty bars whose close moves `step` pips a bar, each `range` pips high
// around its close and without gaps: ATR(14) = range (for step ≤ range / 2),
// and for a rising close EMA(5) leads EMA(15) upward. The last bar keeps that
// range around the previous close but has a body of `last_body` pips (signed:
// positive rises), when one is given.
CandleSeries m1_bars(double step, double range, std::optional<double> last_body = std::nullopt, Pips p = kEurusd,
                     int n = 30)
{
    std::vector<Bar> rows;
    for (int i = 0; i < n; ++i) {
        const double c = step * i;
        // The previous close sits at c − step. While |step| ≤ range / 2 it falls inside this bar,
        // so the true range is plain high minus low and ATR needs no separate sum. Step 0.5 and
        // range 2 give a low of c − 1 against a previous close of c − 0.5, hence ATR 2.
        rows.push_back({p.at(c - step / 2), p.at(c + range / 2), p.at(c - range / 2), p.at(c)});
    }
    if (last_body) {
        // Close of the bar before the last, in pips: step 0.5 and n = 30 give 14. The body is
        // centred on it, so a body of 2.5 opens at 12.75 and closes at 15.25. With range 10 the
        // bar spans 9 to 19, and ATR stays 10. A body no larger than the range keeps open and
        // close between low and high.
        const double before = step * (n - 2);
        rows.back() = {p.at(before - *last_body / 2), p.at(before + range / 2), p.at(before - range / 2),
                       p.at(before + *last_body / 2)};
    }
    return testing::bars(rows);
}

// Works in plain price units from 100, not in pips, which is enough where only the direction of
// the averages counts. A negative step gives a falling series: 30 bars at −1 end at 71.
CandleSeries rising(int n, double step = 1)
{
    std::vector<double> c;
    for (int i = 0; i < n; ++i) c.push_back(100 + step * i);
    return closes(c);
}

// The simulated terminal, except that one symbol's record has a point of 0.
class ZeroPointTerminal final : public testing::ForwardingTerminal {
public:
    using ForwardingTerminal::ForwardingTerminal;

    std::optional<mt5::SymbolInfo> symbol_info(const std::string& s) override
    {
        // The record comes back by value, so zeroing the point changes this copy and leaves the
        // wrapped terminal's own data alone. An empty result is passed on as it is.
        auto info = inner_->symbol_info(s);
        if (info && s == "XAGUSD") info->point = 0;
        return info;
    }
};

class ProfitGateTest : public testing::EngineTest {
protected:
    // The base fixture is built first, so `terminal` exists by the time it is wrapped. The gate is
    // given a symbol name and no record, so the zero point can reach it only through the attached
    // terminal.
    ProfitGateTest() { mt5::attach_terminal(std::make_shared<ZeroPointTerminal>(terminal)); }
};

// Rows fill this aggregate by position: field order matters, and a row that sets a late field must
// write `{}` for the ones it skips. `symbol` and `p` have to be set together, because `p` scales
// the spread and the levels while the gate works from the symbol.
struct GateCase {
    const char* why;
    Side direction;
    CandleSeries m1;
    std::optional<double> spread;  // pips; none: no tick
    // Levels in pips from the last M1 close.
    std::vector<double> m1_supports;
    std::vector<double> m1_resistances;
    std::vector<double> m5_resistances = {};
    CandleSeries m5 = {};
    std::string symbol = "EURUSD";
    Pips p = kEurusd;
};

GateVerdict run(const GateCase& c)
{
    // Levels hang on the last close, not on the base price, so a row's offset is also its distance
    // in pips whatever the step or the last body. After a last close at 15.25 pips, an offset of 8
    // lies at 23.25 and the expected edge is still 8.00.
    const double close = c.m1.empty() ? c.p.base : c.m1.close.back();
    const auto levels = [&](const std::vector<double>& offsets) {
        std::vector<double> out;
        for (double d : offsets) out.push_back(close + d * c.p.pip);
        return out;
    };
    const std::vector<double> m1_sup = levels(c.m1_supports), m1_res = levels(c.m1_resistances);
    const std::vector<double> m5_res = levels(c.m5_resistances);
    std::optional<mt5::Tick> tick;
    // The bid stays at the base price while the last close may be many pips away. The expected
    // edges equal the offsets from the close, so the tick contributes the spread alone. A spread
    // of 0 or below builds an ask equal to or under the bid.
    if (c.spread) tick = mt5::Tick{testing::ENGINE_T0, c.p.base, c.p.base + *c.spread * c.p.pip};
    // M5 supports are passed empty, so a sell case can measure only to M1 supports.
    return immediate_profit_gate(c.symbol, c.direction, c.m1, c.m5, m1_sup, m1_res, {}, m5_res, tick);
}

void expect_verdict(const GateCase& c, bool passed, const std::string& reason)
{
    SCOPED_TRACE(c.why);
    const GateVerdict got = run(c);
    EXPECT_EQ(got.passed, passed);
    // The whole text is compared because several checks can refuse a case: the verdict alone would
    // not show which one decided, nor that the pip figures were right.
    EXPECT_EQ(got.reason, reason);
}

TEST_F(ProfitGateTest, SpreadLimitByClassAndVolatility)
{
    struct Case {
        GateCase gate;
        bool passed;
        std::string reason;
    };
    // Each refused row would get through the other checks, so its reason belongs to one cause. At
    // 7.6 pips, for example, the body of 2.5 meets the 2.0 needed and the 8 pips of room exceed
    // 6.5, leaving only the limit of 7.5 to fail.
    const Case cases[] = {
        {{"no tick", Side::Buy, m1_bars(0.5, 2), std::nullopt, {}, {5}}, false, "No tick or invalid spread"},
        {{"ask equal to bid", Side::Buy, m1_bars(0.5, 2), 0.0, {}, {5}}, false, "No tick or invalid spread"},
        {{"ask under bid", Side::Buy, m1_bars(0.5, 2), -1.0, {}, {5}}, false, "No tick or invalid spread"},
        {{"forex, ATR 2: the class limit 2.5 holds", Side::Buy, m1_bars(0.5, 2), 3.1, {}, {5}},
         false,
         "Spread 3.10 pips > gate 2.50 pips (forex)"},
        {{"gold: 2.5 × 5", Side::Buy, m1_bars(0.5, 2, {}, kGold), 13.0, {}, {5}, {}, {}, "XAUUSD", kGold},
         false,
         "Spread 13.00 pips > gate 12.50 pips (commodity)"},
        {{"an index: 2.5 × 8", Side::Buy, m1_bars(0.5, 2, {}, kDow), 21.0, {}, {5}, {}, {}, "US30", kDow},
         false,
         "Spread 21.00 pips > gate 20.00 pips (index)"},
        {{"crypto: 2.5 × 12", Side::Buy, m1_bars(0.5, 2, {}, kBitcoin), 31.0, {}, {5}, {}, {}, "BTCUSD", kBitcoin},
         false,
         "Spread 31.00 pips > gate 30.00 pips (crypto)"},
        {{"forex, ATR 10: the limit grows to 7.5", Side::Buy, m1_bars(0.5, 10, 2.5), 7.6, {}, {8}},
         false,
         "Spread 7.60 pips > gate 7.50 pips (forex)"},
        // 7.4 ≥ 0.9 × 7.5 is borderline: a rising body of 2.5 ≥ 0.2 × ATR 10
        // passes; the edge needs max(1.2, 6.5).
        {{"forex, ATR 10: 7.4 pips pass on a strong trigger", Side::Buy, m1_bars(0.5, 10, 2.5), 7.4, {}, {8}},
         true,
         "Spread 7.40 pips, edge 8.00 pips"},
        {{"forex, ATR 10: a body of 1.5 < 2.0 is weak", Side::Buy, m1_bars(0.5, 10, 1.5), 7.4, {}, {8}},
         false,
         "Borderline spread: no retest and weak BUY trigger"},
    };
    for (const auto& c : cases) expect_verdict(c.gate, c.passed, c.reason);
}

TEST_F(ProfitGateTest, BorderlineSpreadNeedsAStrongTrigger)
{
    // Forex, ATR 2: limit 2.5, borderline from 2.25; a trigger body of 1.2 pips.
    struct Case {
        GateCase gate;
        bool passed;
        std::string reason;
    };
    const char* weak_buy = "Borderline spread: no retest and weak BUY trigger";
    // Bodies of 1.25 and 1.15 bracket the 1.2 needed, and levels 5 pips off on both sides leave
    // ample edge. The last row repeats the 1.15 bars of a refused one with 2.2 pips instead of
    // 2.3, so the threshold of 2.25 alone changes the verdict.
    const Case cases[] = {
        {{"2.3 pips, the last bar rose 1.25", Side::Buy, m1_bars(0.5, 2, 1.25), 2.3, {-5}, {5}},
         true,
         "Spread 2.30 pips, edge 5.00 pips"},
        {{"2.3 pips, the last bar rose 1.15", Side::Buy, m1_bars(0.5, 2, 1.15), 2.3, {-5}, {5}}, false, weak_buy},
        {{"2.3 pips, the last bar fell 1.25", Side::Buy, m1_bars(0.5, 2, -1.25), 2.3, {-5}, {5}}, false, weak_buy},
        // The M1 averages still rise, hence the note.
        {{"a sell on a bar that fell 1.25", Side::Sell, m1_bars(0.5, 2, -1.25), 2.3, {-5}, {5}},
         true,
         "Spread 2.30 pips, edge 5.00 pips; M1/M5 momentum weak; proceeding cautiously on edge/spread"},
        {{"a sell on a bar that rose 1.25", Side::Sell, m1_bars(0.5, 2, 1.25), 2.3, {-5}, {5}},
         false,
         "Borderline spread: no retest and weak SELL trigger"},
        {{"2.2 pips is not borderline: a weak bar will do", Side::Buy, m1_bars(0.5, 2, 1.15), 2.2, {-5}, {5}},
         true,
         "Spread 2.20 pips, edge 5.00 pips"},
    };
    for (const auto& c : cases) expect_verdict(c.gate, c.passed, c.reason);
}

TEST_F(ProfitGateTest, EdgeToTheOpposingLevel)
{
    struct Case {
        GateCase gate;
        bool passed;
        std::string reason;
    };
    // The edge needed is the larger of 1.2 and 0.65 × ATR: 1.95 at ATR 3, 1.30 at ATR 2, and the
    // floor at ATR 1.5, where the product is only 0.975. Distance is absolute, so a resistance 1
    // pip under the price counts as 1.00 and beats the one at 10.
    const Case cases[] = {
        {{"ATR 3, spread 1: the edge must be 1.95", Side::Buy, m1_bars(0.5, 3), 1.0, {}, {2.0}},
         true,
         "Spread 1.00 pips, edge 2.00 pips"},
        {{"ATR 3, 1.9 pips of room", Side::Buy, m1_bars(0.5, 3), 1.0, {}, {1.9}},
         false,
         "Opposite SR too close (1.90 < 1.95)"},
        {{"a buy without resistances", Side::Buy, m1_bars(0.5, 2), 1.0, {-3, 3}, {}}, false, "No SR levels available"},
        {{"the nearest resistance lies 1 pip under the price", Side::Buy, m1_bars(0.5, 1.5), 1.0, {}, {10, -1}},
         false,
         "Opposite SR too close (1.00 < 1.20)"},
        {{"an M5 resistance nearer than M1's", Side::Buy, m1_bars(0.5, 2), 1.0, {}, {10}, {1}},
         false,
         "Opposite SR too close (1.00 < 1.30)"},
        {{"a sell measures to the supports only", Side::Sell, m1_bars(-0.5, 2), 1.0, {-3}, {0.5}},
         true,
         "Spread 1.00 pips, edge 3.00 pips"},
        {{"five M1 bars have no ATR: the floor 1.2", Side::Buy, m1_bars(0.5, 2, {}, kEurusd, 5), 1.0, {}, {1.1}},
         false,
         "Opposite SR too close (1.10 < 1.20)"},
        {{"two M1 bars", Side::Buy, m1_bars(0.5, 2, {}, kEurusd, 2), 1.0, {}, {5}},
         false,
         "Insufficient M1 data for momentum"},
    };
    for (const auto& c : cases) expect_verdict(c.gate, c.passed, c.reason);
}

TEST_F(ProfitGateTest, MomentumNoteNeverBlocks)
{
    const CandleSeries m1_falling = m1_bars(-0.5, 2);
    struct Case {
        GateCase gate;
        std::string reason;
    };
    // Spread 0.8 and 5 pips of room clear the earlier checks in each row, even at ATR 4, where 2.6
    // is needed. In the dip row EMA(5), with weight 1/3, trails a steady 0.5 pip climb by about 1
    // pip: 12.5 at bar −3 and 13 at bar −2. The last close of 12.5 pulls it to about 12.83, below
    // the second value but above the first.
    const Case cases[] = {
        {{"M1 falling, M5 rising", Side::Buy, m1_falling, 0.8, {}, {5}, {}, rising(30)},
         "Spread 0.80 pips, edge 5.00 pips; M1 momentum weak; M5 aligned — proceeding with caution"},
        {{"M1 and M5 falling", Side::Buy, m1_falling, 0.8, {}, {5}, {}, rising(30, -1)},
         "Spread 0.80 pips, edge 5.00 pips; M1/M5 momentum weak; proceeding cautiously on edge/spread"},
        {{"an M5 of two bars cannot agree", Side::Buy, m1_falling, 0.8, {}, {5}, {}, rising(2)},
         "Spread 0.80 pips, edge 5.00 pips; M1/M5 momentum weak; proceeding cautiously on edge/spread"},
        {{"M1 rising: no note", Side::Buy, m1_bars(0.5, 2), 0.8, {}, {5}, {}, rising(30, -1)},
         "Spread 0.80 pips, edge 5.00 pips"},
        // ATR 4; the last close 1.5 pips under the one before pulls EMA(5)
        // under its value at bar −2 but leaves it above bar −3's.
        {{"M1's average dipped on the last bar but rose over two",
          Side::Buy,
          m1_bars(0.5, 4, -3),
          0.8,
          {},
          {5},
          {},
          rising(30, -1)},
         "Spread 0.80 pips, edge 5.00 pips"},
        {{"a sell on rising M1 with M5 falling", Side::Sell, m1_bars(0.5, 2), 0.8, {-5}, {}, {}, rising(30, -1)},
         "Spread 0.80 pips, edge 5.00 pips; M1 momentum weak; M5 aligned — proceeding with caution"},
        {{"a sell with M1 falling: no note", Side::Sell, m1_falling, 0.8, {-5}, {}},
         "Spread 0.80 pips, edge 5.00 pips"},
    };
    for (const auto& c : cases) expect_verdict(c.gate, true, c.reason);
}

TEST_F(ProfitGateTest, InvalidPipSize)
{
    // XAGUSD is a commodity, whose pip is its point.
    const Pips silver{28, 0.001};
    // Bars, spread and level are built with a valid pip of 0.001, and 1 pip of spread with 5 of
    // room would otherwise be acceptable. The refusal therefore comes from the terminal's record,
    // and the gate must give a reason rather than divide by zero.
    const GateCase c{"a point of 0", Side::Buy, m1_bars(0.5, 2, {}, silver), 1.0, {}, {5}, {}, {}, "XAGUSD", silver};
    expect_verdict(c, false, "Invalid pip size");
}

TEST(StackedMomentum, TwoOfThreeTimeframes)
{
    // Six closes are the fewest used here that earn a vote. The last close, 6, is compared with
    // the fifth from the end, 2.
    const CandleSeries up = closes({1, 2, 3, 4, 5, 6});
    const CandleSeries down = closes({6, 5, 4, 3, 2, 1});
    const CandleSeries flat = closes({5, 5, 5, 5, 5, 5});
    const CandleSeries up5 = closes({1, 2, 3, 4, 5});
    // Above bar −5 (1) but under bar −6 (10), and the mirror.
    const CandleSeries up_from_bar5 = closes({10, 1, 2, 3, 4, 5});
    // The last close, 5, is under bar −5 (9) but over bar −6 (0), so a reference one bar too old
    // would turn the sell vote into a buy vote.
    const CandleSeries down_from_bar5 = closes({0, 9, 8, 7, 6, 5});
    const CandleSeries none;
    struct Case {
        const char* why;
        // The series are held by reference, so they must be named locals that outlive the table.
        const CandleSeries& m1;
        const CandleSeries& m5;
        const CandleSeries& m15;
        Side direction;
        bool want;
    };
    // The second row shows that five bars really are left out: `up5` rises, and if it voted, M1
    // and M15 would make two and the answer would be true. A flat series has a last close equal to
    // its reference, which counts for sell and not for buy.
    const Case cases[] = {
        {"M1 and M5 rise; an M15 of 5 bars has no vote", up, up, up5, Side::Buy, true},
        {"only M1 rises", up, flat, up5, Side::Buy, false},
        {"flat closes vote sell", flat, flat, none, Side::Sell, true},
        {"flat closes do not vote buy", flat, flat, up, Side::Buy, false},
        {"three votes", down, down, down, Side::Sell, true},
        {"one sell vote", down, up, up, Side::Sell, false},
        {"the close of bar −5 is the reference, buy", up_from_bar5, up_from_bar5, none, Side::Buy, true},
        {"the close of bar −5 is the reference, sell", down_from_bar5, down_from_bar5, none, Side::Sell, true},
        {"nothing to vote", none, none, none, Side::Buy, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(_stacked_momentum_ok(c.m1, c.m5, c.m15, c.direction), c.want);
    }
}

}  // namespace entry_gates_test
}  // namespace velmora
