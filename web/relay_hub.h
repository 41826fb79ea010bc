// The relay hub: a dashboard elsewhere sends API requests to /relay/{path};
// the hub queues them for the bot machine's agent, which pulls them from
// /relay/pull, performs them on its local API and posts the replies to
// /relay/result. A forward whose caller heard "timeout" leaves the queue, so
// that it is never performed after its answer; one the agent had pulled may
// still be. Pulls and forwards wait on the server's event loop without a
// thread; the hub's state is touched only there.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "web/http_message.h"

namespace velmora::web {

struct RelaySettings {
    // Agent id → its secret token. Only these agents have a queue.
    std::map<std::string, std::string> agent_tokens;
    // Name → token of the clients that may forward requests; empty: no token
    // is asked of them (the hub inside the bot's own loopback server).
    std::map<std::string, std::string> client_tokens;
    std::string prefix;  // "" or a published path prefix such as "/bot"
    std::chrono::milliseconds forward_wait{25000};
    std::size_t queue_limit = 1000;  // queued messages per agent
};

// A JSON object of name → token; throws std::runtime_error naming the file
// when it cannot be read or holds anything else.
std::map<std::string, std::string> read_token_file(const std::filesystem::path& file);

// RELAY_AGENT_TOKENS_FILE names the agents' tokens; unset: no agent has one.
RelaySettings relay_settings_from_environment();

// Equal texts in a time that does not depend on where they differ.
bool same_token(const std::string& a, const std::string& b);

class RelayHub {
public:
    explicit RelayHub(RelaySettings settings);
    ~RelayHub();
    RelayHub(const RelayHub&) = delete;
    RelayHub& operator=(const RelayHub&) = delete;

    // Whether the request's path is one of the hub's.
    bool owns(const HttpRequest& request) const;

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::web
