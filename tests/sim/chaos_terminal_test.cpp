// The simulated terminal in chaos mode: each injected fault has the effect of
// its kind on the call it was drawn for, and the one-shot ones are gone after it.
#include "sim/chaos_terminal.h"

#include <thread>

#include <gtest/gtest.h>

#include "tests/sim/sim_fixture.h"

namespace velmora::sim::testing {
namespace chaos_terminal_test {

using namespace mt5;
using enum ChaosFault;

class ChaosTerminalTest : public SimTerminalTest {
protected:
    // The chaos terminal in place of the plain one, with faults on `rate` of the calls.
    std::shared_ptr<FaultSource> use_chaos(double rate)
    {
        auto faults = std::make_shared<FaultSource>(rate, 5);
        attach(std::make_shared<ChaosTerminal>(terminal, faults));
        return faults;
    }

    // Which fault the last call drew, from the change in the counts.
    static std::optional<ChaosFault> drawn(const FaultSource& faults, std::array<int, CHAOS_FAULT_KINDS>& seen)
    {
        std::optional<ChaosFault> fault;
        for (std::size_t i = 0; i < CHAOS_FAULT_KINDS; ++i) {
            const int now = faults.count(static_cast<ChaosFault>(i));
            if (now != seen[i]) fault = static_cast<ChaosFault>(i);
            seen[i] = now;
        }
        return fault;
    }
};

TEST_F(ChaosTerminalTest, WithoutFaultsEveryCallGoesThrough)
{
    const auto faults = use_chaos(0.0);
    EXPECT_EQ(send(deal("EURUSD", ORDER_TYPE_BUY, 0.10)).retcode, TRADE_RETCODE_DONE);
    EXPECT_EQ(positions_get()->size(), 1u);
    EXPECT_TRUE(symbol_info_tick("EURUSD"));
    EXPECT_EQ(faults->summary(), "disconnect=0 no_answer=0 requote=0 invalid_stops=0 market_closed=0 no_tick=0");
}

TEST_F(ChaosTerminalTest, EachOrderFaultHasItsEffectOnce)
{
    const auto faults = use_chaos(1.0);
    std::array<int, CHAOS_FAULT_KINDS> seen{};
    TradeRequest buy = deal("EURUSD", ORDER_TYPE_BUY, 0.01);
    buy.sl = quote("EURUSD").bid - 0.0050;  // so that an invalid-stops fault fits
    for (int i = 0; i < 60; ++i) {
        const auto result = order_send(buy);
        const auto fault = drawn(*faults, seen);
        ASSERT_TRUE(fault);
        SCOPED_TRACE(chaos_fault_name(*fault));
        switch (*fault) {
        case NoAnswer: EXPECT_FALSE(result); break;
        case Disconnect: EXPECT_EQ(result->retcode, TRADE_RETCODE_CONNECTION); break;
        case Requote: EXPECT_EQ(result->retcode, TRADE_RETCODE_REQUOTE); break;
        case InvalidStops: EXPECT_EQ(result->retcode, TRADE_RETCODE_INVALID_STOPS); break;
        case MarketClosed: EXPECT_EQ(result->retcode, TRADE_RETCODE_MARKET_CLOSED); break;
        case NoTick: EXPECT_EQ(result->retcode, TRADE_RETCODE_PRICE_OFF); break;
        }
        // Behind the chaos the terminal is itself again (a disconnect until the next initialize).
        if (*fault == Disconnect) {
            ASSERT_TRUE(terminal->initialize("", std::nullopt));
        }
        EXPECT_EQ(terminal->order_send(buy)->retcode, TRADE_RETCODE_DONE);
        EXPECT_TRUE(terminal->symbol_info_tick("EURUSD"));
    }
    for (ChaosFault fault : {Disconnect, NoAnswer, Requote, InvalidStops, MarketClosed, NoTick})
        EXPECT_GT(faults->count(fault), 0) << chaos_fault_name(fault);
}

TEST_F(ChaosTerminalTest, ReadsMeetOnlyTheFaultsThatFitThem)
{
    const auto faults = use_chaos(1.0);
    TradeRequest modify;  // no deal and no stops: neither requote nor invalid stops fit
    modify.action = TRADE_ACTION_SLTP;
    modify.symbol = "EURUSD";
    for (int i = 0; i < 40; ++i) {
        account_info();
        copy_rates_from_pos("EURUSD", TIMEFRAME_M1, 0, 10);
        symbol_info_tick("EURUSD");
        order_send(modify);
        initialize();
    }
    EXPECT_EQ(faults->count(Requote), 0);
    EXPECT_EQ(faults->count(InvalidStops), 0);
    EXPECT_GT(faults->count(NoTick), 0);
    EXPECT_GT(faults->count(MarketClosed), 0);
    // Letting go of the terminal and reading its last error are never faulted.
    const auto before = faults->summary();
    shutdown();
    last_error();
    EXPECT_EQ(faults->summary(), before);
}

TEST_F(ChaosTerminalTest, ADisconnectReachesOtherThreadsFromTheNextMomentOn)
{
    // Threads at one moment of a virtual clock reach the terminal in any
    // order: the thread that meets a disconnect sees it at once, the others
    // from the next moment, whichever ran first.
    const double rate = 0.3;
    // A moment at which, and after which, the other thread's first order of
    // the moment draws no fault of its own.
    const auto quiet = [&](std::int64_t second) {
        const ChaosFault any[] = {NoAnswer};
        return !FaultSource(rate, 5).draw({from_epoch_seconds(second).time_since_epoch().count(), "order_send",
                                           "EURUSD", 0},
                                          any);
    };
    std::int64_t moment = T0;
    while (!(quiet(moment) && quiet(moment + 1))) ++moment;
    clock->set(from_epoch_seconds(moment));

    auto faults = std::make_shared<FaultSource>(rate, 5);
    ChaosTerminal chaos(terminal, faults);
    std::optional<TerminalInfo> seen;
    for (int i = 0; i < 200 && faults->count(Disconnect) == 0; ++i) seen = chaos.terminal_info();
    ASSERT_EQ(faults->count(Disconnect), 1);
    ASSERT_TRUE(seen);
    EXPECT_FALSE(seen->connected);

    const auto other_thread_buys = [&] {
        std::optional<OrderResult> result;
        std::thread([&] { result = chaos.order_send(deal("EURUSD", ORDER_TYPE_BUY, 0.01)); }).join();
        return result;
    };
    const auto same_moment = other_thread_buys();
    ASSERT_TRUE(same_moment);
    EXPECT_EQ(same_moment->retcode, TRADE_RETCODE_DONE);
    clock->advance(std::chrono::seconds(1));
    const auto next_moment = other_thread_buys();
    ASSERT_TRUE(next_moment);
    EXPECT_EQ(next_moment->retcode, TRADE_RETCODE_CONNECTION);
    // The simulated terminal itself is untouched behind the chaos.
    EXPECT_EQ(terminal->order_send(deal("EURUSD", ORDER_TYPE_BUY, 0.01))->retcode, TRADE_RETCODE_DONE);
}

}  // namespace chaos_terminal_test
}  // namespace velmora::sim::testing
