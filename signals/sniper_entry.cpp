// The M15 sniper and the helpers both snipers share.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "engine/tunables.h"
#include "signals/detectors.h"
#include "signals/moving_averages.h"
#include "signals/snipers.h"

namespace velmora {

bool volume_spike(const SeriesView& s, int window)
{
    if (s.tick_volume.size() != s.size())
        throw std::invalid_argument("the sniper entries need a volume column in the bar series");
    const std::size_t n = std::min(static_cast<std::size_t>(std::max(window, 0)), s.size());
    if (n == 0) return false;
    double sum = 0;
    for (const std::int64_t v : s.tick_volume.last(n)) sum += static_cast<double>(v);
    const double mean = sum / static_cast<double>(n);
    return mean > 0 && static_cast<double>(s.tick_volume.back()) > 1.5 * mean;
}

bool near_level(double price, std::span<const double> supports, std::span<const double> resistances, double threshold)
{
    const auto near = [&](double level) { return std::fabs(price - level) / level < threshold; };
    return std::any_of(supports.begin(), supports.end(), near) ||
           std::any_of(resistances.begin(), resistances.end(), near);
}

namespace {

constexpr std::size_t MIN_BARS = 30;
constexpr std::size_t MIN_TREND_BARS = 20;

// The trend of a higher timeframe: a buy while its EMA(10) is above its
// EMA(20) at the last bar, else a sell; none for a missing or short series.
std::optional<Side> higher_trend(const SeriesView& s)
{
    if (s.size() < MIN_TREND_BARS) return std::nullopt;
    const double fast = ema_adjusted(s.close, H1_EMA_FAST).back();
    const double slow = ema_adjusted(s.close, H1_EMA_SLOW).back();
    return side_if(fast > slow);
}

// A detector whose failure counts as no signal.
std::optional<Signal> guarded(Detector detect, const SeriesView& s, const std::string& symbol, const DetectorInputs& in)
{
    try {
        return detect(s, symbol, in);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Detectors with options, in the shape of the table's signature.
std::optional<Signal> liquidity_sweep(const SeriesView& s, const std::string& symbol, const DetectorInputs& in)
{
    return detect_liquidity_sweep(s, symbol, in);
}

std::optional<Signal> divergence(const SeriesView& s, const std::string& symbol, const DetectorInputs& in)
{
    return detect_divergence(s, symbol, in);
}

}  // namespace

std::optional<Signal> detect_sniper_entry(const SeriesView& m15, const std::string& symbol, const SniperInputs& in)
{
    if (m15.size() < MIN_BARS) return std::nullopt;
    DetectorInputs levels;
    levels.supports = std::span<const double>(in.supports);
    levels.resistances = std::span<const double>(in.resistances);
    const double close = m15.close[m15.last()];

    std::vector<std::string> components;
    std::vector<Side> votes;
    // A detector's signal is a point under its own name and a vote by it.
    const auto count_signal = [&](const std::optional<Signal>& signal) {
        if (!signal) return;
        components.push_back(signal->strategy);
        votes.push_back(direction_of_strategy(signal->strategy));
    };

    count_signal(guarded(detect_fair_value_gap, m15, symbol, levels));
    count_signal(guarded(liquidity_sweep, m15, symbol, levels));
    if (near_level(close, in.supports, in.resistances, in.sr_threshold)) components.emplace_back("Near SR");
    count_signal(detect_price_action(m15, symbol, levels));
    const bool spike = volume_spike(m15, in.volume_window);
    if (spike) components.emplace_back("Volume Spike");
    const std::optional<Side> h1_trend = higher_trend(in.df_h1);
    const std::optional<Side> h4_trend = higher_trend(in.df_h4);
    const bool trends_agree = h1_trend && h4_trend && *h1_trend == *h4_trend;
    if (trends_agree) components.push_back("HTF " + side_label(*h1_trend));
    count_signal(divergence(m15, symbol, levels));

    if (components.size() < 2) return std::nullopt;

    std::optional<Side> direction;
    if (!votes.empty()) {
        const auto buys = std::count(votes.begin(), votes.end(), Side::Buy);
        const auto sells = static_cast<std::ptrdiff_t>(votes.size()) - buys;
        direction = side_if(buys >= sells);  // a tie goes to the buy
    } else {
        direction = h1_trend ? h1_trend : h4_trend;
    }
    if (!direction) return std::nullopt;

    double confidence = 0.65 + 0.05 * static_cast<double>(components.size() - 2);
    if (trends_agree) confidence += 0.1;
    if (spike) confidence += 0.05;
    confidence = std::min(confidence, 0.95);
    if (confidence < in.min_confidence) return std::nullopt;

    Signal signal = make_signal("Sniper Entry " + side_label(*direction), close, confidence,
                                fmt::format("{}", fmt::join(components, " + ")));
    signal.direction = *direction;
    return signal;
}

}  // namespace velmora
