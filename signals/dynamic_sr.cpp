#include "signals/dynamic_sr.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace velmora {
namespace {

// A running cluster of pivot prices: its centre is the plain mean of its
// members, kept as a sum in joining order so no member list is stored.
struct PriceCluster {
    double sum = 0;
    int count = 0;
    double centre() const { return sum / count; }
};

void add_pivot(std::vector<PriceCluster>& clusters, double price, double tol)
{
    for (auto& c : clusters) {
        // Measured against the pivot's own price, not the centre.
        if (std::abs(c.centre() - price) / price <= tol) {
            c.sum += price;
            ++c.count;
            return;
        }
    }
    clusters.push_back({price, 1});
}

std::vector<double> centres_with_touches(const std::vector<PriceCluster>& clusters, int min_touches)
{
    std::vector<double> levels;
    for (const auto& c : clusters)
        if (c.count >= min_touches) levels.push_back(c.centre());
    return levels;
}

// A support close to a resistance takes its place: the resistance goes and the
// support moves to the end of the supports. Supports are visited in their
// original order, each against the resistances still left.
void resolve_conflicts(SupportResistance& levels, double tol)
{
    std::vector<double> kept;
    std::vector<double> moved;
    for (const double s : levels.supports) {
        auto& res = levels.resistances;
        const auto hit = std::find_if(res.begin(), res.end(), [&](double r) { return std::abs(s - r) / s < tol; });
        if (hit == res.end()) {
            kept.push_back(s);
        } else {
            res.erase(hit);
            moved.push_back(s);
        }
    }
    // Unmoved supports keep their order; moved ones follow in the order moved.
    kept.insert(kept.end(), moved.begin(), moved.end());
    levels.supports = std::move(kept);
}

}  // namespace

bool is_swing_high(const SeriesView& s, std::size_t i, std::size_t w)
{
    double highest = -std::numeric_limits<double>::infinity();
    for (std::size_t j = i - w; j <= i + w; ++j)
        if (s.high[j] > highest) highest = s.high[j];  // missing highs are skipped
    return s.high[i] == highest;
}

bool is_swing_low(const SeriesView& s, std::size_t i, std::size_t w)
{
    double lowest = std::numeric_limits<double>::infinity();
    for (std::size_t j = i - w; j <= i + w; ++j)
        if (s.low[j] < lowest) lowest = s.low[j];
    return s.low[i] == lowest;
}

SupportResistance detect_dynamic_sr(const SeriesView& s, int pivot_window, int lookback, double cluster_tol,
                                    int min_touches)
{
    if (pivot_window < 0 || lookback < 0) throw std::invalid_argument("detect_dynamic_sr: negative window");
    SupportResistance levels;
    const auto n = static_cast<std::ptrdiff_t>(s.size());
    const std::ptrdiff_t w = pivot_window;
    const std::ptrdiff_t first = std::max<std::ptrdiff_t>(w, n - lookback);
    const std::ptrdiff_t last = n - w - 1;  // the last w bars have no bars after them yet
    if (first > last) return levels;

    std::vector<PriceCluster> support_clusters;
    std::vector<PriceCluster> resistance_clusters;
    for (std::ptrdiff_t i = first; i <= last; ++i) {
        const auto bar = static_cast<std::size_t>(i);
        const auto width = static_cast<std::size_t>(w);
        if (is_swing_high(s, bar, width)) add_pivot(resistance_clusters, s.high[bar], cluster_tol);
        if (is_swing_low(s, bar, width)) add_pivot(support_clusters, s.low[bar], cluster_tol);
    }
    levels.supports = centres_with_touches(support_clusters, min_touches);
    levels.resistances = centres_with_touches(resistance_clusters, min_touches);
    resolve_conflicts(levels, cluster_tol);
    return levels;
}

std::optional<double> nearest_level(std::span<const double> levels, double price)
{
    const auto it = std::min_element(levels.begin(), levels.end(), [price](double a, double b) {
        return std::fabs(a - price) < std::fabs(b - price);
    });
    if (it == levels.end()) return std::nullopt;
    return *it;
}

}  // namespace velmora
