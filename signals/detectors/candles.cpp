// Detectors that read candle shapes against each other and against a line:
// inside bars, pin bars, engulfings, trendline bounces and breaks, and a fast
// double top or bottom.
#include <fmt/format.h>

#include "signals/detectors.h"
#include "signals/detectors/window_stats.h"
#include "signals/pin_bar.h"

namespace velmora {

using detail::highest;
using detail::lowest;

std::optional<Signal> detect_price_action(const SeriesView& s, const std::string&, const DetectorInputs&)
{
    if (s.size() < 2) return std::nullopt;
    const std::size_t i = s.last();
    const std::size_t p = i - 1;
    const double c = s.close[i];
    if (s.high[i] < s.high[p] && s.low[i] > s.low[p]) return make_signal("Inside Bar", c, 0.55);
    // Only the lower shadow against the body counts here, so a doji with a
    // long lower shadow is a pin bar too, and (C = O) a selling one.
    if (range(s, i) > 0 && std::max(s.open[i], c) - s.low[i] > 2 * body(s, i))
        return make_signal(bullish(s, i) ? "Pinbar BUY" : "Pinbar SELL", c, 0.55);
    if (bullish(s, i) && bearish(s, p) && c > s.high[p] && s.open[i] < s.low[p])
        return make_signal("Bullish Engulfing BUY", c, 0.65);
    if (bearish(s, i) && bullish(s, p) && c < s.low[p] && s.open[i] > s.high[p])
        return make_signal("Bearish Engulfing SELL", c, 0.65);
    return std::nullopt;
}

namespace {

// The line handed in by the caller, at the last bar; missing without one.
double line_at_last_bar(const SeriesView& s, const DetectorInputs& in)
{
    if (!in.trend_type || !in.m || !in.b || s.empty()) return MISSING;
    return *in.m * static_cast<double>(s.size() - 1) + *in.b;
}

// The last bar engulfs upward (downward): it closes beyond the previous
// bar's high (low) in the opposite colour.
bool engulfs_up(const SeriesView& s, std::size_t i)
{
    return bullish(s, i) && bearish(s, i - 1) && s.close[i] > s.high[i - 1];
}

bool engulfs_down(const SeriesView& s, std::size_t i)
{
    return bearish(s, i) && bullish(s, i - 1) && s.close[i] < s.low[i - 1];
}

// A confirmed setup earns 0.8 instead of 0.7, written as two constants so the
// confidence is exactly what a reader expects.
double line_confidence(bool confirmed)
{
    return confirmed ? 0.8 : 0.7;
}

}  // namespace

std::optional<Signal> detect_trendline_bounce(const SeriesView& s, const std::string&, const DetectorInputs& in)
{
    const double t = line_at_last_bar(s, in);
    if (is_missing(t) || s.size() < 2) return std::nullopt;
    const std::size_t i = s.last();
    const double c = s.close[i];
    const std::string info = fmt::format("Trendline @ {:.5f}", t);
    if (*in.trend_type == "up" && touches(s, i, t) && c > t)
        return make_signal("Trendline Bounce BUY", c, line_confidence(engulfs_up(s, i) || is_pinbar(s, i)), info);
    if (*in.trend_type == "down" && touches(s, i, t) && c < t)
        return make_signal("Trendline Bounce SELL", c, line_confidence(engulfs_down(s, i) || is_pinbar(s, i)), info);
    return std::nullopt;
}

std::optional<Signal> detect_trendline_breakout(const SeriesView& s, const std::string&, const DetectorInputs& in)
{
    const double t = line_at_last_bar(s, in);
    if (is_missing(t) || s.size() < 5) return std::nullopt;
    const double c = s.close[s.last()];
    const auto highs = s.high.last(5);
    const auto lows = s.low.last(5);
    if (*in.trend_type == "up" && c < t) {
        // A double top just before the break: bar −2 holds the high of the
        // last five and bar −4 came within 0.1 % of it.
        const double top = highest(highs);
        const bool double_top = highs[3] == top && highs[1] >= 0.999 * top;
        return make_signal("Trendline Breakout SELL", c, line_confidence(double_top),
                           fmt::format("Break below @ {:.5f}", t));
    }
    if (*in.trend_type == "down" && c > t) {
        const double bottom = lowest(lows);
        const bool double_bottom = lows[3] == bottom && lows[1] <= 1.001 * bottom;
        return make_signal("Trendline Breakout BUY", c, line_confidence(double_bottom),
                           fmt::format("Break above @ {:.5f}", t));
    }
    return std::nullopt;
}

namespace {

// Rows of the last eight bars whose extreme lies within `tolerance` of the
// window's extreme, in time order; tops for `tops`, bottoms otherwise.
struct TwoTouches {
    std::size_t first;   // P, the earlier of the last two touches
    std::size_t second;  // Q, the latest touch
};

std::optional<TwoTouches> last_two_touches(const SeriesView& s, bool tops, double extreme)
{
    std::optional<std::size_t> p;
    std::optional<std::size_t> q;
    for (std::size_t i = s.size() - 8; i < s.size(); ++i) {
        const bool near = tops ? s.high[i] >= 0.9995 * extreme : s.low[i] <= 1.0005 * extreme;
        if (!near) continue;
        p = q;
        q = i;
    }
    if (!p) return std::nullopt;
    return TwoTouches{*p, *q};
}

}  // namespace

std::optional<Signal> detect_double_top_bottom(const SeriesView& s, const std::string&, const DetectorInputs&)
{
    constexpr std::size_t bars = 8;
    if (s.size() < bars) return std::nullopt;
    const double c = s.close[s.last()];
    const std::size_t fresh_from = s.size() - 6;  // the latest touch must be among the last six bars

    const double top = highest(s.high.last(bars));
    if (const auto t = last_two_touches(s, true, top); t && t->second >= fresh_from) {
        const double valley = lowest(s.low.subspan(t->first, t->second - t->first));
        if (valley < 0.995 * top && c < valley)
            return make_signal("Fresh Double Top SELL", c, 0.7, fmt::format("Recent pattern @ {:.5f}", top));
    }
    const double bottom = lowest(s.low.last(bars));
    if (const auto t = last_two_touches(s, false, bottom); t && t->second >= fresh_from) {
        const double peak = highest(s.high.subspan(t->first, t->second - t->first));
        if (peak > 1.005 * bottom && c > peak)
            return make_signal("Fresh Double Bottom BUY", c, 0.7, fmt::format("Recent pattern @ {:.5f}", bottom));
    }
    return std::nullopt;
}

}  // namespace velmora
