// The advanced-settings document through its routes: whole-key replacement,
// the per-symbol preset records, and changes reaching a running bot.
#include <fstream>

#include "engine/settings_document.h"
#include "tests/web/web_fixture.h"
#include "web/config_file.h"

namespace velmora::testing {
namespace settings_routes_test {

using nlohmann::json;

// At the launcher's start the saved settings come back section by section; a
// file that cannot be read changes nothing and stays where it is.
TEST_F(WebTest, SavedSettingsComeBackAtStart)
{
    const auto write = [&](const std::string& text) { std::ofstream(folder / "bot_config.json") << text; };
    write(R"({"symbols": {}, "advanced_settings": {"limits": {"max_open_trades": 3}, "stops": 7, "other": {"a": 1},
              "per_symbol": {"XAUUSD": {"orders_burst": 2}}}})");
    web::load_web_settings(folder);
    const auto doc = client().get("/advanced").json();
    EXPECT_EQ(doc["limits"]["max_open_trades"], 3);
    EXPECT_EQ(doc["limits"]["cooldown_per_symbol_seconds"], 60) << "the section's other keys stay";
    EXPECT_EQ(doc["stops"]["percent"], 2) << "a section that is not an object is ignored";
    EXPECT_FALSE(doc.contains("other"));
    EXPECT_EQ(doc["per_symbol"]["XAUUSD"]["orders_burst"], 2);
    EXPECT_EQ(log_count("Settings loaded from"), 0u) << "a feed line, not a log-file line";

    write("{\"advanced_settings\": ");
    web::load_web_settings(folder);
    EXPECT_EQ(client().get("/advanced").json(), doc);
    EXPECT_TRUE(std::filesystem::exists(folder / "bot_config.json"));
    EXPECT_EQ(log_count("bot_config.json could not be read"), 1u);
}

TEST_F(WebTest, PostingReplacesTopLevelKeysWhole)
{
    const json defaults = web_default_settings();
    EXPECT_EQ(client().get("/advanced").json(), defaults);
    EXPECT_EQ(client().get("/advanced/per_symbol").json(), json::object());

    EXPECT_EQ(client().post("/advanced", json{{"general", {{"direction_filter", "sell"}}}}).json(),
              json({{"ok", true}}));
    EXPECT_EQ(client().post("/advanced", json{{"limits", {{"max_open_trades", 3}}}, {"custom", 1}}).json(),
              json({{"ok", true}}));
    json want = defaults;
    want["general"] = {{"direction_filter", "sell"}};
    want["limits"] = {{"max_open_trades", 3}};  // the other limits fall back to the readers' defaults
    want["custom"] = 1;
    EXPECT_EQ(client().get("/advanced").json(), want);
}

TEST_F(WebTest, AChangeReachesTheRunningBot)
{
    gate.hold();
    ASSERT_EQ(client().post("/start", json{{"symbols", {"EURUSD"}}}).json()["started"], true);
    ASSERT_TRUE(gate.wait_arrivals(1));
    const auto before = client().get("/state").json()["advanced_settings"];

    client().post("/advanced", json{{"general", {{"direction_filter", "sell"}}}});
    client().post("/advanced/per_symbol?symbol=EURUSD&orders_burst=2");
    const auto& document = *state->app.get()->advanced_settings;
    EXPECT_EQ(read_limits(document).direction_filter, "sell");
    EXPECT_EQ(document.section("per_symbol")["EURUSD"]["orders_burst"], 2);

    const auto after = client().get("/state").json()["advanced_settings"];
    for (const char* section : {"entries", "stops", "limits"}) EXPECT_EQ(after[section], before[section]) << section;
    EXPECT_EQ(after["general"], json({{"direction_filter", "sell"}}));
}

TEST_F(WebTest, PerSymbolRecords)
{
    EXPECT_EQ(client().post("/advanced/per_symbol?symbol=XAUUSD").json(), json({{"ok", true}}));
    EXPECT_EQ(client()
                  .post("/advanced/per_symbol?symbol=EURUSD&orders_burst=3&sl_mode=pips&sl_value=25"
                        "&tp_mode=R&tp_value=1.5&tp_diff_pct=0&tp_price_scale=log")
                  .json(),
              json({{"ok", true}}));
    const json xau_defaults{{"orders_burst", 1},         {"sl_mode", "atr"}, {"sl_value", 2.0},
                            {"tp_mode", "percent"},      {"tp_value", 1.0},  {"tp_diff_pct", 1.0},
                            {"tp_price_scale", "linear"}};
    const json eur{{"orders_burst", 3}, {"sl_mode", "pips"},  {"sl_value", 25.0},       {"tp_mode", "R"},
                   {"tp_value", 1.5},   {"tp_diff_pct", 0.0}, {"tp_price_scale", "log"}};
    EXPECT_EQ(client().get("/advanced/per_symbol").json(), (json{{"XAUUSD", xau_defaults}, {"EURUSD", eur}}));

    // A new record replaces the old one whole.
    client().post("/advanced/per_symbol?symbol=EURUSD&orders_burst=3");
    json replaced = xau_defaults;
    replaced["orders_burst"] = 3;
    EXPECT_EQ(client().get("/advanced/per_symbol").json()["EURUSD"], replaced);

    EXPECT_EQ(client().del("/advanced/per_symbol?symbol=GBPUSD").json(), json({{"ok", true}}));  // had none
    EXPECT_EQ(client().del("/advanced/per_symbol?symbol=EURUSD").json(), json({{"ok", true}}));
    EXPECT_EQ(client().get("/advanced/per_symbol").json(), (json{{"XAUUSD", xau_defaults}}));
    EXPECT_EQ(client().get("/advanced").json()["general"], web_default_settings()["general"]);
}

TEST_F(WebTest, PerSymbolAfterTheMapWasReplacedByAnything)
{
    client().post("/advanced", json{{"per_symbol", "gone"}});
    EXPECT_EQ(client().get("/advanced/per_symbol").json(), json::object());
    EXPECT_EQ(client().del("/advanced/per_symbol?symbol=EURUSD").json(), json({{"ok", true}}));
    EXPECT_EQ(client().get("/advanced").json()["per_symbol"], json::object());
    client().post("/advanced/per_symbol?symbol=EURUSD");
    EXPECT_EQ(client().get("/advanced/per_symbol").json().size(), 1u);
}

}  // namespace settings_routes_test
}  // namespace velmora::testing
