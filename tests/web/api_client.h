// A small HTTP/1.1 client for the web tests: one request per connection over
// a real loopback socket, or, for handler tests that need no socket, straight
// into an application's handle().
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "web/api_app.h"

namespace velmora::testing {

struct ApiReply {
    int status = 0;
    std::string content_type;
    std::string body;
    std::map<std::string, std::string> headers;  // names in lower case
    nlohmann::json json() const { return nlohmann::json::parse(body); }
    nlohmann::ordered_json ordered() const { return nlohmann::ordered_json::parse(body); }
};

using Headers = std::vector<std::pair<std::string, std::string>>;

class ApiClient {
public:
    explicit ApiClient(std::uint16_t port) : port_(port) {}
    explicit ApiClient(const web::ApiApp& app, std::uint16_t port = 8000)
        : handle_([&app](const web::HttpRequest& request) { return app.handle(request); }), port_(port)
    {
    }

    ApiReply get(const std::string& target, Headers headers = {}) const { return request("GET", target, "", std::move(headers)); }
    ApiReply post(const std::string& target, const std::string& body = "{}", Headers headers = {}) const
    {
        return request("POST", target, body, std::move(headers));
    }
    ApiReply post(const std::string& target, const nlohmann::json& body) const { return post(target, body.dump()); }
    ApiReply del(const std::string& target) const { return request("DELETE", target, ""); }
    // Sends a Host header naming this server unless `headers` holds one.
    ApiReply request(const std::string& method, const std::string& target, const std::string& body,
                     Headers headers = {}) const;
    // The raw bytes as sent, and everything the server answers until it closes.
    std::string raw(const std::string& bytes) const;

    std::uint16_t port() const { return port_; }

private:
    std::function<web::HttpResponse(const web::HttpRequest&)> handle_;  // set: no socket
    std::uint16_t port_;
};

// Parses one response out of raw bytes.
ApiReply parse_reply(const std::string& raw);

}  // namespace velmora::testing
