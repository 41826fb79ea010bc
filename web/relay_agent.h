// The relay agent: on a thread of its own it pulls API requests from the relay
// server, performs them one at a time on the bot's local API and reports the
// replies. Every failure is swallowed with a pause; it never gives up, and it
// stops (and is joined) with its owner.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace velmora {
class HttpFetcher;
}

namespace velmora::web {

struct RelayAgentSettings {
    std::string server_url;  // "https://relay.example.org", no trailing slash
    std::string agent_id = "default";
    std::string token;
    std::string ca_file;  // empty: the system's certificate authorities
    std::string local_url = "http://127.0.0.1:8000";
    std::chrono::milliseconds http_timeout{30000};
    std::chrono::milliseconds empty_pause{500};
    std::chrono::milliseconds failure_pause{1000};
};

// RELAY_SERVER_URL, BRIDGE_AGENT_ID, BRIDGE_AGENT_TOKEN and RELAY_CA_FILE; the
// local server at 127.0.0.1:`local_port`. Throws std::invalid_argument when the
// server address is missing or not https, or the token is missing.
RelayAgentSettings relay_agent_settings_from_environment(std::uint16_t local_port);

// One pulled request performed and reported: the local address it asked for,
// or nothing when it was not a request (an empty pull) or failed.
class RelayAgent {
public:
    explicit RelayAgent(RelayAgentSettings settings);
    ~RelayAgent();  // stops the loop and joins its thread
    RelayAgent(const RelayAgent&) = delete;
    RelayAgent& operator=(const RelayAgent&) = delete;

private:
    void run();
    // Pull, perform, report once; the pause that should follow.
    std::chrono::milliseconds turn(HttpFetcher& relay, HttpFetcher& local);
    bool pause(std::chrono::milliseconds d);  // false once stopping

    RelayAgentSettings settings_;
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::atomic<bool> cancel_{false};  // aborts the exchange under way
    std::thread thread_;
};

}  // namespace velmora::web
