// A blocking HTTP(S) client for the relay agent and the exchange client: one
// connection kept alive, the server's certificate always verified (against the
// system's authorities or a CA file), every failure an empty answer with its
// reason when asked.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

struct FetchReply {
    long status = 0;
    std::string body;
    std::map<std::string, std::string> headers;  // names in lower case; the last of a repeated name
};

class HttpFetcher {
public:
    // `ca_file` empty: the system's certificate authorities.
    // A set `cancel` aborts the exchange under way (checked several times a second).
    // `connect_timeout` zero: the library's own (300 s), bounded by `timeout`.
    HttpFetcher(std::chrono::milliseconds timeout, std::string ca_file, const std::atomic<bool>* cancel = nullptr,
                std::chrono::milliseconds connect_timeout = std::chrono::milliseconds(0));
    ~HttpFetcher();
    HttpFetcher(const HttpFetcher&) = delete;
    HttpFetcher& operator=(const HttpFetcher&) = delete;

    // GET when `body` is nothing, else POST of `body` as JSON. Nothing when the
    // exchange failed (network, time-out, certificate); any status otherwise.
    std::optional<FetchReply> fetch(const std::string& url, const std::optional<std::string>& body,
                                    const std::vector<std::string>& headers = {});
    // Any method; `body` is sent as is (with a POST, nothing sends an empty
    // body). Why an exchange failed goes to `why_not` when given.
    std::optional<FetchReply> request(const std::string& method, const std::string& url,
                                      const std::optional<std::string>& body, const std::vector<std::string>& headers,
                                      std::string* why_not = nullptr);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Percent-encodes everything but unreserved characters and those in `also_keep`.
std::string percent_encode(const std::string& text, std::string_view also_keep = "");
// Percent-encodes everything but unreserved characters and "/".
std::string encode_path_text(const std::string& text);

}  // namespace velmora
