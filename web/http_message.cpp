/*
 * Builds requests and replies from their parts and looks up request headers by name.
 */
#include "web/http_message.h"

namespace velmora::web {

std::optional<std::string_view> HttpRequest::header(std::string_view lower_name) const
{
    // The match is exact, so a name passed with capitals misses a lower-case header. The view
    // borrows from this request's headers.
    for (const auto& [name, value] : headers)
        if (name == lower_name) return std::string_view(value);
    return std::nullopt;
}

HttpRequest make_request(std::string method, std::string target, std::string body,
                         std::vector<std::pair<std::string, std::string>> headers)
{
    HttpRequest request;
    request.method = std::move(method);
    request.target = std::move(target);
    const auto mark = request.target.find('?');
    // For /history?days=3 the path is /history and the query days=3; without a question mark the
    // path is the whole target.
    request.path = request.target.substr(0, mark);
    if (mark != std::string::npos) request.query = request.target.substr(mark + 1);
    request.headers = std::move(headers);
    request.body = std::move(body);
    return request;
}

HttpResponse text_response(int status, std::string content_type, std::string body)
{
    HttpResponse response;
    response.status = status;
    response.content_type = std::move(content_type);
    response.body = std::move(body);
    return response;
}

}  // namespace velmora::web
