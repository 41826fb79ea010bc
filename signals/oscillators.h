// Oscillators built on the closes' position and momentum: the slow
// stochastic and MACD.
#pragma once

#include <vector>

#include "signals/series_view.h"

namespace velmora {

struct Stochastic {
    std::vector<double> k;  // slow %K
    std::vector<double> d;
};

// Raw %K = 100 × (close − lowest low) / (highest high − lowest low) over the
// last `k_period` bars; slow %K = its `k_smooth`-bar simple average; %D = the
// `d_period`-bar simple average of slow %K. A flat window (highest high equal
// to lowest low) has no raw %K, and the averages holding it have none either.
Stochastic stochastic(const SeriesView& s, int k_period = 14, int k_smooth = 3, int d_period = 3);

struct Macd {
    std::vector<double> macd;    // EMA(fast) − EMA(slow) of closes
    std::vector<double> signal;  // EMA(signal) of the MACD line
};

// Recursive EMAs (α = 2 / (N + 1)) of the closes started from the first
// close, the usual start of the recursive form, which fades within a few slow
// periods. The MACD line is missing before row slow − 1 (the longer period);
// the signal line is the same recursive EMA of the MACD line started at its
// first present value, missing until `signal` MACD values exist (first on row
// slow + signal − 2: row 33 for 12/26/9).
Macd macd(const SeriesView& s, int fast = 12, int slow = 26, int signal = 9);

}  // namespace velmora
