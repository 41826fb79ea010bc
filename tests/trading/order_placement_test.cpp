#include "trading/order_placement.h"

#include <cmath>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/trading/trading_fixture.h"
#include "engine/settings_document.h"
#include "sim/sim_settings.h"
#include "tests/sim/pinned_prices.h"

namespace velmora {
namespace order_placement_test {

using testing::TradingTest;

class SendOrderTest : public TradingTest {
protected:
    // The deal requests sent from request `from` on.
    std::vector<mt5::TradeRequest> deals_from(std::size_t from) const
    {
        std::vector<mt5::TradeRequest> out;
        const auto sent = recorder->sent();
        // `from` is the number of requests sent earlier, which is also the index of the first new
        // one; if nothing was sent since, the result is empty.
        for (std::size_t i = from; i < sent.size(); ++i)
            if (sent[i].request.action == mt5::TRADE_ACTION_DEAL) out.push_back(sent[i].request);
        return out;
    }

    bool feed_has(const std::string& text) const
    {
        for (const auto& line : state->recent_logs.lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    // The expectation only records a failure and lets the test run on, so an empty list still
    // needs its own answer: front() on it would be undefined.
    mt5::TradeRequest first_request() const
    {
        const auto sent = recorder->sent();
        EXPECT_FALSE(sent.empty());
        return sent.empty() ? mt5::TradeRequest{} : sent.front().request;
    }

    void set_stop_percent(double percent)
    {
        // Changes the settings document that the host holds, so it has to run before the
        // send_order call it is meant to affect.
        host->advanced_settings->update([&](nlohmann::json& doc) { doc["stops"]["percent"] = percent; });
    }
};

TEST_F(SendOrderTest, StopLossLiesTheEquityRiskAwayRoundedOutwardOntoTheTickGrid)
{
    // Equity 10,000 at 2 % is 200 USD; one tick (0.00001) of EURUSD is worth
    // 1 USD a lot, so 0.10 lots lose it over 0.02 of price. Yen pairs (pip
    // 0.001 on a three-digit quote) keep at least 8 pips (0.008) or the
    // broker's minimum, here 10 points (0.010): at 0.05 % (5 USD, about 0.007
    // of price for 1 lot) the broker's minimum decides.
    struct Case {
        const char* symbol;
        Side direction;
        double lot;
        double percent;
        double distance;
        double step;
    };
    for (const Case c : {Case{"EURUSD", Side::Buy, 0.10, 2, 0.02, 0.00001},
                         Case{"EURUSD", Side::Sell, 0.10, 2, 0.02, 0.00001},
                         Case{"USDJPY", Side::Sell, 1.0, 0.05, 0.010, 0.001},
                         Case{"USDJPY", Side::Buy, 1.0, 0.05, 0.010, 0.001}}) {
        SCOPED_TRACE(std::string(c.symbol) + " " + side_text(c.direction));
        state->tasks.wait_until_idle();  // the last case's protective stop may still close its position
        set_stop_percent(c.percent);
        const std::size_t before = recorder->sent().size();
        const auto result = send_order(c.symbol, c.direction, c.lot, std::nullopt, "Test");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->retcode, mt5::TRADE_RETCODE_DONE);
        const auto deals = deals_from(before);
        ASSERT_FALSE(deals.empty());
        const mt5::TradeRequest r = deals.front();
        ASSERT_TRUE(r.sl && r.price);
        const bool buy = c.direction == Side::Buy;
        const double gap = buy ? *r.price - *r.sl : *r.sl - *r.price;
        EXPECT_GE(gap, c.distance - 1e-9);
        EXPECT_LT(gap, c.distance + c.step - 1e-9);
        EXPECT_NEAR(std::round(*r.sl / c.step) * c.step, *r.sl, 1e-9);
        EXPECT_EQ(r.type, buy ? mt5::ORDER_TYPE_BUY : mt5::ORDER_TYPE_SELL);
        EXPECT_EQ(r.magic, 234000);
        EXPECT_EQ(r.deviation, 5);
        EXPECT_EQ(r.comment, "Test");
        EXPECT_EQ(r.type_time, mt5::ORDER_TIME_GTC);
        EXPECT_FALSE(r.tp);
    }
    EXPECT_EQ(log_count("Order successful for EURUSD - Ticket: "), 2u);
    EXPECT_TRUE(feed_has("EURUSD: Risk sizing — balance=10000.00, risk_cash=200.00, lot=0.10, "
                         "tick_val=1.00000, tick_sz=0.00001, pip_size=0.00010, risk_dist=0.02000"));
}

TEST_F(SendOrderTest, ThePositionLosesTheStopPercentOfEquityInTheAccountCurrencyWhenItsStopIsHit)
{
    // On the demo accounts of a fresh simulated terminal: the order's stop as
    // the protective stop leaves it, then the market pinned at that stop, and
    // the loss the terminal books there. One tick of the position (tick value
    // × lot) is the stop's rounding onto the grid; where the symbol is itself
    // the pair its profit is converted with, the rate also moves a little on
    // the way down (0.4 / lot of the account currency). The lots keep the
    // stops clear of the broker's minimum and the margin within the deposit.
    const sim::SimSettings demo = sim::default_sim_settings();
    const auto account = [&](std::int64_t login) {
        return *std::find_if(demo.accounts.begin(), demo.accounts.end(),
                             [&](const sim::AccountSettings& a) { return a.login == login; });
    };
    struct Case {
        std::int64_t login;
        const char* symbol;
        double lot;
    };
    std::vector<Case> cases;
    for (std::int64_t login : {5010001, 5020001})  // USD, and EUR on VelmoraSim-EU
        for (const Case c : {Case{0, "EURUSD", 3}, Case{0, "USDJPY", 3}, Case{0, "EURJPY", 3}, Case{0, "USDCHF", 3},
                             Case{0, "XAUUSD", 1}, Case{0, "US30", 1}, Case{0, "GER40", 1}, Case{0, "BTCUSD", 0.1}})
            cases.push_back({login, c.symbol, c.lot});

    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.login) + " " + c.symbol);
        const std::int64_t start = epoch_seconds(clock->now()) / 60 * 60 + 60;
        clock->set(from_epoch_seconds(start));
        auto market = std::make_shared<sim::Market>(sim::default_instruments(), 11);
        const double entry_bid = market->instrument(c.symbol)->reference_price;
        velmora::testing::pin_prices(*market, c.symbol, start, std::vector<double>(5, entry_bid));
        auto demo_terminal = std::make_shared<sim::SimTerminal>(clock, market, demo);
        mt5::attach_terminal(demo_terminal);
        const sim::AccountSettings login = account(c.login);
        ASSERT_TRUE(mt5::initialize(login.login, login.server, login.password));
        host->main_login = login.login;  // what the order routines log back into
        host->main_server = login.server;
        host->main_password = login.password;
        const mt5::SymbolInfo info = *mt5::symbol_info(c.symbol);

        const auto result = send_order(c.symbol, Side::Buy, c.lot, std::nullopt, "Test");
        ASSERT_TRUE(result);
        ASSERT_EQ(result->retcode, mt5::TRADE_RETCODE_DONE);
        state->tasks.wait_until_idle();
        const auto opened = demo_terminal->positions_get(result->order);
        ASSERT_TRUE(opened && opened->size() == 1u);
        const double stop = opened->front().sl;
        ASSERT_GT(stop, 0);
        const double equity = mt5::account_info()->equity;  // what the protective stop sized on: less the spread

        velmora::testing::pin_prices(*market, c.symbol, start, {entry_bid, stop, stop, stop, stop});
        clock->set(from_epoch_seconds(start + 90));
        const auto deals = demo_terminal->history_deals_get(0, start + 3600);
        ASSERT_TRUE(deals);
        const auto exit = std::find_if(deals->begin(), deals->end(), [&](const mt5::TradeDeal& d) {
            return d.position_id == result->order && d.reason == mt5::DEAL_REASON_SL;
        });
        ASSERT_NE(exit, deals->end());
        EXPECT_NEAR(-exit->profit, equity * 0.02, std::max(info.trade_tick_value * c.lot, 0.01));  // booked in cents
    }
}

TEST_F(SendOrderTest, AStopAtOrBelowZeroAndATargetOfZeroAreLeftOut)
{
    set_stop_percent(100);  // 10,000 of risk on 0.01 lots is 10.0 of price, below zero for a buy
    const auto result = send_order("EURUSD", Side::Buy, 0.01, 0.0);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->retcode, mt5::TRADE_RETCODE_DONE);
    // Reads the order as it was first sent, because later requests for the same position may carry
    // a target of their own.
    const mt5::TradeRequest r = first_request();
    EXPECT_FALSE(r.sl);
    EXPECT_FALSE(r.tp);
    EXPECT_EQ(r.comment, "TesmaroFxBot");
}

TEST_F(SendOrderTest, HighVolatilitySymbolsRiskAtLeastTheFixedAmount)
{
    // 2 % of 10,000 is 200 USD, the floor itself; at 0.5 % the floor lifts it back to 200.
    set_stop_percent(0.5);
    ASSERT_TRUE(send_order("EURUSD", Side::Buy, 0.10, std::nullopt));
    ASSERT_TRUE(send_order("XAUUSD", Side::Buy, 0.10, std::nullopt));
    EXPECT_TRUE(feed_has("XAUUSD: Risk sizing — balance=10000.00, risk_cash=200.00"));
    EXPECT_TRUE(feed_has("EURUSD: Risk sizing — balance=10000.00, risk_cash=50.00"));
}

TEST_F(SendOrderTest, InvalidStopsAreRetriedOnceWithoutStopAndTargetAndNotCopied)
{
    host->copy_accounts = {{2001, "Test-EU", "euro-pass"}};
    terminal->inject(sim::Fault::InvalidStops);
    const double target = terminal->symbol_info_tick("EURUSD")->ask + 0.003;
    const auto result = send_order("EURUSD", Side::Buy, 0.10, target, "Retest 1");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->retcode, mt5::TRADE_RETCODE_DONE);

    const auto sent = recorder->sent();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_TRUE(sent[0].request.sl && sent[0].request.tp);
    // Comparing whole requests proves that the retry differs from the first attempt in nothing but
    // the missing stop and target.
    mt5::TradeRequest bare = sent[0].request;
    bare.sl.reset();
    bare.tp.reset();
    EXPECT_EQ(sent[1].request, bare);
    EXPECT_EQ(log_count("Order failed for EURUSD - Retcode: 10016"), 1u);
    EXPECT_EQ(log_count("order_executed.wav"), 1u);  // the executed sound was asked for

    // The second order went out bare, so the stop and target checked below can only come from work
    // done after it; reading the position earlier could find them still at zero.
    state->tasks.wait_until_idle();
    const auto p = position(result->order);
    ASSERT_TRUE(p);
    EXPECT_GT(p->sl, 0);  // the protective stop attached both
    EXPECT_GT(p->tp, 0);
    EXPECT_TRUE(host->copy_tickets_mapping.empty());
    EXPECT_EQ(mt5::account_info()->login, 1001);
}

TEST_F(SendOrderTest, ARequoteIsRetriedOnceAtAFreshPriceWithoutASound)
{
    terminal->inject(sim::Fault::Requote);
    const auto result = send_order("EURUSD", Side::Sell, 0.10, std::nullopt);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->retcode, mt5::TRADE_RETCODE_DONE);
    const auto sent = recorder->sent();
    ASSERT_GE(sent.size(), 2u);
    // The retry takes the current bid but keeps the stop of the first request.
    EXPECT_EQ(sent[1].request.sl, sent[0].request.sl);
    EXPECT_EQ(sent[1].request.price, terminal->symbol_info_tick("EURUSD")->bid);
    EXPECT_EQ(log_count("order_executed.wav"), 0u);
    state->tasks.wait_until_idle();
    EXPECT_GT(position(result->order)->tp, 0);
}

TEST_F(SendOrderTest, ARejectionWithoutRetryReturnsTheFailedResult)
{
    terminal->set_market_closed("EURUSD", true);
    const auto result = send_order("EURUSD", Side::Buy, 0.10, std::nullopt);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->retcode, mt5::TRADE_RETCODE_MARKET_CLOSED);
    EXPECT_EQ(recorder->sent().size(), 1u);
    const auto lines = state->recent_logs.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[lines.size() - 2].find("❌ Order failed for EURUSD - Retcode: 10018, Comment: "),
              std::string::npos);
    // A closed market rests from its first refusal on.
    EXPECT_TRUE(lines.back().ends_with("| ⏸️ EURUSD: market closed; waiting for the next quote"));
    EXPECT_TRUE(state->market_rest.resting("EURUSD"));

    recorder->drop_next();
    terminal->set_market_closed("EURUSD", false);
    EXPECT_FALSE(send_order("EURUSD", Side::Buy, 0.10, std::nullopt));
    EXPECT_EQ(log_count("Order failed for EURUSD - MT5 returned None. Last error: ("), 1u);
}

TEST_F(SendOrderTest, FailedChecksSendNothing)
{
    struct Case {
        const char* symbol;
        std::function<void(sim::SimTerminal&)> arrange;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"EURUSD", [](sim::SimTerminal& t) { t.set_trade_allowed(false); },
         "Trading not allowed in MT5 terminal for EURUSD"},
        {"NOSUCH", [](sim::SimTerminal&) {}, "Symbol NOSUCH not found or not visible"},
        {"USDSEK", [](sim::SimTerminal&) {}, "Symbol USDSEK not found or not visible"},
        {"USDTRY", [](sim::SimTerminal&) {}, "Trading disabled for symbol USDTRY"},
        {"GBPUSD", [](sim::SimTerminal& t) { t.set_no_tick("GBPUSD", true); }, "No tick data for GBPUSD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Only the trade permission is restored after each case. The missing GBPUSD quote stays,
        // which is harmless because no other case uses that symbol.
        c.arrange(*terminal);
        EXPECT_FALSE(send_order(c.symbol, Side::Buy, 0.10, std::nullopt));
        // The level in front and the line break behind make this match the whole message, and the
        // count of one shows that it is logged once per call.
        EXPECT_EQ(log_count(std::string("| ERROR | ") + c.message + "\n"), 1u);
        terminal->set_trade_allowed(true);
    }
    EXPECT_TRUE(recorder->sent().empty());
}

TEST_F(SendOrderTest, ALostServerConnectionIsRestoredOnTheMainAccount)
{
    terminal->inject(sim::Fault::Disconnect);
    const auto result = send_order("EURUSD", Side::Buy, 0.10, std::nullopt);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->retcode, mt5::TRADE_RETCODE_DONE);
    EXPECT_EQ(log_count("MT5 terminal not connected to trade server for EURUSD"), 1u);

    // The main account to log back into comes from the host, so without one the same lost
    // connection makes send_order give up and return nothing.
    state->app.set(nullptr);
    terminal->inject(sim::Fault::Disconnect);
    EXPECT_FALSE(send_order("EURUSD", Side::Buy, 0.10, std::nullopt));
    EXPECT_EQ(log_count("Failed to reconnect MT5 for EURUSD"), 1u);
}

}  // namespace order_placement_test
}  // namespace velmora
