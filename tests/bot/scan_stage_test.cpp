#include "bot/scan/scan_stage.h"

#include <gtest/gtest.h>

#include <regex>
#include <nlohmann/json.hpp>

#include "engine/settings_document.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/quiet_host.h"

namespace velmora {
namespace scan_stage_test {

using ScanStageTest = testing::EngineTest;

// The user saves a direction filter while the runner scans: the next symbol
// that reaches the filter gate reads the new value.
TEST_F(ScanStageTest, ASettingsChangeMidRunReachesTheNextGate)
{
    auto host = std::make_shared<testing::QuietHost>();
    host->advanced_settings = std::make_shared<SettingsDocument>(web_default_settings());
    state->selected_symbols.set({"EURUSD", "GBPUSD", "USDJPY", "XAUUSD", "BTCUSD"});

    const std::regex audit(R"((\w+): Direction audit — strategy: .*, final: (buy|sell)$)");
    std::string filter;  // set once a symbol has passed the filter gate
    std::size_t seen = 0;
    int turns = 0;
    bool skipped = false;
    RunnerStages stages = scan_runner_stages();
    stages.journal_pass = [&](BotHost&) {
        const auto lines = state->recent_logs.lines();
        for (; seen < lines.size(); ++seen) {
            std::smatch m;
            if (filter.empty() && std::regex_search(lines[seen], m, audit)) {
                filter = m[2] == "buy" ? "sell" : "buy";
                host->advanced_settings->update([&](nlohmann::json& d) { d["general"]["direction_filter"] = filter; });
            } else if (!filter.empty() &&
                       lines[seen].find("Skipping due to direction filter '" + filter + "'") != std::string::npos) {
                skipped = true;
            }
        }
        // A minute per turn lets the market move on, so setups come and go.
        clock->set(clock->now() + std::chrono::minutes(1));
        if (skipped || ++turns == 4000) state->running = false;
    };
    state->running = true;
    run_bot(host, 10.0, 1, stages);
    ASSERT_FALSE(filter.empty()) << "no symbol reached the direction audit";
    EXPECT_TRUE(skipped);
}

}  // namespace scan_stage_test
}  // namespace velmora
