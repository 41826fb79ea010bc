#include "app/analyze_sections.h"

#include <span>
#include <utility>

#include "signals/auto_params.h"
#include "signals/indicators.h"

namespace velmora {
namespace {

nlohmann::ordered_json last(const std::vector<double>& values)
{
    return values.empty() ? nlohmann::ordered_json(nullptr) : json_number(values.back());
}

}  // namespace

nlohmann::ordered_json indicators_section(const AnalysisInput& in)
{
    const SeriesView& s = in.series;
    const auto bands = compute_bollinger(s, 20, 2);
    const auto stoch = stochastic(s, 14, 3, 3);
    const auto lines = macd(s, 12, 26, 9);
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
        const AutoSrParams p = get_auto_sr_params(in.options.symbol, tf, in.series);
        out[name] = nlohmann::ordered_json::array({p.pivot_window, p.lookback, p.cluster_tol, p.min_touches});
    }
    return out;
}

}  // namespace velmora
