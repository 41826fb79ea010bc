#include "bot/scan/pipeline.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <vector>

#include "engine/engine.h"
#include "engine/event_feed.h"
#include "engine/instrument_utils.h"
#include "engine/local_time.h"
#include "engine/market_data.h"
#include "engine/number_text.h"
#include "bot/scan/area_of_interest.h"
#include "bot/scan/candidates.h"
#include "bot/scan/reused_stage.h"
#include "bot/scan/signal_adjustments.h"
#include "bot/scan/trend_table.h"
#include "engine/tunables.h"
#include "engine/mt5.h"
#include "signals/analysis_memo.h"
#include "signals/auto_params.h"
#include "signals/detectors.h"
#include "signals/inline_models.h"
#include "signals/ma_alignment.h"
#include "signals/moving_averages.h"
#include "signals/oscillators.h"
#include "signals/patterns.h"
#include "signals/rsi.h"
#include "signals/selection.h"
#include "signals/signal_collection.h"
#include "signals/strategy_table.h"
#include "signals/trendline.h"
#include "signals/wilder_indicators.h"

namespace velmora {
namespace {

// The scan's analyses of a series come out the same while the candle cache
// hands it the same bars; the engine's memos remember them (see analysis_memo.h).

// A copy whose bar times read as LOCAL_TZ wall-clock times.
SeriesPtr with_local_times(const SeriesPtr& s)
{
    struct Memo : AnalysisMemo<SeriesPtr> {};
    return remember<Memo>(MemoKey().add(s), [&] {
        auto copy = std::make_shared<CandleSeries>(*s);
        for (auto& t : copy->time) t = local_wall_seconds(t);
        return SeriesPtr(std::move(copy));
    });
}

// The levels with these parameters, or with the detector's defaults.
SupportResistance remembered_levels(const SeriesPtr& s, const std::optional<AutoSrParams>& p = std::nullopt)
{
    struct Memo : AnalysisMemo<SupportResistance> {};
    MemoKey key;
    key.add(s);
    if (p) key.add(p->pivot_window).add(p->lookback).add(p->cluster_tol).add(p->min_touches);
    return remember<Memo>(key, [&] {
        return p ? detect_dynamic_sr(*s, p->pivot_window, p->lookback, p->cluster_tol, p->min_touches)
                 : detect_dynamic_sr(*s);
    });
}

TrendAverages remembered_averages(const SeriesPtr& s)
{
    struct Memo : AnalysisMemo<TrendAverages> {};
    return remember<Memo>(MemoKey().add(s), [&] { return trend_averages(*s); });
}

TimeframeTrend remembered_trend(const SeriesPtr& s)
{
    struct Memo : AnalysisMemo<TimeframeTrend> {};
    return remember<Memo>(MemoKey().add(s), [&] { return timeframe_trend(SeriesView(s)); });
}

// Levels with the automatic parameters of the timeframe, and the retest
// signal they give.
std::optional<Signal> levels_and_retest(const std::string& symbol, mt5::Timeframe tf, const SeriesPtr& series,
                                        SupportResistance& levels)
{
    const CandleSeries& s = *series;
    struct ParamsMemo : AnalysisMemo<AutoSrParams> {};
    const AutoSrParams p = remember<ParamsMemo>(MemoKey().add(series).add(symbol).add(static_cast<int>(tf)),
                                                [&] { return get_auto_sr_params(symbol, tf, SeriesView(s)); });
    levels = remembered_levels(series, p);
    DetectorInputs in;
    in.supports = levels.supports;
    in.resistances = levels.resistances;
    return detect_break_and_retest(s, symbol, in);
}

void report_primary_signals(const Emitter& emit, const std::string& symbol, Side m5_direction, std::optional<Signal> m1,
                            std::optional<Signal> m5, const std::optional<Signal>& m15)
{
    const auto filter = [&](std::optional<Signal>& signal, const char* name) {
        if (signal && signal->direction != m5_direction) {
            emit(fmt::format("🚫 {}: {} signal ({}) filtered out - against M5 EMA-200 ({})", symbol, name,
                             signal->direction ? side_text(*signal->direction) : "", side_text(m5_direction)));
            signal.reset();
        }
    };
    filter(m1, "M1");
    filter(m5, "M5");
    if (m1 && m5 && m1->strategy == m5->strategy) {
        m1->confidence *= 1.2;
        emit(fmt::format("🚀 {}: M1+M5 SCALPING ALIGNMENT ({}) - Confidence: {:.2f}", symbol, m1->strategy,
                         m1->confidence));
    } else if (m1) {
        emit(fmt::format("⚡ {}: M1 SCALPING SIGNAL ({}) - Confidence: {:.2f}", symbol, m1->strategy, m1->confidence));
    } else if (m5) {
        emit(fmt::format("📈 {}: M5 SCALPING SIGNAL ({}) - Confidence: {:.2f}", symbol, m5->strategy, m5->confidence));
    } else if (m15) {
        emit(fmt::format("📊 {}: M15 CONTEXT SIGNAL ({}) - Confidence: {:.2f}", symbol, m15->strategy, m15->confidence));
    } else {
        emit(fmt::format("⚠️ {}: No scalping signals found on M1/M5/M15", symbol));
    }
}

void report_indicators(const Emitter& emit, const std::string& symbol)
{
    const auto a = check_alignment_and_crossover(terminal_market_data(), symbol, TIMEFRAME_M1, TIMEFRAME_M5, 5, 20);
    const auto b = check_alignment_and_crossover(terminal_market_data(), symbol, TIMEFRAME_M5, TIMEFRAME_M15, 8, 21);
    if ((a && a->alignment) || (b && b->alignment))
        emit(fmt::format("✅ {}: SMA alignment detected - confluence boost", symbol));
    else
        emit(fmt::format("📊 {}: No SMA alignment - relying on EMA-200 direction", symbol));
}

void report_m15_momentum(const Emitter& emit, const std::string& symbol, const SeriesPtr& series)
{
    const SeriesView m15(*series);
    struct Momentum {
        double rsi, macd, signal, adx;
    };
    struct Memo : AnalysisMemo<Momentum> {};
    const Momentum m = remember<Memo>(MemoKey().add(series), [&] {
        const Macd lines = macd(m15, 12, 26, 9);
        return Momentum{rsi_wilder(m15, 14).back(), lines.macd.back(), lines.signal.back(), adx(m15, 14).back()};
    });
    if (is_missing(m.rsi) || is_missing(m.macd) || is_missing(m.signal) || is_missing(m.adx)) return;
    emit(fmt::format("{} {}: RSI(14): {:.2f}, MACD: {:.5f}, Signal: {:.5f}, ADX(14): {:.2f}", ICON_INFO, symbol, m.rsi,
                     m.macd, m.signal, m.adx));
}

void apply_sma_bonus(const Emitter& emit, const std::string& symbol, Signal& s)
{
    const auto a = check_alignment_and_crossover(terminal_market_data(), symbol, TIMEFRAME_M5, TIMEFRAME_H1, 8, 50);
    const auto b = check_alignment_and_crossover(terminal_market_data(), symbol, TIMEFRAME_M15, TIMEFRAME_H4, 21, 50);
    if (!a || !b) return;
    double bonus = 0;
    for (const auto& [r, pair] : {std::pair{*a, "M5-H1"}, std::pair{*b, "M15-H4"}}) {
        if (says(s, "BUY") && r.alignment && r.bullish_crossover) {
            bonus += 0.05;
            emit(fmt::format("{} {}: {} SMA alignment supports BUY (+0.05 confidence)", ICON_SUCCESS, symbol, pair));
        } else if (says(s, "SELL") && r.alignment && r.bearish_crossover) {
            bonus += 0.05;
            emit(fmt::format("{} {}: {} SMA alignment supports SELL (+0.05 confidence)", ICON_SUCCESS, symbol, pair));
        }
    }
    s.confidence += bonus;
}

// The dominant trend of the table and how the H1 and M15 trends stand to it.
void report_dominant_trend(const Emitter& emit, ScanContext& ctx)
{
    const std::string& symbol = ctx.symbol;
    const DominantTrend dominant = dominant_trend(ctx.trends, ctx.m5_ema200_direction);
    ctx.dominant_trend = dominant.trend;
    if (dominant.limited)
        emit(fmt::format("{} {}: Limited higher timeframe data - using M5 EMA-200 direction", ICON_INFO, symbol));
    else if (dominant.agreement < 1.0)
        emit(fmt::format("{} {}: Higher timeframe agreement: {:.2f} for {}", ICON_INFO, symbol, dominant.agreement,
                         side_text(dominant.trend)));
    const std::string m15_trend = ctx.trends["M15"].value_or("none");
    if (ctx.h1_trend != ctx.dominant_trend || (m15_trend != side_text(ctx.dominant_trend) && m15_trend != "neutral"))
        emit(fmt::format("{} {}: Timeframe divergence noted (H1: {}, M15: {}) - M5 EMA-200 takes priority", ICON_INFO,
                         symbol, side_text(ctx.h1_trend), m15_trend));
    else
        emit(fmt::format("{} {}: Timeframes aligned for {} trend", ICON_SUCCESS, symbol,
                         side_label(ctx.dominant_trend)));
}

// The bars the scan reads, fetched as its steps read them: H1 and H4 only
// when the scalping frames are there, W1 and D1 only when H1 and H4 are.
struct ScanBars {
    SeriesPtr m1, m5, m15, h1, h4, w1, d1;
    // Every step has bars to work on (W1 and D1 may still be missing).
    bool complete() const { return m1 && m5 && m15 && h1 && h4 && !h1->empty() && !h4->empty(); }
};

ScanBars read_bars(const std::string& symbol)
{
    ScanBars bars;
    bars.m1 = get_candles(symbol, TIMEFRAME_M1, 100);
    bars.m5 = get_candles(symbol, TIMEFRAME_M5, 50);
    bars.m15 = get_candles(symbol, TIMEFRAME_M15, 100);
    if (!bars.m1 || !bars.m5 || !bars.m15) return bars;
    bars.h1 = get_candles(symbol, TIMEFRAME_H1, 100);
    bars.h4 = get_candles(symbol, TIMEFRAME_H4, 50);
    if (!bars.complete()) return bars;
    bars.w1 = get_candles(symbol, mt5::TIMEFRAME_W1, 100);
    bars.d1 = get_candles(symbol, mt5::TIMEFRAME_D1, 100);
    return bars;
}

// Everything the steps on the bars read: the series (the candle cache hands
// the same ones for the whole of its period, and the other counts the steps
// ask of it come from that same period), the point and digits of the symbol,
// its learned model and the strategies. Nothing when bars are missing (the
// steps stop at once) or the symbol's record cannot be read; the steps then
// run afresh.
std::optional<MemoKey> bars_stage_key(const std::string& symbol, const ScanBars& bars)
{
    if (!bars.complete()) return std::nullopt;
    MemoKey key;
    key.add(symbol);
    for (const SeriesPtr& series : {bars.m1, bars.m5, bars.m15, bars.h1, bars.h4, bars.w1, bars.d1}) key.add(series);
    try {
        const auto info = mt5::symbol_info(symbol);
        key.add(info ? 1.0 : 0.0);
        if (info) key.add(info->point).add(static_cast<double>(info->digits));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    key.add_object(load_inline_model(symbol));
    key.add_object(pullback_strategies().snapshot());
    return key;
}

// 1–4: scalping data, the M5 EMA-200 direction, levels and retests; false
// when a scalping series is missing.
bool read_scalping_frames(const Emitter& emit, ScanContext& ctx, const ScanBars& bars)
{
    const std::string& symbol = ctx.symbol;
    ctx.m1 = bars.m1;
    ctx.m5 = bars.m5;
    ctx.m15 = bars.m15;
    if (!ctx.m1 || !ctx.m5 || !ctx.m15) {
        emit(fmt::format("{} {}: Missing scalping timeframe data, skipping", ICON_ERROR, symbol));
        return false;
    }
    const double m5_close = ctx.m5->close.back();
    struct M5EmaMemo : AnalysisMemo<double> {};
    const double m5_ema = remember<M5EmaMemo>(MemoKey().add(ctx.m5),
                                              [&] { return ema_adjusted(ctx.m5->close, EMA_200_PERIOD).back(); });
    ctx.m5_ema200_direction = side_if(m5_close > m5_ema);
    emit(fmt::format("📊 {}: M5 EMA-200 Direction: {} (Price: {:.5f}, EMA200: {:.5f})", symbol,
                     side_label(ctx.m5_ema200_direction), m5_close, m5_ema));
    auto m1_signal = levels_and_retest(symbol, TIMEFRAME_M1, ctx.m1, ctx.m1_levels);
    auto m5_signal = levels_and_retest(symbol, TIMEFRAME_M5, ctx.m5, ctx.m5_levels);
    auto m15_signal = levels_and_retest(symbol, TIMEFRAME_M15, ctx.m15, ctx.m15_levels);
    report_primary_signals(emit, symbol, ctx.m5_ema200_direction, m1_signal, m5_signal, m15_signal);
    return true;
}

// 5–9: higher timeframes, reports, trend averages, the H1 trend, local
// times; false when H1 or H4 is missing or empty.
bool read_higher_frames(const Emitter& emit, ScanContext& ctx, const ScanBars& bars)
{
    const std::string& symbol = ctx.symbol;
    ctx.h1 = bars.h1;
    ctx.h4 = bars.h4;
    if (!ctx.h1 || !ctx.h4 || ctx.h1->empty() || ctx.h4->empty()) {
        emit(fmt::format("{} {}: Missing higher timeframe data", ICON_ERROR, symbol));
        return false;
    }
    emit(fmt::format("{} {}: Scalping data - M1: {}, M5: {}, M15: {}, H1: {}, H4: {} candles", ICON_INFO, symbol,
                     ctx.m1->size(), ctx.m5->size(), ctx.m15->size(), ctx.h1->size(), ctx.h4->size()));
    report_indicators(emit, symbol);
    report_m15_momentum(emit, symbol, ctx.m15);
    ctx.m15_averages = remembered_averages(ctx.m15);
    ctx.h1_averages = remembered_averages(ctx.h1);
    const H1TrendVotes votes = h1_trend_votes(*ctx.h1, ctx.h1_averages);
    ctx.h1_trend = votes.trend;
    emit(fmt::format("{} {}: H1 Trend: {} (EMA:{}, Price:{}, Momentum:{}, EMA200:{})", ICON_INFO, symbol,
                     side_text(votes.trend), side_text(votes.ema), side_text(votes.price), side_text(votes.momentum),
                     side_text(votes.ema200)));
    ctx.m15_local = with_local_times(ctx.m15);
    ctx.h1_local = with_local_times(ctx.h1);
    ctx.h4_local = with_local_times(ctx.h4);
    return true;
}

// 10–11: H1 levels, the trend table and the dominant trend.
void read_trend_table(const Emitter& emit, ScanContext& ctx, const ScanBars& bars)
{
    const std::string& symbol = ctx.symbol;
    ctx.h1_levels = remembered_levels(ctx.h1_local);
    const int digits = price_digits(symbol);
    emit(fmt::format("{} {}: H1 Supports: {}, Resistances: {}", ICON_INFO, symbol,
                     price_list_text(ctx.h1_levels.supports, digits),
                     price_list_text(ctx.h1_levels.resistances, digits)));
    const std::pair<const char*, SeriesPtr> frames[] = {
        {"W1", bars.w1}, {"D1", bars.d1}, {"H4", ctx.h4_local}, {"H1", ctx.h1_local}, {"M15", ctx.m15_local}};
    std::map<std::string, double> strengths;
    for (const auto& [tf, series] : frames) {
        const TimeframeTrend t = remembered_trend(series);
        ctx.trends[tf] = t.trend;
        strengths[tf] = t.strength;
    }
    emit(fmt::format("{} {}: Enhanced Trends: {}", ICON_INFO, symbol, trends_text(ctx.trends)));
    emit(fmt::format("{} {}: Trend Strengths: {}", ICON_INFO, symbol, strengths_text(strengths)));
    report_dominant_trend(emit, ctx);
}

// 12–14: area of interest, the trendline, strategy collection.
std::optional<Signal> collect_strategy_signal(const Emitter& emit, ScanContext& ctx, const SeriesPtr& d1)
{
    const std::string& symbol = ctx.symbol;
    ctx.current_price = ctx.m15->close.back();
    struct ZonesMemo : AnalysisMemo<std::vector<Level>> {};
    const auto zones = [&] {
        return remember<ZonesMemo>(MemoKey().add(ctx.m15_local).add(ctx.h1_local).add(ctx.h4_local).add(d1), [&] {
            return area_of_interest_zones(*ctx.m15_local, *ctx.h1_local, *ctx.h4_local, SeriesView(d1));
        });
    };
    ctx.aoi_factor = area_of_interest_factor(emit, *ctx.m15_local, zones);
    const std::string kind = ctx.h1_trend == Side::Buy ? "up" : "down";
    struct TrendlineMemo : AnalysisMemo<std::optional<TrendLine>> {};
    const auto line = remember<TrendlineMemo>(MemoKey().add(ctx.m15_local).add(kind),
                                              [&] { return detect_trendline(*ctx.m15_local, kind, 20); });
    const TrendlineInputs trendline{kind, line ? std::optional(line->slope) : std::nullopt,
                                    line ? std::optional(line->intercept) : std::nullopt};
    return detect_signals(*ctx.m15_local, symbol, ctx.h1_levels.supports, ctx.h1_levels.resistances, trendline);
}

// 20–22: selection, the confidence gate, the daily limit; false when the
// symbol has reached its trades for the day.
bool select_best(const Emitter& emit, ScanContext& ctx, std::vector<Signal>& candidates)
{
    const std::string& symbol = ctx.symbol;
    ctx.best = select_best_signal(candidates, *ctx.m15_local);
    if (ctx.best->confidence < MIN_CONFIDENCE) {
        emit(fmt::format("{} {}: Confidence {:.2f} < {} — proceeding with caution", ICON_WARNING, symbol,
                         ctx.best->confidence, ratio_text(MIN_CONFIDENCE)),
             "confidence_gate");
        ctx.best->confidence *= 0.9;
    }
    if (orders_today(symbol, ctx.today) >= MAX_TRADES_PER_DAY) {
        emit(fmt::format("{} {}: Daily trade limit reached", ICON_WARNING, symbol));
        return false;
    }
    return true;
}

// 1–16 on the bars alone: the context up to the strategy signal with its
// pattern override and SMA bonus; no context when a step skipped the symbol,
// no signal when none was found.
struct BarsVerdict {
    std::optional<ScanContext> ctx;
    std::optional<Signal> signal;
    bool pattern = false;  // a confirmed H1 pattern
};

BarsVerdict judge_bars(const Emitter& emit, const ScanBars& bars)
{
    BarsVerdict verdict;
    ScanContext ctx;
    ctx.symbol = emit.symbol;
    if (!read_scalping_frames(emit, ctx, bars)) return verdict;
    if (!read_higher_frames(emit, ctx, bars)) return verdict;
    read_trend_table(emit, ctx, bars);
    std::optional<Signal> signal = collect_strategy_signal(emit, ctx, bars.d1);
    if (signal) {
        verdict.pattern = apply_pattern_override(emit, ctx.symbol, *signal, *ctx.h1_local);
        apply_sma_bonus(emit, ctx.symbol, *signal);
    }
    verdict.ctx = std::move(ctx);
    verdict.signal = std::move(signal);
    return verdict;
}

}  // namespace

std::optional<ScanContext> analyse_symbol(const std::string& symbol, BotHost& host, const std::string& today)
{
    const Emitter emit{symbol, host};
    const ScanBars bars = read_bars(symbol);
    BarsVerdict verdict;
    if (const std::optional<MemoKey> key = bars_stage_key(symbol, bars)) {
        struct Memo : StageMemo<BarsVerdict> {};
        verdict = reuse_stage<Memo>(*key, emit, [&](const Emitter& keeping) { return judge_bars(keeping, bars); });
    } else {
        verdict = judge_bars(emit, bars);
    }
    if (!verdict.ctx || !verdict.signal) return std::nullopt;
    ScanContext& ctx = *verdict.ctx;
    Signal& signal = *verdict.signal;
    ctx.today = today;
    signal.time = now();  // a kept signal is the one this scan would have made now

    // 17–19: adjustments, confirmation, snipers.
    apply_confidence_adjustments(emit, ctx, signal, verdict.pattern);
    std::vector<Signal> candidates = confirmed_candidates(emit, ctx, signal);
    if (candidates.empty()) return std::nullopt;
    if (!select_best(emit, ctx, candidates)) return std::nullopt;
    return std::move(ctx);
}

}  // namespace velmora
