#include "sim/price_path.h"

#include <algorithm>
#include <cmath>

namespace velmora::sim {
namespace {

// Noise of the chosen character, before it is tied to the endpoints.
std::vector<double> raw_walk(PathCharacter character, int steps, Rng& rng)
{
    std::vector<double> walk(static_cast<std::size_t>(steps) + 1, 0.0);
    double momentum = 0;
    for (int i = 1; i <= steps; ++i) {
        const double z = rng.normal();
        switch (character) {
            case PathCharacter::trending:
                momentum = 0.6 * momentum + 0.8 * z;
                walk[i] = walk[i - 1] + momentum;
                break;
            case PathCharacter::ranging:
                walk[i] = 0.3 * walk[i - 1] + z;
                break;
            case PathCharacter::wandering:
                walk[i] = walk[i - 1] + z;
                break;
        }
    }
    return walk;
}

// How far the noise strays from the open-to-close line, as a share of the bar's range.
double reach(PathCharacter character)
{
    switch (character) {
        case PathCharacter::trending:
            return 0.15;
        case PathCharacter::ranging:
            return 0.6;
        case PathCharacter::wandering:
            return 0.4;
    }
    return 0.4;
}

}  // namespace

PathStyle draw_path_style(Rng& rng)
{
    PathStyle style;
    const double u = rng.uniform();
    style.character = u < 0.35 ? PathCharacter::trending : u < 0.7 ? PathCharacter::ranging : PathCharacter::wandering;
    style.volatility = std::clamp(std::exp(0.2 * rng.normal()), 0.6, 1.7);
    return style;
}

std::vector<std::int64_t> draw_path(std::int64_t open, std::int64_t close, std::int64_t low, std::int64_t high,
                                    int steps, const PathStyle& style, Rng& rng)
{
    std::vector<double> walk = raw_walk(style.character, steps, rng);
    const double n = steps;
    const double top = static_cast<double>(std::max(open, close));
    const double bottom = static_cast<double>(std::min(open, close));

    // The walk tied to zero at both ends, laid over the open-to-close line.
    double largest = 0;
    for (int i = 0; i <= steps; ++i) {
        walk[i] -= walk[0] + (walk[steps] - walk[0]) * (i / n);
        largest = std::max(largest, std::abs(walk[i]));
    }
    const double scale =
        largest > 0 ? style.volatility * reach(style.character) * static_cast<double>(high - low) / largest : 0.0;
    double peak = top, trough = bottom;
    for (int i = 0; i <= steps; ++i) {
        walk[i] = static_cast<double>(open) + static_cast<double>(close - open) * (i / n) + walk[i] * scale;
        peak = std::max(peak, walk[i]);
        trough = std::min(trough, walk[i]);
    }

    // Stretch what lies above the body onto [top, high] and what lies below onto
    // [low, bottom]. The map is monotone and leaves the body alone, so the
    // path keeps its shape and endpoints and its extremes land on the bounds.
    auto fit = [&](double v) {
        if (v > top) return top + (v - top) * (static_cast<double>(high) - top) / (peak - top);
        if (v < bottom) return bottom - (bottom - v) * (bottom - static_cast<double>(low)) / (bottom - trough);
        return v;
    };
    std::vector<std::int64_t> path(walk.size());
    for (int i = 0; i <= steps; ++i) {
        path[i] = std::clamp(static_cast<std::int64_t>(std::llround(fit(walk[i]))), low, high);
    }
    path.front() = open;
    path.back() = close;
    return path;
}

}  // namespace velmora::sim
