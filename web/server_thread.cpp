#include "web/server_thread.h"

namespace velmora::web {

ServerThread::ServerThread(ServerSettings settings, RequestHandler handler, LoopRoutes loop_routes)
    : server_(std::move(settings), std::move(handler), std::move(loop_routes)), thread_([this] { server_.run(); })
{
}

ServerThread::~ServerThread()
{
    server_.stop();
    thread_.join();
}

std::string ServerThread::loopback_url() const { return "http://127.0.0.1:" + std::to_string(port()); }

}  // namespace velmora::web
