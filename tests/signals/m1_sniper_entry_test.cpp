// The M1 sniper behind its spread, volatility and session gates: points and
// their order, votes, the room check and the M5/H1 bonuses. Prices are built
// in pips of the symbol so the fixtures read as the rules do; each outcome is
// worked from the bars by hand.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "signals/snipers.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/forwarding_terminal.h"
#include "tests/signals/detector_test_support.h"

namespace velmora {
namespace m1_sniper_entry_test {

using testing::Bar;
using testing::closes;
using testing::expect_signal;
using testing::WantSignal;

using testing::kBitcoin;
using testing::kDow;
using testing::kEurusd;
using testing::kGold;
using testing::Pips;

// Bars given in pips; tick volume 100, the last bar's `last_volume`.
CandleSeries pip_bars(const std::vector<Bar>& rows, Pips p = kEurusd, std::int64_t last_volume = 100)
{
    std::vector<Bar> prices;
    for (const auto& b : rows) prices.push_back({p.at(b.open), p.at(b.high), p.at(b.low), p.at(b.close)});
    CandleSeries s = testing::bars(prices);
    for (auto& v : s.tick_volume) v = 100;
    s.tick_volume.back() = last_volume;
    return s;
}

// Closes rising `step` pips a bar from 0, each bar `range` pips high around
// its close and without gaps, so ATR(14) = range (for step ≤ range / 2). Its
// highs and lows only rise: no pivots, pools or gaps; EMA(5) > EMA(15); RSI
// 100 and the MACD line above its signal. Alone: "M1 EMA 5/15 BUY + RSI/MACD
// BUY", two points. A negative step mirrors all of it.
std::vector<Bar> trend(int n, double step = 0.5, double range = 2)
{
    std::vector<Bar> rows;
    for (int i = 0; i < n; ++i) {
        const double c = step * i;
        rows.push_back({c - step / 2, c + range / 2, c - range / 2, c});
    }
    return rows;
}

// The last close of trend(60) is at 29.5 pips.
constexpr double kTrendClose = 29.5;

// Closes 1.1, 1.1001, … (or falling): EMA(5) above EMA(15) and the last close
// above EMA(200) (or the opposite).
CandleSeries rising(int n, double step = 0.0001)
{
    std::vector<double> c;
    for (int i = 0; i < n; ++i) c.push_back(1.1 + step * i);
    return closes(c);
}

CandleSeries falling(int n)
{
    return rising(n, -0.0001);
}

// The sniper's inputs with the given levels and higher timeframes.
M1SniperInputs inputs(std::vector<double> supports, std::vector<double> resistances = {}, SeriesView m5 = {},
                      SeriesView h1 = {})
{
    M1SniperInputs in;
    in.supports = std::move(supports);
    in.resistances = std::move(resistances);
    in.df_m5 = m5;
    in.df_h1 = h1;
    return in;
}

// The simulated terminal with a tick of our choosing.
class FixedTickTerminal final : public testing::ForwardingTerminal {
public:
    using ForwardingTerminal::ForwardingTerminal;

    std::optional<mt5::Tick> tick;

    std::optional<mt5::Tick> symbol_info_tick(const std::string&) override { return tick; }
};

class M1SniperTest : public testing::EngineTest {
protected:
    M1SniperTest() : quotes(std::make_shared<FixedTickTerminal>(terminal))
    {
        mt5::attach_terminal(quotes);
        quote(1.1, 1.1001);  // one pip
    }

    void quote(double bid, double ask) { quotes->tick = mt5::Tick{testing::ENGINE_T0, bid, ask}; }

    // The engine's clock at hh:mm in its own zone (UTC+3) on the fixture's day.
    void at_local(int hour, int minute)
    {
        clock->set(from_epoch_seconds(testing::ENGINE_T0 + ((hour - 13) * 60 + minute) * 60));
    }

    std::shared_ptr<FixedTickTerminal> quotes;
};

const WantSignal kTwoPointBuy{"M1 Sniper Entry BUY", kEurusd.at(kTrendClose), 0.65, "M1 EMA 5/15 BUY + RSI/MACD BUY"};

TEST_F(M1SniperTest, SpreadAndVolatilityGates)
{
    struct Case {
        const char* why;
        const char* symbol;
        CandleSeries m1;
        std::optional<std::pair<double, double>> bid_ask;
        std::optional<WantSignal> want;
    };
    const auto two_points = [](Pips p, int n) {
        return WantSignal{"M1 Sniper Entry BUY", p.at(0.5 * (n - 1)), 0.65, "M1 EMA 5/15 BUY + RSI/MACD BUY"};
    };
    const Case cases[] = {
        {"39 bars", "EURUSD", pip_bars(trend(39)), std::pair{1.1, 1.1001}, std::nullopt},
        {"40 bars", "EURUSD", pip_bars(trend(40)), std::pair{1.1, 1.1001}, two_points(kEurusd, 40)},
        {"forex allows 5 pips: 6 is too wide", "EURUSD", pip_bars(trend(60)), std::pair{1.1, 1.1006}, std::nullopt},
        {"forex, 4 pips", "EURUSD", pip_bars(trend(60)), std::pair{1.1, 1.1004}, kTwoPointBuy},
        {"gold allows 10 pips: 6 goes on", "XAUUSD", pip_bars(trend(60), kGold), std::pair{2350.0, 2350.06},
         two_points(kGold, 60)},
        {"gold, 11 pips", "XAUUSD", pip_bars(trend(60), kGold), std::pair{2350.0, 2350.11}, std::nullopt},
        {"crypto allows 10 pips too", "BTCUSD", pip_bars(trend(60), kBitcoin), std::pair{65000.0, 65000.09},
         two_points(kBitcoin, 60)},
        {"no tick: no spread to judge", "EURUSD", pip_bars(trend(60)), std::nullopt, kTwoPointBuy},
        {"ATR 0.6 pips is too quiet", "EURUSD", pip_bars(trend(60, 0.1, 0.6)), std::pair{1.1, 1.1001}, std::nullopt},
        {"ATR 0.8 pips", "EURUSD", pip_bars(trend(60, 0.1, 0.8)), std::pair{1.1, 1.1001},
         WantSignal{"M1 Sniper Entry BUY", kEurusd.at(5.9), 0.65, "M1 EMA 5/15 BUY + RSI/MACD BUY"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.bid_ask)
            quote(c.bid_ask->first, c.bid_ask->second);
        else
            quotes->tick.reset();
        expect_signal(detect_m1_sniper_entry(c.m1, c.symbol, M1SniperInputs{}), c.want);
    }
}

TEST_F(M1SniperTest, SessionFilterSparesStrongSetups)
{
    // A support 3 pips under the close adds "Near micro SR": 3 points; a
    // tenfold last volume adds "Volume Spike": 4.
    const std::vector<double> support{kEurusd.at(kTrendClose - 3)};
    const CandleSeries three = pip_bars(trend(60));
    const CandleSeries four = pip_bars(trend(60), kEurusd, 1000);
    const WantSignal three_points{"M1 Sniper Entry BUY", kEurusd.at(kTrendClose), 0.65,
                                  "M1 EMA 5/15 BUY + Near micro SR + RSI/MACD BUY"};
    struct Case {
        int hour;
        int minute;
        const CandleSeries& m1;
        std::optional<WantSignal> want;
    };
    const Case cases[] = {
        {5, 59, three, std::nullopt},
        {6, 0, three, three_points},
        {20, 30, three, three_points},
        {20, 31, three, std::nullopt},
        {22, 0, three, std::nullopt},
        {22, 0, four,
         WantSignal{"M1 Sniper Entry BUY", kEurusd.at(kTrendClose), 0.70,
                    "M1 EMA 5/15 BUY + Near micro SR + RSI/MACD BUY + Volume Spike"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.hour) + ":" + std::to_string(c.minute));
        at_local(c.hour, c.minute);
        expect_signal(detect_m1_sniper_entry(c.m1, "EURUSD", inputs(support)), c.want);
    }
}

TEST_F(M1SniperTest, RoomToTheNearestOpposingLevel)
{
    // Every level here is within 0.08 % of the close, so it is also "Near micro SR".
    const double up = kTrendClose;
    const double down = -kTrendClose;
    struct Case {
        const char* why;
        CandleSeries m1;
        std::vector<double> supports;     // in pips
        std::vector<double> resistances;  // in pips
        std::optional<WantSignal> want;
    };
    const auto buy = [&](double close, double confidence, const char* info) {
        return WantSignal{"M1 Sniper Entry BUY", kEurusd.at(close), confidence, info};
    };
    const Case cases[] = {
        {"buy, ATR 2: a resistance 0.8 pips above is within max(1, 1.0)",
         pip_bars(trend(60)),
         {},
         {up + 0.8},
         std::nullopt},
        {"buy, a resistance 1.2 pips above",
         pip_bars(trend(60)),
         {},
         {up + 1.2},
         buy(up, 0.65, "M1 EMA 5/15 BUY + Near micro SR + RSI/MACD BUY")},
        {"the nearest resistance decides", pip_bars(trend(60)), {}, {up + 20, up + 0.8}, std::nullopt},
        {"4 points need no room",
         pip_bars(trend(60), kEurusd, 1000),
         {},
         {up + 0.8},
         buy(up, 0.70, "M1 EMA 5/15 BUY + Near micro SR + RSI/MACD BUY + Volume Spike")},
        {"ATR 4 asks for 2 pips: 1.5 is too close", pip_bars(trend(60, 0.5, 4)), {}, {up + 1.5}, std::nullopt},
        {"ATR 4, 2.5 pips",
         pip_bars(trend(60, 0.5, 4)),
         {},
         {up + 2.5},
         buy(up, 0.65, "M1 EMA 5/15 BUY + Near micro SR + RSI/MACD BUY")},
        {"sell, a support 0.8 pips below", pip_bars(trend(60, -0.5)), {down - 0.8}, {}, std::nullopt},
        {"sell: only supports count, a resistance 0.5 pips above is ignored",
         pip_bars(trend(60, -0.5)),
         {down - 1.2},
         {down + 0.5},
         WantSignal{"M1 Sniper Entry SELL", kEurusd.at(down), 0.65,
                    "M1 EMA 5/15 SELL + Near micro SR + RSI/MACD SELL"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        M1SniperInputs in;
        for (double s : c.supports) in.supports.push_back(kEurusd.at(s));
        for (double r : c.resistances) in.resistances.push_back(kEurusd.at(r));
        expect_signal(detect_m1_sniper_entry(c.m1, "EURUSD", in), c.want);
    }
}

// The trend up to bar 51 (close 25.5), then a double top at 28.5 and 28.7
// (equal highs, mean 28.6), a swing low at 26.7 (bar −3), and a last bar that
// drops to 26.5 under that swing low: a break down, while EMA(5) still leads
// EMA(15). With `spike_high` above 28.6 + 2 pips the last bar also sweeps the
// equal highs (closing under 28.6 − 0.2).
std::vector<Bar> break_down_after_uptrend(double last_high)
{
    std::vector<Bar> rows = trend(52);
    const std::vector<Bar> tail{{25.5, 28.5, 25, 27.5},       {27.5, 28, 26, 26.5},     {26.5, 28.7, 26.3, 28},
                                {28, 28.5, 27, 27.5},         {27.5, 28.1, 26.7, 27.7}, {27.7, 28.3, 27.1, 27.9},
                                {27.9, last_high, 26.3, 26.5}};
    rows.insert(rows.end(), tail.begin(), tail.end());
    return rows;
}

TEST_F(M1SniperTest, VotesOfAveragesBreaksAndSweeps)
{
    // EMA buy against BOS down and the sell-side sweep: 1 vote to 2.
    expect_signal(
        detect_m1_sniper_entry(pip_bars(break_down_after_uptrend(31.5)), "EURUSD", M1SniperInputs{}),
        WantSignal{"M1 Sniper Entry SELL", kEurusd.at(26.5), 0.65, "M1 EMA 5/15 BUY + M1 BOS SELL + Liquidity Sweep"});
    // Without the sweep, EMA buy against BOS down is a tie.
    expect_signal(detect_m1_sniper_entry(pip_bars(break_down_after_uptrend(28)), "EURUSD", M1SniperInputs{}),
                  std::nullopt);
}

// Trend with a resistance 1.75 pips under the close, crossed by the close of
// bar −4 and retested by the last bar, and a volume spike: "M1 EMA 5/15 BUY +
// Break & Retest BUY + Near micro SR + RSI/MACD BUY + Volume Spike", 5 points, 0.75.
TEST_F(M1SniperTest, BonusesFromM5AndH1)
{
    const CandleSeries m1 = pip_bars(trend(60), kEurusd, 1000);
    const std::vector<double> resistance{kEurusd.at(kTrendClose - 1.75)};
    const std::string points = "M1 EMA 5/15 BUY + Break & Retest BUY + Near micro SR + RSI/MACD BUY + Volume Spike";
    const CandleSeries m5_20 = rising(20), m5_21 = rising(21), m5_50 = rising(50), m5_51 = rising(51);
    const CandleSeries h1_50 = rising(50), h1_51 = rising(51), h1_100 = rising(100);
    const CandleSeries m5_down = falling(50), h1_down = falling(100);
    struct Case {
        const char* why;
        SeriesView m5;
        SeriesView h1;
        double confidence;
        std::string bonuses;
    };
    const Case cases[] = {
        {"no higher timeframes", {}, {}, 0.75, ""},
        {"the scan's 50-bar M5 and 100-bar H1: 0.75 + 0.05 + 0.03", m5_50, h1_100, 0.83,
         " + M5 EMA aligned + H1 EMA200 aligned"},
        {"M5 over 50 bars adds its EMA(200)", m5_51, {}, 0.82, " + M5 EMA aligned + M5 EMA200 aligned"},
        {"M5 of 20 bars is too short", m5_20, {}, 0.75, ""},
        {"M5 of 21 bars", m5_21, {}, 0.80, " + M5 EMA aligned"},
        {"a falling M5 disagrees with the buy", m5_down, {}, 0.75, ""},
        {"H1 of 50 bars is too short", {}, h1_50, 0.75, ""},
        {"H1 of 51 bars", {}, h1_51, 0.78, " + H1 EMA200 aligned"},
        {"a falling H1 disagrees", {}, h1_down, 0.75, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto got = detect_m1_sniper_entry(m1, "EURUSD", inputs({}, resistance, c.m5, c.h1));
        expect_signal(got,
                      WantSignal{"M1 Sniper Entry BUY", kEurusd.at(kTrendClose), c.confidence, points + c.bonuses});
    }

    SCOPED_TRACE("a sell agrees with falling averages");
    const auto got = detect_m1_sniper_entry(pip_bars(trend(60, -0.5)), "EURUSD", inputs({}, {}, m5_down, h1_down));
    expect_signal(got, WantSignal{"M1 Sniper Entry SELL", kEurusd.at(-kTrendClose), 0.73,
                                  "M1 EMA 5/15 SELL + RSI/MACD SELL + M5 EMA aligned + H1 EMA200 aligned"});
}

// Every point but a break down, 60 bars: a range at 0 (highs 1, lows −1) with
// two lows at −10 (equal lows), then the trend from bar 10 to a close of 21;
// a swing high at 23 (bar −7) and a swing low at 20.5 (bar −6); a gap from
// bar −5 (high 22.8) to bar −4 (low 23.2); closes 22.5 → 24.5 across a
// resistance at 23.5 (bars −5/−4); and a last bar closing at 26.5 after
// dipping to −13, more than 2 pips under the equal lows, on a tenfold volume.
std::vector<Bar> every_point()
{
    std::vector<Bar> rows;
    for (int i = 0; i < 10; ++i) rows.push_back({0, 1, i == 3 || i == 6 ? -10.0 : -1.0, 0});
    for (int i = 10; i < 52; ++i) {
        const double c = 0.5 * (i - 9);
        rows.push_back({c - 0.25, c + 1, c - 1, c});
    }
    const std::vector<Bar> tail{{21.25, 22.5, 20.5, 21.5}, {21.75, 23, 21, 22},    {22, 22.5, 20.5, 21.5},
                                {21.5, 22.8, 21.2, 22.5},  {23.5, 25, 23.2, 24.5}, {24.5, 25.5, 24, 25},
                                {25, 26, 24.5, 25.5},      {25.5, 27, -13, 26.5}};
    rows.insert(rows.end(), tail.begin(), tail.end());
    return rows;
}

TEST_F(M1SniperTest, EveryPointInOrderAndTheCap)
{
    const CandleSeries m1 = pip_bars(every_point(), kEurusd, 1000);
    const std::vector<double> resistance{kEurusd.at(23.5)};
    const std::string points =
        "M1 EMA 5/15 BUY + M1 BOS BUY + Break & Retest BUY + Liquidity Sweep + FVG + Near micro SR + RSI/MACD BUY + "
        "Volume Spike";
    // 8 points: 0.65 + 0.05 × 5.
    const auto plain = detect_m1_sniper_entry(m1, "EURUSD", inputs({}, resistance));
    expect_signal(plain, WantSignal{"M1 Sniper Entry BUY", kEurusd.at(26.5), 0.90, points});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->time, clock->now());

    // + 0.05 + 0.03 = 0.98, cut to 0.96.
    const CandleSeries m5 = rising(50);
    const CandleSeries h1 = rising(100);
    expect_signal(
        detect_m1_sniper_entry(m1, "EURUSD", inputs({}, resistance, m5, h1)),
        WantSignal{"M1 Sniper Entry BUY", kEurusd.at(26.5), 0.96, points + " + M5 EMA aligned + H1 EMA200 aligned"});

    // A minimum above the confidence.
    M1SniperInputs demanding = inputs({}, resistance);
    demanding.min_confidence = 0.91;
    expect_signal(detect_m1_sniper_entry(m1, "EURUSD", demanding), std::nullopt);
}

}  // namespace m1_sniper_entry_test
}  // namespace velmora
