#include "web/router.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "engine/log_file.h"
#include "web/json_reply.h"
#include "web/url_coding.h"

namespace velmora::web {
namespace {

constexpr std::string_view REST_OF_PATH = "{path:path}";

// The tail when `path` fits `pattern`; nothing otherwise.
std::optional<std::string> fit(std::string_view pattern, std::string_view path)
{
    if (pattern.ends_with(REST_OF_PATH)) {
        const auto prefix = pattern.substr(0, pattern.size() - REST_OF_PATH.size());
        if (!path.starts_with(prefix)) return std::nullopt;
        return std::string(path.substr(prefix.size()));
    }
    if (pattern == path) return std::string();
    return std::nullopt;
}

// The method a route must list to answer the request's: HEAD is GET.
std::string_view routed_method(std::string_view method) { return method == "HEAD" ? "GET" : method; }

std::string join(const std::vector<std::string>& items)
{
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
}

}  // namespace

void Router::add(std::vector<std::string> methods, std::string pattern, RouteHandler handler, RouteKind kind)
{
    routes_.push_back({std::move(methods), std::move(pattern), std::move(handler), kind});
}

RouteMatch Router::match(std::string_view requested_method, std::string_view raw_path) const
{
    const auto method = routed_method(requested_method);
    RouteMatch result;
    const auto path = percent_decode(raw_path);
    if (!path) return result;
    for (const auto& route : routes_) {
        auto tail = fit(route.pattern, *path);
        if (!tail) continue;
        result.path_known = true;
        if (std::find(route.methods.begin(), route.methods.end(), method) != route.methods.end()) {
            result.route = &route;
            result.tail = std::move(*tail);
            return result;
        }
        for (const auto& m : route.methods) {
            if (std::find(result.allowed.begin(), result.allowed.end(), m) == result.allowed.end())
                result.allowed.push_back(m);
            if (m == "GET" && std::find(result.allowed.begin(), result.allowed.end(), "HEAD") == result.allowed.end())
                result.allowed.push_back("HEAD");
        }
    }
    return result;
}

HttpResponse Router::dispatch(const HttpRequest& request) const
{
    const RouteMatch match = this->match(request.method, request.path);
    if (match.route) {
        try {
            return match.route->handler(request, match.tail);
        } catch (const std::exception& error) {
            log_error(fmt::format("{} {} failed: {}", request.method, request.path, error.what()));
            if (match.route->kind.lists) return json_reply(nlohmann::ordered_json::array());
            return json_reply(nlohmann::ordered_json{{"ok", false}, {"error", "internal_error"}});
        }
    }
    if (!match.path_known) return not_found_reply();
    HttpResponse reply = json_reply(nlohmann::ordered_json{{"error", "method_not_allowed"}}, 405);
    reply.headers.emplace_back("Allow", join(match.allowed));
    return reply;
}

bool Router::slow(const HttpRequest& request) const
{
    const RouteMatch match = this->match(request.method, request.path);
    return match.route && match.route->kind.slow;
}

HttpResponse server_error_reply()
{
    return text_response(500, "application/json", R"({"error":"internal_error"})");
}

HttpResponse not_found_reply()
{
    return json_reply(nlohmann::ordered_json{{"error", "not_found"}}, 404);
}

}  // namespace velmora::web
