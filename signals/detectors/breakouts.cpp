// Breakout detectors: a strong bar out of a short range, volatility bands and
// the higher timeframe's direction.
#include "signals/detectors.h"
#include "signals/detectors/window_stats.h"
#include "signals/moving_averages.h"
#include "signals/wilder_indicators.h"

namespace velmora {

using detail::highest;
using detail::lowest;
using detail::mean_of;
using detail::sample_std_of;
using detail::window_ending;

// Only the close of the last bar is tested against the range, so a high that pokes above it
// without a close beyond gives nothing.
std::optional<Signal> detect_breakout(const SeriesView& s, const std::string&, const DetectorInputs&,
                                      const BreakoutOptions& opt)
{
    // Rejected before the cast: −1 would become the largest size_t, and window + 1 would then wrap
    // to 0 and let the size check pass.
    if (opt.window <= 0) return std::nullopt;
    const auto window = static_cast<std::size_t>(opt.window);
    if (s.size() < window + 1) return std::nullopt;
    const std::size_t last = s.last();
    // The range of the `window` bars before the last one.
    const double hi = highest(window_ending(s.high, last - 1, opt.window));
    const double lo = lowest(window_ending(s.low, last - 1, opt.window));
    // A bar with no range has no body either, and 0 > 0 fails, so it yields nothing. With body_pct
    // 0.5, a bar ranging from 10 to 11 needs a body above 0.5.
    if (!(body(s, last) > opt.body_pct * range(s, last))) return std::nullopt;
    const double c = s.close[last];
    if (c > hi) return make_signal("Breakout BUY", c, 0.6);
    if (c < lo) return make_signal("Breakout SELL", c, 0.6);
    return std::nullopt;
}

std::optional<Signal> detect_bb_squeeze(const SeriesView& s, const std::string&, const DetectorInputs&,
                                        const BbSqueezeOptions& opt)
{
    if (s.empty()) return std::nullopt;
    // Band width is twice the deviation; the squeeze compares the last width
    // with the mean of every full-window width of the series.
    const std::vector<double> deviation = rolling_std(s.close, opt.period);
    double total = 0;
    std::size_t count = 0;
    for (const double d : deviation) {
        // Rows without a full window enter neither the sum nor the count, so they cannot pull the
        // mean width down.
        if (is_missing(d)) continue;
        total += 2 * d;
        ++count;
    }
    if (count == 0) return std::nullopt;
    const std::size_t last = s.last();
    // With std_mult 0.5 and a mean width of 0.008, the last width must be below 0.004, a deviation
    // under 0.002. The negated form also leaves here when the last deviation is missing.
    if (!(2 * deviation[last] < opt.std_mult * (total / static_cast<double>(count)))) return std::nullopt;
    const double c = s.close[last];
    const double average = mean_of(window_ending(s.close, last, opt.period));
    // In a squeeze the detector always answers; a close on the average sells.
    return make_signal(c > average ? "BB Squeeze BUY" : "BB Squeeze SELL", c, 0.6);
}

std::optional<Signal> detect_bb_breakout(const SeriesView& s, const std::string&, const DetectorInputs&,
                                         const BbBreakoutOptions& opt)
{
    if (s.empty()) return std::nullopt;
    const std::size_t last = s.last();
    // The window ends on the last bar, so the close under test is itself part of the middle and
    // the deviation. With middle 100, deviation 1.5 and n_std 2 it must pass 103 or 97.
    const auto window = window_ending(s.close, last, opt.period);
    const double middle = mean_of(window);
    const double deviation = sample_std_of(window);
    const double c = s.close[last];
    if (c > middle + opt.n_std * deviation) return make_signal("BB Breakout BUY", c, 0.6);
    if (c < middle - opt.n_std * deviation) return make_signal("BB Breakout SELL", c, 0.6);
    return std::nullopt;
}

std::optional<Signal> detect_keltner_breakout(const SeriesView& s, const std::string&, const DetectorInputs&,
                                              const KeltnerOptions& opt)
{
    if (s.empty() || opt.period <= 0) return std::nullopt;
    const std::size_t last = s.last();
    const auto period = static_cast<std::size_t>(opt.period);
    // Keeps last + 1 - period from wrapping below 0; with exactly `period` bars the window starts
    // at row 0.
    if (s.size() < period) return std::nullopt;
    std::vector<double> typical(period);
    for (std::size_t k = 0; k < period; ++k) {
        // k = 0 is the oldest row: with last = 99 and period 20 the rows run from 80 to 99.
        const std::size_t i = last + 1 - period + k;
        typical[k] = (s.high[i] + s.low[i] + s.close[i]) / 3;
    }
    const double middle = mean_of(typical);
    // The true-range average is Wilder's, which depends on the whole history.
    const double band = opt.atr_mult * atr(s, opt.period)[last];
    const double c = s.close[last];
    if (c > middle + band) return make_signal("Keltner Breakout BUY", c, 0.6);
    if (c < middle - band) return make_signal("Keltner Breakout SELL", c, 0.6);
    return std::nullopt;
}

std::optional<Signal> detect_mtf_breakout(const SeriesView& s, const std::string&, const DetectorInputs& in)
{
    if (!in.df_h1 || in.df_h1->size() < 2 || s.size() < 2) return std::nullopt;
    const SeriesView& higher = *in.df_h1;
    const double h1 = higher.close[back(higher, 1)];
    const double h2 = higher.close[back(higher, 2)];
    const double c = s.close[s.last()];
    // The higher series gives the direction and its latest close the level. Closes of 1.10 then
    // 1.11 buy at 1.112 but not at 1.105; two equal closes give no direction.
    if (h1 > h2 && c > h1) return make_signal("MTF Breakout BUY", c, 0.7);
    if (h1 < h2 && c < h1) return make_signal("MTF Breakout SELL", c, 0.7);
    return std::nullopt;
}

}  // namespace velmora
