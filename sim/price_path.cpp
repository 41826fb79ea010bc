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
                walk[i] = 0.8 * walk[i - 1] + z;
                break;
            case PathCharacter::wandering:
                walk[i] = walk[i - 1] + z;
                break;
        }
    }
    return walk;
}

// How far one step of the noise goes, as a share of a plain walk's: a trend's
// steps add up, so they are smaller.
double step_share(PathCharacter character)
{
    switch (character) {
        case PathCharacter::trending:
            return 0.3;
        case PathCharacter::ranging:
        case PathCharacter::wandering:
            return 1.0;
    }
    return 1.0;
}

// The inner point from which the path, bent onto `target` there, climbs (or
// falls) least steeply to both ends and, `span` away, to the apex `taken`.
int gentlest_apex(const std::vector<double>& path, double target, int taken, double span)
{
    const int n = static_cast<int>(path.size()) - 1;
    int best = -1;
    double best_slope = 0;
    for (int i = 1; i < n; ++i) {
        if (i == taken) continue;
        double slope = std::abs(target - path[i]) / std::min(i, n - i);
        if (taken >= 0) slope = std::max(slope, span / std::abs(i - taken));
        if (best < 0 || slope < best_slope) {
            best = i;
            best_slope = slope;
        }
    }
    return best;
}

// Adds the piecewise linear correction that is zero at both ends and moves
// each apex onto its target, so the move is spread over the whole path.
void bend_through(std::vector<double>& path, std::vector<std::pair<int, double>> apexes)
{
    const int n = static_cast<int>(path.size()) - 1;
    std::vector<std::pair<int, double>> knots = {{0, 0.0}, {n, 0.0}};
    for (const auto& [i, target] : apexes) knots.emplace_back(i, target - path[i]);
    std::sort(knots.begin(), knots.end());
    for (std::size_t k = 0; k + 1 < knots.size(); ++k) {
        const auto [a, da] = knots[k];
        const auto [b, db] = knots[k + 1];
        for (int i = a + 1; i < b; ++i) path[i] += da + (db - da) * (i - a) / (b - a);
        if (b < n) path[b] += db;
    }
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
                                    int steps, double unit, const PathStyle& style, Rng& rng)
{
    std::vector<double> walk = raw_walk(style.character, steps, rng);
    const double n = steps;

    // The noise tied to zero at both ends and scaled by its steps, not by its
    // extremes: each step moves as far as one of a walk whose steps span
    // `unit`, whatever the character, and never jumps across the bar.
    for (int i = 0; i <= steps; ++i) walk[i] -= walk[0] + (walk[steps] - walk[0]) * (i / n);
    double squares = 0;
    for (int i = 1; i <= steps; ++i) squares += (walk[i] - walk[i - 1]) * (walk[i] - walk[i - 1]);
    const double rms_step = std::sqrt(squares / n);
    const double scale = rms_step > 0 ? style.volatility * step_share(style.character) * unit / (1.6 * rms_step) : 0.0;
    std::vector<double> path(walk.size());
    for (int i = 0; i <= steps; ++i) {
        path[i] = static_cast<double>(open) + static_cast<double>(close - open) * (i / n) + walk[i] * scale;
    }

    // Bend the path through the high and the low where they lie beyond the
    // body, at the inner points nearest them in slope.
    const auto span = static_cast<double>(high - low);
    std::vector<std::pair<int, double>> apexes;
    if (steps >= 3 && high > std::max(open, close)) {
        apexes.emplace_back(gentlest_apex(path, static_cast<double>(high), -1, span), static_cast<double>(high));
    }
    if (steps >= 3 && low < std::min(open, close)) {
        const int taken = apexes.empty() ? -1 : apexes.front().first;
        apexes.emplace_back(gentlest_apex(path, static_cast<double>(low), taken, span), static_cast<double>(low));
    }
    bend_through(path, apexes);
    // Where the noise still strays beyond the bar it is folded back at the
    // bound it crossed: no step grows, the path does not stick to the bound,
    // and the extremes stay where they are.
    auto fold = [&](double v) {
        if (span <= 0) return static_cast<double>(low);
        double u = std::fmod(v - static_cast<double>(low), 2 * span);
        if (u < 0) u += 2 * span;
        return static_cast<double>(low) + (u > span ? 2 * span - u : u);
    };
    std::vector<std::int64_t> points(path.size());
    for (int i = 0; i <= steps; ++i) {
        points[i] = std::clamp(static_cast<std::int64_t>(std::llround(fold(path[i]))), low, high);
    }
    points.front() = open;
    points.back() = close;
    return points;
}

}  // namespace velmora::sim
