#include "execution/hmac_sha256.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <stdexcept>

namespace velmora {
namespace {

std::string hex_of(const unsigned char* bytes, std::size_t length)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * length);
    for (std::size_t i = 0; i < length; ++i) {
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 15];
    }
    return out;
}

}  // namespace

// A MAC context already keyed with the secret; each signature works on a copy.
struct HmacSha256::Keyed {
    EVP_MAC* mac = nullptr;
    EVP_MAC_CTX* context = nullptr;
    ~Keyed()
    {
        EVP_MAC_CTX_free(context);
        EVP_MAC_free(mac);
    }
};

HmacSha256::HmacSha256(std::string_view secret) : keyed_(std::make_unique<Keyed>())
{
    keyed_->mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (keyed_->mac) keyed_->context = EVP_MAC_CTX_new(keyed_->mac);
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    if (!keyed_->context || EVP_MAC_init(keyed_->context, reinterpret_cast<const unsigned char*>(secret.data()),
                                         secret.size(), params) != 1)
        throw std::runtime_error("the HMAC-SHA256 key cannot be set up");
}

HmacSha256::~HmacSha256() = default;

std::string HmacSha256::sign(std::string_view message) const
{
    EVP_MAC_CTX* context = EVP_MAC_CTX_dup(keyed_->context);
    unsigned char digest[EVP_MAX_MD_SIZE];
    std::size_t length = 0;
    const bool ok =
        context &&
        EVP_MAC_update(context, reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1 &&
        EVP_MAC_final(context, digest, &length, sizeof digest) == 1;
    EVP_MAC_CTX_free(context);
    if (!ok) throw std::runtime_error("the message could not be signed");
    return hex_of(digest, length);
}

std::string hmac_sha256_hex(std::string_view secret, std::string_view message)
{
    return HmacSha256(secret).sign(message);
}

bool constant_time_equal(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace velmora
