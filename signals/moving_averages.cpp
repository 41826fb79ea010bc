#include "signals/moving_averages.h"

#include <cmath>

#include "signals/series_view.h"

namespace velmora {

std::vector<double> sma(std::span<const double> x, int period)
{
    std::vector<double> out(x.size(), MISSING);
    if (period <= 0) return out;
    const auto n = static_cast<std::size_t>(period);
    double sum = 0;
    std::size_t missing = 0;  // missing values inside the window
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (is_missing(x[i])) ++missing; else sum += x[i];
        if (i >= n) {
            if (is_missing(x[i - n])) --missing; else sum -= x[i - n];
        }
        if (i + 1 >= n && missing == 0) out[i] = sum / static_cast<double>(n);
    }
    return out;
}

std::vector<double> rolling_std(std::span<const double> x, int period)
{
    std::vector<double> out(x.size(), MISSING);
    if (period < 2) return out;
    const auto n = static_cast<std::size_t>(period);
    const std::vector<double> mean = sma(x, period);
    // Two passes per window keep the result exact for flat or nearly flat
    // prices, where a running sum of squares would cancel badly.
    for (std::size_t i = n - 1; i < x.size(); ++i) {
        if (is_missing(mean[i])) continue;
        double squares = 0;
        for (std::size_t j = i + 1 - n; j <= i; ++j) squares += (x[j] - mean[i]) * (x[j] - mean[i]);
        out[i] = std::sqrt(squares / static_cast<double>(n - 1));
    }
    return out;
}

std::vector<double> ema_adjusted(std::span<const double> x, int span)
{
    std::vector<double> out(x.size(), MISSING);
    if (span <= 0) return out;
    const double keep = 1.0 - 2.0 / (span + 1.0);
    double numerator = 0;
    double denominator = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        numerator *= keep;
        denominator *= keep;
        if (is_missing(x[i])) continue;
        numerator += x[i];
        denominator += 1;
        out[i] = numerator / denominator;
    }
    return out;
}

std::vector<double> ema_recursive(std::span<const double> x, double alpha)
{
    std::vector<double> out(x.size(), MISSING);
    double y = MISSING;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (is_missing(x[i])) continue;
        y = is_missing(y) ? x[i] : y + alpha * (x[i] - y);
        out[i] = y;
    }
    return out;
}

std::vector<double> wilder_smooth(std::span<const double> x, int period)
{
    std::vector<double> out(x.size(), MISSING);
    WilderSmoother smoother(period);
    for (std::size_t i = 0; i < x.size(); ++i) out[i] = smoother.step(x[i]);
    return out;
}

}  // namespace velmora
