// Market execution fills at the market's price and offers IOC or FOK; instant
// execution fills at the requested price within the deviation, requotes beyond
// it and fills whole or not at all.
#include <gtest/gtest.h>

#include "sim/instruments.h"
#include "tests/sim/sim_fixture.h"

namespace velmora::sim::testing {
namespace execution_modes_test {

using namespace mt5;

TEST_F(SimTerminalTest, ExecutionModesDecideRequotesAndFillings)
{
    struct Case {
        const char* why;
        const char* symbol;
        SymbolTradeExecution mode;
        OrderFilling filling;
        int points_off;  // how far above the ask the buy asks to be filled
        int retcode;
    };
    // Requests carry a deviation of 5 points.
    const Case cases[] = {
        {"market: a stale price fills at the market", "EURUSD", SYMBOL_TRADE_EXECUTION_MARKET, ORDER_FILLING_FOK, 40,
         TRADE_RETCODE_DONE},
        {"market: IOC is offered", "GBPUSD", SYMBOL_TRADE_EXECUTION_MARKET, ORDER_FILLING_IOC, 0, TRADE_RETCODE_DONE},
        {"market: the rest is never kept as an order", "US30", SYMBOL_TRADE_EXECUTION_MARKET, ORDER_FILLING_RETURN, 0,
         TRADE_RETCODE_INVALID_FILL},
        {"instant: within the deviation fills at the market", "XAUUSD", SYMBOL_TRADE_EXECUTION_INSTANT,
         ORDER_FILLING_FOK, 5, TRADE_RETCODE_DONE},
        {"instant: beyond the deviation is requoted", "XAUUSD", SYMBOL_TRADE_EXECUTION_INSTANT, ORDER_FILLING_FOK, 6,
         TRADE_RETCODE_REQUOTE},
        {"instant: fill or kill only", "XAGUSD", SYMBOL_TRADE_EXECUTION_INSTANT, ORDER_FILLING_IOC, 0,
         TRADE_RETCODE_INVALID_FILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto info = symbol_info(c.symbol);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->trade_exemode, c.mode);
        auto r = deal(c.symbol, ORDER_TYPE_BUY, info->volume_min);
        r.type_filling = c.filling;
        r.price = info->ask + c.points_off * info->point;
        const auto result = send(r);
        EXPECT_EQ(result.retcode, c.retcode) << result.comment;
        if (result.retcode == TRADE_RETCODE_DONE) {
            EXPECT_DOUBLE_EQ(result.price, info->ask) << "filled at the market's price";
        } else if (result.retcode == TRADE_RETCODE_REQUOTE) {
            EXPECT_DOUBLE_EQ(result.ask, info->ask) << "the requote names the market's price";
        }
    }
}

// A symbol that offered a filling its execution mode does not allow would
// refuse every order placed with it.
TEST(Instruments, FillingFlagsAgreeWithTheExecutionMode)
{
    for (const auto& spec : default_instruments()) {
        SCOPED_TRACE(spec.name);
        EXPECT_NE(spec.filling_mode, 0);
        EXPECT_EQ(spec.filling_mode & ~fillings_allowed(spec.execution_mode), 0);
    }
}

}  // namespace execution_modes_test
}  // namespace velmora::sim::testing
