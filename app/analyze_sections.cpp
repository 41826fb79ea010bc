/*
 * Builds report sections by running the signal toolbox on the input series and converting the
 * results to JSON. The sections share no state: what they compute comes from the AnalysisInput
 * they are given, so they can run in any order. Small helpers fix the common shapes, namely the
 * newest value of a list, a whole list, and a trendline as a pair. Numbers from the toolbox mostly
 * pass through json_number, which makes a missing value null.
 */
#include "app/analyze_sections.h"

#include <optional>
#include <span>
#include <utility>
#include <nlohmann/json.hpp>

#include "engine/instrument_utils.h"
#include "signals/areas_of_interest.h"
#include "signals/auto_params.h"
#include "signals/dynamic_sr.h"
#include "signals/indicators.h"
#include "signals/market_structure.h"
#include "signals/trendline.h"

namespace velmora {
namespace {

nlohmann::ordered_json last(const std::vector<double>& values)
{
    // Calling back() on an empty vector is undefined, so emptiness is tested first. The null is
    // wrapped in the JSON type because both branches of ?: need a common type.
    return values.empty() ? nlohmann::ordered_json(nullptr) : json_number(values.back());
}

nlohmann::ordered_json numbers(const std::vector<double>& values)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    // A missing entry is kept as null, not dropped, so the positions match those in the input
    // vector.
    for (double v : values) out.push_back(json_number(v));
    return out;
}

nlohmann::ordered_json line(const std::optional<TrendLine>& l)
{
    if (!l) return nullptr;
    // Slope comes first and intercept second; no line at all is null, which differs from a pair
    // holding nulls.
    return nlohmann::ordered_json::array({json_number(l->slope), json_number(l->intercept)});
}

}  // namespace

nlohmann::ordered_json indicators_section(const AnalysisInput& in)
{
    const SeriesView& s = in.series;
    const auto bands = compute_bollinger(s, 20, 2);
    const auto stoch = stochastic(s, 14, 3, 3);
    const auto lines = macd(s, 12, 26, 9);
    // ordered_json keeps keys in the order of insertion, so the assignments below also set the
    // order of the output. rsi14 and rsi14_simple come from two different functions over the same
    // 14 bars setting.
    nlohmann::ordered_json out;
    out["atr14"] = last(atr(s, 14));
    out["atr20"] = last(atr(s, 20));
    out["rsi14"] = last(rsi_wilder(s, 14));
    out["rsi14_simple"] = last(compute_rsi(s, 14));
    out["adx14"] = last(adx(s, 14));
    out["stoch_k"] = last(stoch.k);
    out["stoch_d"] = last(stoch.d);
    out["macd"] = last(lines.macd);
    out["macd_signal"] = last(lines.signal);
    out["bb_middle"] = last(bands.middle);
    out["bb_upper"] = last(bands.upper);
    out["bb_lower"] = last(bands.lower);
    out["ema10"] = last(ema_adjusted(s.close, 10));
    out["ema20"] = last(ema_adjusted(s.close, 20));
    out["ema200"] = last(ema_adjusted(s.close, 200));
    out["sma20"] = last(sma(s.close, 20));
    out["sma50"] = last(sma(s.close, 50));
    return out;
}

nlohmann::ordered_json auto_sr_params_section(const AnalysisInput& in)
{
    const std::pair<const char*, mt5::Timeframe> timeframes[] = {
        {"M1", mt5::TIMEFRAME_M1}, {"M5", mt5::TIMEFRAME_M5}, {"M15", mt5::TIMEFRAME_M15}, {"H1", mt5::TIMEFRAME_H1}};
    nlohmann::ordered_json out;
    for (const auto& [name, tf] : timeframes) {
        // The same series is passed for the four timeframes; just the timeframe argument changes,
        // so differences between the rows come from that alone.
        const AutoSrParams p = get_auto_sr_params(in.options.symbol, tf, in.series);
        // The values have no names in the output, so changing their order changes the meaning of
        // the report.
        out[name] = nlohmann::ordered_json::array({p.pivot_window, p.lookback, p.cluster_tol, p.min_touches});
    }
    return out;
}

nlohmann::ordered_json dynamic_sr_section(const AnalysisInput& in)
{
    const SupportResistance levels = detect_dynamic_sr(in.series);
    return {{"supports", numbers(levels.supports)}, {"resistances", numbers(levels.resistances)}};
}

nlohmann::ordered_json trendline_section(const AnalysisInput& in)
{
    return {{"up", line(detect_trendline(in.series, "up", 20))},
            {"down", line(detect_trendline(in.series, "down", 20))}};
}

// The floor pivots need a previous bar; a one-bar file has none (null).
nlohmann::ordered_json pivots_section(const AnalysisInput& in)
{
    if (in.series.size() < 2) return nullptr;
    nlohmann::ordered_json out;
    // The level's kind becomes the key, so if two levels shared a kind the later price would
    // replace the earlier one.
    for (const Level& level : calculate_pivots(in.series)) out[level.kind] = json_number(level.price);
    return out;
}

nlohmann::ordered_json swing_levels_section(const AnalysisInput& in)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const Level& level : find_swing_levels(in.series, 5))
        out.push_back(nlohmann::ordered_json::array({level.kind, json_number(level.price)}));
    return out;
}

nlohmann::ordered_json liquidity_pools_section(const AnalysisInput& in)
{
    // The pip size is looked up from the symbol, so this section depends on the symbol option as
    // well as on the bars.
    const LiquidityPools pools = detect_liquidity_pools(in.series, get_pip_size(in.options.symbol), 60, 2.0);
    return {{"equal_highs", numbers(pools.equal_highs)},
            {"equal_lows", numbers(pools.equal_lows)},
            {"sweep_buy", pools.sweep_buy},
            {"sweep_sell", pools.sweep_sell}};
}

nlohmann::ordered_json fvg_section(const AnalysisInput& in)
{
    const Gaps gaps = detect_fvg(in.series, 12);
    return {{"fvg_buy", gaps.fvg_buy}, {"fvg_sell", gaps.fvg_sell}};
}

nlohmann::ordered_json bos_choch_section(const AnalysisInput& in)
{
    const Structure s = detect_bos_choch(in.series, 3);
    return {{"bos_buy", s.bos_buy}, {"bos_sell", s.bos_sell}, {"choch", s.choch}};
}

}  // namespace velmora
