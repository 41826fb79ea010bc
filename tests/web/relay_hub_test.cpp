// The relay hub over real sockets: forwards reach the agent's pulls as they
// came, replies travel back, waits end on time, and tokens decide who may
// pull, report and forward.
#include "web/relay_hub.h"

#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "tests/web/api_client.h"
#include "web/http_server.h"
#include "web/request_guard.h"

namespace velmora::testing {
namespace relay_hub_test {

using namespace std::chrono_literals;
using nlohmann::json;

const Headers AGENT{{"Authorization", "Bearer agent-secret"}};

class RelayTest : public ::testing::Test {
protected:
    explicit RelayTest(std::map<std::string, std::string> client_tokens = {})
        : hub(std::make_shared<web::RelayHub>(settings(std::move(client_tokens)))),
          guard(web::GuardSettings{}),
          server(server_settings(), [](const web::HttpRequest&) { return web::text_response(200, "text/plain", "local"); },
                 web::LoopRoutes{hub, &guard}),
          client((guard.set_port(server.port()), server.port())),
          serving([this] { server.run(); })
    {
    }
    ~RelayTest() override
    {
        server.stop();
        serving.join();
    }

    static web::RelaySettings settings(std::map<std::string, std::string> client_tokens)
    {
        web::RelaySettings s;
        s.agent_tokens = {{"default", "agent-secret"}, {"other", "other-secret"}};
        s.client_tokens = std::move(client_tokens);
        s.forward_wait = 500ms;
        s.queue_limit = 3;
        return s;
    }
    static web::ServerSettings server_settings()
    {
        web::ServerSettings s;
        s.port = 0;
        return s;
    }

    std::future<ApiReply> forward(std::string method, std::string target, std::string body = "", Headers headers = {})
    {
        return std::async(std::launch::async, [=, this] { return client.request(method, target, body, headers); });
    }
    json pull(const std::string& query = "timeout=2", const Headers& headers = AGENT) const
    {
        return client.get("/relay/pull?" + query, headers).json();
    }
    json report(const json& id, const nlohmann::ordered_json& result, const Headers& headers = AGENT) const
    {
        return client.post("/relay/result", nlohmann::ordered_json{{"id", id}, {"result", result}}.dump(), headers).json();
    }

    std::shared_ptr<web::RelayHub> hub;
    web::RequestGuard guard;
    web::HttpServer server;
    ApiClient client;
    std::thread serving;
};

TEST_F(RelayTest, ForwardsReachTheAgentAsTheyCameAndRepliesGoBack)
{
    struct Case {
        const char* method;
        const char* target;
        const char* body;
        json expected;  // the message without its id
    };
    const Case cases[] = {
        {"GET", "/relay/history?days=3", "", {{"method", "GET"}, {"path", "/history"}, {"query", "days=3"}, {"body", json::object()}}},
        {"POST", "/relay/start", R"({"symbols": ["EURUSD"]})",
         {{"method", "POST"}, {"path", "/start"}, {"query", ""}, {"body", {{"symbols", {"EURUSD"}}}}}},
        {"POST", "/relay/advanced/per_symbol?symbol=EURUSD", "",
         {{"method", "POST"}, {"path", "/advanced/per_symbol"}, {"query", "symbol=EURUSD"}, {"body", json::object()}}},
        {"POST", "/relay/order", "not json", {{"method", "POST"}, {"path", "/order"}, {"query", ""}, {"body", json::object()}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        auto reply = forward(c.method, c.target, c.body);
        json message = pull();
        ASSERT_TRUE(message.contains("id")) << message;
        const json id = message["id"];
        EXPECT_TRUE(std::regex_match(id.get<std::string>(),
                                     std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
        message.erase("id");
        EXPECT_EQ(message, c.expected);
        const nlohmann::ordered_json local = {{"zeta", 1}, {"alpha", 2}};  // key order travels as it came
        EXPECT_EQ(report(id, local), json({{"ok", true}}));
        EXPECT_EQ(report(id, local), json({{"ok", false}}));  // a second report
        EXPECT_EQ(reply.get().body, local.dump());
    }
}

TEST_F(RelayTest, QueuedRequestsArriveInOrderAndLateRepliesAreRefused)
{
    auto first = forward("GET", "/relay/symbols");
    std::this_thread::sleep_for(100ms);
    auto second = forward("GET", "/relay/positions");
    std::this_thread::sleep_for(100ms);
    const json a = pull();
    const json b = pull();
    EXPECT_EQ(a["path"], "/symbols");
    EXPECT_EQ(b["path"], "/positions");
    // No report within the wait: both callers hear "timeout", and reports after that are refused.
    EXPECT_EQ(first.get().json(), json({{"error", "timeout"}}));
    EXPECT_EQ(second.get().json(), json({{"error", "timeout"}}));
    EXPECT_EQ(report(a["id"], json::object()), json({{"ok", false}}));
    EXPECT_EQ(report("no-such-id", json::object()), json({{"ok", false}}));
}

TEST_F(RelayTest, AnEmptyQueueAnswersEmptyWhenThePullEnds)
{
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(pull("timeout=1"), json({{"empty", true}}));
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, 900ms);
    EXPECT_LT(waited, 3s);
    EXPECT_EQ(client.get("/relay/pull?timeout=x", AGENT).status, 422);
}

TEST_F(RelayTest, TokensDecideWhoPullsAndReports)
{
    auto reply = forward("GET", "/relay/state");
    std::this_thread::sleep_for(100ms);
    for (const Headers& wrong : {Headers{}, Headers{{"Authorization", "Bearer other-secret"}},
                                 Headers{{"Authorization", "Bearer agent-secre"}}, Headers{{"Authorization", "agent-secret"}}})
        EXPECT_EQ(pull("timeout=0", wrong), json({{"empty", true}}));  // and takes nothing
    EXPECT_EQ(pull("agent_id=other&timeout=0", {{"Authorization", "Bearer other-secret"}}), json({{"empty", true}}));
    EXPECT_EQ(pull("agent_id=nobody&timeout=0", {{"Authorization", "Bearer "}}), json({{"empty", true}}));
    const json message = pull();
    ASSERT_EQ(message["path"], "/state");
    EXPECT_EQ(report(message["id"], 1, {{"Authorization", "Bearer other-secret"}}), json({{"ok", false}}));
    EXPECT_EQ(report(message["id"], 1, {}), json({{"ok", false}}));
    EXPECT_EQ(report(message["id"], 1), json({{"ok", true}}));
    EXPECT_EQ(reply.get().body, "1");
}

TEST_F(RelayTest, AFullQueueRefusesAtOnceAndEmptiesAsItsCallersTimeOut)
{
    std::vector<std::future<ApiReply>> waiting;
    for (int i = 0; i < 3; ++i) waiting.push_back(forward("GET", "/relay/state"));
    std::this_thread::sleep_for(150ms);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(client.get("/relay/state").json(), json({{"error", "relay_failed"}}));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 300ms);
    for (auto& w : waiting) EXPECT_EQ(w.get().json(), json({{"error", "timeout"}}));
    // Their callers were answered: the agent never gets them, and the queue has room again.
    EXPECT_EQ(pull("timeout=0"), json({{"empty", true}}));
    auto next = forward("GET", "/relay/symbols");
    EXPECT_EQ(pull()["path"], "/symbols");
    EXPECT_EQ(next.get().json(), json({{"error", "timeout"}}));

    const auto deleted = client.del("/relay/advanced/per_symbol");
    EXPECT_EQ(deleted.status, 405);
    EXPECT_EQ(deleted.headers.at("allow"), "GET, POST");
    EXPECT_EQ(client.get("/relay/state", {{"Host", "rebound.example:80"}}).status, 403);
    EXPECT_EQ(client.get("/state").body, "local");  // other paths go to the application
}

TEST_F(RelayTest, BodiesNestedTooDeepAreRefusedAndNothingIsQueued)
{
    const std::string deep = "{\"general\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
    for (const char* target : {"/relay/advanced", "/relay/result"}) {
        const auto reply = client.post(target, deep, AGENT);
        EXPECT_EQ(reply.status, 422) << target;
        EXPECT_EQ(reply.json()["fields"][0]["reason"], "the body is nested deeper than 64 levels") << target;
    }
    EXPECT_EQ(pull("timeout=0"), json({{"empty", true}}));

    // A body of the limit's depth goes there and back in envelopes one level deeper.
    const std::string limit = "{\"general\":" + std::string(63, '[') + std::string(63, ']') + "}";
    auto reply = forward("POST", "/relay/advanced", limit);
    const json message = pull();
    ASSERT_EQ(message["body"].dump(), limit);
    EXPECT_EQ(report(message["id"], message["body"]), json({{"ok", true}}));
    EXPECT_EQ(reply.get().body, limit);
}

TEST_F(RelayTest, StoppingTheServerEndsParkedPullsAtOnce)
{
    auto parked = std::async(std::launch::async, [this] { return pull("timeout=60"); });
    std::this_thread::sleep_for(100ms);
    const auto started = std::chrono::steady_clock::now();
    server.stop();
    EXPECT_EQ(parked.get(), json({{"empty", true}}));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

class ClientTokenTest : public RelayTest {
protected:
    ClientTokenTest() : RelayTest({{"phone", "client-secret"}}) {}
};

TEST_F(ClientTokenTest, ForwardsNeedAClientToken)
{
    for (const Headers& wrong : {Headers{}, Headers{{"Authorization", "Bearer agent-secret"}}}) {
        const auto refused = client.get("/relay/state", wrong);
        EXPECT_EQ(refused.status, 401);
        EXPECT_EQ(refused.json(), json({{"error", "unauthorized"}}));
    }
    EXPECT_EQ(pull("timeout=0"), json({{"empty", true}}));  // nothing was queued
    auto reply = forward("GET", "/relay/state", "", {{"Authorization", "Bearer client-secret"}});
    const json message = pull();
    EXPECT_EQ(report(message["id"], "fine"), json({{"ok", true}}));
    EXPECT_EQ(reply.get().json(), "fine");
}

TEST(RelayTokens, CompareWholeTokensAndReadTheirFile)
{
    EXPECT_TRUE(web::same_token("abc", "abc"));
    EXPECT_FALSE(web::same_token("abc", "abd"));
    EXPECT_FALSE(web::same_token("abc", "abcd"));
    EXPECT_FALSE(web::same_token("", ""));  // an empty token matches nothing
    const auto file = std::filesystem::temp_directory_path() / ("relay-tokens-" + std::to_string(::getpid()) + ".json");
    for (const char* bad : {"[]", "{\"a\": 1}", "{\"a\": \"\"}", "nonsense"}) {
        std::ofstream(file) << bad;
        EXPECT_THROW(web::read_token_file(file), std::runtime_error) << bad;
    }
    std::ofstream(file) << R"({"default": "s3cret"})";
    EXPECT_EQ(web::read_token_file(file), (std::map<std::string, std::string>{{"default", "s3cret"}}));
    std::filesystem::remove(file);
}

}  // namespace relay_hub_test
}  // namespace velmora::testing
