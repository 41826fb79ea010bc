// Detectors that trade at or around levels: retests, sweeps, gaps, breakers
// and order blocks.
#include <fmt/format.h>

#include "signals/detectors.h"

namespace velmora {
namespace {

// A close crossing the level from below (or above, for `upward` false) in
// one of bars −6 … −2: the close of bar i beyond it, bar i − 1's before it.
bool broken_recently(const SeriesView& s, double level, bool upward)
{
    for (std::size_t k = 2; k <= 6; ++k) {
        const double after = s.close[back(s, k)];
        const double before = s.close[back(s, k + 1)];
        if (upward ? after > level && before < level : after < level && before > level) return true;
    }
    return false;
}

}  // namespace

std::optional<Signal> detect_break_and_retest(const SeriesView& s, const std::string&, const DetectorInputs& in)
{
    constexpr double tolerance = 0.001;
    if (!in.supports || !in.resistances || s.size() < 7) return std::nullopt;
    const std::size_t last = s.last();
    // Resistances first: with both patterns present the buy wins.
    for (const double r : *in.resistances) {
        if (broken_recently(s, r, true) && s.low[last] <= r * (1 + tolerance) && s.close[last] > r)
            return make_signal("Break & Retest BUY", r, 0.65);
    }
    for (const double sup : *in.supports) {
        if (broken_recently(s, sup, false) && s.high[last] >= sup * (1 - tolerance) && s.close[last] < sup)
            return make_signal("Break & Retest SELL", sup, 0.65);
    }
    return std::nullopt;
}

std::optional<Signal> detect_liquidity_sweep(const SeriesView& s, const std::string&, const DetectorInputs& in,
                                             const LiquiditySweepOptions& opt)
{
    if (s.size() < 3) return std::nullopt;
    const std::size_t last = s.last();
    const double close = s.close[last];
    if (in.supports) {
        for (const double sup : *in.supports) {
            if (s.low[last - 1] < sup * (1 - opt.threshold) && close > sup)
                return make_signal("Liquidity Sweep BUY", close, 0.7, fmt::format("Sweep below S @ {:.5f}", sup));
        }
    }
    if (in.resistances) {
        for (const double res : *in.resistances) {
            if (s.high[last - 1] > res * (1 + opt.threshold) && close < res)
                return make_signal("Liquidity Sweep SELL", close, 0.7, fmt::format("Sweep above R @ {:.5f}", res));
        }
    }
    return std::nullopt;
}

std::optional<Signal> detect_fair_value_gap(const SeriesView& s, const std::string&, const DetectorInputs&)
{
    if (s.size() < 13) return std::nullopt;
    const double c = s.close[s.last()];
    // Newest gap first: bar i against bar i − 2, for i = −2 … −11.
    for (std::size_t k = 2; k <= 11; ++k) {
        const std::size_t i = back(s, k);
        const std::size_t first = i - 2;
        if (s.low[i] > s.high[first] && s.high[first] < c && c < s.low[i])
            return make_signal("Fair Value Gap BUY", (s.high[first] + s.low[i]) / 2, 0.65);
        if (s.high[i] < s.low[first] && s.high[i] < c && c < s.low[first])
            return make_signal("Fair Value Gap SELL", (s.high[i] + s.low[first]) / 2, 0.65);
    }
    return std::nullopt;
}

std::optional<Signal> detect_breaker_block(const SeriesView& s, const std::string&, const DetectorInputs&)
{
    if (s.size() < 10) return std::nullopt;
    const std::size_t last = s.last();
    const double c = s.close[last];
    // Oldest candidate first: i = −5 … −2.
    for (std::size_t k = 5; k >= 2; --k) {
        const std::size_t i = back(s, k);
        // A swing high taken out and then lost: its high becomes resistance.
        if (s.close[i - 2] > s.high[i - 4] && s.high[i - 1] > s.high[i - 2] && s.close[i] < s.low[i - 2]) {
            const double level = s.high[i - 2];
            if (touches(s, last, level) && c < level) return make_signal("Breaker Block SELL", level, 0.6);
        }
        // A swing low taken out and then reclaimed: its low becomes support.
        if (s.close[i - 2] < s.low[i - 4] && s.low[i - 1] < s.low[i - 2] && s.close[i] > s.high[i - 2]) {
            const double level = s.low[i - 2];
            if (touches(s, last, level) && c > level) return make_signal("Breaker Block BUY", level, 0.6);
        }
    }
    return std::nullopt;
}

std::optional<Signal> detect_order_block_zone(const SeriesView& s, const std::string&, const DetectorInputs&,
                                              const OrderBlockOptions& opt)
{
    if (opt.length <= 0) return std::nullopt;
    const auto length = static_cast<std::size_t>(opt.length);
    if (s.size() < length + 2) return std::nullopt;
    const double c = s.close[s.last()];
    // The `length` bars before the last one, oldest first.
    for (std::size_t k = length + 1; k >= 2; --k) {
        const std::size_t i = back(s, k);
        if (!bullish(s, i) || !bearish(s, i - 1)) continue;
        const double low = s.low[i - 1];
        const double high = s.high[i - 1];
        const std::string zone = fmt::format("Zone: {:.5f}-{:.5f}", low, high);
        if (c > high) return make_signal("Order Block BUY", c, 0.6, zone);
        if (c < low) return make_signal("Order Block SELL", c, 0.6, zone);
    }
    return std::nullopt;
}

}  // namespace velmora
