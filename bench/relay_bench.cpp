// The relay hub under load, on loopback:
// - ParkedPulls: a hub in a child process holding 10,000 parked pulls (one
//   connection each); its added resident memory per pull, and the time of a
//   forward that one of those pulls picks up and answers while the rest wait.
// - RoundTrip: client → hub → the real agent → the local API's /state → back.
// Both report p50 and p99 of the per-iteration times as counters (ms).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "bench/bench_engine.h"
#include "web/api_app.h"
#include "web/http_server.h"
#include "web/relay_agent.h"
#include "web/relay_hub.h"
#include "web/server_thread.h"

namespace velmora::bench {
namespace {

using Clock = std::chrono::steady_clock;
const std::string AGENT_TOKEN = "bench-agent-token";

// A blocking keep-alive HTTP/1.1 connection to 127.0.0.1 with just enough
// parsing for the hub's replies (Content-Length bodies).
class Connection {
public:
    explicit Connection(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect to the hub");
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ~Connection() { ::close(fd_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void send(const std::string& method, const std::string& target, const std::string& body = "",
              const std::string& token = "")
    {
        std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        if (!token.empty()) request += "Authorization: Bearer " + token + "\r\n";
        if (method == "POST") request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        request += "\r\n" + body;
        for (std::size_t sent = 0; sent < request.size();) {
            const auto n = ::send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("the hub closed the connection");
            sent += static_cast<std::size_t>(n);
        }
    }

    // The next reply's body.
    std::string receive()
    {
        std::size_t header_end;
        while ((header_end = pending_.find("\r\n\r\n")) == std::string::npos) fill();
        const auto at = pending_.find("Content-Length: ");
        const std::size_t length = std::stoul(pending_.substr(at + 16));
        while (pending_.size() < header_end + 4 + length) fill();
        std::string body = pending_.substr(header_end + 4, length);
        pending_.erase(0, header_end + 4 + length);
        return body;
    }

private:
    void fill()
    {
        char chunk[16384];
        const auto n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) throw std::runtime_error("the hub closed the connection");
        pending_.append(chunk, static_cast<std::size_t>(n));
    }

    int fd_;
    std::string pending_;
};

void report_percentiles(benchmark::State& state, std::vector<double> ms)
{
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters["max_ms"] = ms.back();
}

double elapsed_ms(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// The hub alone, in a child process so that its memory can be read apart from
// the clients'; its port comes back through a pipe.
class HubProcess {
public:
    HubProcess()
    {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("no pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            web::RelaySettings relay;
            relay.agent_tokens = {{"default", AGENT_TOKEN}};
            relay.queue_limit = 100000;
            web::ServerSettings settings;
            settings.port = 0;
            settings.stop_on_signals = true;
            settings.read_timeout = std::chrono::minutes(10);
            settings.idle_timeout = std::chrono::minutes(10);
            web::HttpServer server(settings, [](const web::HttpRequest&) { return web::HttpResponse{}; },
                                   web::LoopRoutes{std::make_shared<web::RelayHub>(relay), nullptr});
            const std::uint16_t port = server.port();
            (void)!::write(fds[1], &port, sizeof port);
            ::close(fds[1]);
            server.run();
            ::_exit(0);
        }
        ::close(fds[1]);
        if (::read(fds[0], &port_, sizeof port_) != sizeof port_) throw std::runtime_error("the hub did not start");
        ::close(fds[0]);
    }
    ~HubProcess()
    {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }

    std::uint16_t port() const { return port_; }

    double resident_kib() const
    {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6));
        return 0;
    }

    long cpu_ticks() const
    {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string field;
        long ticks = 0;
        for (int i = 1; i <= 15 && stat >> field; ++i)
            if (i == 14 || i == 15) ticks += std::stol(field);
        return ticks;
    }

    // Until the hub has been idle for a while: every request sent so far is parked.
    void settle() const
    {
        long before = -1;
        for (long now = cpu_ticks(); now != before; now = cpu_ticks()) {
            before = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    }

private:
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

const std::string PULL = "/relay/pull?agent_id=default&timeout=300";

void ParkedPulls(benchmark::State& state)
{
    const auto parked_count = static_cast<std::size_t>(state.range(0));
    HubProcess hub;
    hub.settle();
    const double before_kib = hub.resident_kib();
    std::vector<std::unique_ptr<Connection>> pulls;
    for (std::size_t i = 0; i < parked_count; ++i) {
        pulls.push_back(std::make_unique<Connection>(hub.port()));
        pulls.back()->send("GET", PULL, "", AGENT_TOKEN);
    }
    hub.settle();
    state.counters["parked_pulls"] = static_cast<double>(parked_count);
    state.counters["KiB_per_pull"] = (hub.resident_kib() - before_kib) / static_cast<double>(parked_count);

    // Each forward goes to the oldest parked pull, which answers it and parks again.
    Connection client(hub.port());
    Connection results(hub.port());
    std::vector<double> ms;
    std::size_t next = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        client.send("GET", "/relay/state?x=1");
        Connection& agent = *pulls[next];
        const auto message = nlohmann::json::parse(agent.receive());
        results.send("POST", "/relay/result",
                     nlohmann::json{{"id", message["id"]}, {"result", {{"ok", true}}}}.dump(), AGENT_TOKEN);
        benchmark::DoNotOptimize(results.receive());
        benchmark::DoNotOptimize(client.receive());
        ms.push_back(elapsed_ms(start));
        agent.send("GET", PULL, "", AGENT_TOKEN);
        next = (next + 1) % pulls.size();
    }
    report_percentiles(state, std::move(ms));
}
BENCHMARK(ParkedPulls)->Arg(10000)->Iterations(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

void RoundTrip(benchmark::State& state)
{
    BenchEngine engine;
    web::ApiSettings api_settings;
    api_settings.program_folder = engine.folder;
    api_settings.assets_folder = engine.folder / "assets";
    web::ApiApp api(api_settings);
    // The hub and the local API on their own threads of this process.
    web::ServerThread local(web::ServerSettings{.port = 0},
                            [&api](const web::HttpRequest& request) { return api.handle(request); });
    api.set_port(local.port());
    web::RelaySettings relay;
    relay.agent_tokens = {{"default", AGENT_TOKEN}};
    relay.prefix = "/bot";
    web::ServerThread hub(web::ServerSettings{.port = 0}, [](const web::HttpRequest&) { return web::HttpResponse{}; },
                          web::LoopRoutes{std::make_shared<web::RelayHub>(relay), nullptr});
    web::RelayAgentSettings agent_settings;
    agent_settings.server_url = hub.loopback_url();
    agent_settings.token = AGENT_TOKEN;
    agent_settings.local_url = local.loopback_url();
    web::RelayAgent agent(agent_settings);

    Connection client(hub.port());
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = Clock::now();
        client.send("GET", "/bot/relay/state");
        const std::string reply = client.receive();
        ms.push_back(elapsed_ms(start));
        if (reply.find("\"running\"") == std::string::npos) state.SkipWithError(("unexpected reply: " + reply).c_str());
    }
    report_percentiles(state, std::move(ms));
}
BENCHMARK(RoundTrip)->Iterations(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velmora::bench
