// The relative strength index in its two forms: the simple-average one the
// divergence detector reads, and Wilder's smoothed one the scores and the
// model read. Both are 100 × average gain / (average gain + average loss).
#pragma once

#include <vector>

#include "signals/series_view.h"

namespace velmora {

// Gains and losses are the plain means of the last `period` close-to-close
// changes, so the first value is on row `period`. No loss and some gain gives
// 100; no change at all in the window gives a missing value.
std::vector<double> compute_rsi(const SeriesView& s, int period = 7);

// Gains and losses Wilder-smoothed (α = 1/period) from the changes of rows 1
// on, seeded with the mean of the first `period` changes (Wilder's own start,
// needing nothing from before the series), so the first value is on row
// `period`. The degenerate cases are those of compute_rsi.
std::vector<double> rsi_wilder(const SeriesView& s, int period = 14);

}  // namespace velmora
