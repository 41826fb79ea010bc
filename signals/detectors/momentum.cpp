// Momentum and mean-reversion detectors: oscillator turns, average crossings,
// divergences and the return to the volume-weighted price.
#include <stdexcept>

#include "signals/detectors.h"
#include "signals/detectors/window_stats.h"
#include "signals/moving_averages.h"
#include "signals/oscillators.h"
#include "signals/rsi.h"

namespace velmora {

using detail::mean_of;
using detail::sample_std_of;
using detail::window_ending;

std::optional<Signal> detect_stochastic_signal(const SeriesView& s, const std::string&, const DetectorInputs&)
{
    if (s.size() < 2) return std::nullopt;
    const Stochastic st = stochastic(s, 14, 3, 3);
    const std::size_t last = s.last();
    const double k = st.k[last];
    const double d = st.d[last];
    const double k_before = st.k[last - 1];
    const double d_before = st.d[last - 1];
    const double c = s.close[last];
    // The crossing must happen on the last bar, and only its k is held to the zone. k going 18 to
    // 27 while d goes 20 to 24 buys; the same crossing ending with k at 35 gives nothing.
    if (k < 30 && k_before <= d_before && k > d) return make_signal("Stochastic BUY", c, 0.6);
    if (k > 70 && k_before >= d_before && k < d) return make_signal("Stochastic SELL", c, 0.6);
    return std::nullopt;
}

std::optional<Signal> detect_ma_crossover(const SeriesView& s, const std::string&, const DetectorInputs&)
{
    if (s.size() < 2) return std::nullopt;
    const std::size_t last = s.last();
    const double fast = mean_of(window_ending(s.close, last, 10));
    const double slow = mean_of(window_ending(s.close, last, 20));
    // The same two averages one bar earlier; the slow one makes the detector reach back 21 bars in
    // all.
    const double fast_before = mean_of(window_ending(s.close, last - 1, 10));
    const double slow_before = mean_of(window_ending(s.close, last - 1, 20));
    const double c = s.close[last];
    // Equality on the earlier bar counts as not yet crossed, so averages that meet exactly and
    // part on the next bar still signal, on the bar where they part.
    if (fast > slow && fast_before <= slow_before) return make_signal("MA Crossover BUY", c, 0.5);
    if (fast < slow && fast_before >= slow_before) return make_signal("MA Crossover SELL", c, 0.5);
    return std::nullopt;
}

namespace {

// The values bars −3 and −2 are compared on: the simple RSI, which reads only
// the window before each bar, or the MACD histogram on recursive averages
// (6, 13, signal 5), which reads the whole series.
std::vector<double> divergence_indicator(const SeriesView& s, const DivergenceOptions& opt)
{
    if (opt.indicator == "rsi") {
        // With length 14 the tail has 17 rows and bar −3 is row 14, which leaves 14 price changes
        // up to it. The max keeps a negative length from turning into a huge size_t.
        const SeriesView tail = s.suffix(static_cast<std::size_t>(std::max(opt.length, 0)) + 3);
        return compute_rsi(tail, opt.length);
    }
    constexpr int MACD_FAST = 6;
    constexpr int MACD_SLOW = 13;
    constexpr int MACD_SIGNAL = 5;
    // Spans 6, 13 and 5 give weights of 2/7, 1/7 and 1/3, so a shorter span follows the price
    // faster.
    const auto alpha = [](int span) { return 2.0 / (span + 1.0); };
    const std::vector<double> fast = ema_recursive(s.close, alpha(MACD_FAST));
    const std::vector<double> slow = ema_recursive(s.close, alpha(MACD_SLOW));
    std::vector<double> line(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) line[i] = fast[i] - slow[i];
    const std::vector<double> signal = ema_recursive(line, alpha(MACD_SIGNAL));
    // `line` is reused: it held fast minus slow and now becomes the histogram. The signal average
    // must be complete before this loop, since it is computed from the unchanged line.
    for (std::size_t i = 0; i < s.size(); ++i) line[i] -= signal[i];
    return line;
}

}  // namespace

std::optional<Signal> detect_divergence(const SeriesView& s, const std::string&, const DetectorInputs&,
                                        const DivergenceOptions& opt)
{
    if (s.size() < 3) return std::nullopt;
    // For the RSI the result covers only the tail of the series, so it is indexed from its own end
    // and not with rows of `s`.
    const std::vector<double> r = divergence_indicator(s, opt);
    // The last bar is still forming, so bars −3 and −2 are compared.
    const double r3 = r[r.size() - 3];
    const double r2 = r[r.size() - 2];
    const double c3 = s.close[back(s, 3)];
    const double c2 = s.close[back(s, 2)];
    const double c = s.close[s.last()];
    const bool hidden = opt.kind == "hidden";
    // The same disagreement trades in opposite directions by kind. Closes rising 1.10 to 1.11
    // while the indicator falls 62 to 57 sell as regular and buy as hidden. Equal closes or equal
    // indicator values match neither rule.
    if (c2 > c3 && r2 < r3) return make_signal(hidden ? "Hidden Divergence BUY" : "Regular Divergence SELL", c, 0.65);
    if (c2 < c3 && r2 > r3) return make_signal(hidden ? "Hidden Divergence SELL" : "Regular Divergence BUY", c, 0.65);
    return std::nullopt;
}

std::optional<Signal> detect_vwap_reversion(const SeriesView& s, const std::string&, const DetectorInputs&)
{
    // Checked before the length, so a single bar without volume throws instead of yielding
    // nothing.
    if (s.tick_volume.size() != s.size())
        throw std::invalid_argument("VWAP Reversion needs a volume column in the bar series");
    if (s.size() < 2) return std::nullopt;
    // Running volume-weighted typical price from the first bar of the series.
    double weighted = 0;
    double volume = 0;
    double vwap_before = MISSING;
    double vwap = MISSING;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto v = static_cast<double>(s.tick_volume[i]);
        weighted += v * (s.high[i] + s.low[i] + s.close[i]) / 3;
        volume += v;
        // Must run before the update below, so that after the loop it holds the value as of the
        // bar before the last.
        vwap_before = vwap;
        // Typical prices of 100 on volume 10 and 103 on volume 20 give 3060 / 30 = 102. While no
        // volume has been seen this is 0 / 0, a NaN that fails later comparisons; the sums stay
        // usable, so the first traded bar ends it.
        vwap = weighted / volume;
    }
    const std::size_t last = s.last();
    const double dispersion = sample_std_of(window_ending(s.close, last, 14));
    const double c = s.close[last];
    const double c_before = s.close[last - 1];
    if (!(std::fabs(c - vwap) > dispersion)) return std::nullopt;
    // The close must have changed sides since the previous bar, each close being held against its
    // own bar's average. With a dispersion of 2 and both averages at 100, closes of 99 then 103
    // buy, while 99 then 101 was already turned away above.
    if (c > vwap && c_before < vwap_before) return make_signal("VWAP Reversion BUY", c, 0.6);
    if (c < vwap && c_before > vwap_before) return make_signal("VWAP Reversion SELL", c, 0.6);
    return std::nullopt;
}

}  // namespace velmora
