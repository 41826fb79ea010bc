// The seven bar levels from W1 down to M1, with one-second quotes below them,
// and the arithmetic that places a time in a bar of each level.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "execution/terminal_types.h"

namespace velmora::sim {

// Level 0 is W1, level 6 is M1; level 7 is the one-second quotes inside an M1 bar.
inline constexpr int kLevelW1 = 0;
inline constexpr int kLevelM1 = 6;
inline constexpr int kLevelQuote = 7;
inline constexpr std::array<std::int64_t, 8> kLevelSeconds = {604800, 86400, 14400, 3600, 900, 300, 60, 1};

// Weeks open on Sunday 00:00 UTC (1970-01-04 was a Sunday). Every shorter
// level divides a day, so the same origin places the bars of all levels.
inline constexpr std::int64_t kBarOrigin = 3 * 86400;

constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b)
{
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Index of the bar of `level` that contains second `t`.
constexpr std::int64_t slot_of(int level, std::int64_t t)
{
    return floor_div(t - kBarOrigin, kLevelSeconds[level]);
}

// Open time of bar `slot` of `level`.
constexpr std::int64_t slot_time(int level, std::int64_t slot)
{
    return kBarOrigin + slot * kLevelSeconds[level];
}

constexpr bool aligned(int level, std::int64_t t)
{
    return slot_time(level, slot_of(level, t)) == t;
}

// How many bars (or quotes) of the level below make up one bar of `level`.
constexpr int children_per_bar(int level)
{
    return static_cast<int>(kLevelSeconds[level] / kLevelSeconds[level + 1]);
}

inline std::optional<int> level_of(mt5::Timeframe tf)
{
    switch (tf) {
        case mt5::TIMEFRAME_W1:
            return 0;
        case mt5::TIMEFRAME_D1:
            return 1;
        case mt5::TIMEFRAME_H4:
            return 2;
        case mt5::TIMEFRAME_H1:
            return 3;
        case mt5::TIMEFRAME_M15:
            return 4;
        case mt5::TIMEFRAME_M5:
            return 5;
        case mt5::TIMEFRAME_M1:
            return 6;
    }
    return std::nullopt;
}

}  // namespace velmora::sim
