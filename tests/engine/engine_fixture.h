// A fresh engine per test: a manual clock, a temporary program folder, and a
// simulated terminal (logged into a USD account) attached to that engine, so
// that no two tests ever share a terminal.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/mt5.h"
#include "sim/sim_terminal.h"

namespace velmora::testing {

// Wednesday 2026-03-04 10:00:00 UTC (13:00 in the engine's zone).
inline constexpr std::int64_t ENGINE_T0 = 1772618400;

inline sim::SimSettings engine_test_accounts()
{
    sim::SimSettings s;
    s.terminal_path = sim::DEFAULT_TERMINAL_PATH;
    s.accounts = {
        {1001, "alpha-pass", "Test-Demo", "USD one", "USD", 10000, 100},
        {2001, "euro-pass", "Test-EU", "EUR one", "EUR", 10000, 100},
    };
    s.default_login = 1001;
    return s;
}

class EngineTest : public ::testing::Test {
protected:
    EngineTest()
        : folder(std::filesystem::temp_directory_path() /
                 ("velmora-engine-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name())),
          clock(std::make_shared<ManualClock>(from_epoch_seconds(ENGINE_T0))),
          market(std::make_shared<sim::Market>(sim::default_instruments(), 11)),
          terminal(std::make_shared<sim::SimTerminal>(clock, market, engine_test_accounts())),
          state((std::filesystem::remove_all(folder), std::make_unique<Engine>(clock, folder))),
          scope(*state)
    {
        mt5::attach_terminal(terminal);
        EXPECT_TRUE(mt5::initialize());
    }

    ~EngineTest() override { std::filesystem::remove_all(folder); }

    std::string log_file_text() const
    {
        state->log.flush();
        std::ifstream in(folder / LOG_FILE_NAME);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // How often `text` occurs in the log file.
    std::size_t log_count(const std::string& text) const
    {
        const std::string log = log_file_text();
        std::size_t n = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++n;
        return n;
    }

    std::filesystem::path folder;
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<sim::Market> market;
    std::shared_ptr<sim::SimTerminal> terminal;
    std::unique_ptr<Engine> state;
    ScopedEngine scope;
};

}  // namespace velmora::testing
