// A simulated terminal on a manual clock, which the tests call in the terminal
// library's own forms (the fixture is their TerminalCalls),
// with two USD accounts and one EUR account whose passwords the tests know.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "execution/clock.h"
#include "execution/terminal_calls.h"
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

class SimTerminalTest : public ::testing::Test, protected mt5::TerminalCalls {
protected:
    void SetUp() override
    {
        attach(terminal);
        ASSERT_TRUE(initialize(1001, "Test-Demo", "alpha-pass"));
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
        auto result = order_send(r);
        EXPECT_TRUE(result.has_value());
        return result.value_or(mt5::OrderResult{});
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(from_epoch_seconds(T0));
    std::shared_ptr<Market> market = std::make_shared<Market>(default_instruments(), 7);
    std::shared_ptr<SimTerminal> terminal = std::make_shared<SimTerminal>(clock, market, test_settings());
};

}  // namespace velmora::sim::testing
