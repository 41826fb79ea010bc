/*
 * Decides whether a candidate entry may go ahead, from its spread, its latest bars and the room to
 * opposing levels, and separately lets three timeframes vote on direction. The gate's public
 * function wraps run_gate and turns an exception into a refusal. Inside, price distances are
 * divided by the pip size and compared in pips. The M1 ATR feeds the spread limit, the trigger
 * body and the required room, so an ATR of 0 leaves the fixed minimums in force. Nothing is kept
 * between calls.
 */
#include "signals/entry_gates.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <vector>

#include "engine/instrument_utils.h"
#include "engine/records.h"
#include "signals/dynamic_sr.h"
#include "signals/moving_averages.h"
#include "signals/wilder_indicators.h"

namespace velmora {
namespace {

constexpr double BORDERLINE_SHARE = 0.9;  // of the spread limit
// In M1 ATRs. The 1.2 pip floor decides up to an ATR of 6 pips; at 10 pips the body must reach 2.
constexpr double TRIGGER_BODY_ATR_MULT = 0.2;

// Per instrument class: the floor of the ATR-grown spread limit and the
// class's own limit, both in pips.
struct SpreadLimits {
    double atr_floor;
    double class_limit;
};

// Expects a lower-case name, since the comparisons are exact. An unlisted name gets the last row,
// which has the tightest limit.
SpreadLimits spread_limits(const std::string& instrument_class)
{
    if (instrument_class == "commodity") return {1.2, MAX_SPREAD_PIPS_IMMEDIATE * 5};
    if (instrument_class == "index") return {3.0, MAX_SPREAD_PIPS_IMMEDIATE * 8};
    if (instrument_class == "crypto") return {4.0, MAX_SPREAD_PIPS_IMMEDIATE * 12};
    return {1.2, MAX_SPREAD_PIPS_IMMEDIATE};
}

std::string lower(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative character
    // values.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// A symbol that cannot be classified is held to the forex limit, so a failed lookup never widens
// the accepted spread.
std::string instrument_class_of(const std::string& symbol)
{
    try {
        return lower(classify_instrument(symbol));
    } catch (const std::exception&) {
        return "forex";
    }
}

// The last M1 ATR in pips; 0 when there is none (too few bars) or it is 0.
double atr_pips_of(const SeriesView& m1, double pip)
{
    if (m1.empty()) return 0;
    const double value = atr(m1).back() / pip;
    // A value that is not finite becomes 0, so it cannot spread into the thresholds built from it.
    return std::isfinite(value) ? value : 0;
}

// The last bar moved the trade's way by a body of at least `min_body_pips`.
bool strong_trigger(const SeriesView& m1, bool buy, double min_body_pips, double pip)
{
    const std::size_t last = m1.last();
    const double open = m1.open[last];
    const double close = m1.close[last];
    const double body_pips = std::fabs(close - open) / pip;
    // The size test ignores direction, so the sign of the move is checked apart: a large falling
    // bar is no trigger for a buy.
    return body_pips >= min_body_pips && (buy ? close > open : close < open);
}

// The short EMA leads the long one the trade's way and has itself moved that
// way over the last two bars. Needs three bars.
bool momentum_agrees(const SeriesView& s, bool buy)
{
    // Both averages run over the whole column. With fewer than three bars the unsigned index last
    // - 2 would wrap round, so callers check the size first.
    const std::vector<double> fast = ema_adjusted(s.close, MICRO_SMA_FAST);
    const std::vector<double> slow = ema_adjusted(s.close, MICRO_SMA_SLOW);
    const std::size_t last = s.last();
    if (buy) return fast[last] > slow[last] && fast[last] - fast[last - 2] > 0;
    return fast[last] < slow[last] && fast[last - 2] - fast[last] > 0;
}

// Each refusal returns at once, and later steps lean on earlier ones: the divisions need the
// positive pip size, and the momentum test and the last close need the bar count.
GateVerdict run_gate(const std::string& symbol, Side direction, const SeriesView& m1, const SeriesView& m5,
                     std::span<const double> m1_supports, std::span<const double> m1_resistances,
                     std::span<const double> m5_supports, std::span<const double> m5_resistances,
                     const std::optional<mt5::Tick>& tick, const MarketData& market)
{
    const bool buy = direction == Side::Buy;
    const double pip = get_pip_size(symbol, market);
    // Written as a negation so that a pip size that is not a number is refused too.
    if (!(pip > 0)) return {false, "Invalid pip size"};

    // A missing tick counts as spread 0 and so shares the refusal of a zero or inverted quote.
    const double spread = tick ? tick->ask - tick->bid : 0;
    if (!(spread > 0)) return {false, "No tick or invalid spread"};
    const double spread_pips = spread / pip;

    const double atr_pips = atr_pips_of(m1, pip);

    const std::string instrument_class = instrument_class_of(symbol);
    const SpreadLimits limits = spread_limits(instrument_class);
    // For forex an ATR of 2 pips gives 1.5, so the limit stays 2.5; an ATR of 4 gives 3, which
    // becomes the limit.
    const double max_spread_gate = std::max(limits.class_limit, std::max(limits.atr_floor, SPREAD_ATR_MULT * atr_pips));
    if (spread_pips > max_spread_gate)
        return {false, fmt::format("Spread {:.2f} pips > gate {:.2f} pips ({})", spread_pips, max_spread_gate,
                                   instrument_class)};

    // Close to the limit, only a strong trigger candle justifies paying the spread.
    if (spread_pips >= BORDERLINE_SHARE * max_spread_gate && !m1.empty()) {
        const double min_body = std::max(TRIGGER_BODY_ATR_MULT * atr_pips, MIN_EDGE_PIPS_BASE);
        if (!strong_trigger(m1, buy, min_body, pip))
            return {false, fmt::format("Borderline spread: no retest and weak {} trigger", side_label(direction))};
    }

    // An empty series skipped the trigger test above and is refused here.
    if (m1.size() < 3) return {false, "Insufficient M1 data for momentum"};
    std::string note;
    if (!momentum_agrees(m1, buy)) {
        // The size is tested first because momentum_agrees reads two bars back. The M5 answer
        // changes only the wording of the note, not the verdict.
        const bool m5_agrees = m5.size() >= 3 && momentum_agrees(m5, buy);
        note = m5_agrees ? "M1 momentum weak; M5 aligned — proceeding with caution"
                         : "M1/M5 momentum weak; proceeding cautiously on edge/spread";
    }

    // Room to the nearest opposing level of either timeframe, on either side
    // of the price.
    std::vector<double> candidates;
    // These must be the levels that stand in the trade's way; swapping the sides would measure
    // room behind the entry.
    const auto m1_levels = buy ? m1_resistances : m1_supports;
    const auto m5_levels = buy ? m5_resistances : m5_supports;
    candidates.insert(candidates.end(), m1_levels.begin(), m1_levels.end());
    candidates.insert(candidates.end(), m5_levels.begin(), m5_levels.end());
    // Has to come before nearest_level is dereferenced, as that returns nothing for an empty list.
    if (candidates.empty()) return {false, "No SR levels available"};
    const double close = m1.close[m1.last()];
    const double level = *nearest_level(candidates, close);
    const double dist_pips = std::fabs(close - level) / pip;
    // An ATR of 4 pips asks for 2.6 pips of room, while an ATR of 1 gives 0.65 and the 1.2 floor
    // holds. A level just crossed blocks as well: a buy 1 pip above a resistance is refused.
    const double edge_base = std::max(MIN_EDGE_PIPS_BASE, EDGE_ATR_MULT * atr_pips);
    if (dist_pips < edge_base)
        return {false, fmt::format("Opposite SR too close ({:.2f} < {:.2f})", dist_pips, edge_base)};

    std::string reason = fmt::format("Spread {:.2f} pips, edge {:.2f} pips", spread_pips, dist_pips);
    if (!note.empty()) reason += "; " + note;
    return {true, reason};
}

}  // namespace

GateVerdict immediate_profit_gate(const std::string& symbol, Side direction, const SeriesView& m1, const SeriesView& m5,
                                  std::span<const double> m1_supports, std::span<const double> m1_resistances,
                                  std::span<const double> m5_supports, std::span<const double> m5_resistances,
                                  const std::optional<mt5::Tick>& tick, const MarketData& market)
{
    try {
        return run_gate(symbol, direction, m1, m5, m1_supports, m1_resistances, m5_supports, m5_resistances, tick,
                        market);
    } catch (const std::exception& e) {
        // The exception's text becomes the reason, so a failure blocks the entry instead of
        // reaching the caller.
        return {false, fmt::format("Gate error: {}", e.what())};
    }
}

bool _stacked_momentum_ok(const SeriesView& m1, const SeriesView& m5, const SeriesView& m15, Side direction)
{
    constexpr std::size_t MIN_BARS = 6;
    const auto moved = [&](const SeriesView& s) {
        // A short series votes for neither direction, so with two short series the test cannot
        // pass.
        if (s.size() < MIN_BARS) return false;
        const double latest = s.close[s.last()];
        // With six bars this compares index 5 with index 1.
        const double before = s.close[s.size() - 5];  // bar −5, four bars back
        // An unchanged close counts for a sell and not for a buy, so a series with ordinary closes
        // backs exactly one direction.
        return direction == Side::Buy ? latest > before : latest <= before;
    };
    return int(moved(m1)) + int(moved(m5)) + int(moved(m15)) >= 2;
}

}  // namespace velmora
