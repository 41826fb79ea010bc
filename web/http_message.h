// A request as the handlers see it and the reply they give, free of the
// network library, so routes and their tests never compile it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::web {

struct HttpRequest {
    std::string method;  // upper case, as sent: "GET", "POST", ...
    std::string target;  // as sent: "/history?days=3"
    std::string path;    // the target before "?", still percent-encoded
    std::string query;   // the target after "?", still percent-encoded
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    std::string body;

    // The first header of that name (lower case), if any.
    std::optional<std::string_view> header(std::string_view lower_name) const;
};

// Splits a target into path and query.
HttpRequest make_request(std::string method, std::string target, std::string body = {},
                         std::vector<std::pair<std::string, std::string>> headers = {});

struct HttpResponse {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // besides content type and length
};

HttpResponse text_response(int status, std::string content_type, std::string body);

}  // namespace velmora::web
