// The analysis stage: a fresh look at M1 and M5 before mt5_lock is taken.
// Its findings are log lines; only strict mode lets the trend and the trigger
// candle stop the order.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "engine/candles.h"
#include "engine/instrument_utils.h"
#include "engine/log_file.h"
#include "engine/text_case.h"
#include "engine/tunables.h"
#include "trading/order_risk.h"
#include "trading/presend_checks.h"
#include "signals/auto_params.h"
#include "signals/confluence.h"
#include "signals/detectors.h"
#include "signals/dynamic_sr.h"
#include "signals/liquidity_pa.h"
#include "signals/moving_averages.h"
#include "signals/patterns.h"
#include "signals/wilder_indicators.h"

namespace velmora {
namespace {

constexpr int ANALYSIS_M1_BARS = 50;
constexpr int ANALYSIS_M5_BARS = 20;
constexpr std::size_t MOMENTUM_BARS_BACK = 4;
constexpr std::size_t IMMEDIATE_LEVEL_BARS = 10;
constexpr int DOUBLE_PATTERN_LOOKBACK = 15;
constexpr double MOMENTUM_WARNING = 0.003;
constexpr double STRONG_MOMENTUM = 0.0005;

// Relative change of the last close against the close four bars before it.
double recent_momentum(const SeriesView& m1)
{
    const double earlier = m1.close[m1.last() - MOMENTUM_BARS_BACK];
    if (earlier == 0) throw std::domain_error("M1 close of 0 four bars back");
    return (m1.close[m1.last()] - earlier) / earlier;
}

// Levels found with the timeframe's automatic settings.
SupportResistance auto_levels(const std::string& sym, mt5::Timeframe tf, const SeriesView& s)
{
    const AutoSrParams p = get_auto_sr_params(sym, tf, s);
    return detect_dynamic_sr(s, p.pivot_window, p.lookback, p.cluster_tol, p.min_touches);
}

std::optional<Signal> retest_on(const std::string& sym, mt5::Timeframe tf, const SeriesView& s)
{
    const SupportResistance levels = auto_levels(sym, tf, s);
    DetectorInputs in;
    in.supports = levels.supports;
    in.resistances = levels.resistances;
    return detect_break_and_retest(s, sym, in);
}

// How close price may come to a level before it counts as pressed against
// it: a quarter ATR widened for the market, and never under 4 or 5 pips in
// a quiet one, where a quarter ATR is no room at all.
double level_buffer(const std::string& sym, double pip, double atr_m1)
{
    double buffer = std::max(2 * pip, 0.25 * atr_m1) * get_auto_buffer_multiplier(sym, pip, atr_m1);
    const double atr_pips = to_pips(atr_m1, pip);
    if (atr_pips <= 2)
        buffer = std::max(buffer, 5 * pip);
    else if (atr_pips <= 3)
        buffer = std::max(buffer, 4 * pip);
    return buffer;
}

struct M5Trend {
    bool up = false;
    bool down = false;
};

M5Trend m5_trend(const SeriesView& m5)
{
    try {
        const double fast = ema_adjusted(m5.close, SCALP_EMA_FAST).back();
        const double slow = ema_adjusted(m5.close, SCALP_EMA_SLOW).back();
        return {fast > slow, fast < slow};
    } catch (const std::exception&) {
        return {};
    }
}

// Confluence of M15, H1 and H4 for the direction, scored as a level override.
double level_confluence(const std::string& sym, Side direction)
{
    try {
        const SeriesView m15(get_candles(sym, TIMEFRAME_M15, 120));
        const SeriesView h1(get_candles(sym, TIMEFRAME_H1, 100));
        const SeriesView h4(get_candles(sym, TIMEFRAME_H4, 80));
        const SupportResistance levels = auto_levels(sym, TIMEFRAME_M15, m15);
        return compute_confluence_score(sym, direction, m15, h1, h4, levels.supports, levels.resistances,
                                        "Immediate SR Override")
            .score;
    } catch (const std::exception&) {
        return 0;
    }
}

void warn_on_momentum_and_patterns(const std::string& sym, Side side, const SeriesView& m1, double momentum)
{
    const bool buy = side == Side::Buy;
    if (buy && momentum < -MOMENTUM_WARNING)
        log_warning(
            fmt::format("EXECUTION WARNING: {} BUY signal opposes recent bearish momentum: {:.4f} - Proceeding anyway",
                        sym, momentum));
    if (!buy && momentum > MOMENTUM_WARNING)
        log_warning(
            fmt::format("EXECUTION WARNING: {} SELL signal opposes recent bullish momentum: {:.4f} - Proceeding anyway",
                        sym, momentum));
    try {
        const bool top = detect_double_top(m1, 5, 0.005, DOUBLE_PATTERN_LOOKBACK).confirmed;
        const bool bottom = detect_double_bottom(m1, 5, 0.005, DOUBLE_PATTERN_LOOKBACK).confirmed;
        if (buy && top && !bottom)
            log_warning(fmt::format(
                "EXECUTION WARNING: {} BUY signal conflicts with fresh M1 double top - Proceeding anyway", sym));
        if (!buy && bottom && !top)
            log_warning(fmt::format(
                "EXECUTION WARNING: {} SELL signal conflicts with fresh M1 double bottom - Proceeding anyway", sym));
    } catch (const std::exception&) {
        // The pattern check only warns; without it the order goes on.
    }
}

// Logs the call on an entry pressed against its level, with what it was
// judged on.
void log_near_level(const std::string& sym, const NearLevelEvidence& e, double level, double dist, double buffer,
                    double atr_m1)
{
    const std::string detail =
        fmt::format("{} {} {:.5f} | dist={:.5f}, buffer={:.5f}, mom={:.4f}, ATR={:.5f}, conf={:.2f}, LIQ/PA={:.2f}",
                    sym, e.side == Side::Buy ? "BUY near resistance" : "SELL near support", level, dist, buffer,
                    e.momentum, atr_m1, e.confluence, e.liq);
    switch (judge_near_level(e)) {
        case NearLevelCall::Override:
            log_info("SOFT OVERRIDE: " + detail);
            break;
        case NearLevelCall::PenaltyProceed:
            log_info("SOFT PENALTY PROCEED: " + detail);
            break;
        case NearLevelCall::Warning:
            log_warning(fmt::format(
                "SOFT WARNING: {} {} {:.5f} | LIQ/PA={:.2f} — proceeding due to relaxed gating", sym,
                e.side == Side::Buy ? "BUY at immediate resistance" : "SELL at immediate support", level, e.liq));
            break;
    }
}

bool retest_agrees(const std::optional<Signal>& m1, const std::optional<Signal>& m5, const std::string& word)
{
    const auto says = [&word](const std::optional<Signal>& s) {
        return s && upper_text(s->strategy).find(word) != std::string::npos;
    };
    return says(m1) || says(m5);
}

// Strict mode's last word: a rising last M1 bar for a buy, a falling one for
// a sell, with a body of at least 2 pips or a fifth of the ATR.
bool has_trigger_candle(const std::string& sym, Side side, const SeriesView& m1, double pip, double atr_m1)
{
    const std::size_t i = m1.last();
    const double body = std::fabs(m1.close[i] - m1.open[i]);
    const double body_thr = std::max(2 * pip, 0.2 * atr_m1);
    const bool moves_with = sign(side) * (m1.close[i] - m1.open[i]) > 0;
    if (moves_with && body >= body_thr) return true;
    log_warning(
        fmt::format("EXECUTION ABORT: {} {} lacks M1 trigger candle (body>={:.5f})", sym, side_label(side), body_thr));
    return false;
}

bool analyse(const std::string& sym, Side direction, const ExecutionMode& mode)
{
    const SeriesPtr m1_bars = get_candles(sym, TIMEFRAME_M1, ANALYSIS_M1_BARS);
    const SeriesPtr m5_bars = get_candles(sym, TIMEFRAME_M5, ANALYSIS_M5_BARS);
    if (!m1_bars || !m5_bars) return true;
    const SeriesView m1(*m1_bars);
    const SeriesView m5(*m5_bars);
    const bool buy = direction == Side::Buy;
    const std::string DIRECTION = side_label(direction);

    const double price = m1.close[m1.last()];
    const double momentum = recent_momentum(m1);
    warn_on_momentum_and_patterns(sym, direction, m1, momentum);

    const SeriesView recent = m1.suffix(IMMEDIATE_LEVEL_BARS);
    const double resistance = *std::max_element(recent.high.begin(), recent.high.end());
    const double support = *std::min_element(recent.low.begin(), recent.low.end());

    const double pip = get_pip_size(sym);
    const double atr_m1 = last_atr_value(m1);
    const double buffer = level_buffer(sym, pip, atr_m1);
    const M5Trend trend = m5_trend(m5);
    const bool trend_agrees = buy ? trend.up : trend.down;
    const double level = buy ? resistance : support;
    const double dist = std::fabs(level - price);

    std::optional<Signal> m1_retest, m5_retest;
    try {
        m1_retest = retest_on(sym, TIMEFRAME_M1, m1);
        m5_retest = retest_on(sym, TIMEFRAME_M5, m5);
    } catch (const std::exception&) {
        m1_retest.reset();
        m5_retest.reset();
    }
    const double confluence = level_confluence(sym, direction);
    const LiquidityPaScore scores = compute_liquidity_pa_score(sym, m1, m5);

    if (dist <= buffer) {
        NearLevelEvidence e;
        e.side = direction;
        e.retest_agrees = retest_agrees(m1_retest, m5_retest, DIRECTION);
        e.trend_agrees = trend_agrees;
        e.momentum = momentum;
        e.liq = scores.of(direction);
        e.confluence = confluence;
        e.liq_threshold = near_level_liq_threshold(to_pips(atr_m1, pip));
        e.confluence_floor = std::max(get_auto_near_sr_threshold(sym, atr_m1, pip), NEAR_SR_CONFLUENCE_THRESHOLD);
        log_near_level(sym, e, level, dist, buffer, atr_m1);
    }
    log_info(fmt::format("EXECUTION VALIDATED: {} {} - momentum: {:.4f}, price: {:.5f}, LIQ/PA(buy/sell)={:.2f}/{:.2f}",
                         sym, DIRECTION, momentum, price, scores.buy, scores.sell));

    if (mode.strict && mode.trend_alignment_required && !trend_agrees) {
        log_warning(fmt::format("EXECUTION ABORT: {} {} not aligned with M5 EMA trend", sym, DIRECTION));
        return false;
    }
    if (!mode.strict) return true;
    try {
        return has_trigger_candle(sym, direction, m1, pip, atr_m1);
    } catch (const std::exception&) {
        if (!mode.trend_alignment_required) throw;
        log_warning(fmt::format("EXECUTION ABORT: {} unable to verify M1 trigger candle in strict mode", sym));
        return false;
    }
}

}  // namespace

NearLevelCall judge_near_level(const NearLevelEvidence& e)
{
    const double with_trade = sign(e.side) * e.momentum;
    const bool backed = e.trend_agrees && with_trade > STRONG_MOMENTUM && e.liq >= e.liq_threshold &&
                        e.confluence >= e.confluence_floor;
    if (e.retest_agrees || backed) return NearLevelCall::Override;
    if (e.liq >= 0.9 * e.liq_threshold && e.confluence >= 0.9 * e.confluence_floor)
        return NearLevelCall::PenaltyProceed;
    return NearLevelCall::Warning;
}

double near_level_liq_threshold(double atr_pips)
{
    double base = 0.6;
    if (atr_pips <= 2) base += 0.02;
    if (atr_pips >= 12) base -= 0.02;
    return std::min(0.85, std::clamp(base, 0.5, 0.8) + 0.05);
}

bool presend_analysis_ok(const std::string& sym, Side direction, const ExecutionMode& mode)
{
    std::string error;
    try {
        return analyse(sym, direction, mode);
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "unknown error";
    }
    try {
        log_warning(fmt::format("Real-time validation failed for {}: {} - proceeding with order", sym, error));
    } catch (...) {
        // The log file is unwritable; validation lets the order through as it says.
    }
    return true;
}

}  // namespace velmora
