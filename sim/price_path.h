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
    double volatility = 1.0;  // how far the path and the wicks stray, relative to the bar's range
};

PathStyle draw_path_style(Rng& rng);

// `steps + 1` points in ticks: the first is `open`, the last `close`, all
// within [low, high], and wherever the path strays beyond the body it is
// stretched to reach `high` above or `low` below. A flat bar gives a flat path.
std::vector<std::int64_t> draw_path(std::int64_t open, std::int64_t close, std::int64_t low, std::int64_t high,
                                    int steps, const PathStyle& style, Rng& rng);

}  // namespace velmora::sim
