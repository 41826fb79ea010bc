// The trend averages the scan adds to its own copies of a series: the cached
// series stay untouched and the averages travel beside them.
#pragma once

#include <vector>

#include "signals/series_view.h"

namespace velmora {

// Exponential averages (adjusted form) of the closes, one value per bar.
struct TrendAverages {
    std::vector<double> EMA_FAST;  // span H1_EMA_FAST
    std::vector<double> EMA_SLOW;  // span H1_EMA_SLOW
    std::vector<double> EMA_200;   // span EMA_200_PERIOD
};

TrendAverages trend_averages(const SeriesView& s);

// A series together with the averages computed for it.
struct TrendSeries {
    SeriesView bars;
    const TrendAverages* averages = nullptr;  // null: the series carries none
};

}  // namespace velmora
