#include "signals/rsi.h"

#include <cmath>

#include "signals/moving_averages.h"

namespace velmora {
namespace {

// 100 − 100 / (1 + gain / loss), written as one division: it is 100 when
// there is no loss and has no value when there is neither gain nor loss.
double rsi_from_averages(double gain, double loss)
{
    if (is_missing(gain) || is_missing(loss) || gain + loss == 0) return MISSING;
    return 100 * gain / (gain + loss);
}

}  // namespace

std::vector<double> compute_rsi(const SeriesView& s, int period)
{
    std::vector<double> out(s.size(), MISSING);
    if (period <= 0) return out;
    const auto n = static_cast<std::size_t>(period);
    for (std::size_t i = n; i < s.size(); ++i) {
        // Each window is summed afresh: a running sum would leave a rounding
        // residue after a move leaves the window, and a flat window would then
        // read as 0 or 100 instead of having no value.
        double gain = 0;
        double loss = 0;
        for (std::size_t j = i + 1 - n; j <= i; ++j) {
            const double change = s.close[j] - s.close[j - 1];
            if (change > 0) gain += change;
            if (change < 0) loss -= change;
            if (is_missing(change)) gain = MISSING;
        }
        out[i] = rsi_from_averages(gain / period, loss / period);
    }
    return out;
}

std::vector<double> rsi_wilder(const SeriesView& s, int period)
{
    std::vector<double> out(s.size(), MISSING);
    WilderSmoother gain(period);
    WilderSmoother loss(period);
    for (std::size_t i = 1; i < s.size(); ++i) {
        // The gain (c + |c|)/2 and the loss (|c| − c)/2 are exact, keep a
        // missing change missing and leave the compiler no sign test to turn
        // into a branch, which rises and falls at random would mispredict.
        const double change = s.close[i] - s.close[i - 1];
        const double size = std::fabs(change);
        out[i] = rsi_from_averages(gain.step(0.5 * (size + change)), loss.step(0.5 * (size - change)));
    }
    return out;
}

}  // namespace velmora
