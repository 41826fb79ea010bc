#include "signals/market_structure.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

#include "signals/moving_averages.h"

namespace velmora {
namespace {

// Clusters ascending values: each joins the first cluster, in creation order,
// whose mean is within tol (inclusive). Means of clusters of two or more, in
// creation order, which is ascending by first member.
std::vector<double> equal_levels(std::vector<double> values, double tol)
{
    std::sort(values.begin(), values.end());
    struct Cluster {
        double sum;
        int count;
        double mean() const { return sum / count; }
    };
    std::vector<Cluster> clusters;
    for (const double v : values) {
        const auto near = std::find_if(clusters.begin(), clusters.end(),
                                       [&](const Cluster& c) { return std::abs(c.mean() - v) <= tol; });
        if (near == clusters.end()) {
            clusters.push_back({v, 1});
        } else {
            near->sum += v;
            ++near->count;
        }
    }
    std::vector<double> levels;
    for (const auto& c : clusters)
        if (c.count >= 2) levels.push_back(c.mean());
    return levels;
}

LiquidityPools find_liquidity_pools(const SeriesView& s, double pip_size, int lookback, double tolerance_pips)
{
    const auto n = std::min<std::ptrdiff_t>(lookback, static_cast<std::ptrdiff_t>(s.size()));
    if (n < 5 || !(pip_size > 0)) return {};
    const double tol = tolerance_pips * pip_size;
    const std::size_t first = s.size() - static_cast<std::size_t>(n);

    // Local extremes of the window's inner bars; the last bar is the one that
    // may sweep them, so it is never one itself. Missing prices compare false
    // and never qualify.
    std::vector<double> highs;
    std::vector<double> lows;
    for (std::size_t i = first + 1; i + 1 < s.size(); ++i) {
        if (s.high[i] >= s.high[i - 1] && s.high[i] >= s.high[i + 1]) highs.push_back(s.high[i]);
        if (s.low[i] <= s.low[i - 1] && s.low[i] <= s.low[i + 1]) lows.push_back(s.low[i]);
    }

    LiquidityPools pools;
    pools.equal_highs = equal_levels(std::move(highs), tol);
    pools.equal_lows = equal_levels(std::move(lows), tol);
    const std::size_t last = s.last();
    if (!pools.equal_highs.empty()) {
        const double top = pools.equal_highs.back();
        pools.sweep_sell = s.high[last] > top + tol && s.close[last] < top - 0.1 * tol;
    }
    if (!pools.equal_lows.empty()) {
        const double bottom = pools.equal_lows.front();
        pools.sweep_buy = s.low[last] < bottom - tol && s.close[last] > bottom + 0.1 * tol;
    }
    return pools;
}

Structure find_structure(const SeriesView& s, int pivot_window)
{
    const auto n = static_cast<std::ptrdiff_t>(s.size());
    // Five bars at least, whatever the window: the average is read at bar −5.
    if (n < static_cast<std::ptrdiff_t>(pivot_window) + 5 || n < 5) return {};

    // The latest three-bar pivots, searched from the end.
    std::optional<double> swing_high;
    std::optional<double> swing_low;
    for (std::size_t i = s.size() - 2; i >= 1 && (!swing_high || !swing_low); --i) {
        if (!swing_high && s.high[i] >= s.high[i - 1] && s.high[i] >= s.high[i + 1]) swing_high = s.high[i];
        if (!swing_low && s.low[i] <= s.low[i - 1] && s.low[i] <= s.low[i + 1]) swing_low = s.low[i];
    }
    if (!swing_high || !swing_low) return {};

    Structure out;
    const double close = s.close[s.last()];
    out.bos_buy = close > *swing_high;
    out.bos_sell = close < *swing_low;

    // The engine's adjusted EMA; only its last five values are read.
    const std::vector<double> e = ema_adjusted(s.close, 5);
    const std::size_t last = s.last();
    const bool earlier_up = e[last - 2] > e[last - 4];
    const bool current_up = e[last] > e[last - 2];
    out.choch = earlier_up != current_up;
    return out;
}

}  // namespace

LiquidityPools detect_liquidity_pools(const SeriesView& s, double pip_size, int lookback, double tolerance_pips)
{
    try {
        return find_liquidity_pools(s, pip_size, lookback, tolerance_pips);
    } catch (const std::exception&) {
        return {};
    }
}

Gaps detect_fvg(const SeriesView& s, int lookback)
{
    const auto n = std::min<std::ptrdiff_t>(lookback, static_cast<std::ptrdiff_t>(s.size()));
    if (n < 3) return {};
    Gaps gaps;
    for (std::size_t i = s.size() - static_cast<std::size_t>(n) + 1; i < s.size(); ++i) {
        if (s.low[i] > s.high[i - 1]) gaps.fvg_buy = true;
        if (s.high[i] < s.low[i - 1]) gaps.fvg_sell = true;
        if (gaps.fvg_buy && gaps.fvg_sell) break;
    }
    return gaps;
}

Structure detect_bos_choch(const SeriesView& s, int pivot_window)
{
    try {
        return find_structure(s, pivot_window);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace velmora
