#include "signals/bands.h"

#include "signals/moving_averages.h"

namespace velmora {

std::vector<double> compute_sma_series(const SeriesView& s, int period)
{
    std::vector<double> out(s.size(), MISSING);
    if (period <= 0) return out;
    const auto n = static_cast<std::size_t>(period);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const std::size_t first = i + 1 >= n ? i + 1 - n : 0;
        // Summing distances from the newest close makes a flat window's mean
        // exactly its price, so two averages of the same flat stretch compare
        // equal rather than a last bit apart (which would read as a crossing).
        const double ref = s.close[i];
        double sum = 0;
        for (std::size_t j = first; j <= i; ++j) sum += s.close[j] - ref;
        out[i] = ref + sum / static_cast<double>(i + 1 - first);
    }
    return out;
}

BollingerBands compute_bollinger(const SeriesView& s, int period, double n_std)
{
    BollingerBands b{sma(s.close, period), {}, {}};
    const std::vector<double> deviation = rolling_std(s.close, period);
    b.upper.resize(s.size());
    b.lower.resize(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        b.upper[i] = b.middle[i] + n_std * deviation[i];
        b.lower[i] = b.middle[i] - n_std * deviation[i];
    }
    return b;
}

}  // namespace velmora
