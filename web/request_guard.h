// The checks every request passes before routing: the Host header must name
// this server (so a page whose DNS name was rebound to the loopback address
// cannot reach it), and an Origin header must be this server's own or a listed
// one. Listed origins get the cross-origin headers, preflight included.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "web/http_message.h"

namespace velmora::web {

struct GuardSettings {
    std::vector<std::string> allowed_origins;  // "https://example.org", exactly as browsers send them
    std::vector<std::string> allowed_hosts;    // further Host values: "bot.example.org:8000"
    std::uint16_t port = 0;                    // the port the server listens on
};

// VELMORA_ALLOWED_ORIGINS and VELMORA_ALLOWED_HOSTS, comma-separated, empty by default.
GuardSettings guard_settings_from_environment();

class RequestGuard {
public:
    explicit RequestGuard(GuardSettings settings) : settings_(std::move(settings)) {}

    // A reply that ends the request here (403, or a preflight's answer); nothing
    // when the request may go on to its route.
    std::optional<HttpResponse> check(const HttpRequest& request) const;
    // Adds the cross-origin headers a listed origin gets on every reply.
    void decorate(const HttpRequest& request, HttpResponse& reply) const;

    void set_port(std::uint16_t port) { settings_.port = port; }

private:
    bool own_host(std::string_view host) const;
    bool listed_origin(std::string_view origin) const;

    GuardSettings settings_;
};

}  // namespace velmora::web
