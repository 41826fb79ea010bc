// A blocking HTTP(S) client for the relay agent: one connection kept alive,
// the server's certificate always verified (against the system's authorities
// or a CA file), every failure an empty answer.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::web {

struct FetchReply {
    long status = 0;
    std::string body;
};

class HttpFetcher {
public:
    // `ca_file` empty: the system's certificate authorities.
    // A set `cancel` aborts the exchange under way (checked several times a second).
    HttpFetcher(std::chrono::milliseconds timeout, std::string ca_file, const std::atomic<bool>* cancel = nullptr);
    ~HttpFetcher();
    HttpFetcher(const HttpFetcher&) = delete;
    HttpFetcher& operator=(const HttpFetcher&) = delete;

    // GET when `body` is nothing, else POST of `body` as JSON. Nothing when the
    // exchange failed (network, time-out, certificate); any status otherwise.
    std::optional<FetchReply> fetch(const std::string& url, const std::optional<std::string>& body,
                                    const std::vector<std::string>& headers = {});

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Percent-encodes everything but unreserved characters and "/".
std::string encode_path_text(const std::string& text);

}  // namespace velmora::web
