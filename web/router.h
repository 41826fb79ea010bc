// The route table: method, path pattern and handler, matched in the order the
// routes were added. A pattern ending in "{path:path}" matches the rest of the
// path, slashes included, and hands it to the handler as `tail`. HEAD is
// answered by the GET route of the path.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "web/http_message.h"

namespace velmora::web {

using RouteHandler = std::function<HttpResponse(const HttpRequest& request, const std::string& tail)>;

// How a route runs and how it fails.
struct RouteKind {
    // It may block for seconds (a terminal login, closes, exchange calls), so
    // the server runs it where it cannot hold up the quick routes.
    bool slow = false;
    // A handler that throws answers [] instead of {"ok": false, "error": "internal_error"}.
    bool lists = false;
};

struct Route {
    std::vector<std::string> methods;
    std::string pattern;
    RouteHandler handler;
    RouteKind kind;
};

struct RouteMatch {
    const Route* route = nullptr;  // null: no route answers the method
    std::string tail;
    bool path_known = false;       // some route has the path: 405 rather than 404
    std::vector<std::string> allowed;  // the methods the path has
};

class Router {
public:
    void add(std::vector<std::string> methods, std::string pattern, RouteHandler handler, RouteKind kind = {});

    // Runs the matching handler, or answers 404/405 with a small JSON body. A
    // handler that throws answers its route's failure value with status 200,
    // and the exception goes to the log file.
    HttpResponse dispatch(const HttpRequest& request) const;
    // Whether the request's route is a slow one.
    bool slow(const HttpRequest& request) const;

private:
    // The decoded path against every route, in order.
    RouteMatch match(std::string_view method, std::string_view path) const;

    std::vector<Route> routes_;
};

HttpResponse not_found_reply();
// The reply to a request whose handler failed: 500 {"error": "internal_error"}.
HttpResponse server_error_reply();

}  // namespace velmora::web
