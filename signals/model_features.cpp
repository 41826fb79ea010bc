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

// The indicator columns the features are read from.
struct FeatureColumns {
    explicit FeatureColumns(const SeriesView& s)
        : rsi(rsi_wilder(s, 14)), m(macd(s, 12, 26, 9)), range(atr(s, 14)), volatility(rolling_std(s.close, 20))
    {
    }
    // Row i's features, when the row is complete.
    std::optional<FeatureVector> row(const SeriesView& s, std::size_t i) const
    {
        const FeatureVector f{rsi[i],         m.macd[i],           m.signal[i],         range[i],
                              change_over(s, i, 5), volatility[i], i < 1 ? MISSING : change_over(s, i - 1, 1)};
        bool complete = bar_present(s, i);
        for (double v : f) complete = complete && present(v);
        if (!complete) return std::nullopt;
        return f;
    }

    std::vector<double> rsi;
    Macd m;
    std::vector<double> range;
    std::vector<double> volatility;
};

}  // namespace

FeatureRows compute_features(const SeriesView& s)
{
    FeatureRows out;
    if (s.empty() || !s.columns_match()) return out;
    const FeatureColumns columns(s);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto f = columns.row(s, i);
        if (!f) continue;
        out.row.push_back(i);
        out.values.push_back(*f);
    }
    return out;
}

std::optional<FeatureVector> last_feature_row(const SeriesView& s)
{
    if (s.empty() || !s.columns_match()) return std::nullopt;
    const FeatureColumns columns(s);
    for (std::size_t i = s.size(); i-- > 0;)
        if (auto f = columns.row(s, i)) return f;
    return std::nullopt;
}

}  // namespace velmora
