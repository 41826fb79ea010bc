// The console trades by itself as a user starts it: logged in, three symbols
// ticked, Start on the seeded market; its runner's orders are filled with
// their protective stops and its feed shows in the log pane; a drawdown past
// the limit closes every position and stops the bot.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "tests/console/seeded_console.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

bool pane_has(const SeededConsole& c, const std::string& pattern)
{
    return std::regex_search(c.log_pane().toStdString(), std::regex(pattern));
}

// A hand trade on the same account, outside the bot: as much silver as the
// free margin allows. Silver's spread on that many lots costs more than a
// tenth of the balance the moment it fills.
mt5::Ticket buy_silver_by_hand(sim::SimTerminal& terminal)
{
    for (double volume = 50; volume >= 0.01; volume = std::floor(volume * 90) / 100) {
        const auto tick = terminal.symbol_info_tick("XAGUSD");
        mt5::TradeRequest r;
        r.action = mt5::TRADE_ACTION_DEAL;
        r.symbol = "XAGUSD";
        r.volume = volume;
        r.type = mt5::ORDER_TYPE_BUY;
        r.price = tick ? tick->ask : 0;
        r.deviation = 100;
        r.type_filling = mt5::ORDER_FILLING_FOK;
        if (const auto result = terminal.order_send(r); result && result->retcode == mt5::TRADE_RETCODE_DONE)
            return terminal.history_deals_get(result->deal)->front().position_id;
    }
    return 0;
}

TEST(ConsoleTrading, StartTradesThroughTheRunnerAndTheDrawdownStopClosesEverything)
{
    SeededConsole c(60, "trading");
    ASSERT_TRUE(c.log_in());
    ASSERT_TRUE(c.tick({"GBPUSD", "XAUUSD", "BTCUSD"}));
    ASSERT_TRUE(c.click("startButton"));
    ASSERT_TRUE(engine().running);

    const bool filled = SeededConsole::wait_until(
        [&] {
            return pane_has(c, R"(💱 (GBPUSD|XAUUSD|BTCUSD): (BUY|SELL) #1 \| Entry)") &&
                   pane_has(c, R"(✅ (GBPUSD|XAUUSD|BTCUSD): (BUY|SELL) order 1 executed, Ticket: \d+)");
        },
        120s);
    ASSERT_TRUE(filled) << c.log_pane().toStdString();
    // Each of the runner's positions gets its protective stop.
    const bool protected_ = SeededConsole::wait_until(
        [&] {
            const auto positions = c.terminal->positions_get();
            if (!positions || positions->empty()) return false;
            for (const auto& p : *positions)
                if (p.sl == 0) return false;
            return true;
        },
        60s);
    EXPECT_TRUE(protected_);
    EXPECT_TRUE(c.boxes.empty());

    // The runner's drawdown stop, at the 10 % the console starts with, closes
    // its own positions and the hand trade alike.
    ASSERT_EQ(c.find<QComboBox>("drawdownChoice")->currentText(), "10%");
    ASSERT_NE(buy_silver_by_hand(*c.terminal), 0u);
    const bool stopped = SeededConsole::wait_until(
        [&] {
            return pane_has(c, R"(❌ Maximum drawdown \(10%\) exceeded - stopping bot)") &&
                   pane_has(c, R"(ℹ️ XAGUSD closed at .* with Profit -)") && pane_has(c, "⚠️ Bot stopped");
        },
        120s);
    ASSERT_TRUE(stopped) << c.log_pane().toStdString();
    EXPECT_FALSE(engine().running);
    EXPECT_TRUE(c.terminal->positions_get().value_or(std::vector<mt5::TradePosition>{1}).empty());
    c.window->join_bot_thread();
    EXPECT_FALSE(c.window->runner_alive());
}

}  // namespace
}  // namespace velmora::testing
