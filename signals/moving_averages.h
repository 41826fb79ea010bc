// The averages every indicator is built from. All return one value per input
// row (NaN where the definition has none yet), so results stay bar-aligned.
#pragma once

#include <span>
#include <vector>

#include "signals/series_view.h"

namespace velmora {

// Mean of the last `period` values; missing for the first period − 1 rows and
// wherever the window holds a missing value.
std::vector<double> sma(std::span<const double> x, int period);

// Sample standard deviation (divisor period − 1) of the last `period` values.
std::vector<double> rolling_std(std::span<const double> x, int period);

// The adjusted exponential average: weights (1 − α)^i normalised over the rows
// seen so far, α = 2 / (span + 1). The first value is the first input, and a
// series shorter than the span still has a value on every row. Missing inputs
// are skipped (they carry no weight) but leave their own row missing.
std::vector<double> ema_adjusted(std::span<const double> x, int span);

// The recursive exponential average y = y' + α (x − y'), started from the
// first value (y0 = x0), as the classic indicator formulas run it. Leading
// missing inputs are skipped: the average starts at the first present value.
std::vector<double> ema_recursive(std::span<const double> x, double alpha);

// Wilder's smoothing (α = 1/N) seeded the classic way: the first value is the
// simple mean of the first N present inputs, placed on the row of the N-th;
// rows before it are missing.
std::vector<double> wilder_smooth(std::span<const double> x, int period);

// The same smoothing fed one value at a time, for indicators that smooth
// several derived columns in one pass instead of building each column first.
class WilderSmoother {
public:
    explicit WilderSmoother(int period) : period_(period), alpha_(period > 0 ? 1.0 / period : 0.0) {}

    // The smoothed value after `x`: missing while the seed is still being
    // gathered, for a missing `x` (which is skipped) and for a period ≤ 0.
    double step(double x)
    {
        if (period_ <= 0 || is_missing(x)) return MISSING;
        if (seen_ < period_) {
            y_ += x;
            if (++seen_ < period_) return MISSING;
            y_ /= period_;
            return y_;
        }
        // A multiplication by α rather than a division by N: each value waits
        // on the one before, and a division in that chain triples its cost.
        y_ += alpha_ * (x - y_);
        return y_;
    }

private:
    int period_;
    double alpha_;
    int seen_ = 0;
    double y_ = 0;  // the running sum while seeding, then the average
};

}  // namespace velmora
