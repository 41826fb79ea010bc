// Deterministic bar series for the benchmarks.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/records.h"

namespace velmora::bench {

// A deterministic random walk with bars of varying range and small gaps.
inline CandleSeries random_walk(std::size_t n)
{
    CandleSeries s;
    std::uint64_t state = 88172645463325252ULL;
    auto next = [&state] {  // xorshift64, uniform in [0, 1)
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    double close = 1.1;
    for (std::size_t i = 0; i < n; ++i) {
        const double open = close + (next() - 0.5) * 0.0002;
        close = open + (next() - 0.5) * 0.002;
        s.time.push_back(static_cast<std::int64_t>(i) * 60);
        s.open.push_back(open);
        s.high.push_back(std::max(open, close) + next() * 0.0005);
        s.low.push_back(std::min(open, close) - next() * 0.0005);
        s.close.push_back(close);
    }
    return s;
}

// A wavy price path with swings of several sizes, so pivots and clusters form.
inline CandleSeries wavy_series(std::size_t bars)
{
    CandleSeries s;
    s.time.reserve(bars);
    s.open.reserve(bars);
    s.high.reserve(bars);
    s.low.reserve(bars);
    s.close.reserve(bars);
    std::uint64_t state = 12345;
    double price = 1.10;
    for (std::size_t i = 0; i < bars; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double noise = static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
        const double drift = 0.0004 * std::sin(static_cast<double>(i) * 0.05);
        const double open = price;
        price = std::max(0.5, price + drift + 0.0008 * noise);
        s.time.push_back(static_cast<std::int64_t>(i) * 60);
        s.open.push_back(open);
        s.close.push_back(price);
        s.high.push_back(std::max(open, price) + 0.0002 + 0.0002 * std::abs(noise));
        s.low.push_back(std::min(open, price) - 0.0002 - 0.0002 * std::abs(noise));
        s.tick_volume.push_back(50 + static_cast<std::int64_t>(state >> 58));
    }
    return s;
}

}  // namespace velmora::bench
