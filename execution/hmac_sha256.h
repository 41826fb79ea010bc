// HMAC-SHA256 as the exchange's signed requests use it: the lower-case hex
// digest of a message keyed with an account's secret. The client signs with it
// and the loopback exchange checks with it, so both speak one definition.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace velmora {

std::string hmac_sha256_hex(std::string_view secret, std::string_view message);

// Keys the hash once and signs many messages with it: the keying is most of
// the cost of one signature. Safe to use from one thread at a time.
class HmacSha256 {
public:
    explicit HmacSha256(std::string_view secret);
    ~HmacSha256();
    HmacSha256(const HmacSha256&) = delete;
    HmacSha256& operator=(const HmacSha256&) = delete;

    std::string sign(std::string_view message) const;

private:
    struct Keyed;
    std::unique_ptr<Keyed> keyed_;
};

// Whether two texts are equal, in a time that does not depend on where they
// first differ (only on their lengths), so that a signature cannot be guessed
// byte by byte from how long the check takes.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace velmora
