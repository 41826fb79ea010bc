#include "signals/confluence.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>

#include "engine/engine.h"
#include "engine/log_file.h"
#include "engine/number_text.h"
#include "engine/text_search.h"
#include "engine/tunables.h"
#include "signals/dynamic_sr.h"
#include "signals/moving_averages.h"
#include "signals/rsi.h"
#include "signals/wilder_indicators.h"

namespace velmora {
namespace {

// A timeframe's vote counts when it says the wanted direction.
double vote(Side wanted, Side said)
{
    return wanted == said ? 1.0 : 0.0;
}

// The last ATR(14); a series whose high or low column does not match its
// closes cannot give one.
double last_atr(const SeriesView& s)
{
    if (s.high.size() != s.size() || s.low.size() != s.size())
        throw std::invalid_argument("high and low columns do not match the closes");
    return atr(s, 14)[s.last()];
}

// The close four bars before the last ("bar −5") below the last close.
bool rising(const SeriesView& s)
{
    return s.close[s.last()] > s.close[s.last() - 4];
}

// Buy unless both votes — fast above slow average, last close above bar −5's —
// say sell; missing for a missing or short series.
std::optional<Side> frame_trend(const SeriesView& s)
{
    if (s.size() < 10) return std::nullopt;
    const double fast = ema_adjusted(s.close, H1_EMA_FAST)[s.last()];
    const double slow = ema_adjusted(s.close, H1_EMA_SLOW)[s.last()];
    const bool average_says_buy = fast > slow;
    const bool momentum_says_buy = rising(s);
    return side_if(average_says_buy || momentum_says_buy);
}

double trend_component(Side wanted, const SeriesView& h1, const SeriesView& h4)
{
    const auto t1 = frame_trend(h1);
    const auto t4 = frame_trend(h4);
    if (!t1 || !t4) return 0.0;
    return (vote(wanted, *t1) + vote(wanted, *t4)) / 2;
}

struct EmaComponents {
    double ema = 0;
    double stack = 0;
};

EmaComponents ema_components(Side wanted, const SeriesView& m15)
{
    if (m15.size() < 60) return {};
    const double f = ema_adjusted(m15.close, SCALP_EMA_FAST)[m15.last()];
    const double s = ema_adjusted(m15.close, SCALP_EMA_SLOW)[m15.last()];
    const double t = ema_adjusted(m15.close, EMA_200_PERIOD)[m15.last()];
    const bool stacked = wanted == Side::Buy ? f > s && s > t : f < s && s < t;
    return {vote(wanted, side_if(f > s)), stacked ? 1.0 : 0.0};
}

struct Ema200Components {
    double side = 0;
    double slope = 0;
};

// On H1 when it has 50 bars, else on M15 when it has; the slope is in ATRs
// per 19 bars and earns full credit from 0.2 ATR on.
Ema200Components ema200_components(Side wanted, const SeriesView& m15, const SeriesView& h1)
{
    const SeriesView* base = h1.size() >= 50 ? &h1 : m15.size() >= 50 ? &m15 : nullptr;
    if (!base) return {};
    const std::vector<double> e = ema_adjusted(base->close, EMA_200_PERIOD);
    const std::size_t last = base->last();
    Ema200Components out;
    out.side = vote(wanted, side_if(base->close[last] > e[last]));
    try {
        const double slope = (e[last] - e[last - 19]) / std::max(last_atr(*base), TINY);
        const bool agrees = sign(wanted) * slope > 0;
        out.slope = agrees ? std::min(1.0, std::fabs(slope) / 0.2) : 0.3;
    } catch (const std::exception&) {
        out.slope = 0.0;
    }
    return out;
}

struct MomentumComponents {
    double momentum = 0;
    double rsi_macd = 0;
};

// MACD 12/26/9 on adjusted averages, like every other average of the score
// (the shared macd() runs the recursive form).
double last_macd_histogram(const SeriesView& s)
{
    const std::vector<double> fast = ema_adjusted(s.close, 12);
    const std::vector<double> slow = ema_adjusted(s.close, 26);
    std::vector<double> line(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) line[i] = fast[i] - slow[i];
    const std::vector<double> signal = ema_adjusted(line, 9);
    return line[s.last()] - signal[s.last()];
}

MomentumComponents momentum_components(Side wanted, const SeriesView& m15)
{
    if (m15.size() < 50) return {};
    MomentumComponents out;
    const bool up = rising(m15);
    out.momentum = (wanted == Side::Buy ? up : !up) ? 1.0 : 0.0;
    try {
        const double r = rsi_wilder(m15, 14)[m15.last()];
        const double h = last_macd_histogram(m15);
        // A missing RSI (no change at all) fits neither side.
        const bool rsi_fits = wanted == Side::Buy ? r >= 50 : r <= 50;
        const bool macd_fits = sign(wanted) * h > 0;
        out.rsi_macd = (rsi_fits ? 0.5 : 0.0) + (macd_fits ? 0.5 : 0.0);
    } catch (const std::exception&) {
        out.rsi_macd = 0.0;
    }
    return out;
}

struct LevelComponents {
    double sr_distance = 0;
    double near_sr = 0;
};

// `ahead` are the levels the trade runs into (resistances for a buy), `behind`
// the ones it moves away from. Room of half an ATR to the nearest level ahead
// earns full distance credit (5% more with momentum, capped at 1); being two
// ATRs clear of the nearest level behind earns full near credit, and a price at
// or past that level at most 0.7, fading to 0 at 0.75 ATR past it.
LevelComponents level_components(Side wanted, const SeriesView& m15, std::span<const double> behind,
                                 std::span<const double> ahead)
{
    if (m15.size() < 20) return {};
    const double a = last_atr(m15);
    const double p = m15.close[m15.last()];
    const bool up = rising(m15);
    const bool with_momentum = wanted == Side::Buy ? up : !up;
    const double factor = wanted == Side::Buy ? SR_FULL_CREDIT_ATR_FACTOR_BUY : SR_FULL_CREDIT_ATR_FACTOR_SELL;

    LevelComponents out;
    if (const auto level = nearest_level(ahead, p)) {
        const double d = std::max(sign(wanted) * (*level - p), 0.0);
        const double credit = std::min(d / std::max(factor * a, TINY), 1.0);
        out.sr_distance = std::min(credit * (with_momentum ? 1.05 : 1.0), 1.0);
    } else {
        out.sr_distance = 0.5;
    }
    if (const auto level = nearest_level(behind, p)) {
        const double clearance = sign(wanted) * (p - *level);
        if (clearance > 0)
            out.near_sr = std::min(1.0, clearance / std::max(2 * a, TINY));
        else
            out.near_sr = std::max(0.0, std::min(0.7, 1.0 - std::fabs(p - *level) / std::max(0.75 * a, TINY)));
    }
    return out;
}


// Case-sensitive substrings of the strategy name.
double pattern_quality(const std::string& strategy)
{
    if (contains_any(strategy, {"Trendline Breakout", "Trendline Bounce", "Break & Retest", "Order Block",
                                "MTF Breakout", "Double Top", "Double Bottom"}))
        return 0.8;
    if (contains_any(strategy,
                     {"Breakout", "BB Breakout", "Keltner Breakout", "Divergence", "Fair Value Gap", "Breaker Block"}))
        return 0.6;
    return 0.5;
}

ConfluenceResult score_confluence(Side wanted, const SeriesView& m15, const SeriesView& h1, const SeriesView& h4,
                                  std::span<const double> supports, std::span<const double> resistances,
                                  const std::string& strategy)
{
    const EmaComponents ema = ema_components(wanted, m15);
    const Ema200Components ema200 = ema200_components(wanted, m15, h1);
    const MomentumComponents momentum = momentum_components(wanted, m15);
    const LevelComponents levels = wanted == Side::Buy ? level_components(wanted, m15, supports, resistances)
                                                       : level_components(wanted, m15, resistances, supports);
    ConfluenceResult out;
    out.components = {
        {"trend", trend_component(wanted, h1, h4)},
        {"ema", ema.ema},
        {"ema200", ema200.side},
        {"momentum", momentum.momentum},
        {"sr_distance", levels.sr_distance},
        {"pattern_quality", pattern_quality(strategy)},
        {"mtf_confirmation", 1.0},
        {"near_sr", levels.near_sr},
        {"ema200_slope", ema200.slope},
        {"ema_stack", ema.stack},
        {"momentum_rsi_macd", momentum.rsi_macd},
    };
    out.score = confluence_weighted_sum(out.components);
    return out;
}

ConfluenceResult failure_value()
{
    ConfluenceResult out;
    for (const char* key : {"trend", "ema", "momentum", "sr_distance", "pattern_quality", "mtf_confirmation"})
        out.components.emplace_back(key, 0.0);
    return out;
}

void log_failure(const std::string& symbol, const char* what)
{
    if (!engine_installed()) return;
    try {
        log_warning("Confluence computation failed for " + symbol + ": " + what);
    } catch (const std::exception&) {
        // The log is a courtesy here; the caller still gets the failure value.
    }
}

}  // namespace

double ConfluenceResult::component(std::string_view key) const
{
    for (const auto& [name, value] : components)
        if (name == key) return value;
    return 0.0;
}

std::string ConfluenceResult::components_text() const
{
    if (components.empty()) return "none";
    std::string out;
    for (const auto& [name, value] : components) out += (out.empty() ? "" : ", ") + name + ": " + ratio_text(value);
    return out;
}

double confluence_weighted_sum(std::span<const std::pair<std::string, double>> components)
{
    double score = 0;
    for (const auto& [key, weight] : CONFLUENCE_WEIGHTS) {
        const auto it =
            std::find_if(components.begin(), components.end(), [key = key](const auto& c) { return c.first == key; });
        if (it != components.end()) score += weight * it->second;
    }
    return score;
}

ConfluenceResult compute_confluence_score(const std::string& symbol, Side direction, const SeriesView& m15,
                                          const SeriesView& h1, const SeriesView& h4, std::span<const double> supports,
                                          std::span<const double> resistances, const std::string& strategy)
{
    try {
        return score_confluence(direction, m15, h1, h4, supports, resistances, strategy);
    } catch (const std::exception& e) {
        log_failure(symbol, e.what());
    } catch (...) {
        log_failure(symbol, "unknown error");
    }
    return failure_value();
}

}  // namespace velmora
