// The engine fixture with a recording terminal in front of the simulated one
// and a host holding the web defaults, for the order routines' tests.
#pragma once

#include <algorithm>
#include <memory>
#include <string>

#include "engine/settings_document.h"
#include "engine/mt5.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/quiet_host.h"
#include "tests/trading/recording_terminal.h"

namespace velmora::testing {

class TradingTest : public EngineTest {
protected:
    TradingTest() : recorder(std::make_shared<RecordingTerminal>(terminal))
    {
        mt5::attach_terminal(recorder);
        host->advanced_settings = std::make_shared<SettingsDocument>(web_default_settings());
        host->main_login = 1001;
        host->main_server = "Test-Demo";
        host->main_password = "alpha-pass";
        state->app.set(host);
    }

    // A market deal sent straight to the terminal; the position's ticket.
    mt5::Ticket open_position(const std::string& symbol, mt5::OrderType type, double volume)
    {
        mt5::TradeRequest r;
        r.action = mt5::TRADE_ACTION_DEAL;
        r.symbol = symbol;
        r.volume = volume;
        r.type = type;
        const auto result = terminal->order_send(r);
        EXPECT_TRUE(result && result->retcode == mt5::TRADE_RETCODE_DONE);
        return result ? result->order : 0;
    }

    std::optional<mt5::TradePosition> position(mt5::Ticket ticket)
    {
        const auto found = terminal->positions_get(ticket);
        if (!found || found->empty()) return std::nullopt;
        return found->front();
    }

    std::size_t feed_count(const std::string& message) const
    {
        const auto lines = state->recent_logs.lines();
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.substr(line.find(" | ") + 3) == message;
        }));
    }

    std::shared_ptr<RecordingTerminal> recorder;
    std::shared_ptr<QuietHost> host = std::make_shared<QuietHost>();
};

}  // namespace velmora::testing
