#include "signals/oscillators.h"

#include <algorithm>

#include "signals/moving_averages.h"

namespace velmora {
namespace {

// Where the close sits in the range of the `n` bars ending at row i, in 0..100.
double raw_k(const SeriesView& s, std::size_t i, std::size_t n)
{
    double highest = s.high[i];
    double lowest = s.low[i];
    for (std::size_t j = i + 1 - n; j < i; ++j) {
        if (is_missing(s.high[j]) || is_missing(s.low[j])) return MISSING;
        highest = std::max(highest, s.high[j]);
        lowest = std::min(lowest, s.low[j]);
    }
    if (!(highest > lowest)) return MISSING;  // a flat (or missing) range places no close
    return 100 * (s.close[i] - lowest) / (highest - lowest);
}

}  // namespace

Stochastic stochastic(const SeriesView& s, int k_period, int k_smooth, int d_period)
{
    std::vector<double> raw(s.size(), MISSING);
    if (k_period > 0)
        for (std::size_t i = static_cast<std::size_t>(k_period) - 1; i < s.size(); ++i)
            raw[i] = raw_k(s, i, static_cast<std::size_t>(k_period));
    Stochastic out{sma(raw, k_smooth), {}};
    out.d = sma(out.k, d_period);
    return out;
}

Macd macd(const SeriesView& s, int fast, int slow, int signal)
{
    Macd out{std::vector<double>(s.size(), MISSING), std::vector<double>(s.size(), MISSING)};
    if (fast <= 0 || slow <= 0 || signal <= 0) return out;
    const std::vector<double> fast_ema = ema_recursive(s.close, 2.0 / (fast + 1));
    const std::vector<double> slow_ema = ema_recursive(s.close, 2.0 / (slow + 1));
    // The line shows once the longer period has its closes; a row's value
    // never depends on later bars.
    const std::size_t first_line = static_cast<std::size_t>(std::max(fast, slow)) - 1;
    for (std::size_t i = first_line; i < s.size(); ++i) out.macd[i] = fast_ema[i] - slow_ema[i];
    // The signal average starts at the first present MACD value and shows once
    // `signal` MACD values exist, so its start never reaches into the rows the
    // line hides.
    const std::vector<double> signal_ema = ema_recursive(out.macd, 2.0 / (signal + 1));
    for (std::size_t i = first_line + static_cast<std::size_t>(signal) - 1; i < s.size(); ++i)
        out.signal[i] = signal_ema[i];
    return out;
}

}  // namespace velmora
