// The path a bar's price takes between its open and its close, drawn inside its
// high and low. Its points become the children's opens and closes.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/rng.h"

namespace velmora::sim {

enum class PathCharacter {
    trending,   // increments positively correlated: the price marches from open to close
    ranging,    // the price swings back and forth around the open-to-close line
    wandering,  // a plain random walk between the two
};

struct PathStyle {
    PathCharacter character = PathCharacter::wandering;
    double volatility = 1.0;  // how far the path's steps and the wicks go, relative to the usual
};

PathStyle draw_path_style(Rng& rng);

// `steps + 1` points in ticks: the first is `open`, the last `close`, all
// within [low, high], reaching `high` and `low` (at inner points where they lie
// beyond the body, given at least three steps). Its noise moves each step about
// as far as a walk whose steps span `unit` ticks; what it needs beyond that to
// reach the extremes is spread over the whole path, so it never jumps across
// the bar. A flat bar gives a flat path.
std::vector<std::int64_t> draw_path(std::int64_t open, std::int64_t close, std::int64_t low, std::int64_t high,
                                    int steps, double unit, const PathStyle& style, Rng& rng);

}  // namespace velmora::sim
