// The pin-bar shape: a small body near the top of the bar and a long lower
// shadow. The test is one-sided; bounces in either direction use it as is.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "signals/series_view.h"

namespace velmora {

// A pin bar has a range, a tail (top of the body down to the low) longer than
// twice the body, and a body smaller than `body_pct` of the range. A missing
// price makes every test false, so the bar is not a pin bar.
inline bool is_pinbar(double open, double high, double low, double close, double body_pct = 0.3)
{
    const double body = std::fabs(close - open);
    const double range = high - low;
    const double tail = std::max(open, close) - low;
    return range > 0 && tail > 2 * body && body < body_pct * range;
}

inline bool is_pinbar(const SeriesView& s, std::size_t row, double body_pct = 0.3)
{
    return is_pinbar(s.open[row], s.high[row], s.low[row], s.close[row], body_pct);
}

}  // namespace velmora
