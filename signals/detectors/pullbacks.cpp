// Detectors of pullbacks within a move: Fibonacci levels, moving averages,
// trendlines and the retest of a range after a false break.
#include <fmt/format.h>

#include "signals/detectors.h"
#include "signals/detectors/window_stats.h"
#include "signals/trendline.h"

namespace velmora {

using detail::highest;
using detail::lowest;
using detail::mean_of;
using detail::window_ending;

std::optional<Signal> detect_fibonacci_retracement(const SeriesView& s, const std::string&, const DetectorInputs&)
{
    constexpr int bars = 50;
    if (s.size() < bars) return std::nullopt;
    const std::size_t last = s.last();
    const double low = lowest(window_ending(s.low, last, bars));
    const double high = highest(window_ending(s.high, last, bars));
    const double span = high - low;
    const double c = s.close[last];
    const bool trend_up = c > low + 0.5 * span;
    for (const double level : {0.5, 0.618}) {
        const double price = high - level * span;
        if (std::fabs(c - price) < 0.01 * span) {
            // The percentage is cut, not rounded: 0.618 reads as 61.
            const int percent = static_cast<int>(level * 100);
            return make_signal(fmt::format("Fib {}% Pullback {}", percent, trend_up ? "BUY" : "SELL"), price, 0.6);
        }
    }
    return std::nullopt;
}

std::optional<Signal> detect_ma_pullback(const SeriesView& s, const std::string&, const DetectorInputs&)
{
    if (s.empty()) return std::nullopt;
    const std::size_t last = s.last();
    const double a = mean_of(window_ending(s.close, last, 20));
    const double b = mean_of(window_ending(s.close, last, 50));
    const double c = s.close[last];
    if (touches(s, last, a) && c > a) return make_signal("20 SMA Pullback BUY", a, 0.55);
    if (touches(s, last, b) && c > b) return make_signal("50 SMA Pullback BUY", b, 0.55);
    if (touches(s, last, a) && c < a) return make_signal("20 SMA Pullback SELL", a, 0.55);
    if (touches(s, last, b) && c < b) return make_signal("50 SMA Pullback SELL", b, 0.55);
    return std::nullopt;
}

std::optional<Signal> detect_trendline_pullback(const SeriesView& s, const std::string&, const DetectorInputs&)
{
    constexpr int bars = 20;
    if (s.size() < bars) return std::nullopt;
    const std::size_t last = s.last();
    const double c = s.close[last];
    // A line is returned only when it slopes the right way: lows rising, highs falling.
    if (const auto rising = detect_trendline(s, "up", bars)) {
        const double u = rising->at(last);
        if (touches(s, last, u) && c > u) return make_signal("Trendline Pullback BUY", u, 0.55);
    }
    if (const auto falling = detect_trendline(s, "down", bars)) {
        const double d = falling->at(last);
        if (touches(s, last, d) && c < d) return make_signal("Trendline Pullback SELL", d, 0.55);
    }
    return std::nullopt;
}

namespace {

// The range a false break is measured against: the closes of bars −15 … −4,
// the twelve before the last three. Bar −3 makes the false break and bars −2
// and −1 break out and hold, so none of them may sit in the range itself: a
// range holding bar −2's close could never be crossed by it.
struct ReferenceRange {
    double hi;
    double lo;
};

constexpr std::size_t kRangeBars = 15;

ReferenceRange reference_range(const SeriesView& s)
{
    const auto closes = s.close.subspan(s.size() - kRangeBars, 12);
    return {highest(closes), lowest(closes)};
}

}  // namespace

std::optional<Signal> detect_distribution_pullback(const SeriesView& s, const std::string&, const DetectorInputs&)
{
    if (s.size() < kRangeBars) return std::nullopt;
    const auto [hi, lo] = reference_range(s);
    if (s.high[back(s, 3)] > hi * 1.001 && s.close[back(s, 2)] < lo && s.close[back(s, 1)] <= lo * 1.01)
        return make_signal("Distribution Pullback SELL", lo, 0.6);
    return std::nullopt;
}

std::optional<Signal> detect_accumulation_pullback(const SeriesView& s, const std::string&, const DetectorInputs&)
{
    if (s.size() < kRangeBars) return std::nullopt;
    const auto [hi, lo] = reference_range(s);
    if (s.low[back(s, 3)] < lo * 0.999 && s.close[back(s, 2)] > hi && s.close[back(s, 1)] >= hi * 0.99)
        return make_signal("Accumulation Pullback BUY", hi, 0.6);
    return std::nullopt;
}

}  // namespace velmora
