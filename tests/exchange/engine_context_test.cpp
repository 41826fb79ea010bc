// The exchange side's state and the attached terminal are the engine's: another
// engine (another test, another run) starts with its own of each, a thread
// started under an engine sees that engine's, and a thread working for one
// engine keeps seeing its own while another is installed.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/mt5.h"
#include "exchange/exchange_state.h"
#include "tests/engine/engine_fixture.h"

namespace velmora::testing {
namespace engine_context_test {

using EngineContext = EngineTest;

struct Seen {
    exchange::ExchangeState* state = nullptr;
    std::shared_ptr<mt5::Terminal> terminal;
};

// What the calling thread sees as its exchange state and terminal.
Seen seen_here() { return {&exchange::exchange_state(), mt5::attached_terminal()}; }

TEST_F(EngineContext, EachEngineHasItsOwnExchangeStateAndTerminal)
{
    exchange::ExchangeState& first = exchange::exchange_state();
    first.binance_symbols.set({"SOLUSDT"});
    {
        Engine other(clock, folder / "other");
        const ScopedEngine scope(other);
        exchange::ExchangeState& second = exchange::exchange_state();
        EXPECT_NE(&second, &first);
        EXPECT_EQ(second.binance_symbols.get(), (std::vector<std::string>{"BTCUSDT", "ETHUSDT"}));
        EXPECT_EQ(mt5::attached_terminal(), nullptr);
        auto second_terminal = std::make_shared<sim::SimTerminal>(clock, market, engine_test_accounts());
        ASSERT_TRUE(mt5::attach_terminal(second_terminal));

        Seen started;
        Seen working_for_first;
        std::thread([&] { started = seen_here(); }).join();
        std::thread([&] {
            const ScopedEngine working_for(*state, ScopedEngine::Reach::ThisThread);
            working_for_first = seen_here();
        }).join();
        EXPECT_EQ(started.state, &second);
        EXPECT_EQ(started.terminal, second_terminal);
        EXPECT_EQ(working_for_first.state, &first);
        EXPECT_EQ(working_for_first.terminal, terminal);
    }
    EXPECT_EQ(&exchange::exchange_state(), &first);
    EXPECT_EQ(first.binance_symbols.get(), std::vector<std::string>{"SOLUSDT"});
    EXPECT_EQ(mt5::attached_terminal(), terminal);
}

}  // namespace engine_context_test
}  // namespace velmora::testing
