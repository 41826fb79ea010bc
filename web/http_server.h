// The HTTP/1.1 server: one event loop thread for connections and two pools of
// worker threads for the handlers, which may block: the slow requests
// (terminal logins, exchange calls: seconds each) run on a pool of their own,
// so however many are under way the quick ones (the dashboard's polls) still
// find their workers free. Keep-alive, HEAD, size limits (413 for a body, 431
// for headers), idle and read time-outs, a pause in accepting while the
// process is out of file descriptors, and a stop that lets handlers under way
// finish and joins every thread. The network library stays inside its source
// file.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "web/http_message.h"

namespace velmora::web {

struct ServerSettings {
    std::string bind_address = "127.0.0.1";
    std::uint16_t port = 8000;  // 0: any free port
    int worker_threads = 4;
    std::size_t body_limit = 1024 * 1024;
    std::size_t header_limit = 16 * 1024;
    // How long a request may take to arrive once its first byte has come.
    std::chrono::milliseconds read_timeout{30000};
    // How long a connection may wait for its next request (or its TLS
    // handshake); never longer than the read time-out.
    std::chrono::milliseconds idle_timeout{15000};
    bool stop_on_signals = false;  // SIGINT and SIGTERM stop the server
    // Both set: every connection speaks TLS (1.2 or later) with this PEM
    // certificate chain and private key; both empty: plain HTTP.
    std::filesystem::path tls_certificate{};
    std::filesystem::path tls_private_key{};
    // Which requests run on the slow workers; none: every request is quick.
    std::function<bool(const HttpRequest& request)> slow_request{};
    // The slow calls mostly wait (on the terminal's lock, on the network), so
    // threads are cheap there, and more of them let an exchange call go on
    // while terminal logins queue.
    int slow_worker_threads = 8;
};

using RequestHandler = std::function<HttpResponse(const HttpRequest& request)>;

class RelayHub;
class RequestGuard;

// The routes answered on the event loop instead of a worker: the relay hub's,
// after the same host and origin checks as every other route.
struct LoopRoutes {
    std::shared_ptr<RelayHub> hub;
    const RequestGuard* guard = nullptr;  // outlives the server
};

class HttpServer {
public:
    // Binds and listens at once; throws std::system_error when it cannot, and
    // std::runtime_error naming the file when a TLS file cannot be loaded.
    HttpServer(ServerSettings settings, RequestHandler handler, LoopRoutes loop_routes = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    std::uint16_t port() const;
    // Serves on the calling thread until stop() or a signal; returns once every
    // connection is closed and every worker thread has been joined.
    void run();
    // From any thread: stop accepting, close idle connections, and let the
    // requests under way get their replies.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::web
