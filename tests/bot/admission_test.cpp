#include "bot/scan/admission.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "bot/scan/admission_gates.h"
#include "signals/retest.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/quiet_host.h"
#include "tests/engine/forwarding_terminal.h"
#include "engine/settings_document.h"

namespace velmora::testing {
namespace admission_test {

using std::chrono::seconds;

// The simulated terminal with chosen answers where a test needs them: a list
// of open positions (with the profits the test wants), ticks, failures.
class ScriptedTerminal : public ForwardingTerminal {
public:
    using ForwardingTerminal::ForwardingTerminal;

    std::optional<std::vector<mt5::TradePosition>> positions;  // unset: the simulation's own
    std::map<std::string, std::optional<mt5::Tick>> ticks;     // unset symbol: the simulation's own
    bool fail_positions = false;

    std::optional<std::vector<mt5::TradePosition>> positions_get() override
    {
        if (fail_positions) return std::nullopt;
        return positions ? positions : inner_->positions_get();
    }
    std::optional<std::vector<mt5::TradePosition>> positions_get(const std::string& symbol) override
    {
        if (fail_positions) return std::nullopt;
        if (!positions) return inner_->positions_get(symbol);
        std::vector<mt5::TradePosition> mine;
        std::copy_if(positions->begin(), positions->end(), std::back_inserter(mine),
                     [&](const auto& p) { return p.symbol == symbol; });
        return mine;
    }
    std::optional<mt5::Tick> symbol_info_tick(const std::string& symbol) override
    {
        const auto it = ticks.find(symbol);
        return it != ticks.end() ? it->second : inner_->symbol_info_tick(symbol);
    }
};

using TestHost = testing::QuietHost;

mt5::TradePosition position(const std::string& symbol, mt5::PositionType type, double profit)
{
    mt5::TradePosition p;
    p.symbol = symbol;
    p.type = type;
    p.profit = profit;
    p.volume = 0.1;
    return p;
}

// Bars moving `step` per bar with bodies the way of the move and gaps between
// them: no swing against the move, no turn of the short average.
SeriesPtr steady_series(std::size_t bars, double start, double step, int bar_seconds)
{
    CandleSeries s;
    for (std::size_t i = 0; i < bars; ++i) {
        const double open = start + static_cast<double>(i) * step;
        const double close = open + 0.8 * step;
        s.time.push_back(ENGINE_T0 - static_cast<std::int64_t>(bars - i) * bar_seconds);
        s.open.push_back(open);
        s.close.push_back(close);
        s.high.push_back(std::max(open, close) + 0.1 * std::abs(step));
        s.low.push_back(std::min(open, close) - 0.1 * std::abs(step));
        s.tick_volume.push_back(100 + static_cast<std::int64_t>(i));
        s.spread.push_back(5);
        s.real_volume.push_back(0);
    }
    return std::make_shared<const CandleSeries>(std::move(s));
}

class AdmissionTest : public EngineTest {
protected:
    AdmissionTest() : scripted(std::make_shared<ScriptedTerminal>(terminal))
    {
        mt5::attach_terminal(scripted);
        host.advanced_settings = std::make_shared<SettingsDocument>();
    }

    // A context every gate admits a `direction` trade from: steady moves that
    // way on every timeframe, the dominant trend agreeing, a tight spread and
    // the opposing levels 100 pips away.
    ScanContext steady_context(const std::string& symbol, Side direction, double confidence = 0.9)
    {
        const double sign = direction == Side::Buy ? 1 : -1;
        const double price = symbol == "XAUUSD" ? 2350 : (symbol == "USDJPY" ? 150 : 1.1);
        const double step = sign * price * 0.0002;
        ScanContext ctx;
        ctx.symbol = symbol;
        ctx.m1 = steady_series(100, price, step, 60);
        ctx.m5 = steady_series(50, price, step, 300);
        ctx.m15 = steady_series(100, price, step, 900);
        ctx.h1 = steady_series(100, price, step, 3600);
        ctx.h4 = steady_series(50, price, step, 14400);
        const double last = ctx.m1->close.back();
        const double room = price * 0.01;
        ctx.m1_levels = {{last - room}, {last + room}};
        ctx.m5_levels = ctx.m1_levels;
        ctx.m15_levels = ctx.m1_levels;
        ctx.h1_levels = ctx.m1_levels;
        ctx.h1_trend = direction;
        ctx.m5_ema200_direction =
            direction == Side::Buy ? Side::Sell : Side::Buy;  // no reconciliation unless a test asks
        ctx.dominant_trend = direction;
        ctx.current_price = ctx.m15->close.back();
        ctx.best = Signal(now(), direction == Side::Buy ? "Trend BUY" : "Trend SELL", last, "", confidence, direction);
        mt5::Tick tick;
        tick.bid = last;
        tick.ask = last + price * 0.00004;
        tick.time = ENGINE_T0;
        scripted->ticks[symbol] = tick;
        return ctx;
    }

    // Event lines since the last mark().
    std::vector<std::string> feed() const { return engine().recent_logs.lines_since(mark_).first; }
    void mark() { mark_ = engine().recent_logs.lines_since(0).second; }
    // Whether an event line holds `text`.
    bool logged(const std::string& text) const
    {
        const auto lines = feed();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    long count_lines(const std::string& text) const
    {
        const auto lines = feed();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    void set_filter(const std::string& filter)
    {
        host.advanced_settings->update([&](nlohmann::json& d) { d["general"]["direction_filter"] = filter; });
    }
    Candidate candidate(ScanContext& ctx) { return Candidate{ctx, host, *ctx.best, *ctx.best->direction, {}, 0}; }

    std::shared_ptr<ScriptedTerminal> scripted;
    TestHost host;
    std::uint64_t mark_ = 0;
};

const std::string PASSED = "Pre-order gates passed — preparing to send orders";

TEST_F(AdmissionTest, SteadyContextPassesEveryGateWithTheGateTick)
{
    for (Side d : {Side::Buy, Side::Sell}) {
        SCOPED_TRACE(side_text(d));
        ScanContext ctx = steady_context("EURUSD", d);
        const auto admitted = admit_entry(ctx, host);
        ASSERT_TRUE(admitted.has_value());
        EXPECT_EQ(admitted->direction, d);
        EXPECT_DOUBLE_EQ(admitted->tick.bid, scripted->ticks["EURUSD"]->bid);
        EXPECT_TRUE(logged("ℹ️ EURUSD: Direction audit — strategy: Trend " + side_label(d) +
                           ", dominant: " + side_text(d) + ", final: " + side_text(d)));
        EXPECT_TRUE(logged("ℹ️ EURUSD: Immediate-profit gate passed: "));
        EXPECT_TRUE(logged("ℹ️ EURUSD: " + PASSED));
    }
}

TEST_F(AdmissionTest, InitialScanPhaseStopsAfterTheGates)
{
    engine().initial_scan_phase = true;
    ScanContext ctx = steady_context("EURUSD", Side::Buy);
    EXPECT_FALSE(admit_entry(ctx, host).has_value());
    EXPECT_TRUE(logged(PASSED));
    EXPECT_TRUE(logged("ℹ️ EURUSD: Initial scan phase — skipping order send"));
}

TEST_F(AdmissionTest, DirectionFilterSkipsOnlyThePlainOppositeForm)
{
    struct Case {
        const char* why;
        std::string filter;
        Side direction;
        bool skipped;
    };
    const Case cases[] = {
        {"sell filter skips a buy", "sell", Side::Buy, true},
        {"buy filter skips a sell", "buy", Side::Sell, true},
        {"short is left to the order block", "short", Side::Buy, false},
        {"long is left to the order block", "long", Side::Sell, false},
        {"matching filter", "buy", Side::Buy, false},
        {"both", "both", Side::Sell, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        set_filter(c.filter);
        ScanContext ctx = steady_context("EURUSD", c.direction);
        const auto admitted = admit_entry(ctx, host);
        EXPECT_EQ(admitted.has_value(), !c.skipped);
        EXPECT_EQ(logged("ℹ️ EURUSD: Skipping due to direction filter '" + c.filter + "'"), c.skipped);
        mark();
    }
}

TEST_F(AdmissionTest, SettingsAreReadAtEachCall)
{
    ScanContext ctx = steady_context("EURUSD", Side::Buy);
    set_filter("sell");
    EXPECT_FALSE(admit_entry(ctx, host).has_value());

    set_filter("both");  // saved by the user between two scans
    EXPECT_TRUE(admit_entry(ctx, host).has_value());

    set_filter("sell");
    host.advanced_settings =
        std::make_shared<SettingsDocument>(nlohmann::json{{"general", {{"direction_filter", "buy"}}}});
    EXPECT_TRUE(admit_entry(ctx, host).has_value()) << "the replaced document is the one read";

    host.advanced_settings = nullptr;  // no document: nothing filtered
    EXPECT_TRUE(admit_entry(ctx, host).has_value());
}

TEST_F(AdmissionTest, AnyOpenPositionOfTheSymbolBlocksBothDirections)
{
    // A position placed on the simulated terminal, as a user would by hand.
    mt5::TradeRequest r;
    r.action = mt5::TRADE_ACTION_DEAL;
    r.symbol = "EURUSD";
    r.volume = 0.1;
    r.type = mt5::ORDER_TYPE_BUY;
    r.deviation = 5;
    r.type_time = mt5::ORDER_TIME_GTC;
    r.type_filling = mt5::ORDER_FILLING_FOK;
    ASSERT_EQ(mt5::order_send(r)->retcode, mt5::TRADE_RETCODE_DONE);

    struct Case {
        Side direction;
        std::string line;
    };
    const Case cases[] = {
        {Side::Buy, "⚠️ EURUSD: Existing BUY position active - blocking duplicate"},
        {Side::Sell, "⚠️ EURUSD: Opposite position active — blocking SELL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(side_text(c.direction));
        ScanContext ctx = steady_context("EURUSD", c.direction);
        EXPECT_FALSE(admit_entry(ctx, host).has_value());
        EXPECT_TRUE(logged(c.line));
    }
    ScanContext other = steady_context("GBPUSD", Side::Sell);
    EXPECT_TRUE(admit_entry(other, host).has_value()) << "another symbol's position does not block";
}

TEST_F(AdmissionTest, FailingPositionQueryEndsTheCycle)
{
    scripted->fail_positions = true;
    ScanContext ctx = steady_context("EURUSD", Side::Buy);
    EXPECT_THROW(admit_entry(ctx, host), std::runtime_error);
}

TEST_F(AdmissionTest, SymbolCooldownBlocksUntilItsTime)
{
    ScanContext ctx = steady_context("EURUSD", Side::Buy);
    engine().symbol_order_block_until.set({{"EURUSD", now() + seconds(30)}});
    EXPECT_FALSE(admit_entry(ctx, host).has_value());
    EXPECT_TRUE(logged("⚠️ EURUSD: Symbol cooldown active - skipping"));

    clock->advance(seconds(30));
    EXPECT_TRUE(admit_entry(ctx, host).has_value()) << "at the cooldown's end";
    EXPECT_EQ(engine().symbol_order_block_until.get().count("EURUSD"), 1u) << "expired entries stay";
}

TEST_F(AdmissionTest, MissingTickSkips)
{
    ScanContext ctx = steady_context("EURUSD", Side::Buy);
    scripted->ticks["EURUSD"] = std::nullopt;
    EXPECT_FALSE(admit_entry(ctx, host).has_value());
    EXPECT_TRUE(logged("❌ EURUSD: No tick data"));
}

TEST_F(AdmissionTest, ReentryLockHoldsItsOwnDirectionOnly)
{
    const TimePoint until = now() + seconds(30);  // 13:00:30 local
    engine().reentry_locks.set({{"EURUSD", ReentryLock{Side::Buy, until, 1.1, 0.001}}});
    clock->advance(seconds(10));

    ScanContext buy = steady_context("EURUSD", Side::Buy);
    EXPECT_FALSE(admit_entry(buy, host).has_value());
    EXPECT_TRUE(logged("⚠️ EURUSD: Re-entry cooldown active (BUY) until 13:00:30"));

    ScanContext sell = steady_context("EURUSD", Side::Sell);
    EXPECT_TRUE(admit_entry(sell, host).has_value());
    EXPECT_EQ(engine().reentry_locks.get().count("EURUSD"), 1u) << "the other direction leaves the lock alone";

    clock->advance(seconds(21));  // 13:00:31
    buy = steady_context("EURUSD", Side::Buy);
    EXPECT_TRUE(admit_entry(buy, host).has_value());
    EXPECT_EQ(engine().reentry_locks.get().count("EURUSD"), 0u) << "an expired lock is removed";
}

TEST_F(AdmissionTest, ReconciliationTurnsASellIntoABuy)
{
    ScanContext ctx = steady_context("EURUSD", Side::Buy);
    const auto scores = liquidity_pa_of(ctx);
    ASSERT_GE(scores.buy, 0.55) << "the steady rise must carry a strong buy score";
    ctx.m5_ema200_direction = Side::Buy;
    ctx.best = Signal(now(), "Breakout SELL", ctx.m1->close.back(), "", 0.7, Side::Sell);

    const auto admitted = admit_entry(ctx, host);
    EXPECT_TRUE(logged("ℹ️ EURUSD: Directional reconciliation — forcing BUY (H1+M5 EMA-200 + momentum/LIQ-PA)"));
    EXPECT_TRUE(logged("Direction audit — strategy: Breakout SELL, dominant: buy, final: buy"));
    ASSERT_TRUE(admitted.has_value());
    EXPECT_EQ(admitted->direction, Side::Buy);
    EXPECT_TRUE(admitted->direction_changed) << "the trade's report says so";
    EXPECT_EQ(ctx.best->strategy, "Breakout SELL") << "the strategy text is kept";

    ScanContext quiet = steady_context("EURUSD", Side::Buy);
    quiet.best = Signal(now(), "Breakout SELL", 1.1, "", 0.7, Side::Sell);  // M5 EMA-200 disagrees
    admit_entry(quiet, host);
    EXPECT_TRUE(logged("Direction audit — strategy: Breakout SELL, dominant: buy, final: sell"));
}

TEST_F(AdmissionTest, DirectionlessSignalTakesItsStrategysDirection)
{
    ScanContext ctx = steady_context("EURUSD", Side::Sell);
    ctx.best = Signal(now(), "Range fade", 1.1, "", 0.9);
    ASSERT_FALSE(ctx.best->direction.has_value());
    const auto admitted = admit_entry(ctx, host);
    ASSERT_TRUE(admitted.has_value());
    EXPECT_EQ(admitted->direction, Side::Sell);
}

struct StructureCase {
    const char* why;
    Side direction;
    Side dominant;
    double confidence;
    bool expected;
    std::string line;  // empty: no line
};

TEST_F(AdmissionTest, EmaAndBosDecisions)
{
    ScanContext ctx = steady_context("EURUSD", Side::Buy);
    struct Case {
        StructureCase base;
        bool aligned_or_bos;
        double score;
        bool stacked;
    };
    const Case ema_cases[] = {
        {{"aligned", Side::Buy, Side::Buy, 0.5, true, ""}, true, 0, false},
        {{"LIQ-PA 0.5 overrides", Side::Sell, Side::Buy, 0.5, true,
          "ℹ️ EURUSD: EMA misalignment overridden by momentum/LIQ-PA — proceeding SELL"},
         false,
         0.5,
         false},
        {{"stacked overrides", Side::Buy, Side::Buy, 0.5, true,
          "EMA misalignment overridden by momentum/LIQ-PA — proceeding BUY"},
         false,
         0,
         true},
        {{"neither", Side::Buy, Side::Buy, 0.99, false,
          "⚠️ EURUSD: EMA misalignment (M5/M15) — blocking BUY (no momentum/LIQ-PA)"},
         false,
         0.49,
         false},
    };
    for (const auto& c : ema_cases) {
        SCOPED_TRACE(c.base.why);
        ctx.dominant_trend = c.base.dominant;
        ctx.best->confidence = c.base.confidence;
        Candidate cand{ctx, host, *ctx.best, c.base.direction, {}, 0};
        EXPECT_EQ(ema_alignment_gate(cand, c.aligned_or_bos, c.score, c.stacked), c.base.expected);
        if (!c.base.line.empty()) {
            EXPECT_TRUE(logged(c.base.line));
        }
    }

    const StructureCase bos_cases[] = {
        {"countertrend, low confidence", Side::Buy, Side::Sell, 0.79, false,
         "⚠️ EURUSD: No BOS in BUY direction (M1/M5) — blocking (conf 0.79)"},
        {"countertrend, confidence 0.8", Side::Sell, Side::Buy, 0.8, true,
         "ℹ️ EURUSD: BOS override (trend/conf) — proceeding SELL"},
        {"with the trend", Side::Buy, Side::Buy, 0.3, true, "BOS override (trend/conf) — proceeding BUY"},
    };
    for (const auto& c : bos_cases) {
        SCOPED_TRACE(c.why);
        ctx.dominant_trend = c.dominant;
        ctx.best->confidence = c.confidence;
        Candidate cand{ctx, host, *ctx.best, c.direction, {}, 0};
        EXPECT_EQ(bos_gate(cand, false), c.expected);
        EXPECT_TRUE(bos_gate(cand, true)) << "a break the trade's way always passes";
        EXPECT_TRUE(logged(c.line));
    }
}

TEST_F(AdmissionTest, OppositeStructureAndCandleDecisions)
{
    ScanContext ctx = steady_context("EURUSD", Side::Buy);
    struct Case {
        const char* why;
        double confidence;
        double opposite_score;
        bool stacked;
        bool opposite_passes;
    };
    const Case opposite_cases[] = {
        {"strong other side blocks", 0.75, 0.85, false, false},
        {"confidence 0.76 overrides", 0.76, 0.85, false, true},
        {"stacked momentum overrides", 0.5, 0.95, true, true},
        {"other side below 0.85", 0.5, 0.84, false, true},
    };
    for (const auto& c : opposite_cases) {
        SCOPED_TRACE(c.why);
        ctx.best->confidence = c.confidence;
        Candidate cand = candidate(ctx);
        mark();
        EXPECT_EQ(opposite_structure_gate(cand, true, c.opposite_score, c.stacked), c.opposite_passes);
        EXPECT_TRUE(logged(c.opposite_passes ? "ℹ️ EURUSD: Opposite BOS/CHoCH overridden (momentum/LIQ-PA/conf)"
                                             : "⚠️ EURUSD: M1 opposite BOS/CHoCH — blocking BUY"));
        EXPECT_TRUE(opposite_structure_gate(cand, false, 1.0, false)) << "no opposite break";
    }

    struct CandleCase {
        const char* why;
        double confidence;
        bool high_vol;
        bool stacked;
        bool passes;
    };
    const CandleCase candle_cases[] = {
        {"forex at 0.72", 0.72, false, false, true},          {"forex below 0.72", 0.719, false, false, false},
        {"volatile class at 0.73", 0.73, true, false, false}, {"volatile class at 0.74", 0.74, true, false, true},
        {"stacked momentum", 0.1, true, true, true},
    };
    for (const auto& c : candle_cases) {
        SCOPED_TRACE(c.why);
        ctx.best->confidence = c.confidence;
        Candidate cand = candidate(ctx);
        mark();
        EXPECT_EQ(m1_candle_gate(cand, true, c.high_vol, c.stacked), c.passes);
        EXPECT_TRUE(logged(c.passes ? "ℹ️ EURUSD: M1 candle contradiction overridden (momentum/conf)"
                                    : "⚠️ EURUSD: Last M1 candle contradicts — blocking BUY"));
    }
}

TEST_F(AdmissionTest, RetestNeededOnlyForLowConfidenceCountertrend)
{
    // A steady fall never comes back to a level, so a buy finds no retest.
    ScanContext ctx = steady_context("EURUSD", Side::Sell);
    ASSERT_FALSE(retest_confirmation_ok(view_of(ctx.m1), view_of(ctx.m5), Side::Buy, "EURUSD"));
    const StructureCase cases[] = {
        {"countertrend, 0.73", Side::Buy, Side::Sell, 0.73, false,
         "⚠️ EURUSD: No retest confirmation — blocking BUY (countertrend, low confidence)"},
        {"countertrend, 0.74", Side::Buy, Side::Sell, 0.74, true, ""},
        {"with the trend", Side::Buy, Side::Buy, 0.1, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        mark();
        ctx.dominant_trend = c.dominant;
        ctx.best->confidence = c.confidence;
        Candidate cand{ctx, host, *ctx.best, c.direction, {}, 0};
        EXPECT_EQ(retest_gate(cand), c.expected);
        EXPECT_EQ(logged("No retest confirmation"), !c.line.empty());
    }
}

TEST_F(AdmissionTest, StructureGatesBlockALowConfidenceCountertrendSell)
{
    // A sell against a steady rise with little confidence: the strong bars
    // excuse the averages, but no break of structure points down.
    ScanContext ctx = steady_context("EURUSD", Side::Buy, 0.6);
    ctx.best = Signal(now(), "Fade SELL", 1.1, "", 0.6, Side::Sell);
    EXPECT_FALSE(admit_entry(ctx, host).has_value());
    EXPECT_TRUE(logged("ℹ️ EURUSD: EMA misalignment overridden by momentum/LIQ-PA — proceeding SELL"));
    EXPECT_TRUE(logged("⚠️ EURUSD: No BOS in SELL direction (M1/M5) — blocking (conf 0.60)"));
    EXPECT_FALSE(logged("Confluence"));
}

TEST_F(AdmissionTest, ErrorInsideStructureGatesGoesOnToConfluence)
{
    // The sell the break-of-structure check blocks (above), but with no M5
    // bars to average: the first structure check fails and the rest are skipped.
    ScanContext no_m5 = steady_context("EURUSD", Side::Buy, 0.6);
    no_m5.best = Signal(now(), "Fade SELL", 1.1, "", 0.6, Side::Sell);
    no_m5.m5 = nullptr;
    admit_entry(no_m5, host);
    EXPECT_TRUE(logged("EURUSD: Confluence")) << "the confluence gate judged the entry";
    EXPECT_FALSE(logged("EMA misalignment"));
    EXPECT_FALSE(logged("No BOS"));

    // A single M1 bar: the last-two-bars check cannot run.
    mark();
    ScanContext one_m1 = steady_context("EURUSD", Side::Sell, 0.6);
    one_m1.m1 = steady_series(1, 1.1, -0.0002, 60);
    admit_entry(one_m1, host);
    EXPECT_TRUE(logged("EURUSD: Confluence"));
    EXPECT_FALSE(logged("Last M1 candle"));
}

TEST_F(AdmissionTest, ConfluenceThresholdOverridesAndBlock)
{
    ScanContext ctx = steady_context("EURUSD", Side::Buy);
    const auto result = [](double score, double near_sr = 0, double pattern = 0, double sr = 0, double slope = 0) {
        ConfluenceResult r;
        r.score = score;
        r.components = {{"trend", 1.0},
                        {"sr_distance", sr},
                        {"pattern_quality", pattern},
                        {"near_sr", near_sr},
                        {"ema200_slope", slope}};
        return r;
    };
    struct Case {
        const char* why;
        ConfluenceResult confluence;
        double confidence;
        bool stacked;
        double score;
        Side dominant;
        bool passes;
        double confidence_after;
        std::vector<std::string> lines;
    };
    const std::string components =
        "components: trend: 1.00, sr_distance: 0.00, pattern_quality: 0.00, near_sr: 0.00, ema200_slope: 0.00";
    const Case cases[] = {
        {"strong signal relaxes the threshold",
         result(0.60),
         0.86,
         false,
         0,
         Side::Buy,
         true,
         0.86,
         {"ℹ️ EURUSD: Strong signal detected — relaxed confluence thr to 0.55",
          "ℹ️ EURUSD: Confluence 0.60 >= 0.55 - proceeding | " + components}},
        {"at the threshold",
         result(0.65),
         0.7,
         false,
         0,
         Side::Buy,
         true,
         0.7,
         {"Confluence 0.65 >= 0.65 - proceeding"}},
        {"stacked momentum overrides",
         result(0.5),
         0.7,
         true,
         0,
         Side::Buy,
         true,
         0.7 * 0.85,
         {"ℹ️ EURUSD: Confluence 0.50 < 0.65 — override by stacked momentum; proceeding with reduced confidence "
          "| " +
              components,
          "Confluence 0.50 >= 0.65 - proceeding"}},
        {"near a level overrides",
         result(0.5, 0.65),
         0.7,
         false,
         0,
         Side::Buy,
         true,
         0.7 * 0.85,
         {"— override by near SR; proceeding with reduced confidence"}},
        {"confidence with LIQ-PA overrides",
         result(0.5),
         0.8,
         false,
         0.55,
         Side::Buy,
         true,
         0.8 * 0.9,
         {"ℹ️ EURUSD: Confluence 0.50 < 0.65 — overridden by confidence/LIQ-PA or pattern/SR/slope; proceeding "
          "cautiously"}},
        {"pattern, room and slope override",
         result(0.5, 0, 0.75, 0.9, 0.25),
         0.5,
         false,
         0,
         Side::Buy,
         true,
         0.5 * 0.9,
         {"overridden by confidence/LIQ-PA or pattern/SR/slope"}},
        {"LIQ-PA without confidence blocks",
         result(0.5),
         0.79,
         false,
         0.9,
         Side::Buy,
         false,
         0.79,
         {"⚠️ EURUSD: Confluence 0.50 < 0.65 — blocking order | " + components}},
        {"countertrend below 0.65 blocks",
         result(0.60),
         0.86,
         false,
         0,
         Side::Sell,
         false,
         0.86,
         {"⚠️ EURUSD: Countertrend confluence 0.60 < 0.65 — blocking order"}},
        {"countertrend after a confidence override blocks",
         result(0.5),
         0.8,
         false,
         0.6,
         Side::Sell,
         false,
         0.8 * 0.9,
         {"Countertrend confluence 0.50 < 0.65 — blocking order"}},
        {"countertrend with stacked momentum passes",
         result(0.60),
         0.86,
         true,
         0,
         Side::Sell,
         true,
         0.86,
         {"Confluence 0.60 >= 0.55 - proceeding"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        mark();
        ctx.dominant_trend = c.dominant;
        ctx.best->confidence = c.confidence;
        Candidate cand = candidate(ctx);
        EXPECT_EQ(confluence_verdict(cand, c.confluence, c.stacked, c.score), c.passes);
        EXPECT_DOUBLE_EQ(ctx.best->confidence, c.confidence_after);
        EXPECT_DOUBLE_EQ(cand.confluence_score, c.confluence.score);
        for (const auto& line : c.lines) EXPECT_TRUE(logged(line)) << line;
    }
}

TEST_F(AdmissionTest, ImmediateProfitOverrides)
{
    struct Case {
        const char* why;
        std::string symbol;
        double confidence;
        double confluence;
        bool stacked;
        double score;
        bool passes;
        std::string line;  // empty: the block, which is a silenced line
    };
    const Case cases[] = {
        {"forex: confidence and confluence", "EURUSD", 0.8, 0.6, false, 0, true,
         "ℹ️ EURUSD: Immediate-profit gate blocked but overridden due to high confidence & confluence — "
         "proceeding "
         "cautiously (Spread too wide)"},
        {"forex: confluence short", "EURUSD", 0.95, 0.59, true, 1.0, false, ""},
        {"forex: confidence short", "EURUSD", 0.79, 0.9, true, 1.0, false, ""},
        {"high-vol: momentum, confluence and signal", "XAUUSD", 0.8, 0.6, true, 0, true,
         "ℹ️ XAUUSD: Immediate-profit gate overridden (high-vol: strong momentum+LIQ-PA) — proceeding cautiously "
         "(Spread too wide)"},
        {"high-vol: LIQ-PA instead of confidence", "XAUUSD", 0.5, 0.6, true, 0.65, true,
         "Immediate-profit gate overridden (high-vol"},
        {"high-vol: no stacked momentum", "XAUUSD", 0.95, 0.9, false, 1.0, false, ""},
        {"high-vol: neither confidence nor LIQ-PA", "XAUUSD", 0.79, 0.9, true, 0.64, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        mark();
        ScanContext ctx = steady_context(c.symbol, Side::Buy, c.confidence);
        Candidate cand = candidate(ctx);
        cand.confluence_score = c.confluence;
        EXPECT_EQ(immediate_profit_verdict(cand, {false, "Spread too wide"}, c.stacked, c.score), c.passes);
        if (c.line.empty())
            EXPECT_TRUE(feed().empty()) << "immediate-profit blocks are silenced";
        else
            EXPECT_TRUE(logged(c.line));
    }
}

TEST_F(AdmissionTest, HighVolatilitySymbols)
{
    struct Case {
        const char* symbol;
        bool high_vol;
    };
    const Case cases[] = {{"xauusd", true}, {"US30", true},    {"NAS100", true},
                          {"ETHUSD", true}, {"EURUSD", false}, {"USDJPY", false}};
    for (const auto& c : cases) EXPECT_EQ(high_volatility_symbol(c.symbol), c.high_vol) << c.symbol;
}

TEST_F(AdmissionTest, WideSpreadOnForexBlocksTheWholeChain)
{
    ScanContext ctx = steady_context("EURUSD", Side::Buy, 0.7);
    scripted->ticks["EURUSD"]->ask = scripted->ticks["EURUSD"]->bid + 0.0010;  // 10 pips
    EXPECT_FALSE(admit_entry(ctx, host).has_value());
    EXPECT_FALSE(logged(PASSED));
    EXPECT_FALSE(logged("Immediate-profit gate passed"));
}

TEST_F(AdmissionTest, ImpliedDollarDirection)
{
    struct Case {
        const char* symbol;
        Side direction;
        std::optional<std::string> usd;
    };
    const Case cases[] = {
        {"EURUSD", Side::Buy, "down"},  {"eurusd", Side::Sell, "up"},        {"USDJPY", Side::Buy, "up"},
        {"USDJPY", Side::Sell, "down"}, {"EURGBP", Side::Buy, std::nullopt}, {"EURUSD.m", Side::Buy, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(implied_dollar_direction(c.symbol, c.direction), c.usd) << c.symbol;
}

TEST_F(AdmissionTest, PortfolioAlignment)
{
    struct Case {
        const char* why;
        std::vector<mt5::TradePosition> positions;
        double confidence;
        double score;
        bool passes;
        std::string line;
    };
    const auto eur_buy = position("EURUSD", mt5::POSITION_TYPE_BUY, 5.0);
    const Case cases[] = {
        {"one winning EURUSD buy blocks for both reasons",
         {eur_buy},
         0.79,
         0.59,
         false,
         "⚠️ GBPUSD: Portfolio alignment gate blocked — dominant USD down vs proposed USD up; global profit BUY "
         "vs "
         "proposed SELL"},
        {"confidence softens the block",
         {eur_buy},
         0.8,
         0,
         true,
         "ℹ️ GBPUSD: Portfolio alignment gate soft-block — overridden by confidence/LIQ-PA (dominant USD down vs "
         "proposed USD up; global profit BUY vs proposed SELL)"},
        {"LIQ-PA softens the block", {eur_buy}, 0.5, 0.6, true, "soft-block — overridden by confidence/LIQ-PA"},
        {"losing positions do not count",
         {position("EURUSD", mt5::POSITION_TYPE_BUY, -5.0)},
         0.5,
         0,
         true,
         "ℹ️ GBPUSD: Portfolio alignment gate passed — USD none, global none"},
        {"a lead under 15 % dominates nothing in dollars",
         {eur_buy, position("USDJPY", mt5::POSITION_TYPE_BUY, 4.5)},
         0.5,
         0,
         false,
         "Portfolio alignment gate blocked — global profit BUY vs proposed SELL"},
        {"aligned with the winners",
         {position("EURUSD", mt5::POSITION_TYPE_SELL, 5.0)},
         0.5,
         0,
         true,
         "Portfolio alignment gate passed — USD up, global sell"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        mark();
        clock->advance(seconds(11));  // past the blocked line's rate limit
        scripted->positions = c.positions;
        ScanContext ctx = steady_context("GBPUSD", Side::Sell, c.confidence);
        Candidate cand = candidate(ctx);
        EXPECT_EQ(portfolio_alignment_verdict(cand, c.score), c.passes);
        EXPECT_TRUE(logged(c.line));
    }
}

TEST_F(AdmissionTest, PortfolioBlockIsRateLimitedAndErrorsPass)
{
    scripted->positions = {position("EURUSD", mt5::POSITION_TYPE_BUY, 5.0)};
    ScanContext ctx = steady_context("GBPUSD", Side::Sell, 0.5);
    Candidate cand = candidate(ctx);
    EXPECT_FALSE(portfolio_alignment_verdict(cand, 0));
    clock->advance(seconds(3));
    EXPECT_FALSE(portfolio_alignment_verdict(cand, 0));
    EXPECT_EQ(count_lines("Portfolio alignment gate blocked"), 1);

    scripted->positions.reset();
    scripted->fail_positions = true;
    EXPECT_TRUE(pass_portfolio_gate(cand));
    EXPECT_TRUE(logged("❌ GBPUSD: Portfolio alignment gate error: "));
}

}  // namespace admission_test
}  // namespace velmora::testing
