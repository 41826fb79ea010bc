#include "signals/signal_collection.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <vector>

#include "engine/instrument_utils.h"
#include "engine/log_file.h"
#include "engine/text_case.h"
#include "engine/tunables.h"
#include "signals/analysis_memo.h"
#include "signals/liquidity_pa.h"
#include "signals/selection.h"
#include "signals/strategy_table.h"
#include "signals/trendline.h"
#include "signals/wilder_indicators.h"

namespace velmora {
namespace {

// A pattern signal against the H1 trend still goes on from this confidence.
constexpr double COUNTERTREND_MIN_CONF = 0.65;

bool contains(const std::string& text, std::string_view part)
{
    return text.find(part) != std::string::npos;
}

// A buy when the upper-cased name says BUY, else a sell.
Side direction_of(const Signal& s)
{
    return side_if(contains(upper_text(s.strategy), "BUY"));
}

// Lifts the signal when recent M1/M5 bars support its direction, damps it
// otherwise. A symbol without M1 or M5 bars has no support, so it is damped.
void adjust_for_liquidity(Signal& best, const std::string& symbol, const MarketData& market)
{
    const auto m1 = market.bars(symbol, TIMEFRAME_M1, 60);
    const auto m5 = market.bars(symbol, TIMEFRAME_M5, 60);
    struct Reading {
        LiquidityPaScore liquidity;
        double atr_pips = 0;
    };
    // The scan asks this of the same cached bars cycle after cycle.
    struct Memo : AnalysisMemo<Reading> {};
    const auto [liquidity, atr_pips] = remember<Memo>(MemoKey().add(symbol).add(m1).add(m5), [&] {
        Reading r;
        if (m1 && m5) r.liquidity = compute_liquidity_pa_score(symbol, *m1, *m5, market);
        if (m1 && !m1->empty()) {
            const double value = atr(*m1, 14).back() / get_pip_size(symbol, market);
            if (!is_missing(value)) r.atr_pips = value;
        }
        return r;
    });
    const double adjustment = atr_pips <= 2 ? 0.02 : atr_pips >= 12 ? -0.02 : 0.0;
    const double threshold = std::clamp(LIQ_PA_CONFIG.threshold_base + adjustment, 0.5, 0.8);

    const Side d = direction_of(best);
    const double score = liquidity.of(d);
    const LiquidityPaFlags flags = liquidity.flags.value_or(LiquidityPaFlags{});
    const bool supported = score >= threshold || flags.sweep(d) || flags.bos(d);
    if (supported)
        best.confidence = std::min(1.0, best.confidence + LIQ_PA_CONFIG.score_boost);
    else
        best.confidence *= 0.85;
    log_info(fmt::format("[LIQ/PA] {} {} {}: score={:.2f}, thr={:.2f}, flags={}", symbol, side_label(d),
                         supported ? "boost" : "dampen", score, threshold, liquidity.flags_text()));
}

// Distance from the price to the nearest level strictly above (below) it.
double room_above(std::span<const double> levels, double price)
{
    double best = MISSING;
    for (const double level : levels)
        if (level > price && !(level - price >= best)) best = level - price;
    return best;
}

double room_below(std::span<const double> levels, double price)
{
    double best = MISSING;
    for (const double level : levels)
        if (level < price && !(price - level >= best)) best = price - level;
    return best;
}

bool is_pattern_signal(const std::string& name)
{
    for (const char* pattern : {"Head & Shoulders", "Double Top", "Double Bottom", "Inverse Head & Shoulders"})
        if (contains(name, pattern)) return true;
    std::string bare = upper_text(name);
    const auto first = bare.find_first_not_of(" \t\r\n");
    const auto last = bare.find_last_not_of(" \t\r\n");
    bare = first == std::string::npos ? "" : bare.substr(first, last - first + 1);
    return bare == "SELL" || bare == "BUY";
}

}  // namespace

std::optional<Signal> detect_signals(const SeriesView& s, const std::string& symbol, std::span<const double> supports,
                                     std::span<const double> resistances, const TrendlineInputs& trendline,
                                     const StrategyTable& table, const MarketData& market)
{
    DetectorInputs plain;
    plain.supports = supports;
    plain.resistances = resistances;
    DetectorInputs with_line = plain;
    with_line.trend_type = trendline.kind;
    with_line.m = trendline.slope;
    with_line.b = trendline.intercept;

    std::vector<Signal> signals;
    for (const StrategyEntry& entry : *table.snapshot()) {
        if (auto signal = entry.detect(s, symbol, reads_trendline(entry.name) ? with_line : plain))
            signals.push_back(std::move(*signal));
    }
    std::optional<Signal> best = select_best_signal(signals, s);
    if (!best) return std::nullopt;

    if (LIQ_PA_CONFIG.enabled) {
        const double before = best->confidence;
        try {
            adjust_for_liquidity(*best, symbol, market);
        } catch (...) {
            best->confidence = before;  // the adjustment's own failures change nothing
        }
    }
    if (best->confidence >= MIN_CONFIDENCE) return best;
    return std::nullopt;
}

bool confirm_signal_mtf(Signal& signal, const SeriesView& m15, const TrendSeries& h1, std::span<const double> supports,
                        std::span<const double> resistances, const MarketData& market)
{
    const TrendAverages* averages = h1.averages;
    if (!averages || averages->EMA_FAST.empty() || averages->EMA_FAST.size() != averages->EMA_SLOW.size())
        throw std::invalid_argument("confirm_signal_mtf: the H1 series carries no EMA_FAST and EMA_SLOW");
    const Side h1_trend = side_if(averages->EMA_FAST.back() > averages->EMA_SLOW.back());
    const Side d = direction_of(signal);
    const bool buy = d == Side::Buy;

    const bool skips_trend = std::any_of(SKIP_TREND_CHECK_STRATEGIES.begin(), SKIP_TREND_CHECK_STRATEGIES.end(),
                                         [&](std::string_view name) { return contains(signal.strategy, name); });
    if (!skips_trend && DIRECTIONAL_SAFETY_MODE && d != h1_trend) {
        if (!is_pattern_signal(signal.strategy)) return false;
        if (signal.confidence < COUNTERTREND_MIN_CONF) return false;
    }

    // Level distances are in EURUSD pips whatever the symbol.
    if (m15.empty()) throw std::out_of_range("confirm_signal_mtf: the M15 series is empty");
    const double price = m15.close[m15.last()];
    const double pip = get_pip_size("EURUSD", market);
    const double risk = RISK_PIPS_DEFAULT * pip;
    const double reward = 2 * risk;
    const double ahead = buy ? room_above(resistances, price) : room_below(supports, price);
    const double behind = buy ? room_below(supports, price) : room_above(resistances, price);
    if (ahead < 0.5 * reward) signal.confidence -= 0.1;
    if (behind < risk) signal.confidence += 0.1;

    if (contains(signal.strategy, "Trendline")) {
        const std::size_t last = h1.bars.size() - 1;
        const auto rising = detect_trendline(h1.bars, "up", 20);
        const auto falling = detect_trendline(h1.bars, "down", 20);
        if (buy && rising && signal.price >= rising->at(last))
            signal.confidence += 0.05;
        else if (!buy && falling && signal.price <= falling->at(last))
            signal.confidence += 0.05;
    }
    if (contains(signal.strategy, "Liquidity Sweep")) signal.confidence *= 0.95;
    return signal.confidence >= MIN_CONFIDENCE * 0.85;
}

}  // namespace velmora
