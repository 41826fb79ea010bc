// The signature of a signed exchange request: the lower-case hex HMAC-SHA256
// of the query string, keyed with the account's secret.
#pragma once

#include <string>
#include <string_view>

namespace velmora::exchange {

std::string hmac_sha256_hex(std::string_view secret, std::string_view message);

}  // namespace velmora::exchange
