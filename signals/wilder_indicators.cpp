#include "signals/wilder_indicators.h"

#include <algorithm>
#include <cmath>

#include "signals/moving_averages.h"

namespace velmora {
namespace {

double true_range(double high, double low, double previous_close)
{
    if (is_missing(high + low + previous_close)) return MISSING;
    return std::max({high - low, std::fabs(high - previous_close), std::fabs(low - previous_close)});
}

// +DI and −DI are the smoothed DMs over the same smoothed true range, so the
// range cancels in DX and only the DMs are needed.
double directional_index(double plus_dm, double minus_dm)
{
    if (is_missing(plus_dm) || is_missing(minus_dm)) return MISSING;
    const double sum = plus_dm + minus_dm;
    return sum == 0 ? 0.0 : 100 * std::fabs(plus_dm - minus_dm) / sum;
}

}  // namespace

std::vector<double> atr(const SeriesView& s, int period)
{
    std::vector<double> out(s.size(), MISSING);
    if (s.empty()) return out;
    WilderSmoother smoother(period);
    out[0] = smoother.step(s.high[0] - s.low[0]);
    for (std::size_t i = 1; i < s.size(); ++i) out[i] = smoother.step(true_range(s.high[i], s.low[i], s.close[i - 1]));
    return out;
}

std::vector<double> adx(const SeriesView& s, int period)
{
    std::vector<double> out(s.size(), MISSING);
    WilderSmoother plus(period);
    WilderSmoother minus(period);
    WilderSmoother strength(period);
    for (std::size_t i = 1; i < s.size(); ++i) {
        const double up = s.high[i] - s.high[i - 1];
        const double down = s.low[i - 1] - s.low[i];
        // Written without branches: which move wins is random bar to bar, and
        // a mispredicted branch costs more than the whole step.
        const bool missing = is_missing(up + down);
        const double plus_dm = missing ? MISSING : static_cast<double>((up > down) & (up > 0)) * up;
        const double minus_dm = missing ? MISSING : static_cast<double>((down > up) & (down > 0)) * down;
        out[i] = strength.step(directional_index(plus.step(plus_dm), minus.step(minus_dm)));
    }
    return out;
}

}  // namespace velmora
