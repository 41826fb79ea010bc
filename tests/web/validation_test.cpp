// Requests the routes' models refuse: 422 naming every failing field, and the
// handler never runs.
#include <filesystem>

#include "tests/web/web_fixture.h"

namespace velmora::testing {
namespace validation_test {

using nlohmann::json;

TEST_F(WebTest, RefusedRequestsNameTheirFailingFields)
{
    struct Case {
        const char* method;
        const char* target;
        const char* body;
        std::vector<std::string> fields;  // "" is the body as a whole
    };
    const Case cases[] = {
        {"POST", "/start", "[]", {""}},
        {"POST", "/start", "not json", {""}},
        {"POST", "/start", R"({"symbols": "EURUSD"})", {"symbols"}},
        {"POST",
         "/start",
         R"({"symbols": ["EURUSD", 5], "lot": "abc", "drawdown_limit": 2.5, "trades_per_order": "x", "initial_scan_seconds": null})",
         {"symbols.1", "lot", "drawdown_limit", "trades_per_order", "initial_scan_seconds"}},
        {"POST", "/start", R"({"symbols": ["EURUSD"], "trades_per_order": 51})", {"trades_per_order"}},
        {"POST", "/start", R"({"symbols": ["EURUSD"], "trades_per_order": 0})", {"trades_per_order"}},
        {"POST", "/start", R"({"symbols": ["EURUSD"], "trades_per_order": 9223372036854775807})", {"trades_per_order"}},
        {"POST",
         "/start",
         R"({"symbols": ["EURUSD"], "risk_percent": 12, "stop_atr": "x", "stop_atr_timeframe": "M2"})",
         {"risk_percent", "stop_atr", "stop_atr_timeframe"}},
        {"POST", "/start", R"({"symbols": ["EURUSD"], "risk_percent": 0, "stop_atr": 21})", {"risk_percent", "stop_atr"}},
        {"POST", "/order", "{}", {"symbol", "side", "lot"}},
        {"POST", "/order", R"({"symbol": "EURUSD", "side": "bye", "lot": 0.01})", {"side"}},
        {"POST",
         "/order",
         R"({"symbol": 1, "side": "buy", "lot": "x", "tp": "y", "comment": 3})",
         {"symbol", "lot", "tp", "comment"}},
        {"POST", "/close-selected", "{}", {"tickets"}},
        {"POST", "/close-selected", R"({"tickets": [1, "a", 2.5]})", {"tickets.1", "tickets.2"}},
        {"POST", "/close-selected", "[1]", {""}},
        {"GET", "/history?days=x", "", {"days"}},
        {"GET", "/history?days=1.5", "", {"days"}},
        {"POST", "/advanced", "[]", {""}},
        {"POST", "/save-config", R"("text")", {""}},
        {"POST", "/advanced/per_symbol", "", {"symbol"}},
        {"POST",
         "/advanced/per_symbol?symbol=EURUSD&orders_burst=2.5&sl_value=abc&tp_diff_pct=",
         "",
         {"orders_burst", "sl_value", "tp_diff_pct"}},
        {"POST", "/advanced/per_symbol?symbol=EURUSD&orders_burst=100000", "", {"orders_burst"}},
        {"DELETE", "/advanced/per_symbol", "", {"symbol"}},
    };
    const json document = client().get("/advanced").json();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target + " " + c.body);
        const auto reply = client().request(c.method, c.target, c.body);
        ASSERT_EQ(reply.status, 422);
        const json refusal = reply.json();
        std::vector<std::string> fields;
        for (const auto& failure : refusal["fields"]) fields.push_back(failure["field"]);
        EXPECT_EQ(fields, c.fields);
    }
    EXPECT_EQ(client().post("/start", std::string(R"({"trades_per_order": 51})")).json()["fields"][0]["reason"],
              "value is not an integer from 1 to 50");
    EXPECT_EQ(client().get("/state").json()["running"], false);
    EXPECT_EQ(client().get("/advanced").json(), document);
    EXPECT_FALSE(std::filesystem::exists(folder / "bot_config.json"));
    EXPECT_TRUE(terminal->positions_get()->empty());
}

TEST_F(WebTest, ConvertibleValuesAreTaken)
{
    EXPECT_EQ(client().post("/advanced/per_symbol?symbol=EURUSD&orders_burst=3&sl_value=1").status, 200);
    EXPECT_EQ(client().get("/advanced/per_symbol").json()["EURUSD"]["orders_burst"], 3);
    EXPECT_EQ(client().get("/history?days=3").status, 200);
    EXPECT_EQ(client().post("/close-selected", std::string(R"({"tickets": ["7", 8.0]})")).json(),
              (json{{"results", {{{"ticket", 7}, {"closed", false}}, {{"ticket", 8}, {"closed", false}}}}}));
}

// {"general": [[…]]} with `depth` levels in all.
std::string nested_body(int depth)
{
    return "{\"general\": " + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

// A value nested too deep would overflow the stack of whatever later prints
// it (GET /advanced, /state, the configuration file), so no route keeps one.
TEST_F(WebTest, BodiesNestedTooDeepAreRefusedOnEveryJsonRoute)
{
    const char* routes[] = {"/connect",       "/order",          "/start",           "/close-selected",
                            "/advanced",      "/save-config",    "/binance/connect", "/binance/buy",
                            "/binance/sell",  "/binance/start",  "/binance/settings/save",
                            "/binance/close-selected"};
    const json document = client().get("/advanced").json();
    for (const char* route : routes) {
        for (const int depth : {65, 100000}) {
            SCOPED_TRACE(std::string(route) + " " + std::to_string(depth));
            const auto reply = client().post(route, nested_body(depth));
            ASSERT_EQ(reply.status, 422);
            EXPECT_EQ(reply.json()["fields"][0],
                      json::parse(R"({"in": "body", "field": "", "reason": "the body is nested deeper than 64 levels"})"));
        }
    }
    EXPECT_EQ(client().get("/advanced").json(), document);
    EXPECT_EQ(client().get("/state").status, 200);
    EXPECT_FALSE(std::filesystem::exists(folder / "bot_config.json"));

    // 64 levels are still a body like any other.
    EXPECT_EQ(client().post("/advanced", nested_body(64)).json()["ok"], true);
    EXPECT_EQ(client().get("/advanced").json()["general"].dump(), std::string(63, '[') + std::string(63, ']'));
}

}  // namespace validation_test
}  // namespace velmora::testing
