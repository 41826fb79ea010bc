// The server over real loopback sockets: keep-alive, the size limits, the
// idle and read time-outs, the slow workers, HTTP's corner cases, and a stop
// that lets a handler under way finish.
#include "web/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/engine/engine_fixture.h"
#include "tests/web/api_client.h"
#include "web/json_reply.h"
#include "web/router.h"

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

TEST(HttpServer, ClosesAnIdleConnectionButGivesAStartedRequestTheReadTimeOut)
{
    web::ServerSettings settings;
    settings.idle_timeout = 200ms;
    settings.read_timeout = 30s;
    RunningServer running(echo, settings);
    const ApiClient client(running.port());
    EXPECT_EQ(client.raw(""), "");  // nothing sent: closed after the idle time-out

    // A request begun, then finished after more than the idle time-out.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(running.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string first = "GET /late HTTP/1.1\r\n", rest = "Host: x\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(::send(fd, first.data(), first.size(), MSG_NOSIGNAL), static_cast<ssize_t>(first.size()));
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL), static_cast<ssize_t>(rest.size()));
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    EXPECT_EQ(parse_reply(answer).body, "GET /late ");
}

// However many slow requests are under way, a quick one finds a worker: here
// eight slow handlers wait for the quick request to be answered first.
TEST(HttpServer, SlowRequestsCannotHoldTheWorkersOfQuickOnes)
{
    std::mutex mutex;
    std::condition_variable changed;
    int slow_entered = 0;
    bool quick_answered = false;
    web::ServerSettings settings;
    settings.worker_threads = 2;
    settings.slow_request = [](const web::HttpRequest& request) { return request.path == "/slow"; };
    RunningServer running(
        [&](const web::HttpRequest& request) {
            if (request.path == "/slow") {
                std::unique_lock lock(mutex);
                ++slow_entered;
                changed.notify_all();
                changed.wait_for(lock, 20s, [&] { return quick_answered; });
            }
            return echo(request);
        },
        settings);
    const ApiClient client(running.port());
    std::vector<std::future<ApiReply>> slow;
    for (int i = 0; i < 8; ++i) slow.push_back(std::async(std::launch::async, [&] { return client.get("/slow"); }));
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, 20s, [&] { return slow_entered == 8; }));
    }
    EXPECT_EQ(client.get("/quick").body, "GET /quick ");
    {
        std::lock_guard lock(mutex);
        quick_answered = true;
        changed.notify_all();
    }
    for (auto& reply : slow) EXPECT_EQ(reply.get().body, "GET /slow ");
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

volatile std::sig_atomic_t programs_signals = 0;
void programs_handler(int) { programs_signals = programs_signals + 1; }

// A program that stops on signals keeps its own handler for a signal that
// comes again while it stops: a default one would end it.
TEST(HttpServer, AServerStoppedBySignalsGivesTheProgramsHandlersBack)
{
    struct sigaction own {};
    own.sa_handler = programs_handler;
    struct sigaction before_term {}, before_int {};
    ASSERT_EQ(::sigaction(SIGTERM, &own, &before_term), 0);
    ASSERT_EQ(::sigaction(SIGINT, &own, &before_int), 0);
    {
        web::ServerSettings settings;
        settings.stop_on_signals = true;
        RunningServer running(echo, settings);
    }
    ::raise(SIGTERM);
    ::raise(SIGINT);
    EXPECT_EQ(programs_signals, 2);
    ::sigaction(SIGTERM, &before_term, nullptr);
    ::sigaction(SIGINT, &before_int, nullptr);
}

// The route table behind the server, over real sockets: the requests HTTP
// says how to answer, and handlers that throw.
class HttpByTheBook : public EngineTest {};

TEST_F(HttpByTheBook, CornerCasesAreAnsweredAsHttpSays)
{
    web::Router router;
    router.add({"GET"}, "/text", [](const web::HttpRequest&, const std::string&) {
        return web::text_response(200, "text/plain", "hello");
    });
    router.add({"GET"}, "/where", [](const web::HttpRequest& request, const std::string&) {
        return web::text_response(200, "text/plain", std::string(request.header("host").value_or("")) + " " + request.target);
    });
    router.add({"POST"}, "/echo", [](const web::HttpRequest& request, const std::string&) {
        return web::text_response(200, "text/plain", request.body);
    });
    router.add({"GET"}, "/list", [](const web::HttpRequest&, const std::string&) -> web::HttpResponse {
        throw std::runtime_error("the list broke");
    }, {.lists = true});
    router.add({"POST"}, "/act", [](const web::HttpRequest&, const std::string&) -> web::HttpResponse {
        throw std::runtime_error("the action broke");
    });
    RunningServer running([&](const web::HttpRequest& request) { return router.dispatch(request); });
    const ApiClient client(running.port());

    struct Case {
        std::string name;
        std::string bytes;  // the request line and headers, without "Connection: close" and the blank line
        std::string body;
        int status;
        std::string reply_body;
    };
    const std::string chunked = "5\r\nhel\nl\r\n0\r\n\r\n";
    const Case cases[] = {
        {"two hosts", "GET /where HTTP/1.1\r\nHost: x\r\nHost: evil.example\r\n", "", 400, R"({"error":"bad_request"})"},
        {"gzip coding", "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n", "GET /text HTTP/1.1\r\n\r\n",
         501, R"({"error":"not_implemented"})"},
        {"gzip then chunked", "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n", chunked, 501,
         R"({"error":"not_implemented"})"},
        {"chunked", "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: Chunked\r\n", chunked, 200, "hel\nl"},
        {"HEAD of a GET route", "HEAD /text HTTP/1.1\r\nHost: x\r\n", "", 200, ""},
        {"HEAD of a POST route", "HEAD /echo HTTP/1.1\r\nHost: x\r\n", "", 405, ""},
        {"absolute form", "GET http://127.0.0.1:9/where?a=1 HTTP/1.1\r\nHost: x\r\n", "", 200, "127.0.0.1:9 /where?a=1"},
        {"absolute form, no path", "GET HTTPS://h.example HTTP/1.1\r\nHost: x\r\n", "", 404, R"({"error":"not_found"})"},
        {"neither form", "GET where HTTP/1.1\r\nHost: x\r\n", "", 400, R"({"error":"bad_request"})"},
        {"a list route throws", "GET /list HTTP/1.1\r\nHost: x\r\n", "", 200, "[]"},
        {"an action throws", "POST /act HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n", "{}", 200,
         R"({"ok":false,"error":"internal_error"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string raw = client.raw(c.bytes + "Connection: close\r\n\r\n" + c.body);
        const auto reply = parse_reply(raw);
        EXPECT_EQ(reply.status, c.status);
        if (c.bytes.starts_with("HEAD")) {
            EXPECT_TRUE(raw.ends_with("\r\n\r\n")) << raw;  // headers only
            if (c.status == 200) EXPECT_EQ(reply.headers.at("content-length"), "5");
            if (c.status == 405) EXPECT_EQ(reply.headers.at("allow"), "POST");
        } else {
            EXPECT_EQ(reply.body, c.reply_body);
        }
    }
    EXPECT_EQ(log_count("GET /list failed: the list broke"), 1u);
    EXPECT_EQ(log_count("POST /act failed: the action broke"), 1u);
    EXPECT_EQ(client.get("/text").body, "hello");  // and the server goes on
}

}  // namespace
}  // namespace velmora::testing
