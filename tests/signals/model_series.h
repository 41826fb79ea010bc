// Bar series for the learned-model tests: walks whose bar directions repeat
// with a chosen probability, so that the next move is learnable (high
// persistence) or not (0.5: a random walk).
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>

#include "engine/records.h"

namespace velmora::testing {

inline CandleSeries persistent_walk(int n, double persistence, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    CandleSeries s;
    double close = 1.1;
    bool up = true;
    for (int i = 0; i < n; ++i) {
        if (unit(rng) > persistence) up = !up;
        const double open = close;
        close = open + (up ? 1 : -1) * (0.0002 + 0.0008 * unit(rng));
        s.time.push_back(1772618400 + 900 * static_cast<std::int64_t>(i));
        s.open.push_back(open);
        s.high.push_back(std::max(open, close) + 0.0003 * unit(rng));
        s.low.push_back(std::min(open, close) - 0.0003 * unit(rng));
        s.close.push_back(close);
        s.tick_volume.push_back(100);
        s.spread.push_back(10);
        s.real_volume.push_back(0);
    }
    return s;
}

}  // namespace velmora::testing
