#include "bot/scan/order_burst.h"

#include <cmath>
#include <iostream>
#include <thread>
#include <tuple>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bot/scan/burst_order.h"
#include "trading/order_placement.h"
#include "trading/order_risk.h"
#include "trading/position_actions.h"
#include "tests/engine/forwarding_terminal.h"
#include "tests/trading/trading_fixture.h"
#include "engine/settings_document.h"

namespace velmora {
namespace order_burst_test {

TEST(BurstLot, MadeValidForTheSymbol)
{
    mt5::SymbolInfo info;
    info.volume_min = 0.01;
    info.volume_step = 0.01;
    info.volume_max = 0.5;
    struct Case {
        double base;
        double want;
    };
    for (const Case c : {Case{0.29, 0.29}, Case{0.005, 0.01}, Case{0.257, 0.25}, Case{3.0, 0.5}, Case{0.1, 0.1}}) {
        SCOPED_TRACE(c.base);
        EXPECT_DOUBLE_EQ(burst_lot(c.base, info), c.want);
    }
    EXPECT_DOUBLE_EQ(burst_lot(0.0, std::nullopt), 0.0);  // nothing to send
}

class OrderBurstTest : public testing::TradingTest {
protected:
    OrderBurstTest()
    {
        state->base_lot_size = 0.01;
        state->running = true;  // as the runner has it
    }

    ScanContext context(const std::string& symbol, const std::string& strategy)
    {
        ScanContext ctx;
        ctx.symbol = symbol;
        ctx.m1 = get_candles(symbol, TIMEFRAME_M1, 100);
        ctx.m5 = get_candles(symbol, TIMEFRAME_M5, 50);
        ctx.m15 = get_candles(symbol, TIMEFRAME_M15, 100);
        ctx.current_price = ctx.m15->close.back();
        ctx.best = Signal(now(), strategy, ctx.current_price, "", 0.8);
        ctx.today = today;
        return ctx;
    }

    Admission admission(const std::string& symbol, Side direction)
    {
        return {direction, *terminal->symbol_info_tick(symbol), 0.72};
    }

    // The plan of order `index` of `count` at a fixed entry, with no ATR.
    TakeProfitPlan plan(const std::string& symbol, int index, int count, const std::optional<mt5::SymbolInfo>& info)
    {
        const nlohmann::json settings = host->advanced_settings->snapshot();
        const BurstOrderContext order{symbol, Side::Buy, index, count, 0.0, 10000.0, 0.01, 1.1, info, settings, *host};
        return plan_take_profit(order, 200.0);
    }

    void preset(const std::string& symbol, nlohmann::json record)
    {
        host->advanced_settings->update([&](nlohmann::json& doc) { doc["per_symbol"][symbol] = std::move(record); });
    }

    std::vector<mt5::TradeRequest> deals_sent() const
    {
        std::vector<mt5::TradeRequest> out;
        for (const auto& s : recorder->sent())
            if (s.request.action == mt5::TRADE_ACTION_DEAL) out.push_back(s.request);
        return out;
    }

    const std::string today = "2026-03-04";
};

TEST_F(OrderBurstTest, TakeProfitSpreadAcrossTheBurst)
{
    // 200 of risk on 0.01 lots of EURUSD is 0.2 of price; the target is that
    // many R, stretched by up to the spread percent across the burst.
    struct Case {
        const char* scale;
        double tp_value;
        double diff;
        int count;
        std::vector<double> want;
    };
    const double r = 0.2;
    const std::vector<Case> cases = {
        {"linear", 1.5, 10, 2, {1.5 * r, 1.65 * r}},
        {"log", 1.0, 20, 3, {r, r * (1 + 0.2 * std::log(2.0) / std::log(3.0)), 1.2 * r}},
        {"linear", 1.0, 0, 3, {r, r, r}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        preset("EURUSD", {{"orders_burst", c.count}, {"tp_mode", "R"}, {"tp_value", c.tp_value},
                          {"tp_diff_pct", c.diff}, {"tp_price_scale", c.scale}});
        const auto info = mt5::symbol_info("EURUSD");
        for (int i = 1; i <= c.count; ++i) {
            const TakeProfitPlan p = plan("EURUSD", i, c.count, info);
            EXPECT_NEAR(p.risk_distance, r, 1e-12);
            EXPECT_NEAR(p.distance, c.want[i - 1], 1e-12) << "order " << i;
            EXPECT_DOUBLE_EQ(p.price, std::round((1.1 + p.distance) * 1e5) / 1e5);
        }
    }
}

TEST_F(OrderBurstTest, TakeProfitFloorsAtTwoPipsAndTheBrokersMinimum)
{
    preset("EURUSD", {{"tp_mode", "pips"}, {"tp_value", 1.0}});
    auto info = mt5::symbol_info("EURUSD");
    EXPECT_NEAR(plan("EURUSD", 1, 1, info).distance, 0.0002, 1e-12);
    EXPECT_EQ(feed_count("ℹ️ EURUSD: TP floor applied: 0.00020"), 1u);

    info->trade_stops_level = 30;  // points: 0.0003 of price
    info->freeze_level = 50;
    EXPECT_NEAR(plan("EURUSD", 1, 1, info).distance, 0.0005, 1e-12);
}

TEST_F(OrderBurstTest, ExpectedProfitWidensTheTargetWithinTheSwingRange)
{
    // 0.01 lots of EURUSD earn 1,000 per unit of price: a 0.004 target is 4.00
    // against a minimum of 10.00; five widenings of 1.25 reach 0.0122.
    struct Case {
        double swing_range;
        bool burst_mode;
        bool sent;
        std::string message;
    };
    const std::vector<Case> cases = {
        {1.0, false, true, "ℹ️ EURUSD: Expected profit 12.21 meets minimum 10.00 at TP 1.11221"},
        {0.002, false, true, "⚠️ EURUSD: Expected profit 6.00 < 10.00 — proceeding with caution"},
        {0.001, false, false, "⚠️ EURUSD: Expected profit 3.00 << 10.00 — skipping BUY (lot 0.01)"},
        {0.001, true, true, "⚠️ EURUSD: Expected profit 3.00 < 10.00 — proceeding with caution"},
    };
    const nlohmann::json settings = nlohmann::json::object();
    const std::string symbol = "EURUSD";
    const auto info = mt5::symbol_info(symbol);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const BurstOrderContext order{symbol, Side::Buy, 1, 3, 0.0, 10000.0, 0.01, 1.1, info, settings, *host};
        const auto plan = check_expected_profit(order, {0.2, 1.1, 0.004, 1.104}, c.swing_range, c.burst_mode);
        EXPECT_EQ(plan.has_value(), c.sent);
        EXPECT_EQ(feed_count(c.message), 1u);
    }
    const BurstOrderContext no_tick_data{symbol, Side::Buy,    1,        1,    0.0, 10000.0, 0.01,
                                         1.1,    std::nullopt, settings, *host};
    EXPECT_TRUE(check_expected_profit(no_tick_data, {0.2, 1.1, 0.004, 1.104}, 1.0, false));
    EXPECT_EQ(feed_count("⚠️ EURUSD: Missing tick value/size for expected profit — proceeding"), 1u);

    EXPECT_EQ(min_expected_profit("XAUUSDm"), MIN_EXPECTED_PROFIT_METALS);
    EXPECT_EQ(min_expected_profit("ethusd"), MIN_EXPECTED_PROFIT_CRYPTO);
    EXPECT_EQ(min_expected_profit("GBPJPY"), MIN_EXPECTED_PROFIT_FOREX);
}

TEST_F(OrderBurstTest, TheEntryWaitMovesOnlyThePriceTheTargetIsMeasuredFrom)
{
    // Asks falling a point per tick from 1.10004: 0.0005 % better than 1.1
    // (1.0999945) comes with the sixth tick, 1.09999; 1 % better never does.
    class FallingAsk : public testing::ForwardingTerminal {
    public:
        using ForwardingTerminal::ForwardingTerminal;
        std::optional<mt5::Tick> symbol_info_tick(const std::string&) override
        {
            mt5::Tick t;
            t.ask = 1.10010 - 0.00001 * ++served;
            t.bid = t.ask - 0.00010;
            return t;
        }
        int served = 0;
    };
    auto falling = std::make_shared<FallingAsk>(terminal);
    mt5::attach_terminal(falling);
    const auto info = terminal->symbol_info("EURUSD");
    const TimePoint start = now();
    for (const auto& [aim, want_entry, want_ticks] :
         {std::tuple{0.0005, 1.09999, 11}, std::tuple{1.0, 1.1, 15}}) {
        falling->served = 5;  // the next ask is 1.10004
        host->advanced_settings->update([&](nlohmann::json& doc) { doc["entries"]["trailing_percent"] = aim; });
        const nlohmann::json settings = host->advanced_settings->snapshot();
        const BurstOrderContext order{"EURUSD", Side::Buy, 1, 1, 0.0, 10000.0, 0.01, 1.1, info, settings, *host};
        const TakeProfitPlan p = plan_take_profit(order, 200.0);
        EXPECT_NEAR(p.entry, want_entry, 1e-9) << aim;
        EXPECT_EQ(falling->served, want_ticks) << aim;
        EXPECT_NEAR(p.price, std::round((p.entry + 0.2) * 1e5) / 1e5, 1e-9);
    }
    EXPECT_EQ(now() - start, std::chrono::milliseconds(500 + 1000)) << "0.1 s between ticks that miss";
}

TEST_F(OrderBurstTest, ThreeOrdersFromOneTickThenTheDayCountAndTheCooldown)
{
    const ScanContext ctx = context("EURUSD", "Break & Retest BUY");
    const Admission a = admission("EURUSD", Side::Buy);
    run_order_burst(ctx, a, {ctx.symbol, *host, 3, today});

    const auto deals = deals_sent();
    ASSERT_EQ(deals.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(deals[i].comment, "Break & Retest BUY " + std::to_string(i + 1));
        EXPECT_EQ(deals[i].tp, deals[0].tp);  // all measured from the admission tick
    }
    EXPECT_EQ(feed_count("ℹ️ EURUSD: Sending 3 BUY orders — respecting dropdown"), 1u);
    EXPECT_EQ(feed_count(fmt::format("{} EURUSD: BUY #2 | Entry: {:.5f}, TP: {:.5f}, Lot: 0.01 | Strategy: Break & "
                                     "Retest BUY | Confidence: 0.80 | Confluence: 0.72",
                                     ICON_TRADE, a.tick.ask, *deals[1].tp)),
              1u);
    const auto lines = state->recent_logs.lines();
    std::size_t executed = 0;
    for (const auto& line : lines)
        if (line.find("EURUSD: BUY order ") != std::string::npos && line.find(" executed, Ticket: ") != std::string::npos)
            ++executed;
    EXPECT_EQ(executed, 3u);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("SL/TP modify failed") != std::string::npos; }),
              0);
    {
        std::lock_guard lock(state->daily_trade_lock);
        EXPECT_EQ(state->daily_trade_count[today]["EURUSD"], 3);
    }
    const TimePoint until = state->symbol_order_block_until.get().at("EURUSD");
    // 60 s from the last fill, which came a little before the burst ended.
    EXPECT_GT(until - now(), std::chrono::seconds(59));
    EXPECT_LE(until - now(), std::chrono::seconds(60));

    // Every position ends with a stop and a target.
    state->tasks.wait_until_idle();
    const auto positions = terminal->positions_get("EURUSD");
    ASSERT_EQ(positions->size(), 3u);
    for (const auto& p : *positions) {
        EXPECT_GT(p.sl, 0);
        EXPECT_GT(p.tp, 0);
    }
}

TEST_F(OrderBurstTest, TheOpenTradesLimitIsCheckedOncePerBurst)
{
    for (int i = 0; i < 9; ++i) open_position("GBPUSD", mt5::ORDER_TYPE_SELL, 0.01);
    const ScanContext ctx = context("EURUSD", "Momentum SELL");
    run_order_burst(ctx, admission("EURUSD", Side::Sell), {ctx.symbol, *host, 3, today});
    EXPECT_EQ(deals_sent().size(), 3u);
    EXPECT_EQ(terminal->positions_get()->size(), 12u);

    run_order_burst(ctx, admission("EURUSD", Side::Sell), {ctx.symbol, *host, 3, today});
    EXPECT_EQ(deals_sent().size(), 3u);
    EXPECT_EQ(feed_count("⚠️ EURUSD: Max open trades 10 reached"), 1u);
}

TEST_F(OrderBurstTest, AccountLimitsSkipTheBurst)
{
    const ScanContext ctx = context("EURUSD", "Momentum BUY");
    struct Case {
        nlohmann::json limits;
        std::string direction_filter;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{}, "short", "⚠️ EURUSD: Direction buy blocked by global filter (short)"},
        {{{"min_symbol_price", 5.0}}, "both", fmt::format("⚠️ EURUSD: Price {:.5f} < min 5", ctx.current_price)},
        {{{"max_allocated_equity_percent", 0.0}}, "both", "⚠️ EURUSD: Max allocated equity 0% reached (0.0%)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        host->advanced_settings->update([&](nlohmann::json& doc) {
            doc = web_default_settings();
            doc["general"]["direction_filter"] = c.direction_filter;
            for (const auto& [key, value] : c.limits.items()) doc["limits"][key] = value;
        });
        run_order_burst(ctx, admission("EURUSD", Side::Buy), {ctx.symbol, *host, 1, today});
        EXPECT_EQ(feed_count(c.message), 1u);
    }
    EXPECT_TRUE(deals_sent().empty());
}

// Only a burst that got past the open-trades limit tells the runner it
// reached the symbol; the runner reports "Idle" for those alone.
TEST_F(OrderBurstTest, ReportsWhetherItGotPastTheOpenTradesLimit)
{
    const ScanContext ctx = context("EURUSD", "Momentum BUY");
    struct Case {
        std::string direction_filter;
        long max_open_trades;
        bool reached;
    };
    for (const Case& c : {Case{"short", 10, false}, Case{"both", 0, false}, Case{"long", 10, true}}) {
        SCOPED_TRACE(c.direction_filter + " " + std::to_string(c.max_open_trades));
        host->advanced_settings->update([&](nlohmann::json& doc) {
            doc = web_default_settings();
            doc["general"]["direction_filter"] = c.direction_filter;
            doc["limits"]["max_open_trades"] = c.max_open_trades;
        });
        EXPECT_EQ(run_order_burst(ctx, admission("EURUSD", Side::Buy), {ctx.symbol, *host, 1, today}), c.reached);
        EXPECT_EQ(deals_sent().size(), c.reached ? 1u : 0u);
    }
}

TEST_F(OrderBurstTest, AStoredBurstSizeIsBroughtWithinOneToFifty)
{
    struct Case {
        const char* map;
        nlohmann::json entry;
        std::size_t sent;
        const char* line;  // "" when the size is taken as it is
    };
    const Case cases[] = {
        {"orders_per_symbol", 50, 50, ""},
        {"orders_per_symbol", 100000, 50, "⚠️ EURUSD: Burst size 100000 from orders_per_symbol is outside 1 to 50 — sending 50"},
        {"per_symbol", {{"orders_burst", 1e300}}, 50, "⚠️ EURUSD: Burst size 1e+300 from orders_burst is outside 1 to 50 — sending 50"},
        {"per_symbol", {{"orders_burst", -3}}, 1, "⚠️ EURUSD: Burst size -3 from orders_burst is outside 1 to 50 — sending 1"},
    };
    const ScanContext ctx = context("EURUSD", "Momentum BUY");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.dump());
        host->advanced_settings->update([&](nlohmann::json& doc) {
            doc["orders_per_symbol"] = nlohmann::json::object();
            doc["per_symbol"] = nlohmann::json::object();
            doc[c.map]["EURUSD"] = c.entry;
            doc["limits"]["max_open_trades"] = 1000;
            // A near stop: fifty far-stop lines would push the burst's line out of the feed's ring.
            doc["sl_per_symbol"]["EURUSD"] = {{"mode", "pips"}, {"value", 20}};
        });
        const std::size_t sent_before = deals_sent().size();
        const std::size_t open_before = terminal->positions_get()->size();
        run_order_burst(ctx, admission("EURUSD", Side::Buy), {ctx.symbol, *host, 1, today});
        state->tasks.wait_until_idle();
        EXPECT_EQ(deals_sent().size() - sent_before, c.sent);
        EXPECT_EQ(terminal->positions_get()->size() - open_before, c.sent);
        if (*c.line) {
            EXPECT_EQ(feed_count(c.line), 1u);
        } else {
            const auto lines = state->recent_logs.lines();
            EXPECT_TRUE(std::none_of(lines.begin(), lines.end(),
                                     [](const std::string& l) { return l.find("Burst size") != std::string::npos; }));
        }
    }
}

// The lot mode "risk": 1 % with a stop of 1.5 M15 ATR loses 1 % of equity at
// the stop the protective stop places, within one volume step and never more,
// on a pair quoted in the account currency, a yen pair and gold (tick values
// of 1 USD, about 0.67 USD and 1 USD per tick and lot).
TEST_F(OrderBurstTest, RiskModeLosesTheAskedShareOfEquityAtTheStop)
{
    host->advanced_settings->update([](nlohmann::json& doc) {
        doc["stops"]["risk_percent"] = 1.0;
        doc["stops"]["stop_atr"] = 1.5;
        doc["stops"]["stop_atr_timeframe"] = "M15";
    });
    for (const std::string symbol : {"EURUSD", "USDJPY", "XAUUSD"}) {
        SCOPED_TRACE(symbol);
        const double equity = terminal->account_info()->equity;
        const ScanContext ctx = context(symbol, "Momentum BUY");
        ASSERT_TRUE(run_order_burst(ctx, admission(symbol, Side::Buy), {symbol, *host, 1, today}));
        state->tasks.wait_until_idle();
        const auto positions = terminal->positions_get(symbol);
        ASSERT_EQ(positions->size(), 1u);
        const mt5::TradePosition& p = positions->front();
        const mt5::SymbolInfo info = *terminal->symbol_info(symbol);
        const double loss_per_lot = (p.price_open - p.sl) / info.trade_tick_size * info.trade_tick_value;
        const double loss = loss_per_lot * p.volume;
        const double asked = equity / 100;
        EXPECT_LE(loss, asked + 1e-9);
        EXPECT_GT(loss, asked - loss_per_lot * info.volume_step);
        EXPECT_GT(p.volume, info.volume_min);  // sized, not the smallest lot
        const double atr = latest_atr(symbol, mt5::TIMEFRAME_M15, PROTECTIVE_ATR_BARS);
        EXPECT_NEAR(p.price_open - p.sl, 1.5 * atr, info.trade_tick_size * 1.0001);
        std::cout << fmt::format("{}: lot {} loses {:.2f} at the stop {:.5f} away; 1 % of equity is {:.2f}\n", symbol,
                                 p.volume, loss, p.price_open - p.sl, asked);
    }
    const auto lines = state->recent_logs.lines();
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.find("pips away") != std::string::npos; }));

    // The symbol's own ATR or pips stop (the mode in any letter case) is the one sized against.
    host->advanced_settings->update(
        [](nlohmann::json& doc) { doc["sl_per_symbol"]["GBPUSD"] = {{"mode", "PIPS"}, {"value", 25}}; });
    const double equity = terminal->account_info()->equity;
    const ScanContext ctx = context("GBPUSD", "Momentum BUY");
    ASSERT_TRUE(run_order_burst(ctx, admission("GBPUSD", Side::Buy), {"GBPUSD", *host, 1, today}));
    state->tasks.wait_until_idle();
    const mt5::TradePosition p = terminal->positions_get("GBPUSD")->front();
    EXPECT_NEAR(p.price_open - p.sl, 0.0025, 1e-9);
    EXPECT_DOUBLE_EQ(p.volume, std::floor(equity / 100 / 250 * 100) / 100);  // 1 USD per pip and 0.01 lot
}

TEST_F(OrderBurstTest, RiskModeSendsNoOrderItCannotSizeWithinTheAsk)
{
    struct Case {
        const char* symbol;
        nlohmann::json stops;
        const char* line;  // the start of the feed line
    };
    const Case cases[] = {
        // 0.01 lot of gold at 1.5 ATR loses more than 0.001 % of equity.
        {"XAUUSD", {{"risk_percent", 0.001}}, "⚠️ XAUUSD: Skipping order #1 — the smallest lot 0.01 loses "},
        {"EURUSD", {{"risk_percent", 50}}, "⚠️ EURUSD: Skipping order #1 — stops.risk_percent must be above 0 and at most 10 (got 50)"},
        {"EURUSD", {{"risk_percent", "1"}}, "⚠️ EURUSD: Skipping order #1 — stops.risk_percent must be a number, not \"1\""},
        {"EURUSD", {{"risk_percent", 1}, {"stop_atr", 0}}, "⚠️ EURUSD: Skipping order #1 — stops.stop_atr must be above 0"},
        {"EURUSD", {{"risk_percent", 1}, {"stop_atr_timeframe", "M2"}},
         "⚠️ EURUSD: Skipping order #1 — stops.stop_atr_timeframe must be one of M1, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stops.dump());
        clock->advance(std::chrono::seconds(11));  // past the refusal's rate limit
        host->advanced_settings->update([&](nlohmann::json& doc) { doc["stops"] = c.stops; });
        const ScanContext ctx = context(c.symbol, "Momentum BUY");
        run_order_burst(ctx, admission(c.symbol, Side::Buy), {c.symbol, *host, 1, today});
        EXPECT_TRUE(deals_sent().empty());
        const auto lines = state->recent_logs.lines();
        const auto refused = [&] {
            return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
                return l.substr(l.find(" | ") + 3).starts_with(c.line);
            });
        };
        EXPECT_EQ(refused(), 1) << lines.back();
    }
    // The next cycles' refusals are not repeated within ten seconds.
    const ScanContext ctx = context("EURUSD", "Momentum BUY");
    const auto before = state->recent_logs.lines().size();
    run_order_burst(ctx, admission("EURUSD", Side::Buy), {"EURUSD", *host, 1, today});
    const auto lines = state->recent_logs.lines();
    EXPECT_TRUE(std::none_of(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end(),
                             [](const std::string& l) { return l.find("Skipping order") != std::string::npos; }));
}

// A stop while a burst is under way: the order being sent completes, no
// other one goes out.
TEST_F(OrderBurstTest, AStopEndsTheBurstBeforeItsNextOrder)
{
    struct StopAtThirdOrder : testing::ForwardingTerminal {
        using ForwardingTerminal::ForwardingTerminal;
        std::optional<mt5::OrderResult> order_send(const mt5::TradeRequest& r) override
        {
            if (r.action == mt5::TRADE_ACTION_DEAL && ++deals == 3) engine().running = false;
            return inner_->order_send(r);
        }
        int deals = 0;
    };
    mt5::attach_terminal(std::make_shared<StopAtThirdOrder>(recorder));
    const ScanContext ctx = context("EURUSD", "Momentum BUY");

    EXPECT_TRUE(run_order_burst(ctx, admission("EURUSD", Side::Buy), {ctx.symbol, *host, 10, today}));
    EXPECT_EQ(deals_sent().size(), 3u);
    EXPECT_EQ(feed_count("⚠️ EURUSD: Bot stopping — 7 of 10 orders not sent"), 1u);

    // The rest of the cycle after a stop still scans, but sends nothing.
    EXPECT_TRUE(run_order_burst(ctx, admission("EURUSD", Side::Buy), {ctx.symbol, *host, 2, today}));
    EXPECT_EQ(deals_sent().size(), 3u);
    EXPECT_EQ(feed_count("⚠️ EURUSD: Bot stopping — 2 of 2 orders not sent"), 1u);
}

// A terminal that cannot list the open positions must not let a burst past
// the user's limit: the burst is skipped with a line saying why.
TEST_F(OrderBurstTest, UnavailableOpenPositionsSkipTheBurst)
{
    struct NoPositionList : testing::ForwardingTerminal {
        using ForwardingTerminal::ForwardingTerminal;
        std::optional<std::vector<mt5::TradePosition>> positions_get() override { return std::nullopt; }
    };
    mt5::attach_terminal(std::make_shared<NoPositionList>(recorder));
    const ScanContext ctx = context("EURUSD", "Momentum BUY");

    EXPECT_FALSE(run_order_burst(ctx, admission("EURUSD", Side::Buy), {ctx.symbol, *host, 3, today}));
    EXPECT_EQ(feed_count("⚠️ EURUSD: Open positions unavailable — skipping order send"), 1u);
    EXPECT_TRUE(deals_sent().empty());
}

TEST_F(OrderBurstTest, ABurstAManualOrderAndACloseRunTogetherWithoutInterleaving)
{
    host->copy_accounts = {{2001, "Test-EU", "euro-pass"}};  // orders switch accounts too
    const mt5::Ticket to_close = open_position("GBPUSD", mt5::ORDER_TYPE_BUY, 0.05);
    const ScanContext ctx = context("EURUSD", "Break & Retest BUY");
    const Admission a = admission("EURUSD", Side::Buy);

    std::optional<mt5::OrderResult> manual;
    bool closed = false;
    {
        std::jthread burst([&] { run_order_burst(ctx, a, {ctx.symbol, *host, 3, today}); });
        std::jthread web([&] { manual = send_order("XAUUSD", Side::Sell, 0.01, std::nullopt, "WebAPI"); });
        std::jthread close([&] { closed = close_position_by_ticket(to_close); });
    }
    state->tasks.wait_until_idle();

    EXPECT_TRUE(closed);
    ASSERT_TRUE(manual);
    EXPECT_EQ(manual->retcode, mt5::TRADE_RETCODE_DONE);
    const auto sent = recorder->sent();
    EXPECT_GE(sent.size(), 5u);  // three burst orders, the manual one, the close, their copies and stops
    for (const auto& s : sent) EXPECT_TRUE(s.under_mt5_lock) << testing::describe(s.request);
    EXPECT_EQ(recorder->unlocked_switches(), 0);
    EXPECT_EQ(mt5::account_info()->login, 1001);
}

}  // namespace order_burst_test
}  // namespace velmora
