#include "trading/presend_checks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/candles.h"
#include "trading/order_risk.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/forwarding_terminal.h"

namespace velmora {
namespace presend_checks_test {

using testing::ChosenBarsTerminal;

constexpr double BASE = 1.1000;
constexpr double PIP = 0.0001;

// A bar in pips from BASE.
struct PipBar {
    double open, high, low, close;
};

std::vector<mt5::Rate> rates(const std::vector<PipBar>& rows, int bar_seconds)
{
    std::vector<mt5::Rate> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        mt5::Rate r;
        r.time = testing::ENGINE_T0 - bar_seconds * static_cast<std::int64_t>(rows.size() - i);
        r.open = BASE + rows[i].open * PIP;
        r.high = BASE + rows[i].high * PIP;
        r.low = BASE + rows[i].low * PIP;
        r.close = BASE + rows[i].close * PIP;
        r.tick_volume = 10;
        out.push_back(r);
    }
    return out;
}

// 49 quiet minutes (ranges of ±`half_range` pips around BASE) and a chosen last one.
std::vector<PipBar> quiet_minutes_then(PipBar last, double half_range = 2)
{
    std::vector<PipBar> rows(49, PipBar{0, half_range, -half_range, 0});
    rows.push_back(last);
    return rows;
}

// Twenty five-minute bars stepping two pips a bar up (+1) or down (−1).
std::vector<PipBar> m5_drift(int sign)
{
    std::vector<PipBar> rows;
    for (int i = 0; i < 20; ++i) {
        const double c = sign * 2.0 * i;
        rows.push_back({c - sign, std::max(c, c - sign) + 1, std::min(c, c - sign) - 1, c});
    }
    return rows;
}

// Flat minutes, then five bars running 46 pips (41 in the last four) against a trade in direction
// `sign` (+1 buy: price falls). Every bar has a `wick`-pip tail on the side
// away from the trade's level, so the ATR, and with it the room around the
// level, follows the wick: with long tails the last close still sits within
// the buffer of the level it was pushed away from.
std::vector<PipBar> run_against(int sign, double wick)
{
    std::vector<PipBar> rows;
    const auto bar = [&](double open, double close) {
        const double hi = std::max(open, close), lo = std::min(open, close);
        rows.push_back(sign > 0 ? PipBar{open, hi + 1, lo - wick, close} : PipBar{open, hi + wick, lo - 1, close});
    };
    for (int i = 0; i < 45; ++i) bar(0, 0);
    double close = 0;
    for (double step : {5.0, 10.0, 10.0, 10.0, 11.0}) {
        bar(close, close - sign * step);
        close -= sign * step;
    }
    return rows;
}

// Two tops (20 and 19 pips) 6 and 12 bars into the last twenty, a low of 0
// between them, and the last close two pips under that low: a fresh double
// top that only a fifteen-bar look-back still sees.
std::vector<PipBar> fresh_double_top()
{
    std::vector<PipBar> rows(50, PipBar{7, 10, 5, 7});
    rows[36].high = 20;
    rows[42].high = 19;
    rows[39].low = 0;
    rows[49] = {7, 7, -3, -2};
    return rows;
}

class PresendTest : public testing::EngineTest {
protected:
    PresendTest() : bars(std::make_shared<ChosenBarsTerminal>(terminal)) { mt5::attach_terminal(bars); }

    // Serves these bars from the next five-minute bucket on, past the candle memo.
    void serve(const std::vector<PipBar>& m1, const std::vector<PipBar>& m5)
    {
        clock->advance(std::chrono::seconds(CACHE_TIMEOUT));
        bars->chosen[{"EURUSD", mt5::TIMEFRAME_M1}] = rates(m1, 60);
        bars->chosen[{"EURUSD", mt5::TIMEFRAME_M5}] = rates(m5, 300);
    }

    bool logged(const std::string& text) const { return log_file_text().find(text) != std::string::npos; }

    std::shared_ptr<ChosenBarsTerminal> bars;
    static constexpr ExecutionMode relaxed{false, true, false};
    static constexpr ExecutionMode strict{true, true, false};
};

TEST_F(PresendTest, StrictModeNeedsTheM5TrendAndATriggerCandle)
{
    struct Case {
        const char* why;
        ExecutionMode mode;
        Side direction;
        int m5_sign;
        PipBar last_m1;
        bool ok;
        const char* line;
    };
    // The M1 ATR is about 4 pips, so the body threshold is its 2-pip floor.
    const char* no_buy_trigger = "EXECUTION ABORT: EURUSD BUY lacks M1 trigger candle (body>=0.00020)";
    const char* no_sell_trigger = "EXECUTION ABORT: EURUSD SELL lacks M1 trigger candle (body>=0.00020)";
    const char* buy_validated = "EXECUTION VALIDATED: EURUSD BUY - momentum: 0.0005, price: 1.10050";
    const char* sell_validated = "EXECUTION VALIDATED: EURUSD SELL";
    const char* sell_against_m5 = "EXECUTION ABORT: EURUSD SELL not aligned with M5 EMA trend";
    const PipBar rise{0, 6, -2, 5}, fall{0, 2, -6, -5}, small_rise{0, 2, -2, 1};
    const Case cases[] = {
        {"rising bar of 5 pips with the M5 trend", strict, Side::Buy, +1, rise, true, buy_validated},
        {"buy whose last bar closed below its open", strict, Side::Buy, +1, fall, false, no_buy_trigger},
        {"rising bar with a 1-pip body", strict, Side::Buy, +1, small_rise, false, no_buy_trigger},
        {"falling bar for a sell with the M5 trend", strict, Side::Sell, -1, fall, true, sell_validated},
        {"sell against a rising M5 trend", strict, Side::Sell, +1, fall, false, sell_against_m5},
        {"a sell whose last bar rose", strict, Side::Sell, -1, rise, false, no_sell_trigger},
        {"relaxed mode lets both findings pass", relaxed, Side::Sell, +1, rise, true, sell_validated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        serve(quiet_minutes_then(c.last_m1), m5_drift(c.m5_sign));
        EXPECT_EQ(presend_analysis_ok("EURUSD", c.direction, c.mode), c.ok);
        EXPECT_TRUE(logged(c.line)) << log_file_text();
    }
    EXPECT_FALSE(logged("Real-time validation failed")) << log_file_text();
}

TEST_F(PresendTest, RelaxedModeLogsAnEntryPressedAgainstItsLevelAndSendsIt)
{
    serve(run_against(+1, 300), m5_drift(-1));
    ASSERT_TRUE(presend_analysis_ok("EURUSD", Side::Buy, relaxed));
    EXPECT_TRUE(presend_reward_risk_ok("EURUSD", Side::Buy, 1.0954, 1.0964, 0.002, 0.0, relaxed));

    const std::string log = log_file_text();
    // Resistance is the flat bars' high, 1.10010; price closed at 1.09540.
    EXPECT_TRUE(
        logged("WARNING | EXECUTION WARNING: EURUSD BUY signal opposes recent bearish momentum: -0.0037 - "
               "Proceeding anyway"))
        << log;
    const bool soft = logged("EURUSD BUY near resistance 1.10010 | dist=0.00470, buffer=") ||
                      logged("SOFT WARNING: EURUSD BUY at immediate resistance 1.10010 | LIQ/PA=");
    EXPECT_TRUE(soft) << log;
    EXPECT_TRUE(logged("INFO | EXECUTION VALIDATED: EURUSD BUY - momentum: -0.0037, price: 1.09540")) << log;
    EXPECT_TRUE(logged("INFO | EXPECTED RR LOW: EURUSD BUY RR 0.50 < 2.0 — proceeding due to relaxed gating")) << log;
    EXPECT_FALSE(logged("ABORT")) << log;
}

TEST_F(PresendTest, RelaxedModeWarningsFollowTheMarket)
{
    struct Case {
        const char* why;
        Side direction;
        std::vector<PipBar> m1;
        std::vector<const char*> lines;
        std::vector<const char*> absent;
    };
    const Case cases[] = {
        {"sell pressed against support after a rise",
         Side::Sell,
         run_against(-1, 300),
         {"EXECUTION WARNING: EURUSD SELL signal opposes recent bullish momentum: 0.0037 - Proceeding anyway",
          "support 1.09990 | "},
         {"EURUSD BUY"}},
        {"a quiet market leaves the fallen price far from resistance",
         Side::Buy,
         run_against(+1, 3),
         {"EXECUTION WARNING: EURUSD BUY signal opposes recent bearish momentum: -0.0037"},
         {"SOFT"}},
        {"a fresh double top against a buy",
         Side::Buy,
         fresh_double_top(),
         {"EXECUTION WARNING: EURUSD BUY signal conflicts with fresh M1 double top - Proceeding anyway"},
         {"opposes", "double bottom"}},
        {"the same double top backs a sell", Side::Sell, fresh_double_top(), {}, {"double"}},
        // An ATR of about a pip: a quarter of it is no room, the 5-pip floor is.
        {"a very quiet market still leaves 5 pips of room",
         Side::Buy,
         quiet_minutes_then({0, 0.5, -4.5, -4}, 0.5),
         {"resistance 1.10005 | "},
         {"opposes"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        serve(c.m1, m5_drift(+1));
        const std::size_t before = log_file_text().size();
        EXPECT_TRUE(presend_analysis_ok("EURUSD", c.direction, relaxed));
        const std::string log = log_file_text().substr(before);
        for (const char* line : c.lines) EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        for (const char* text : c.absent) EXPECT_EQ(log.find(text), std::string::npos) << text << "\n" << log;
        EXPECT_NE(log.find("EXECUTION VALIDATED: EURUSD"), std::string::npos) << log;
    }
}

TEST(PresendNearLevel, CallOnAnEntryPressedAgainstItsLevel)
{
    struct Case {
        const char* why;
        NearLevelEvidence e;
        NearLevelCall want;
    };
    using enum NearLevelCall;
    // side, retest, trend, momentum, LIQ/PA, confluence, LIQ/PA threshold, confluence floor
    const Case cases[] = {
        {"a retest its way overrides weak scores", {Side::Buy, true, false, -0.01, 0, 0, 0.65, 0.65}, Override},
        {"trend, momentum and both scores", {Side::Buy, false, true, 0.0006, 0.65, 0.65, 0.65, 0.65}, Override},
        {"momentum of 0.0005 is not strong", {Side::Buy, false, true, 0.0005, 0.9, 0.9, 0.65, 0.65}, PenaltyProceed},
        {"no trend", {Side::Buy, false, false, 0.0006, 0.9, 0.9, 0.65, 0.65}, PenaltyProceed},
        {"sell: falling momentum backs it", {Side::Sell, false, true, -0.0006, 0.7, 0.7, 0.65, 0.65}, Override},
        {"sell: rising momentum does not", {Side::Sell, false, true, 0.0006, 0.7, 0.7, 0.65, 0.65}, PenaltyProceed},
        {"both scores at 90 % and a bit", {Side::Buy, false, false, 0, 0.586, 0.586, 0.65, 0.65}, PenaltyProceed},
        {"LIQ/PA under 90 %", {Side::Buy, false, true, 0.0006, 0.58, 0.9, 0.65, 0.65}, Warning},
        {"confluence under 90 %", {Side::Sell, false, true, -0.0006, 0.9, 0.58, 0.65, 0.65}, Warning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(judge_near_level(c.e), c.want);
    }
    // 0.6 + 0.05, 0.02 stricter at an ATR of 2 pips or less, 0.02 looser at 12 or more.
    EXPECT_DOUBLE_EQ(near_level_liq_threshold(2), 0.67);
    EXPECT_DOUBLE_EQ(near_level_liq_threshold(5), 0.65);
    EXPECT_DOUBLE_EQ(near_level_liq_threshold(12), 0.63);
}

TEST_F(PresendTest, WithoutEnoughHistoryTheAnalysisIsSkipped)
{
    const std::vector<PipBar> falling_last = quiet_minutes_then({0, 2, -6, -5});
    const std::vector<PipBar> short_m1(falling_last.begin() + 1, falling_last.end());
    struct Case {
        const char* why;
        std::vector<PipBar> m1, m5;
    };
    const Case cases[] = {
        {"49 M1 bars", short_m1, m5_drift(+1)},
        {"no M5 bars", falling_last, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        serve(c.m1, c.m5);
        // The falling last bar would fail strict mode, had the stage run.
        EXPECT_TRUE(presend_analysis_ok("EURUSD", Side::Buy, strict));
    }
    EXPECT_FALSE(logged("EXECUTION")) << log_file_text();
    EXPECT_FALSE(logged("Real-time validation failed")) << log_file_text();
}

TEST_F(PresendTest, AFailingAnalysisIsLoggedAndTheOrderProceeds)
{
    serve(quiet_minutes_then({0, 2, -2, 0}), m5_drift(+1));
    // Prices of 0 leave the momentum undefined.
    std::vector<mt5::Rate>& m1 = bars->chosen[{"EURUSD", mt5::TIMEFRAME_M1}];
    for (mt5::Rate& r : m1) r.open = r.high = r.low = r.close = 0;
    EXPECT_TRUE(presend_analysis_ok("EURUSD", Side::Buy, strict));
    EXPECT_TRUE(logged("WARNING | Real-time validation failed for EURUSD: ")) << log_file_text();
    EXPECT_TRUE(logged(" - proceeding with order")) << log_file_text();
}

// The analysis reads every series it asked the candle cache for while other
// threads store fresh copies under the same keys, as two scans that missed the
// same key both do: the replaced series must outlive the analysis reading it.
TEST_F(PresendTest, AnalysesWhileOtherThreadsReplaceTheCachedSeries)
{
    serve(run_against(+1, 300), m5_drift(-1));
    ASSERT_TRUE(presend_analysis_ok("EURUSD", Side::Buy, relaxed));
    // What one analysis logs (the clock stands still): every later one must log the same.
    std::vector<std::string> reference;
    std::istringstream first(log_file_text());
    for (std::string line; std::getline(first, line);) reference.push_back(line + '\n');
    ASSERT_FALSE(reference.empty());

    const std::int64_t bucket =
        std::chrono::floor<std::chrono::seconds>(now().time_since_epoch()).count() / CACHE_TIMEOUT;
    // The series the analysis asks for: its M1 and M5 bars, and the M15, H1 and H4 of its confluence.
    const std::pair<mt5::Timeframe, int> fetched[] = {{mt5::TIMEFRAME_M1, 50},
                                                      {mt5::TIMEFRAME_M5, 20},
                                                      {mt5::TIMEFRAME_M15, 120},
                                                      {mt5::TIMEFRAME_H1, 100},
                                                      {mt5::TIMEFRAME_H4, 80}};
    std::vector<CandleCache::Key> keys;
    for (const auto& [tf, count] : fetched) {
        keys.emplace_back("EURUSD", static_cast<int>(tf), count, bucket);
        const auto held = engine().candle_cache.find(keys.back());
        ASSERT_TRUE(held && *held && (*held)->size() == static_cast<std::size_t>(count)) << count;
    }

    constexpr int ANALYSERS = 4, ROUNDS = 50;
    std::atomic<int> analysing = ANALYSERS;
    std::atomic<int> refused = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&] {
            while (analysing > 0) {
                for (const auto& key : keys) {
                    const auto held = engine().candle_cache.find(key);
                    engine().candle_cache.store(key, std::make_shared<const CandleSeries>(**held));
                }
            }
        });
    }
    for (int i = 0; i < ANALYSERS; ++i) {
        threads.emplace_back([&] {
            for (int round = 0; round < ROUNDS; ++round) {
                if (!presend_analysis_ok("EURUSD", Side::Buy, relaxed)) ++refused;
            }
            --analysing;
        });
    }
    for (std::thread& t : threads) t.join();

    EXPECT_EQ(refused, 0);
    for (const std::string& line : reference) EXPECT_EQ(log_count(line), 1 + ANALYSERS * ROUNDS) << line;
}

TEST_F(PresendTest, StrictModeCapsTheSpreadAtFourPips)
{
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* why;
        ExecutionMode mode;
        const char* symbol;
        double bid, ask;
        bool ok;
        const char* line;
    };
    // Each "exactly 4 pips" spread divides out a hair above 4 in binary.
    const Case cases[] = {
        {"4 pips on a five-digit pair", strict, "EURUSD", 1.9000, 1.9004, true, nullptr},
        {"4 pips on a JPY pair", strict, "USDJPY", 100.000, 100.004, true, nullptr},
        {"4 pips on bitcoin", strict, "BTCUSD", 65000.00, 65000.04, true, nullptr},
        {"4.01 pips", strict, "EURUSD", 1.10000, 1.100401, false,
         "EXECUTION ABORT: EURUSD spread 4.01 pips exceeds strict cap"},
        {"a tick without an ask", strict, "EURUSD", 1.1, NaN, false,
         "EXECUTION ABORT: EURUSD unable to compute spread in strict mode"},
        {"relaxed mode does not judge the spread", relaxed, "EURUSD", 1.1, 1.101, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::size_t before = log_file_text().size();
        mt5::Tick tick;
        tick.bid = c.bid;
        tick.ask = c.ask;
        EXPECT_EQ(presend_spread_ok(c.symbol, tick, c.mode), c.ok);
        const std::string log = log_file_text().substr(before);
        if (c.line)
            EXPECT_NE(log.find(std::string("WARNING | ") + c.line), std::string::npos) << log;
        else
            EXPECT_EQ(log, "");
    }
}

TEST_F(PresendTest, ExpectedTargetAndRewardRisk)
{
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* why;
        Side direction;
        std::optional<double> tp;
        double risk, atr_exec;
        double target, rr;
    };
    const Case cases[] = {
        {"the caller's target", Side::Buy, 1.104, 0.002, 0.0005, 1.104, 2.0},
        {"a target two risks away reads as 2", Side::Buy, 1.103, 0.0015, 0, 1.103, 2.0},
        {"target 0 counts as none", Side::Buy, 0.0, 0.0015, 0.0005, 1.103, 2.0},
        {"default buy target, rounded", Side::Buy, std::nullopt, 0.002, 0.000123, 1.10074, 0.37},
        {"default sell target", Side::Sell, std::nullopt, 0.0015, 0.0005, 1.097, 2.0},
        {"no ATR: the target is the entry", Side::Buy, std::nullopt, 0.002, 0, 1.1, 0},
        {"no risk distance", Side::Buy, 1.104, 0, 0, 1.104, 0},
        {"a risk distance that is not a number", Side::Buy, 1.104, NaN, 0, 1.104, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const ExpectedReward r = expected_reward("EURUSD", c.direction, 1.1, c.tp, c.risk, c.atr_exec);
        EXPECT_DOUBLE_EQ(r.target, c.target);
        EXPECT_DOUBLE_EQ(r.rr, c.rr);
    }
}

TEST_F(PresendTest, RewardRiskVerdicts)
{
    struct Case {
        const char* why;
        ExecutionMode mode;
        Side direction;
        double tp;  // entry 1.1, risk 0.002
        bool ok;
        const char* line;
    };
    const ExecutionMode loose{false, true, true};
    const Case cases[] = {
        {"strict, RR 1.5", strict, Side::Buy, 1.103, false,
         "WARNING | EXECUTION ABORT: EURUSD BUY expected RR 1.50 < 2.0 (strict)"},
        {"strict, RR exactly 2", strict, Side::Sell, 1.096, true, nullptr},
        {"loose floor, RR 1.5", loose, Side::Sell, 1.097, false,
         "WARNING | EXECUTION ABORT: EURUSD SELL expected RR 1.50 below loose floor — skipping"},
        {"loose floor, RR 1.7", loose, Side::Buy, 1.1034, true,
         "INFO | EXPECTED RR LOW: EURUSD BUY RR 1.70 < 2.0 — proceeding due to relaxed gating"},
        {"relaxed, RR 0.5", relaxed, Side::Buy, 1.101, true,
         "INFO | EXPECTED RR LOW: EURUSD BUY RR 0.50 < 2.0 — proceeding due to relaxed gating"},
        {"relaxed, RR 3", relaxed, Side::Buy, 1.106, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::size_t before = log_file_text().size();
        EXPECT_EQ(presend_reward_risk_ok("EURUSD", c.direction, 1.1, c.tp, 0.002, 0, c.mode), c.ok);
        const std::string log = log_file_text().substr(before);
        if (c.line)
            EXPECT_NE(log.find(c.line), std::string::npos) << log;
        else
            EXPECT_EQ(log, "");
    }
}

TEST_F(PresendTest, WithoutM5HistoryTheDefaultTargetIsTheEntry)
{
    serve(quiet_minutes_then({0, 2, -2, 0}), {});
    const double atr_exec = latest_atr("EURUSD", mt5::TIMEFRAME_M5, 20);
    EXPECT_EQ(atr_exec, 0);
    const ExpectedReward r = expected_reward("EURUSD", Side::Buy, 1.08512, std::nullopt, 0.002, atr_exec);
    EXPECT_DOUBLE_EQ(r.target, 1.08512);
    EXPECT_EQ(r.rr, 0);
    EXPECT_TRUE(presend_reward_risk_ok("EURUSD", Side::Buy, 1.08512, std::nullopt, 0.002, atr_exec, relaxed));
    EXPECT_TRUE(logged("EXPECTED RR LOW: EURUSD BUY RR 0.00 < 2.0")) << log_file_text();
}

}  // namespace presend_checks_test
}  // namespace velmora
