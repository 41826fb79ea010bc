// Averages of closes and the bands around them.
#pragma once

#include <vector>

#include "signals/series_view.h"

namespace velmora {

// Mean of the last `period` closes, averaging whatever is there on the first
// rows (partial windows), so it has a value on every row with a close. A
// period ≤ 0 gives missing values.
std::vector<double> compute_sma_series(const SeriesView& s, int period);

struct BollingerBands {
    std::vector<double> middle;
    std::vector<double> upper;
    std::vector<double> lower;
};

// Middle = simple average of the last `period` closes; upper and lower =
// middle ± n_std × their sample standard deviation. Missing for the first
// period − 1 rows.
BollingerBands compute_bollinger(const SeriesView& s, int period = 20, double n_std = 2);

}  // namespace velmora
