// A straight line fitted by least squares through the recent lows (a rising
// support line) or highs (a falling resistance line).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "signals/series_view.h"

namespace velmora {

// price = slope × x + intercept, where x is the bar's row in the series it was
// fitted on (0 = first row), so the line at the last bar is at(size − 1).
struct TrendLine {
    double slope;
    double intercept;
    double at(std::size_t x) const { return slope * static_cast<double>(x) + intercept; }
};

// Fits the last `lookback` lows (kind "up") or highs (kind "down"). Nothing
// when the series has fewer than `lookback` bars, when the slope has the wrong
// sign for the kind (not > 0 for "up", not < 0 for "down"; a missing value in
// the window spoils the slope), or for any other kind. Throws
// std::invalid_argument for a look-back under 2, through which no line is
// defined.
std::optional<TrendLine> detect_trendline(const SeriesView& s, std::string_view kind, int lookback = 20);

}  // namespace velmora
