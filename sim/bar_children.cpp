#include "sim/bar_children.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "sim/bar_levels.h"
#include "sim/price_path.h"

namespace velmora::sim {
namespace {

// Spreads widen when a bar moves more than usual for its level.
double spread_widening(const TickBar& bar, int level, const MarketCharacter& market)
{
    const double usual = typical_range(level, static_cast<double>(bar.close), market);
    if (usual <= 0) return 1.0;
    return 0.75 + 0.25 * std::clamp(static_cast<double>(bar.high - bar.low) / usual, 0.3, 4.0);
}

// A bar's spread is the smallest of its quotes'. Going down the levels each
// child gets a floor at least its parent's, with one child pinned to the
// parent's so that the smallest agrees; finer levels sit closer to the
// instrument's typical spread because they take the minimum over fewer seconds.
double spread_share(int level)
{
    static constexpr double share[] = {0.5, 0.55, 0.6, 0.65, 0.7, 0.75, 0.8, 1.0};
    return share[level];
}

void draw_spreads(std::vector<int>& spreads, int floor, const std::vector<double>& widening, int level,
                  const MarketCharacter& market, Rng& rng)
{
    floor = std::max(floor, 1);
    double noise = rng.normal();
    for (std::size_t i = 0; i < spreads.size(); ++i) {
        noise = 0.8 * noise + 0.6 * rng.normal();  // neighbouring seconds have similar spreads
        const double drawn = market.typical_spread * spread_share(level) * std::exp(0.25 * noise) * widening[i];
        spreads[i] = std::max(floor, static_cast<int>(std::lround(drawn)));
    }
    *std::min_element(spreads.begin(), spreads.end()) = floor;
}

// The range a child of `parent` typically spans: as for a random walk cut into
// `n` pieces, but at most a little wider than the instrument's own range for the
// child's level, so that a wide parent is crossed by its children's drift
// rather than by jumps, and its width does not pass down the levels.
double child_unit(const TickBar& parent, int n, int child_level, const MarketCharacter& market)
{
    const double walk = static_cast<double>(parent.high - parent.low) / std::sqrt(static_cast<double>(n));
    return std::min(walk, 1.5 * typical_range(child_level, static_cast<double>(parent.close), market));
}

}  // namespace

double typical_range(int level, double price, const MarketCharacter& market)
{
    return 1.7 * price * market.weekly_volatility * std::sqrt(static_cast<double>(kLevelSeconds[level]) / 604800.0);
}

std::vector<std::int64_t> split_total(std::int64_t total, const std::vector<double>& weights)
{
    std::vector<std::int64_t> parts(weights.size(), 0);
    const double sum = std::accumulate(weights.begin(), weights.end(), 0.0);
    if (total <= 0 || sum <= 0) return parts;
    // Cut the total at the rounded cumulative shares of the (positive) weights:
    // the cuts only move forward and the last one is the total itself, so the
    // parts are whole, never negative and add up exactly.
    double cumulative = 0;
    std::int64_t previous_cut = 0;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        cumulative += weights[i];
        const auto share = static_cast<std::int64_t>(std::floor(static_cast<double>(total) * cumulative / sum));
        const std::int64_t cut = i + 1 == weights.size() ? total : std::clamp(share, previous_cut, total);
        parts[i] = cut - previous_cut;
        previous_cut = cut;
    }
    return parts;
}

std::vector<TickBar> split_bar(const TickBar& parent, int level, const MarketCharacter& market, Rng& rng)
{
    const int n = children_per_bar(level);
    const std::int64_t child_seconds = kLevelSeconds[level + 1];
    const PathStyle style = draw_path_style(rng);
    const double unit = child_unit(parent, n, level + 1, market);

    // The path stops short of the parent's extremes; the child nearest each
    // extreme then reaches it with its wick.
    auto shortfall = [&] {
        return static_cast<std::int64_t>(std::llround(0.3 * unit * std::exp(0.35 * rng.normal())));
    };
    const std::int64_t reach_high = std::max(std::max(parent.open, parent.close), parent.high - shortfall());
    const std::int64_t reach_low = std::min(std::min(parent.open, parent.close), parent.low + shortfall());
    const std::vector<std::int64_t> path =
        draw_path(parent.open, parent.close, reach_low, reach_high, n, unit, style, rng);

    std::vector<TickBar> kids(n);
    for (int i = 0; i < n; ++i) {
        TickBar& k = kids[i];
        k.time = parent.time + i * child_seconds;
        k.open = path[i];
        k.close = path[i + 1];
        // Wicks make up what the body leaves of a range drawn around the typical
        // one, so few children come out nearly flat: a cascade of levels would
        // shrink those further at every step down.
        const double wanted = 0.8 * style.volatility * unit * std::exp(0.25 * rng.normal());
        const double extra = std::max(0.0, wanted - static_cast<double>(std::abs(k.close - k.open)));
        const double up_share = 0.2 + 0.6 * rng.uniform();
        auto up = static_cast<std::int64_t>(std::llround(extra * up_share));
        auto down = static_cast<std::int64_t>(std::llround(extra * (1 - up_share)));
        const std::int64_t top = std::max(k.open, k.close);
        const std::int64_t bottom = std::min(k.open, k.close);
        // What does not fit on one side goes to the other.
        if (top + up > parent.high) {
            down += top + up - parent.high;
            up = parent.high - top;
        }
        if (bottom - down < parent.low) {
            up = std::min(up + parent.low - (bottom - down), parent.high - top);
            down = bottom - parent.low;
        }
        k.high = top + up;
        k.low = bottom - down;
    }
    // The child that comes nearest each extreme reaches it.
    auto by_high = [](const TickBar& a, const TickBar& b) { return a.high < b.high; };
    auto by_low = [](const TickBar& a, const TickBar& b) { return a.low < b.low; };
    std::max_element(kids.begin(), kids.end(), by_high)->high = parent.high;
    std::min_element(kids.begin(), kids.end(), by_low)->low = parent.low;

    std::vector<double> activity(n);
    std::vector<double> widening(n);
    for (int i = 0; i < n; ++i) {
        const double kid_range = static_cast<double>(kids[i].high - kids[i].low);
        activity[i] = (kid_range + 0.3 * unit + 1.0) * std::exp(0.3 * rng.normal());
        widening[i] = spread_widening(kids[i], level + 1, market);
    }
    const auto ticks = split_total(parent.tick_volume, activity);
    const auto real = split_total(parent.real_volume, activity);
    std::vector<int> spreads(n);
    draw_spreads(spreads, parent.spread, widening, level + 1, market, rng);
    for (int i = 0; i < n; ++i) {
        kids[i].tick_volume = ticks[i];
        kids[i].real_volume = real[i];
        kids[i].spread = spreads[i];
    }
    return kids;
}

std::vector<QuotePoint> split_minute(const TickBar& minute, const MarketCharacter& market, Rng& rng)
{
    constexpr int seconds = 60;
    const PathStyle style = draw_path_style(rng);
    const double unit = child_unit(minute, seconds - 1, kLevelQuote, market);
    const std::vector<std::int64_t> path =
        draw_path(minute.open, minute.close, minute.low, minute.high, seconds - 1, unit, style, rng);

    std::vector<QuotePoint> quotes(seconds);
    for (int i = 0; i < seconds; ++i) quotes[i].bid = path[i];

    std::vector<int> spreads(seconds);
    const std::vector<double> widening(seconds, spread_widening(minute, kLevelM1, market));
    draw_spreads(spreads, minute.spread, widening, kLevelQuote, market, rng);
    for (int i = 0; i < seconds; ++i) quotes[i].spread = spreads[i];
    return quotes;
}

}  // namespace velmora::sim
