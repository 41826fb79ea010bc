#include "trading/copy_trading.h"

#include <gtest/gtest.h>

#include "trading/order_placement.h"
#include "trading/position_actions.h"
#include "tests/engine/forwarding_terminal.h"
#include "tests/trading/trading_fixture.h"

namespace velmora {
namespace copy_trading_test {

class CopyTradingTest : public testing::TradingTest {
protected:
    std::vector<mt5::TradePosition> positions_of(std::int64_t login, const std::string& password,
                                                 const std::string& server)
    {
        std::lock_guard lock(state->mt5_lock);
        mt5::shutdown();
        EXPECT_TRUE(mt5::initialize(login, server, password));
        auto found = mt5::positions_get().value_or(std::vector<mt5::TradePosition>{});
        reconnect_main_account(*host);
        return found;
    }
};

TEST_F(CopyTradingTest, WithoutCopyAccountsTheOrderStillStoresAnEmptyListAndReconnects)
{
    const auto result = send_order("EURUSD", Side::Buy, 0.10, std::nullopt);
    ASSERT_TRUE(result);
    ASSERT_EQ(host->copy_tickets_mapping.size(), 1u);
    EXPECT_EQ(host->copy_tickets_mapping.begin()->first, result->order);
    EXPECT_TRUE(host->copy_tickets_mapping.begin()->second.empty());
    EXPECT_EQ(mt5::account_info()->login, 1001);
    EXPECT_TRUE(mt5::terminal_info()->connected);
}

TEST_F(CopyTradingTest, AFailingCopyLoginIsSkippedAndTheOthersServed)
{
    host->copy_accounts = {{9999, "Nowhere", "any-pass"}, {2001, "Test-EU", "euro-pass"}};
    const auto result = send_order("EURUSD", Side::Sell, 0.10, std::nullopt, "Copy me 1");
    ASSERT_TRUE(result);
    EXPECT_EQ(log_count("| ERROR | Failed to connect to copy account 9999\n"), 1u);
    const auto copies = host->copy_tickets_mapping.at(result->order);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].first, 2001);
    EXPECT_EQ(mt5::account_info()->login, 1001);

    const auto on_copy = positions_of(2001, "euro-pass", "Test-EU");
    ASSERT_EQ(on_copy.size(), 1u);
    EXPECT_EQ(on_copy[0].ticket, copies[0].second);
    EXPECT_EQ(on_copy[0].type, mt5::POSITION_TYPE_SELL);
    EXPECT_EQ(on_copy[0].comment, "Copy me 1");
    EXPECT_GT(on_copy[0].sl, 0);  // the main request's stop travels with the copy

    // Closing the main position closes the copy and forgets the link.
    state->tasks.wait_until_idle();
    EXPECT_TRUE(close_position_by_ticket(result->order));
    EXPECT_TRUE(positions_of(2001, "euro-pass", "Test-EU").empty());
    EXPECT_FALSE(host->copy_tickets_mapping.contains(result->order));
    EXPECT_EQ(mt5::account_info()->login, 1001);
}

// The copy account has no quote for the symbol: no copy goes out at the main
// account's price, the failure is logged and the next account is served.
class NoQuoteOnCopyAccount : public testing::ForwardingTerminal {
public:
    using ForwardingTerminal::ForwardingTerminal;
    std::optional<mt5::Tick> symbol_info_tick(const std::string& s) override
    {
        const auto account = account_info();
        if (account && account->login == 2001 && s == "EURUSD") return std::nullopt;
        return ForwardingTerminal::symbol_info_tick(s);
    }
};

TEST_F(CopyTradingTest, ACopyAccountWithoutAQuoteIsLoggedAndTheNextServed)
{
    mt5::attach_terminal(std::make_shared<NoQuoteOnCopyAccount>(recorder));
    // The main account stands in for a second copy account.
    host->copy_accounts = {{2001, "Test-EU", "euro-pass"}, {1001, "Test-Demo", "alpha-pass"}};
    const auto result = send_order("EURUSD", Side::Buy, 0.10, std::nullopt);
    ASSERT_TRUE(result);
    EXPECT_EQ(log_count("| ERROR | Failed to place order on copy account 2001: No quote for EURUSD\n"), 1u);
    const auto copies = host->copy_tickets_mapping.at(result->order);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].first, 1001);
    EXPECT_TRUE(positions_of(2001, "euro-pass", "Test-EU").empty());
    EXPECT_EQ(mt5::account_info()->login, 1001);
}

TEST_F(CopyTradingTest, ACopyAccountRemovedAfterTheOrderIsSkippedByTheCloseMirror)
{
    host->copy_accounts = {{2001, "Test-EU", "euro-pass"}};
    const auto result = send_order("EURUSD", Side::Buy, 0.10, std::nullopt);
    ASSERT_TRUE(result);
    ASSERT_EQ(host->copy_tickets_mapping.at(result->order).size(), 1u);
    host->copy_accounts.clear();
    state->tasks.wait_until_idle();
    EXPECT_TRUE(close_position_by_ticket(result->order));
    EXPECT_EQ(positions_of(2001, "euro-pass", "Test-EU").size(), 1u);
}

}  // namespace copy_trading_test
}  // namespace velmora
