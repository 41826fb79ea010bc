// An HTTP server serving on a thread of its own for as long as this object
// lives: the loopback exchange of paper mode, and the peers of tests and
// benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <thread>

#include "web/http_server.h"

namespace velmora::web {

class ServerThread {
public:
    // Binds at once (throws as HttpServer does), then serves.
    ServerThread(ServerSettings settings, RequestHandler handler, LoopRoutes loop_routes = {});
    // Stops the server and joins its thread.
    ~ServerThread();
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;

    std::uint16_t port() const { return server_.port(); }
    // "http://127.0.0.1:{port}".
    std::string loopback_url() const;

private:
    HttpServer server_;
    std::thread thread_;
};

}  // namespace velmora::web
