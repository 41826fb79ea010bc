#include "web/web_app_stub.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/local_time.h"
#include "tests/engine/engine_fixture.h"
#include "engine/settings_document.h"

namespace velmora::testing {
namespace web_app_stub_test {

TEST_F(EngineTest, WebHostSharesTheWebSettingsAndReportsItsStatus)
{
    state->web_main_login.set(1001);
    state->web_copy_accounts.set({{5, "S", "p"}});
    WebAppStub web(LotValue{0.02});
    EXPECT_EQ(web.auto_manage(), false);
    EXPECT_EQ(web.main_login, 1001);
    EXPECT_EQ(web.copy_accounts.size(), 1u);
    EXPECT_EQ(web.advanced_settings, state->web_advanced_settings);
    state->web_advanced_settings->update([](nlohmann::json& doc) { doc["cooldown"] = 3; });
    EXPECT_EQ(web.advanced_settings->snapshot()["cooldown"], 3);

    web.set_status("Idle");
    EXPECT_EQ(state->web_status_text.get(), "Idle");
    const auto lines = state->recent_logs.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], format_local(clock->now(), "%H:%M:%S") + " | Status: Idle");
}

}  // namespace web_app_stub_test
}  // namespace velmora::testing
