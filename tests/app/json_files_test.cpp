// Every file the programs read as JSON, holding a value nested 100,000 deep:
// a one-line refusal that names the file, and nothing of it kept.
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "app/copy_accounts_file.h"
#include "bot/journal/saved_state.h"
#include "engine/engine.h"
#include "signals/boosted_model.h"
#include "sim/exchange_settings.h"
#include "sim/sim_settings.h"
#include "tests/engine/engine_fixture.h"
#include "web/relay_hub.h"

namespace velmora::testing {
namespace json_files_test {

class JsonFilesTest : public EngineTest {};

TEST_F(JsonFilesTest, AFileNestedTooDeepIsRefusedByName)
{
    const std::string deep = "{\"accounts\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
    struct Case {
        const char* file;
        std::function<void(const std::filesystem::path&)> read;
    };
    const Case cases[] = {
        {"sim_settings.json", [](const auto& file) { sim::load_or_create_sim_settings(file); }},
        {"exchange_settings.json", [](const auto& file) { sim::load_or_create_exchange_settings(file); }},
        {"copy_accounts.json", [](const auto& file) { read_copy_accounts(file); }},
        {"relay_tokens.json", [](const auto& file) { web::read_token_file(file); }},
        {"model.json", [](const auto& file) { BoostedModel::load(file); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto file = folder / c.file;
        std::ofstream(file) << deep;
        try {
            c.read(file);
            ADD_FAILURE() << "the file was read";
        } catch (const std::exception& error) {
            const std::string what = error.what();
            EXPECT_NE(what.find(file.string() + ": "), std::string::npos) << what;
            EXPECT_NE(what.find("nested deeper than 64 levels"), std::string::npos) << what;
            EXPECT_EQ(what.find('\n'), std::string::npos) << what;
        }
    }

    // The saved state is read at start-up, which goes on without it.
    std::ofstream(folder / STATE_FILE_NAME) << deep;
    const double last_deal_time = engine().last_deal_time;
    load_state();
    EXPECT_EQ(log_count("Failed to load state: "), 1u);
    EXPECT_EQ(log_count("nested deeper than 64 levels"), 1u);
    EXPECT_EQ(engine().last_deal_time, last_deal_time);
}

}  // namespace json_files_test
}  // namespace velmora::testing
