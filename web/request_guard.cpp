#include "web/request_guard.h"

#include <algorithm>
#include <cstdlib>

#include "engine/text_case.h"
#include "web/json_reply.h"

namespace velmora::web {
namespace {

std::vector<std::string> comma_list(const char* text)
{
    std::vector<std::string> items;
    std::string item;
    for (const char* c = text ? text : ""; ; ++c) {
        if (*c == ',' || *c == '\0') {
            const auto first = item.find_first_not_of(' ');
            if (first != std::string::npos) items.push_back(item.substr(first, item.find_last_not_of(' ') - first + 1));
            item.clear();
            if (*c == '\0') break;
        } else {
            item += *c;
        }
    }
    return items;
}

HttpResponse forbidden(const char* why)
{
    return json_reply(nlohmann::ordered_json{{"error", "forbidden"}, {"reason", why}}, 403);
}

bool is_preflight(const HttpRequest& request)
{
    return request.method == "OPTIONS" && request.header("access-control-request-method").has_value();
}

}  // namespace

GuardSettings guard_settings_from_environment()
{
    GuardSettings settings;
    settings.allowed_origins = comma_list(std::getenv("VELMORA_ALLOWED_ORIGINS"));
    settings.allowed_hosts = comma_list(std::getenv("VELMORA_ALLOWED_HOSTS"));
    return settings;
}

bool RequestGuard::own_host(std::string_view host) const
{
    const std::string name = lower_text(std::string(host));
    const std::string port = ":" + std::to_string(settings_.port);
    for (const char* loopback : {"127.0.0.1", "localhost", "[::1]"}) {
        if (name == loopback + port) return true;
        if (settings_.port == 80 && name == loopback) return true;
    }
    return std::any_of(settings_.allowed_hosts.begin(), settings_.allowed_hosts.end(),
                       [&](const std::string& listed) { return lower_text(listed) == name; });
}

bool RequestGuard::listed_origin(std::string_view origin) const
{
    return std::find(settings_.allowed_origins.begin(), settings_.allowed_origins.end(), origin) !=
           settings_.allowed_origins.end();
}

std::optional<HttpResponse> RequestGuard::check(const HttpRequest& request) const
{
    const auto host = request.header("host");
    if (!host || !own_host(*host)) return forbidden("host not allowed");
    const auto origin = request.header("origin");
    if (!origin) return std::nullopt;
    if (listed_origin(*origin)) {
        if (!is_preflight(request)) return std::nullopt;
        HttpResponse reply = text_response(200, "text/plain", "OK");
        reply.headers.emplace_back("Access-Control-Allow-Methods", "DELETE, GET, HEAD, OPTIONS, PATCH, POST, PUT");
        if (const auto asked = request.header("access-control-request-headers"))
            reply.headers.emplace_back("Access-Control-Allow-Headers", std::string(*asked));
        reply.headers.emplace_back("Access-Control-Max-Age", "600");
        decorate(request, reply);
        return reply;
    }
    // The pages this server serves call it from its own origin.
    if (origin->starts_with("http://") && own_host(origin->substr(7))) return std::nullopt;
    return forbidden("origin not allowed");
}

void RequestGuard::decorate(const HttpRequest& request, HttpResponse& reply) const
{
    const auto origin = request.header("origin");
    if (!origin || !listed_origin(*origin)) return;
    reply.headers.emplace_back("Access-Control-Allow-Origin", std::string(*origin));
    reply.headers.emplace_back("Access-Control-Allow-Credentials", "true");
    reply.headers.emplace_back("Vary", "Origin");
}

}  // namespace velmora::web
