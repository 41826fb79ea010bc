// A scripted exchange for the exchange client's tests: a real HTTP server on
// an ephemeral loopback port that answers each path as the test says and
// records every request it got.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "web/http_server.h"

namespace velmora::testing {

// The body is sent as given, without being parsed, so a test can label broken JSON as JSON.
inline web::HttpResponse json_answer(const std::string& body, int status = 200)
{
    return web::text_response(status, "application/json", body);
}

// The server runs on its own thread while the test scripts answers and reads the record from
// another; mutex_ guards both maps of that exchange, answers_ and requests_.
class ScriptedExchange {
public:
    using Answer = std::function<web::HttpResponse(const web::HttpRequest&)>;

    // The thread starts last, once the server and the members that answer() uses exist. This rests
    // on the order in which the members are declared below.
    ScriptedExchange()
        : server_(settings(), [this](const web::HttpRequest& request) { return answer(request); }),
          thread_([this] { server_.run(); })
    {
    }
    // The server is stopped first so that run() returns; joining before that would wait forever,
    // and a thread left unjoined would end the program.
    ~ScriptedExchange()
    {
        server_.stop();
        thread_.join();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }

    // The response is captured by value, so it can be sent for any number of requests. The delay
    // is slept on the server's side before answering, which lets a test outlast the client's
    // timeout.
    void reply(const std::string& path, web::HttpResponse response, std::chrono::milliseconds delay = {})
    {
        reply_with(path, [response, delay](const web::HttpRequest&) {
            std::this_thread::sleep_for(delay);
            return response;
        });
    }
    // A second script for the same path replaces the first and applies from the next request on.
    void reply_with(const std::string& path, Answer answer)
    {
        std::lock_guard lock(mutex_);
        answers_[path] = std::move(answer);
    }
    // Returns a copy taken under the lock, so the caller can read it while further requests
    // arrive.
    std::vector<web::HttpRequest> requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::size_t requests_to(const std::string& path) const
    {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        // The comparison counts as 0 or 1. The query is kept apart from the path and plays no part
        // in the match.
        for (const auto& request : requests_) n += request.path == path;
        return n;
    }

private:
    static web::ServerSettings settings()
    {
        web::ServerSettings s;
        // Port 0 lets the system pick a free port, so tests can run side by side.
        s.port = 0;
        return s;
    }
    web::HttpResponse answer(const web::HttpRequest& request)
    {
        Answer scripted;
        {
            std::lock_guard lock(mutex_);
            // Recorded before the lookup, so requests to unscripted paths count as well.
            requests_.push_back(request);
            const auto it = answers_.find(request.path);
            if (it == answers_.end()) return json_answer(R"({"code":-1,"msg":"no such path"})", 404);
            scripted = it->second;
        }
        // The script runs on a copy and outside the lock; a delayed answer would otherwise block
        // requests() and reply() for as long as it sleeps.
        return scripted(request);
    }

    mutable std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::vector<web::HttpRequest> requests_;
    web::HttpServer server_;
    std::thread thread_;
};

// A peer that takes each connection, reads the request and hangs up without
// a word: a connection dropped mid-exchange.
class DroppingPeer {
public:
    DroppingPeer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port in the address is still zero, so bind picks a free one and getsockname writes
        // it back. The chain stops at the first step that fails, as each needs the one before.
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("the dropping peer cannot listen");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            for (;;) {
                const int connection = ::accept(listener_, nullptr, nullptr);
                if (connection < 0) return;  // the listener was shut down
                // Reading first lets the client get its request out, so the failure reaches it
                // while it waits for the answer. The bytes are not looked at.
                char request[4096];
                (void)::recv(connection, request, sizeof request, 0);
                ::close(connection);
            }
        });
    }
    // The shutdown wakes the blocked accept with an error, which ends the thread. The descriptor
    // is closed only after the join, so that its number cannot be reused while the thread still
    // accepts on it.
    ~DroppingPeer()
    {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    DroppingPeer(const DroppingPeer&) = delete;
    DroppingPeer& operator=(const DroppingPeer&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace velmora::testing
