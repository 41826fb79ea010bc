// The agent between a relay hub and a local server, all on loopback sockets:
// requests forwarded through the hub are performed locally and answered; a
// local refusal is never reported, so the caller hears the hub's time-out.
#include "web/relay_agent.h"

#include <thread>

#include <gtest/gtest.h>

#include "tests/web/api_client.h"
#include "engine/http_fetch.h"
#include "web/http_server.h"
#include "web/relay_hub.h"
#include "web/server_thread.h"

namespace velmora::testing {
namespace relay_agent_test {

using namespace std::chrono_literals;
using nlohmann::json;

const web::ServerSettings ANY_PORT{.port = 0};

// The local API: echoes what it was asked, refuses /refuse with 422.
web::HttpResponse echo(const web::HttpRequest& request)
{
    if (request.path == "/refuse") return web::text_response(422, "application/json", R"({"error":"refused"})");
    const json body = request.body.empty() ? json() : json::parse(request.body, nullptr, false);
    return web::text_response(200, "application/json",
                              json{{"method", request.method}, {"path", request.path}, {"query", request.query}, {"body", body}}.dump());
}

TEST(RelayAgent, PerformsForwardedRequestsOnTheLocalApi)
{
    const web::ServerThread local(ANY_PORT, echo);
    web::RelaySettings hub_settings;
    hub_settings.agent_tokens = {{"default", "agent-secret"}};
    hub_settings.prefix = "/bot";
    hub_settings.forward_wait = 1500ms;
    const web::ServerThread relay(ANY_PORT,
                                  [](const web::HttpRequest&) { return web::text_response(404, "text/plain", ""); },
                                  web::LoopRoutes{std::make_shared<web::RelayHub>(hub_settings), nullptr});

    web::RelayAgentSettings settings;
    settings.server_url = relay.loopback_url();
    settings.token = "agent-secret";
    settings.local_url = local.loopback_url();
    settings.http_timeout = 5s;
    settings.empty_pause = 10ms;
    settings.failure_pause = 10ms;
    const ApiClient client(relay.port());
    {
        web::RelayAgent agent(settings);
        EXPECT_EQ(client.get("/bot/relay/history?days=3").json(),
                  json({{"method", "GET"}, {"path", "/history"}, {"query", "days=3"}, {"body", nullptr}}));
        EXPECT_EQ(client.post("/bot/relay/start", std::string(R"({"symbols": ["EURUSD"]})")).json(),
                  json({{"method", "POST"}, {"path", "/start"}, {"query", ""}, {"body", {{"symbols", {"EURUSD"}}}}}));
        EXPECT_EQ(client.post("/bot/relay/refuse", std::string("{}")).json(), json({{"error", "timeout"}}));
        // The agent goes on after a failure.
        EXPECT_EQ(client.get("/bot/relay/positions").json()["path"], "/positions");
    }  // stopping the agent aborts its parked pull at once

    settings.token = "wrong";
    web::RelayAgent impostor(settings);
    EXPECT_EQ(client.get("/bot/relay/state").json(), json({{"error", "timeout"}}));
}

TEST(RelayAgent, NeedsAnHttpsServerAndAToken)
{
    struct Case {
        const char* url;
        const char* token;
    };
    for (const Case c : {Case{"", "t"}, Case{"http://relay.example", "t"}, Case{"https://relay.example", ""}}) {
        ::setenv("RELAY_SERVER_URL", c.url, 1);
        ::setenv("BRIDGE_AGENT_TOKEN", c.token, 1);
        EXPECT_THROW(web::relay_agent_settings_from_environment(8000), std::invalid_argument) << c.url;
    }
    ::setenv("RELAY_SERVER_URL", "https://relay.example/", 1);
    ::setenv("BRIDGE_AGENT_TOKEN", "t", 1);
    ::setenv("BRIDGE_AGENT_ID", "desk 1/A&B", 1);
    const auto settings = web::relay_agent_settings_from_environment(8123);
    EXPECT_EQ(settings.server_url, "https://relay.example");
    EXPECT_EQ(settings.local_url, "http://127.0.0.1:8123");
    EXPECT_EQ(encode_path_text(settings.agent_id), "desk%201/A%26B");
    for (const char* name : {"RELAY_SERVER_URL", "BRIDGE_AGENT_TOKEN", "BRIDGE_AGENT_ID"}) ::unsetenv(name);
}

}  // namespace relay_agent_test
}  // namespace velmora::testing
