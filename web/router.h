// The route table: method, path pattern and handler, matched in the order the
// routes were added. A pattern ending in "{path:path}" matches the rest of the
// path, slashes included, and hands it to the handler as `tail`.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "web/http_message.h"

namespace velmora::web {

using RouteHandler = std::function<HttpResponse(const HttpRequest& request, const std::string& tail)>;

struct Route {
    std::vector<std::string> methods;
    std::string pattern;
    RouteHandler handler;
};

struct RouteMatch {
    const Route* route = nullptr;  // null: no route answers the method
    std::string tail;
    bool path_known = false;       // some route has the path: 405 rather than 404
    std::vector<std::string> allowed;  // the methods the path has
};

class Router {
public:
    void add(std::vector<std::string> methods, std::string pattern, RouteHandler handler);

    // Runs the matching handler, or answers 404/405 with a small JSON body.
    HttpResponse dispatch(const HttpRequest& request) const;

private:
    // The decoded path against every route, in order.
    RouteMatch match(std::string_view method, std::string_view path) const;

    std::vector<Route> routes_;
};

HttpResponse not_found_reply();
// The reply to a request whose handler failed: 500 {"error": "internal_error"}.
HttpResponse server_error_reply();

}  // namespace velmora::web
