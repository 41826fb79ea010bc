/*
 * Rescales the confidence of a collected signal and may reverse its direction when an H1 chart
 * pattern speaks against it. The pattern step has to run first, because its result tells the later
 * adjustments whether to waive the countertrend penalty. Those adjustments multiply into the same
 * confidence, so several mild penalties add up to a strong one. The daily order count comes from
 * engine state shared under a lock.
 */
#include "bot/scan/signal_adjustments.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <vector>

#include "engine/engine.h"
#include "engine/local_time.h"
#include "engine/tunables.h"
#include "signals/dynamic_sr.h"
#include "signals/patterns.h"

namespace velmora {

// The first confirmed H1 pattern turns a signal against it around or, when
// it agrees, adds 0.1. True when a pattern was confirmed.
bool apply_pattern_override(const Emitter& emit, const std::string& symbol, Signal& s, const SeriesView& h1)
{
    struct Rule {
        const char* against;  // the word in the signal it overrides
        const char* turn_to;  // the new strategy text
        const char* line;
    };
    bool confirmed = false;
    try {
        // All four detectors run before any rule is applied, so an exception in one of them leaves
        // the signal unchanged and the result false.
        const bool flags[] = {detect_head_and_shoulders(h1).confirmed, detect_inverse_head_and_shoulders(h1).confirmed,
                              detect_double_top(h1).confirmed, detect_double_bottom(h1).confirmed};
        // The rows must stay in the order of the flags above, since both are read with the same
        // index. That order is also the priority when several patterns are confirmed.
        const Rule rules[] = {{"BUY", "SELL", "Head & Shoulders overriding to SELL"},
                              {"SELL", "BUY", "Inverse H&S overriding to BUY"},
                              {"BUY", "SELL", "Double Top overriding to SELL"},
                              {"SELL", "BUY", "Double Bottom overriding to BUY"}};
        for (std::size_t i = 0; i < 4; ++i) {
            if (!flags[i]) continue;
            confirmed = true;
            if (says(s, rules[i].against)) {
                s.strategy = rules[i].turn_to;
                s.direction = direction_of_strategy(rules[i].turn_to);
                // Raises a weak signal without lowering a strong one: a BUY at 0.42 under a double
                // top becomes a SELL at 0.5, while one at 0.7 stays at 0.7.
                s.confidence = std::max(s.confidence, 0.5);
                emit(fmt::format("{} {}: {}", ICON_INFO, symbol, rules[i].line));
            } else {
                // Taken whenever the text lacks the opposing word; the sum is not capped here.
                s.confidence += 0.1;
            }
            break;
        }
    } catch (const std::exception& e) {
        emit(fmt::format("{} {}: Pattern override error: {}", ICON_ERROR, symbol, e.what()));
    }
    return confirmed;
}

// A last H1 range (high − low over 14 bars, per bar) beyond three times its
// mean over the last 50 bars.
namespace {

void apply_volatility_penalty(const Emitter& emit, const std::string& symbol, Signal& s, const SeriesView& h1)
{
    try {
        // The first 13 bars have no full 14-bar window and stay MISSING, so the mean below skips
        // them.
        std::vector<double> ranges(h1.size(), MISSING);
        for (std::size_t i = 13; i < h1.size(); ++i) {
            const auto highs = h1.high.subspan(i - 13, 14);
            const auto lows = h1.low.subspan(i - 13, 14);
            ranges[i] = *std::max_element(highs.begin(), highs.end()) - *std::min_element(lows.begin(), lows.end());
        }
        double total = 0;
        int count = 0;
        // The mean includes the current value, which dampens the test. With 49 ranges of 10 and a
        // last one of 40 the mean is 10.6, and 40 exceeds 31.8, so the penalty applies; a last
        // range of 31 would not reach its limit of 31.25.
        for (std::size_t i = ranges.size() >= 50 ? ranges.size() - 50 : 0; i < ranges.size(); ++i)
            if (!is_missing(ranges[i])) total += ranges[i], ++count;
        // Fewer than 14 bars give no range at all, so the confidence is left alone and the
        // division below never sees a zero count.
        if (count == 0 || ranges.empty()) return;
        const double current = ranges.back();
        const double average = total / count;
        if (current > 3.0 * average) {
            emit(fmt::format("{} {}: High volatility - ATR: {:.5f} vs Avg: {:.5f}", ICON_WARNING, symbol, current,
                             average),
                 "volatility_warn");
            s.confidence *= 0.8;
        }
    } catch (const std::exception& e) {
        emit(fmt::format("{} {}: Volatility check failed: {}", ICON_WARNING, symbol, e.what()));
    }
}

}  // namespace

// Looks entries up with find, so asking about a new day or symbol returns 0 without adding
// anything to the shared map.
int orders_today(const std::string& symbol, const std::string& today)
{
    Engine& e = engine();
    const std::lock_guard lock(e.daily_trade_lock);
    const auto day = e.daily_trade_count.find(today);
    if (day == e.daily_trade_count.end()) return 0;
    const auto it = day->second.find(symbol);
    return it == day->second.end() ? 0 : it->second;
}

void apply_confidence_adjustments(const Emitter& emit, const ScanContext& ctx, Signal& s, bool pattern_confirmed)
{
    const std::string& symbol = ctx.symbol;
    emit(fmt::format("{} {}: Strategy '{}' detected, Confidence: {:.2f}", ICON_INFO, symbol, s.strategy, s.confidence));
    // The side is read from the strategy text rather than s.direction, so the text must name the
    // side correctly after a pattern override.
    const Side d = direction_of_strategy(s.strategy);
    if (d != ctx.dominant_trend && !pattern_confirmed) {
        emit(fmt::format("{} {}: Signal direction {} conflicts with trend {} (no pattern override) — proceeding with "
                         "reduced confidence",
                         ICON_WARNING, symbol, side_text(d), side_text(ctx.dominant_trend)),
             "countertrend_warn");
        s.confidence *= 0.8;
        if (DIRECTIONAL_SAFETY_MODE) s.confidence *= 0.9;
    } else {
        // Checked only when the signal follows the trend or a pattern was confirmed, so the
        // countertrend and level penalties never combine. A buy is measured against resistances
        // and a sell against supports.
        const auto& levels = d == Side::Buy ? ctx.h1_levels.resistances : ctx.h1_levels.supports;
        const double price = ctx.current_price;
        const auto nearest = nearest_level(levels, price);
        // The distance is relative to price: at 1.1000 a level at 1.1010 is about 0.09 % away and
        // costs confidence, while one at 1.1012 is about 0.11 % away and does not.
        if (nearest && std::fabs(price - *nearest) / price < 0.001) {
            emit(fmt::format("{} {}: {} signal very close to {} {:.5f}", ICON_WARNING, symbol, side_label(d),
                             d == Side::Buy ? "resistance" : "support", *nearest));
            s.confidence *= 0.7;
        }
    }
    apply_volatility_penalty(emit, symbol, s, *ctx.h1_local);
    const int hour = local_hour(now());
    // The window wraps around midnight, from 23:00 to 05:59 local time, hence the "or" between the
    // two tests.
    if ((hour == 23 || hour <= 5) && !symbol.starts_with("BTC")) {
        emit(fmt::format("{} {}: Lower liquidity hours - minor confidence reduction", ICON_WARNING, symbol),
             "time_liquidity");
        s.confidence *= 0.9;
    }
    if (const int n = orders_today(symbol, ctx.today); n >= 5) {
        emit(
            fmt::format("{} {}: Multiple trades today ({}) - increasing confidence threshold", ICON_WARNING, symbol, n),
            "multi_trades_penalty");
        s.confidence *= 0.9;
    }
}

}  // namespace velmora
