#include "signals/model_features.h"

#include <cmath>

#include "signals/moving_averages.h"
#include "signals/oscillators.h"
#include "signals/rsi.h"
#include "signals/wilder_indicators.h"

namespace velmora {
namespace {

// x[i] / x[i − lag] − 1, missing for the first `lag` rows.
double change_over(const SeriesView& s, std::size_t i, std::size_t lag)
{
    return i < lag ? MISSING : s.close[i] / s.close[i - lag] - 1;
}

// Infinities (a zero close divided into) count as missing too.
bool present(double x) { return std::isfinite(x); }

bool bar_present(const SeriesView& s, std::size_t i)
{
    return present(s.open[i]) && present(s.high[i]) && present(s.low[i]) && present(s.close[i]);
}

}  // namespace

FeatureRows compute_features(const SeriesView& s)
{
    FeatureRows out;
    if (s.empty() || !s.columns_match()) return out;
    const std::vector<double> rsi = rsi_wilder(s, 14);
    const Macd m = macd(s, 12, 26, 9);
    const std::vector<double> range = atr(s, 14);
    const std::vector<double> volatility = rolling_std(s.close, 20);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const FeatureVector f{rsi[i],         m.macd[i],           m.signal[i],         range[i],
                              change_over(s, i, 5), volatility[i], i < 1 ? MISSING : change_over(s, i - 1, 1)};
        bool complete = bar_present(s, i);
        for (double v : f) complete = complete && present(v);
        if (!complete) continue;
        out.row.push_back(i);
        out.values.push_back(f);
    }
    return out;
}

}  // namespace velmora
