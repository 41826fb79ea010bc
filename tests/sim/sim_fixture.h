// A simulated terminal on a manual clock, attached as the test's terminal,
// with two USD accounts and one EUR account whose passwords the tests know.
#pragma once

#include <atomic>
#include <memory>

#include <gtest/gtest.h>

#include "execution/clock.h"
#include "execution/mt5.h"
#include "sim/market.h"
#include "sim/sim_terminal.h"

namespace velmora::sim::testing {

// Wednesday 2026-03-04 10:00:00 UTC.
inline constexpr std::int64_t T0 = 1772618400;

inline SimSettings test_settings()
{
    SimSettings s;
    s.terminal_path = DEFAULT_TERMINAL_PATH;
    s.accounts = {
        {1001, "alpha-pass", "Test-Demo", "USD one", "USD", 10000, 100},
        {1002, "beta-pass", "Test-Demo", "USD two", "USD", 5000, 500},
        {2001, "euro-pass", "Test-EU", "EUR one", "EUR", 10000, 100},
    };
    s.default_login = 1001;
    return s;
}

// The simulated terminal's tests run without an engine (it is a layer above):
// for its life this stands in for one as the context whose terminal the free
// terminal functions use, then puts the previous source back.
class StandaloneTerminalContext {
public:
    StandaloneTerminalContext() : previous_(mt5::set_terminal_source(&current)) { slot_ = &own_; }
    ~StandaloneTerminalContext()
    {
        slot_ = nullptr;
        mt5::set_terminal_source(previous_);
    }
    StandaloneTerminalContext(const StandaloneTerminalContext&) = delete;
    StandaloneTerminalContext& operator=(const StandaloneTerminalContext&) = delete;

private:
    static mt5::TerminalSlot* current() { return slot_; }

    static inline std::atomic<mt5::TerminalSlot*> slot_{nullptr};
    mt5::TerminalSlot own_;
    mt5::TerminalSource previous_;
};

class SimTerminalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mt5::attach_terminal(terminal);
        ASSERT_TRUE(mt5::initialize(1001, "Test-Demo", "alpha-pass"));
    }

    std::int64_t now() const { return epoch_seconds(clock->now()); }
    Quote quote(const std::string& symbol) const { return *market->quote(symbol, now()); }

    static mt5::TradeRequest deal(const std::string& symbol, mt5::OrderType type, double volume)
    {
        mt5::TradeRequest r;
        r.action = mt5::TRADE_ACTION_DEAL;
        r.symbol = symbol;
        r.volume = volume;
        r.type = type;
        r.deviation = 5;
        r.magic = 234000;
        r.comment = "test";
        r.type_time = mt5::ORDER_TIME_GTC;
        r.type_filling = mt5::ORDER_FILLING_FOK;
        return r;
    }

    mt5::OrderResult send(const mt5::TradeRequest& r)
    {
        auto result = mt5::order_send(r);
        EXPECT_TRUE(result.has_value());
        return result.value_or(mt5::OrderResult{});
    }

    StandaloneTerminalContext context;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(from_epoch_seconds(T0));
    std::shared_ptr<Market> market = std::make_shared<Market>(default_instruments(), 7);
    std::shared_ptr<SimTerminal> terminal = std::make_shared<SimTerminal>(clock, market, test_settings());
};

}  // namespace velmora::sim::testing
