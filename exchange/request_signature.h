// The signature of a signed exchange request: the lower-case hex HMAC-SHA256
// of the query string, keyed with the account's secret.
#pragma once

#include "execution/hmac_sha256.h"

namespace velmora::exchange {

using RequestSigner = HmacSha256;
using velmora::hmac_sha256_hex;

}  // namespace velmora::exchange
