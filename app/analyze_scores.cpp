// The report's grading of trade ideas on the file's bars: regime, confluence,
// liquidity and price action, retest and stacked momentum. The one series
// stands for every timeframe a score reads.
#include <string>
#include <nlohmann/json.hpp>

#include "app/analyze_sections.h"
#include "signals/confluence.h"
#include "signals/dynamic_sr.h"
#include "signals/entry_gates.h"
#include "signals/liquidity_pa.h"
#include "signals/retest.h"
#include "signals/selection.h"
#include "signals/wilder_indicators.h"

namespace velmora {
namespace {

// {"buy": f(buy), "sell": f(sell)}
template <typename F>
nlohmann::ordered_json per_direction(F f)
{
    // The JSON library turns a braced list of pairs that start with a string into an object, so
    // this gives two keys, buy first. f runs once per side, in that order, and may return anything
    // convertible to JSON.
    return {{side_text(Side::Buy), f(Side::Buy)}, {side_text(Side::Sell), f(Side::Sell)}};
}

}  // namespace

nlohmann::ordered_json regime_section(const AnalysisInput& in)
{
    return determine_regime(in.series);
}

nlohmann::ordered_json confluence_section(const AnalysisInput& in)
{
    // The levels do not depend on the direction, so they are found once and shared by both calls
    // of the lambda, which captures them by reference.
    const SupportResistance levels = detect_dynamic_sr(in.series);
    return per_direction([&](Side direction) {
        const SeriesView& s = in.series;
        const ConfluenceResult r = compute_confluence_score(in.options.symbol, direction, s, s, s, levels.supports,
                                                            levels.resistances, in.options.strategy);
        // Starting from object() makes a result without components print as {}; a
        // default-constructed value would print as null.
        nlohmann::ordered_json components = nlohmann::ordered_json::object();
        for (const auto& [key, value] : r.components) components[key] = json_number(value);
        // The type is spelled out because a lambda cannot deduce its return type from a bare
        // braced list.
        return nlohmann::ordered_json{{"score", json_number(r.score)}, {"components", components}};
    });
}

nlohmann::ordered_json liquidity_pa_section(const AnalysisInput& in)
{
    const LiquidityPaScore r = compute_liquidity_pa_score(in.options.symbol, in.series, in.series);
    // Without flags in the result this stays an empty object, so the "flags" key is present either
    // way and a reader can tell "not computed" ({}) from six false values.
    nlohmann::ordered_json flags = nlohmann::ordered_json::object();
    if (r.flags) {
        flags = {{"sweep_buy", r.flags->sweep_buy}, {"sweep_sell", r.flags->sweep_sell},
                 {"bos_buy", r.flags->bos_buy},     {"bos_sell", r.flags->bos_sell},
                 {"fvg_buy", r.flags->fvg_buy},     {"fvg_sell", r.flags->fvg_sell}};
    }
    return {{"scores", {{"buy", json_number(r.buy)}, {"sell", json_number(r.sell)}}}, {"flags", flags}};
}

nlohmann::ordered_json pa_strength_section(const AnalysisInput& in)
{
    // The newest ATR value goes into the score. An empty ATR list has no back() to read, so
    // MISSING is passed in its place.
    const std::vector<double> atr14 = atr(in.series, 14);
    return json_number(evaluate_pa_strength(in.series, atr14.empty() ? MISSING : atr14.back()));
}

nlohmann::ordered_json retest_ok_section(const AnalysisInput& in)
{
    return per_direction(
        [&](Side direction) { return retest_confirmation_ok(in.series, in.series, direction, in.options.symbol); });
}

nlohmann::ordered_json stacked_momentum_section(const AnalysisInput& in)
{
    return per_direction(
        [&](Side direction) { return _stacked_momentum_ok(in.series, in.series, in.series, direction); });
}

}  // namespace velmora
