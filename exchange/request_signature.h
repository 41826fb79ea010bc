// The signature of a signed exchange request: the lower-case hex HMAC-SHA256
// of the query string, keyed with the account's secret.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace velmora::exchange {

std::string hmac_sha256_hex(std::string_view secret, std::string_view message);

// Keys the hash once and signs many messages with it: the keying is most of
// the cost of one signature. Safe to use from one thread at a time.
class RequestSigner {
public:
    explicit RequestSigner(std::string_view secret);
    ~RequestSigner();
    RequestSigner(const RequestSigner&) = delete;
    RequestSigner& operator=(const RequestSigner&) = delete;

    std::string sign(std::string_view message) const;

private:
    struct Keyed;
    std::unique_ptr<Keyed> keyed_;
};

}  // namespace velmora::exchange
