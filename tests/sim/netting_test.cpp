// A netting account holds one position per symbol: orders add to it, reduce,
// close or reverse it, and their deals say which with their entry.
#include <gtest/gtest.h>

#include "tests/sim/sim_fixture.h"

namespace velmora::sim::testing {
namespace netting_test {

using namespace mt5;

class NettingAccount : public SimTerminalTest {
protected:
    void SetUp() override
    {
        SimSettings settings = test_settings();
        settings.accounts.push_back(
            {3001, "net-pass", "Test-Demo", "USD netting", "USD", 10000, 100, ACCOUNT_MARGIN_MODE_RETAIL_NETTING});
        terminal = std::make_shared<SimTerminal>(clock, market, settings);
        attach(terminal);
        ASSERT_TRUE(initialize(3001, "Test-Demo", "net-pass"));
    }
};

TEST_F(NettingAccount, OrdersAddToReduceReverseAndCloseTheOnePosition)
{
    EXPECT_EQ(account_info()->margin_mode, ACCOUNT_MARGIN_MODE_RETAIL_NETTING);
    EXPECT_EQ(account_info()->trade_mode, ACCOUNT_TRADE_MODE_DEMO);

    struct Step {
        const char* why;
        OrderType type;
        double volume;
        DealEntry entry;
        int side_after;  // +1 buy, -1 sell, 0 no position
        double volume_after;
    };
    const Step steps[] = {
        {"opens", ORDER_TYPE_BUY, 0.10, DEAL_ENTRY_IN, +1, 0.10},
        {"adds", ORDER_TYPE_BUY, 0.20, DEAL_ENTRY_IN, +1, 0.30},
        {"reduces", ORDER_TYPE_SELL, 0.10, DEAL_ENTRY_OUT, +1, 0.20},
        {"reverses", ORDER_TYPE_SELL, 0.50, DEAL_ENTRY_INOUT, -1, 0.30},
        {"closes", ORDER_TYPE_BUY, 0.30, DEAL_ENTRY_OUT, 0, 0},
    };
    Ticket position = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.why);
        clock->advance(std::chrono::seconds(37));
        const auto before = positions_get("EURUSD")->empty() ? std::optional<TradePosition>()
                                                             : positions_get("EURUSD")->front();
        const double balance = account_info()->balance;
        const Quote q = quote("EURUSD");
        const auto result = send(deal("EURUSD", s.type, s.volume));
        ASSERT_EQ(result.retcode, TRADE_RETCODE_DONE);
        const TradeDeal d = history_deals_get(result.deal)->front();
        EXPECT_EQ(d.entry, s.entry);
        EXPECT_DOUBLE_EQ(d.volume, s.volume);
        EXPECT_EQ(d.type, s.type == ORDER_TYPE_BUY ? DEAL_TYPE_BUY : DEAL_TYPE_SELL);
        EXPECT_EQ(d.price, s.type == ORDER_TYPE_BUY ? q.ask : q.bid);
        if (position == 0) position = d.position_id;
        EXPECT_EQ(d.position_id, position) << "every deal belongs to the one position";
        // Exits book their profit into the balance; entries book nothing.
        EXPECT_NEAR(account_info()->balance, balance + d.profit, 0.005);
        if (s.entry == DEAL_ENTRY_IN) EXPECT_EQ(d.profit, 0);

        const auto after = *positions_get("EURUSD");
        if (s.side_after == 0) {
            EXPECT_TRUE(after.empty());
            continue;
        }
        ASSERT_EQ(after.size(), 1u);
        const TradePosition& p = after.front();
        EXPECT_EQ(p.ticket, position);
        EXPECT_EQ(p.type, s.side_after > 0 ? POSITION_TYPE_BUY : POSITION_TYPE_SELL);
        EXPECT_NEAR(p.volume, s.volume_after, 1e-9);
        if (s.entry == DEAL_ENTRY_IN && before) {
            EXPECT_NEAR(p.price_open, (before->price_open * before->volume + d.price * s.volume) / s.volume_after, 1e-9)
                << "an added position opens at the average price";
        }
        if (s.entry == DEAL_ENTRY_INOUT) EXPECT_EQ(p.price_open, d.price) << "a reversed position opens at the deal";
        if (s.entry == DEAL_ENTRY_OUT) EXPECT_EQ(p.price_open, before->price_open);
    }
}

TEST_F(NettingAccount, OtherSymbolsKeepTheirOwnPositionAndHedgingAccountsKeepEveryOrders)
{
    ASSERT_EQ(send(deal("EURUSD", ORDER_TYPE_BUY, 0.10)).retcode, TRADE_RETCODE_DONE);
    ASSERT_EQ(send(deal("GBPUSD", ORDER_TYPE_SELL, 0.10)).retcode, TRADE_RETCODE_DONE);
    ASSERT_EQ(send(deal("EURUSD", ORDER_TYPE_BUY, 0.10)).retcode, TRADE_RETCODE_DONE);
    EXPECT_EQ(positions_get()->size(), 2u);
    EXPECT_EQ(send(deal("EURUSD", ORDER_TYPE_BUY, 100.0)).retcode, TRADE_RETCODE_LIMIT_VOLUME);

    ASSERT_TRUE(login(1001, "alpha-pass", "Test-Demo"));
    EXPECT_EQ(account_info()->margin_mode, ACCOUNT_MARGIN_MODE_RETAIL_HEDGING);
    ASSERT_EQ(send(deal("EURUSD", ORDER_TYPE_BUY, 0.10)).retcode, TRADE_RETCODE_DONE);
    ASSERT_EQ(send(deal("EURUSD", ORDER_TYPE_SELL, 0.10)).retcode, TRADE_RETCODE_DONE);
    EXPECT_EQ(positions_get("EURUSD")->size(), 2u);
}

}  // namespace netting_test
}  // namespace velmora::sim::testing
