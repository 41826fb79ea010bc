/*
 * Checks the level finder's settings, the buffer multiplier and the near-level threshold. The
 * settings are driven by symbol, timeframe and bars; the other two also depend on the trading
 * session read from the engine's clock, and the buffer on a spread. The fixture therefore puts a
 * terminal with a settable tick in front of the simulated one, and the buffer table sets clock and
 * tick before each call, because both outlive a row. The last test runs without the fixture to pin
 * the fallback values.
 */
#include "signals/auto_params.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/engine/engine_fixture.h"
#include "tests/engine/forwarding_terminal.h"
#include "tests/signals/indicator_test_support.h"

namespace velmora {
namespace auto_params_test {

// `n` bars around `price`, each `range` high, with no gaps: ATR(14) = range.
CandleSeries steady_bars(double price, double range, int n)
{
    // Open and close sit in the middle of the bar, so the previous close lies inside the next bar
    // and the true range is simply high − low. For 1.1 and 0.0010 the bars span 1.0995 to 1.1005,
    // which is 10 pips at a pip of 0.0001.
    return testing::bars(std::vector<testing::Bar>(n, {price, price + range / 2, price - range / 2, price}));
}

// The simulated terminal, except that the tick can be fixed or taken away.
class FixedTickTerminal final : public testing::ForwardingTerminal {
public:
    using ForwardingTerminal::ForwardingTerminal;

    // Starts empty, so a test that sets nothing sees a terminal without a quote.
    std::optional<mt5::Tick> tick;

    // The symbol is ignored: one tick answers for whichever symbol the case prices.
    std::optional<mt5::Tick> symbol_info_tick(const std::string&) override { return tick; }
};

class AutoParamsTest : public testing::EngineTest {
protected:
    // The base class is built first, so `terminal` exists when it is wrapped here. Attaching the
    // wrapper makes later tick requests reach `quotes`, while the test keeps its own handle to
    // change the tick.
    AutoParamsTest() : quotes(std::make_shared<FixedTickTerminal>(terminal)) { mt5::attach_terminal(quotes); }

    // The engine's clock at `hour`:00 in its own zone on the fixture's day (13:00 at start).
    void at_local_hour(int hour) { clock->set(from_epoch_seconds(testing::ENGINE_T0 + (hour - 13) * 3600)); }

    // The tick's time stays at ENGINE_T0 wherever at_local_hour has moved the clock, so a case
    // varies session and spread independently.
    void spread(double bid, double ask) { quotes->tick = mt5::Tick{testing::ENGINE_T0, bid, ask}; }

    std::shared_ptr<FixedTickTerminal> quotes;
};

TEST_F(AutoParamsTest, LevelFinderSettingsByTimeframeAndAtr)
{
    struct Case {
        const char* why;
        const char* symbol;
        mt5::Timeframe timeframe;
        CandleSeries series;
        // In the order pivot window, lookback, cluster tolerance, minimum touches.
        AutoSrParams want;
    };
    // cluster_tol = base × (1 + ATR pips / 10), base 0.0015 for forex, 0.0025 otherwise
    const Case cases[] = {
        {"forex M15, ATR 10 pips: 0.0015 × 2",
         "EURUSD",
         TIMEFRAME_M15,
         steady_bars(1.1, 0.0010, 30),
         {5, 100, 0.003, 3}},
        {"forex M1, no series: ATR 0", "EURUSD", TIMEFRAME_M1, {}, {3, 60, 0.0015, 2}},
        {"M5, a series too short for ATR(14) counts as ATR 0",
         "EURUSD",
         TIMEFRAME_M5,
         steady_bars(1.1, 0.0010, 13),
         {3, 80, 0.0015, 2}},
        {"crypto ATR 50 pips: 0.0025 × 6 = 0.015 clamped",
         "BTCUSD",
         TIMEFRAME_H1,
         steady_bars(65000, 0.5, 30),
         {5, 120, 0.01, 3}},
        {"index H4, ATR 2 pips (pip = point 0.1): 0.0025 × 1.2",
         "US30",
         TIMEFRAME_H4,
         steady_bars(39000, 0.2, 30),
         {5, 120, 0.003, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const AutoSrParams got = get_auto_sr_params(c.symbol, c.timeframe, c.series);
        EXPECT_EQ(got.pivot_window, c.want.pivot_window);
        EXPECT_EQ(got.lookback, c.want.lookback);
        EXPECT_DOUBLE_EQ(got.cluster_tol, c.want.cluster_tol);
        EXPECT_EQ(got.min_touches, c.want.min_touches);
    }
    // A null series pointer must behave like a missing ATR: the tolerance stays at the bare forex
    // base, with no dereference.
    EXPECT_DOUBLE_EQ(get_auto_sr_params("EURUSD", TIMEFRAME_M15, SeriesPtr()).cluster_tol, 0.0015);
}

TEST_F(AutoParamsTest, BufferMultiplier)
{
    struct Case {
        const char* why;
        const char* symbol;
        int local_hour;
        // Both are price distances; the ATR in pips is atr / pip, e.g. 0.3 / 0.1 = 3 for the first
        // row.
        double pip, atr;
        std::optional<std::pair<double, double>> bid_ask;
        double want;
    };
    // The factors multiply in turn: asset class, session, ATR size, spread. The crypto row reaches
    // 1.4 × 1.2 × 1.2 = 2.016 before its spread is even counted, so it shows the ceiling of 2.0.
    // Rows at 13:00 have a session factor of 1.0, which leaves the ATR and spread steps visible on
    // their own.
    const Case cases[] = {
        // 39000.1 − 39000.0 is 0.99999999998 pip in binary: still one pip
        {"index, New York, ATR 3 pips, one-pip spread: 1.3 × 1.1 × 1.1 × 1.2", "US30", 17, 0.1, 0.3,
         std::pair{39000.0, 39000.1}, 1.8876},
        {"forex one-pip spread at a five-digit price", "EURUSD", 13, 0.0001, 0.0004, std::pair{1.0843, 1.0844},
         1.1 * 1.2},
        {"crypto, Tokyo, ATR 1 pip, wide spread: 1.4 × 1.2 × 1.2 capped", "BTCUSD", 2, 0.01, 0.01,
         std::pair{65000.0, 65000.5}, 2.0},
        {"forex, London, ATR 10 pips, half-pip spread: unchanged", "EURUSD", 13, 0.0001, 0.0010,
         std::pair{1.08430, 1.08435}, 1.0},
        {"large ATR narrows", "EURUSD", 13, 0.0001, 0.0020, std::pair{1.08430, 1.08435}, 0.9},
        {"spread wide against a large ATR: 3.5 ≥ 0.15 × 20", "EURUSD", 13, 0.0001, 0.0020, std::pair{1.08430, 1.08465},
         0.9 * 1.2},
        {"quiet market raises to 1.4; no tick means no spread", "EURUSD", 13, 0.0001, 0.0001, std::nullopt, 1.4},
        {"commodity, New York, ATR 3 pips", "XAUUSD", 20, 0.01, 0.03, std::nullopt, 1.2 * 1.1 * 1.1},
        {"pip size 0: every distance is 0 pips", "EURUSD", 13, 0, 0.0010, std::pair{1.0, 1.1}, 1.4},
        {"missing ATR passes no ATR step", "EURUSD", 13, 0.0001, testing::NaN, std::nullopt, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        at_local_hour(c.local_hour);
        // The terminal is shared by the rows, so without this reset a row with no quote would
        // inherit the spread of the row before it.
        quotes->tick.reset();
        if (c.bid_ask) spread(c.bid_ask->first, c.bid_ask->second);
        EXPECT_NEAR(get_auto_buffer_multiplier(c.symbol, c.pip, c.atr), c.want, 1e-12);
    }
}

// The spread is the handed-in market's, whatever the terminal quotes.
TEST_F(AutoParamsTest, SpreadComesFromTheMarketDataHandedIn)
{
    // Overrides just the tick; the spread of 3.5 pips passes the limit of 0.15 × 20 = 3 pips,
    // while the terminal's half pip does not. The two calls below therefore differ by exactly the
    // spread factor of 1.2.
    struct WideQuote final : TerminalMarketData {
        std::optional<mt5::Tick> tick(const std::string&) const override
        {
            return mt5::Tick{testing::ENGINE_T0, 1.08430, 1.08465};  // 3.5 pips
        }
    };
    spread(1.08430, 1.08435);  // the terminal: half a pip
    EXPECT_NEAR(get_auto_buffer_multiplier("EURUSD", 0.0001, 0.0020), 0.9, 1e-12);
    EXPECT_NEAR(get_auto_buffer_multiplier("EURUSD", 0.0001, 0.0020, WideQuote{}), 0.9 * 1.2, 1e-12);
}

TEST_F(AutoParamsTest, NearLevelThreshold)
{
    struct Case {
        const char* why;
        const char* symbol;
        int local_hour;
        // The ATR comes before the pip size here, the reverse of get_auto_buffer_multiplier. Both
        // are doubles, so swapped arguments would still compile.
        double atr, pip, want;
    };
    // Terms are added to 0.65 instead of multiplied. In the first row London and the large ATR
    // take 0.05 each, giving 0.55, which the floor lifts to 0.6. The last row shows that an ATR of
    // exactly 2 pips still counts as quiet.
    const Case cases[] = {
        {"forex, London, ATR 15 pips: 0.55 raised to the floor", "EURUSD", 13, 0.0015, 0.0001, 0.6},
        {"forex, Tokyo, ATR 1 pip: 0.65 + 0.05 + 0.05", "EURUSD", 3, 0.0001, 0.0001, 0.75},
        {"index, New York, ATR 5 pips: 0.65 − 0.02 − 0.03", "US30", 18, 0.5, 0.1, 0.60},
        {"crypto, Tokyo, ATR 12 pips: 0.65 + 0.05 − 0.03 − 0.05", "BTCUSD", 7, 0.12, 0.01, 0.62},
        {"commodity, New York, ATR exactly 2 pips: 0.65 − 0.02 + 0.05", "XAUUSD", 23, 0.02, 0.01, 0.68},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        at_local_hour(c.local_hour);
        EXPECT_NEAR(get_auto_near_sr_threshold(c.symbol, c.atr, c.pip), c.want, 1e-12);
    }
}

// Without an engine there is no clock to read the session from, and without
// a terminal no tick: the session counts as London and the spread as 0.
TEST(AutoParams, NoClockNoTerminalMeansLondonAndNoSpread)
{
    // London: 1.0 (New York would give 1.1, Tokyo 1.2); 0.65 − 0.05 (New York 0.63, Tokyo 0.70)
    EXPECT_DOUBLE_EQ(get_auto_buffer_multiplier("EURUSD", 0.0001, 0.0010), 1.0);
    EXPECT_DOUBLE_EQ(get_auto_near_sr_threshold("EURUSD", 0.0010, 0.0001), 0.6);
}

}  // namespace auto_params_test
}  // namespace velmora
