// Small seeded generators of our own. The market must come out the same for a
// seed on every build, so nothing here leans on the standard library's engines
// or distributions.
#pragma once

#include <cmath>
#include <cstdint>
#include <string_view>

namespace velmora::sim {

// The splitmix64 finaliser: a strong 64-bit mix.
constexpr std::uint64_t mix64(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// FNV-1a, for a symbol name.
constexpr std::uint64_t hash_name(std::string_view s)
{
    std::uint64_t h = 0xCBF29CE484222325ULL;
    for (char c : s) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001B3ULL;
    }
    return h;
}

// The key of one independent stream: a symbol's draws for one bar of one level.
constexpr std::uint64_t stream_key(std::uint64_t seed, std::uint64_t symbol_hash, int level, std::int64_t index)
{
    std::uint64_t k = mix64(seed ^ mix64(symbol_hash));
    k = mix64(k ^ static_cast<std::uint64_t>(level + 1) * 0xD6E8FEB86659FD93ULL);
    return mix64(k ^ static_cast<std::uint64_t>(index));
}

// xoshiro256** seeded through splitmix64, with Box–Muller normals.
class Rng {
public:
    explicit Rng(std::uint64_t key)
    {
        for (auto& word : s_) {
            key += 0x9E3779B97F4A7C15ULL;
            word = mix64(key);
        }
    }

    std::uint64_t next()
    {
        const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
        const std::uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 45);
        return result;
    }

    // Uniform in [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

    // Uniform integer in [0, n).
    std::int64_t below(std::int64_t n) { return static_cast<std::int64_t>(uniform() * static_cast<double>(n)); }

    double normal()
    {
        if (has_spare_) {
            has_spare_ = false;
            return spare_;
        }
        const double u1 = 1.0 - uniform();  // (0, 1], so the logarithm is finite
        const double u2 = uniform();
        const double r = std::sqrt(-2.0 * std::log(u1));
        const double angle = 6.283185307179586 * u2;
        spare_ = r * std::sin(angle);
        has_spare_ = true;
        return r * std::cos(angle);
    }

private:
    static constexpr std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

    std::uint64_t s_[4] = {};
    double spare_ = 0;
    bool has_spare_ = false;
};

}  // namespace velmora::sim
