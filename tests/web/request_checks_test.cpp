// What the server refuses before any route runs: foreign hosts and origins,
// unknown paths and methods, oversized bodies; and the cross-origin answers a
// listed origin gets.
#include <filesystem>

#include "tests/web/web_fixture.h"
#include "web/request_guard.h"

namespace velmora::testing {
namespace request_checks_test {

using nlohmann::json;

TEST_F(WebTest, RefusalsBeforeAnyRouteRunsLeaveEverythingAsItWas)
{
    const std::string own = "127.0.0.1:" + std::to_string(client().port());
    struct Case {
        std::string method;
        std::string target;
        Headers headers;
        int status;
        std::string error;
    };
    const std::string start_body = R"({"symbols": ["EURUSD"]})";
    const auto files_before = std::distance(std::filesystem::directory_iterator(folder), {});
    const Case cases[] = {
        {"POST", "/start", {{"Host", "rebound.example:" + std::to_string(client().port())}}, 403, "forbidden"},
        {"POST", "/start", {{"Host", "127.0.0.1:1"}}, 403, "forbidden"},
        {"POST", "/start", {{"Host", own}, {"Origin", "http://evil.example"}}, 403, "forbidden"},
        {"POST", "/start", {{"Host", own}, {"Origin", "null"}}, 403, "forbidden"},
        {"OPTIONS", "/start", {{"Host", own}, {"Origin", "http://evil.example"}, {"Access-Control-Request-Method", "POST"}}, 403, "forbidden"},
        {"GET", "/no-such-route", {}, 404, "not_found"},
        {"POST", "/bot/settings", {}, 405, "method_not_allowed"},
        {"DELETE", "/start", {}, 405, "method_not_allowed"},
        {"GET", "/start", {}, 405, "method_not_allowed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.target);
        const auto reply = client().request(c.method, c.target, c.method == "POST" ? start_body : "", c.headers);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.json()["error"], c.error);
    }
    EXPECT_EQ(client().request("GET", "/start", "").headers.at("allow"), "POST");

    const std::string two_mib = R"({"symbols": [")" + std::string(2 * 1024 * 1024, 'X') + R"("]})";
    const auto too_big = client().post("/start", two_mib);
    EXPECT_EQ(too_big.status, 413);
    EXPECT_EQ(too_big.json()["error"], "payload_too_large");

    // The pages' own origin passes, under each loopback name.
    for (const std::string& host : {own, "localhost:" + std::to_string(client().port())}) {
        const auto reply = client().get("/state", {{"Host", host}, {"Origin", "http://" + host}});
        EXPECT_EQ(reply.status, 200) << host;
        EXPECT_EQ(reply.headers.count("access-control-allow-origin"), 0u);
    }
    const auto state = client().get("/state").json();
    EXPECT_EQ(state["running"], false);
    EXPECT_EQ(state["positions"], json::array());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), files_before);
}

TEST(RequestGuard, ListedOriginsGetCrossOriginAnswers)
{
    web::RequestGuard guard({{"https://dash.example"}, {"bot.example:8000"}, 8000});
    auto request = [](std::string method, std::vector<std::pair<std::string, std::string>> headers) {
        return web::make_request(std::move(method), "/state", "", std::move(headers));
    };
    const auto preflight = guard.check(request("OPTIONS", {{"host", "127.0.0.1:8000"},
                                                           {"origin", "https://dash.example"},
                                                           {"access-control-request-method", "POST"},
                                                           {"access-control-request-headers", "content-type"}}));
    ASSERT_TRUE(preflight.has_value());
    EXPECT_EQ(preflight->status, 200);
    const auto has = [](const web::HttpResponse& r, const std::string& name, const std::string& value) {
        return std::find(r.headers.begin(), r.headers.end(), std::pair{name, value}) != r.headers.end();
    };
    EXPECT_TRUE(has(*preflight, "Access-Control-Allow-Origin", "https://dash.example"));
    EXPECT_TRUE(has(*preflight, "Access-Control-Allow-Credentials", "true"));
    EXPECT_TRUE(has(*preflight, "Access-Control-Allow-Headers", "content-type"));

    const auto listed = request("GET", {{"host", "bot.example:8000"}, {"origin", "https://dash.example"}});
    EXPECT_FALSE(guard.check(listed).has_value());
    web::HttpResponse reply;
    guard.decorate(listed, reply);
    EXPECT_TRUE(has(reply, "Access-Control-Allow-Origin", "https://dash.example"));

    EXPECT_EQ(guard.check(request("GET", {{"host", "bot.example:8001"}}))->status, 403);
    EXPECT_EQ(guard.check(request("GET", {}))->status, 403);  // no Host at all
    EXPECT_EQ(guard.check(request("GET", {{"host", "127.0.0.1:8000"}, {"origin", "https://dash.example.evil"}}))->status,
              403);
}

}  // namespace request_checks_test
}  // namespace velmora::testing
