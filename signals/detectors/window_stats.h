// Statistics of one window of values, for detectors that read an average or a
// deviation at a single bar rather than a whole column.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>

#include "signals/series_view.h"

namespace velmora::detail {

// The `period` values ending at row `row`; empty when the series is too short.
inline std::span<const double> window_ending(std::span<const double> x, std::size_t row, int period)
{
    const auto n = static_cast<std::size_t>(std::max(period, 0));
    if (n == 0 || row >= x.size() || row + 1 < n) return {};
    return x.subspan(row + 1 - n, n);
}

// Mean of the window, missing when it is empty. Distances are summed from the
// newest value, so values placed evenly around it average to it exactly.
inline double mean_of(std::span<const double> w)
{
    if (w.empty()) return MISSING;
    const double ref = w.back();
    double sum = 0;
    for (const double v : w) sum += v - ref;
    return ref + sum / static_cast<double>(w.size());
}

// Sample standard deviation (divisor n − 1), missing under two values.
inline double sample_std_of(std::span<const double> w)
{
    if (w.size() < 2) return MISSING;
    const double mean = mean_of(w);
    double squares = 0;
    for (const double v : w) squares += (v - mean) * (v - mean);
    return std::sqrt(squares / static_cast<double>(w.size() - 1));
}

// Extremes of a window; a missing value makes the result missing.
inline double highest(std::span<const double> w)
{
    double best = w.empty() ? MISSING : w.front();
    for (const double v : w) best = is_missing(v) || v > best ? v : best;
    return best;
}

inline double lowest(std::span<const double> w)
{
    double best = w.empty() ? MISSING : w.front();
    for (const double v : w) best = is_missing(v) || v < best ? v : best;
    return best;
}

}  // namespace velmora::detail
