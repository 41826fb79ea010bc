#include "tests/web/api_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "engine/text_case.h"

namespace velmora::testing {
namespace {

bool has_header(const Headers& headers, const std::string& lower_name)
{
    for (const auto& [name, value] : headers)
        if (lower_text(name) == lower_name) return true;
    return false;
}

}  // namespace

std::string ApiClient::raw(const std::string& bytes) const
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        throw std::runtime_error("connect failed");
    }
    for (std::size_t sent = 0; sent < bytes.size();) {
        const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // the server may close early (a refused body); read what it said
        sent += static_cast<std::size_t>(n);
    }
    std::string answer;
    char buffer[65536];
    for (;;) {
        const auto n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

ApiReply ApiClient::request(const std::string& method, const std::string& target, const std::string& body,
                            Headers headers) const
{
    if (!has_header(headers, "host")) headers.emplace_back("Host", "127.0.0.1:" + std::to_string(port_));
    if (handle_) {
        for (auto& [name, value] : headers) name = lower_text(name);
        const auto response = handle_(web::make_request(method, target, body, headers));
        ApiReply reply{response.status, response.content_type, response.body, {}};
        for (const auto& [name, value] : response.headers) reply.headers[lower_text(name)] = value;
        return reply;
    }
    std::string bytes = method + " " + target + " HTTP/1.1\r\n";
    for (const auto& [name, value] : headers) bytes += name + ": " + value + "\r\n";
    if (!body.empty() || method == "POST") bytes += "Content-Type: application/json\r\n";
    bytes += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return parse_reply(raw(bytes));
}

ApiReply parse_reply(const std::string& raw)
{
    ApiReply reply;
    const auto head_end = raw.find("\r\n\r\n");
    if (raw.rfind("HTTP/1.1 ", 0) != 0 || head_end == std::string::npos)
        throw std::runtime_error("not an HTTP reply: " + raw.substr(0, 200));
    reply.status = std::stoi(raw.substr(9, 3));
    std::size_t line = raw.find("\r\n") + 2;
    while (line < head_end) {
        const auto end = raw.find("\r\n", line);
        const auto colon = raw.find(':', line);
        if (colon < end) {
            auto value = raw.substr(colon + 1, end - colon - 1);
            value.erase(0, value.find_first_not_of(' '));
            reply.headers[lower_text(raw.substr(line, colon - line))] = value;
        }
        line = end + 2;
    }
    reply.content_type = reply.headers["content-type"];
    reply.body = raw.substr(head_end + 4);
    if (reply.headers.count("content-length")) reply.body.resize(std::stoul(reply.headers["content-length"]));
    return reply;
}

}  // namespace velmora::testing
