// The server over real loopback sockets: keep-alive, the size limits, the
// read time-out, and a stop that lets a handler under way finish.
#include "web/http_server.h"

#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "tests/web/api_client.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

// A server on an ephemeral port, run on its own thread for one test.
class RunningServer {
public:
    RunningServer(web::RequestHandler handler, web::ServerSettings settings = {})
        : server_((settings.port = 0, settings), std::move(handler)), thread_([this] { server_.run(); })
    {
    }
    ~RunningServer()
    {
        server_.stop();
        thread_.join();
    }
    std::uint16_t port() const { return server_.port(); }
    web::HttpServer& server() { return server_; }
    std::thread& thread() { return thread_; }

private:
    web::HttpServer server_;
    std::thread thread_;
};

web::HttpResponse echo(const web::HttpRequest& request)
{
    return web::text_response(200, "text/plain", request.method + " " + request.target + " " + request.body);
}

std::string get_bytes(const std::string& target, const std::string& extra = "")
{
    return "GET " + target + " HTTP/1.1\r\nHost: x\r\n" + extra + "\r\n";
}

TEST(HttpServer, AnswersSeveralRequestsOnOneKeptAliveConnection)
{
    RunningServer running(echo);
    const ApiClient client(running.port());
    const std::string answer =
        client.raw(get_bytes("/a") + get_bytes("/b?x=1") + get_bytes("/c", "Connection: close\r\n"));
    EXPECT_NE(answer.find("GET /a "), std::string::npos);
    EXPECT_NE(answer.find("GET /b?x=1 "), std::string::npos);
    EXPECT_NE(answer.find("GET /c "), std::string::npos);
    EXPECT_NE(answer.find("Connection: close"), std::string::npos);
}

TEST(HttpServer, RefusesOversizedBodiesAndHeadersAndGoesOnServing)
{
    RunningServer running(echo);
    const ApiClient client(running.port());
    const std::string big_body(2 * 1024 * 1024, 'x');
    const auto too_big = parse_reply(client.raw("POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                                std::to_string(big_body.size()) + "\r\n\r\n" + big_body));
    EXPECT_EQ(too_big.status, 413);
    EXPECT_EQ(too_big.json()["error"], "payload_too_large");

    const auto long_headers = parse_reply(client.raw(get_bytes("/x", "X-Long: " + std::string(20000, 'y') + "\r\n")));
    EXPECT_EQ(long_headers.status, 431);

    const auto garbage = parse_reply(client.raw("NOT HTTP AT ALL\r\n\r\n"));
    EXPECT_EQ(garbage.status, 400);

    EXPECT_EQ(client.request("POST", "/after", "ok").body, "POST /after ok");
}

TEST(HttpServer, ClosesAConnectionThatSendsNothingInTime)
{
    web::ServerSettings settings;
    settings.read_timeout = 200ms;
    RunningServer running(echo, settings);
    const ApiClient client(running.port());
    // Half a request, then silence: the server closes without an answer.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(client.raw("GET /slow HTTP/1.1\r\nHost: x\r\n"), "");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(HttpServer, RunsHandlersOffTheLoopAndSurvivesTheirExceptions)
{
    std::atomic<int> calls{0};
    RunningServer running([&](const web::HttpRequest& request) -> web::HttpResponse {
        ++calls;
        if (request.path == "/throw") throw std::runtime_error("boom");
        std::this_thread::sleep_for(100ms);
        return echo(request);
    });
    const ApiClient client(running.port());
    // Eight slow requests at once finish in about one handler's time, since
    // they run side by side on the workers.
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::future<ApiReply>> replies;
    for (int i = 0; i < 8; ++i) replies.push_back(std::async(std::launch::async, [&] { return client.get("/slow"); }));
    for (auto& reply : replies) EXPECT_EQ(reply.get().status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 700ms);

    const auto failed = client.get("/throw");
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.json()["error"], "internal_error");
    EXPECT_EQ(calls, 9);
}

TEST(HttpServer, StopLetsTheRequestUnderWayFinishAndJoinsEverything)
{
    std::promise<void> entered;
    RunningServer running([&](const web::HttpRequest& request) {
        entered.set_value();
        std::this_thread::sleep_for(300ms);
        return echo(request);
    });
    const ApiClient client(running.port());
    auto slow = std::async(std::launch::async, [&] { return client.get("/slow"); });
    entered.get_future().wait();
    running.server().stop();
    const auto reply = slow.get();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.headers.at("connection"), "close");
    EXPECT_THROW(client.get("/after"), std::runtime_error);  // nobody listens any more
}

}  // namespace
}  // namespace velmora::testing
