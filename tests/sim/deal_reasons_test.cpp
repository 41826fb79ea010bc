// Deals and positions say what made them: the bot's orders (with its magic
// number), orders placed by hand, deposits; stops, targets and stop-outs are
// told apart in the trading tests that hit them.
#include <gtest/gtest.h>

#include "tests/sim/sim_fixture.h"

namespace velmora::sim::testing {
namespace deal_reasons_test {

using namespace mt5;

// Opens and partly closes a position for each pairing of magic numbers, then looks up the
// resulting deals and the position by the tickets the orders returned. A nonzero magic number
// marks an order as a program's, while none or 0 counts as placed by hand. Each deal takes its
// reason from its own order, but the position keeps the reason of the order that opened it.
TEST_F(SimTerminalTest, DealsAndPositionsTellWhoOrderedThem)
{
    const auto deposit = history_deals_get(0, now())->front();
    EXPECT_EQ(deposit.type, DEAL_TYPE_BALANCE);
    EXPECT_EQ(deposit.reason, DEAL_REASON_CLIENT);

    struct Case {
        const char* why;
        // Empty means that the request carries no magic number at all, which is a different input
        // from 0 with the same outcome.
        std::optional<std::int64_t> open_magic;
        std::optional<std::int64_t> close_magic;
        PositionReason position;
        DealReason opening;
        DealReason closing;
    };
    const Case cases[] = {
        {"the bot opens and closes", 234000, 234000, POSITION_REASON_EXPERT, DEAL_REASON_EXPERT, DEAL_REASON_EXPERT},
        {"opened and closed by hand", std::nullopt, std::nullopt, POSITION_REASON_CLIENT, DEAL_REASON_CLIENT,
         DEAL_REASON_CLIENT},
        {"opened by hand, closed by the bot", std::nullopt, 234000, POSITION_REASON_CLIENT, DEAL_REASON_CLIENT,
         DEAL_REASON_EXPERT},
        {"a magic number of 0 is no program's", 0, 0, POSITION_REASON_CLIENT, DEAL_REASON_CLIENT, DEAL_REASON_CLIENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto open = deal("EURUSD", ORDER_TYPE_BUY, 0.10);
        open.magic = c.open_magic;
        const auto opened = send(open);
        ASSERT_EQ(opened.retcode, TRADE_RETCODE_DONE);
        EXPECT_EQ(history_deals_get(opened.deal)->front().reason, c.opening);

        // Closes 0.04 of 0.10, so 0.06 stays open and the position can still be looked up
        // afterwards.
        auto close = deal("EURUSD", ORDER_TYPE_SELL, 0.04);
        close.position = opened.order;
        close.magic = c.close_magic;
        const auto closed = send(close);
        ASSERT_EQ(closed.retcode, TRADE_RETCODE_DONE);
        EXPECT_EQ(history_deals_get(closed.deal)->front().reason, c.closing);
        EXPECT_EQ(positions_get(opened.order)->front().reason, c.position) << "a partial close keeps it";
    }
}

}  // namespace deal_reasons_test
}  // namespace velmora::sim::testing
