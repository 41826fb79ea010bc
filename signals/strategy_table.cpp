#include "signals/strategy_table.h"

#include <algorithm>

#include "engine/engine.h"
#include "signals/detectors.h"
#include "signals/trendline.h"

namespace velmora {

StrategyTable::StrategyTable(StrategyList entries) : entries_(std::make_shared<const StrategyList>(std::move(entries)))
{
}

std::shared_ptr<const StrategyList> StrategyTable::snapshot() const
{
    const std::lock_guard lock(mutex_);
    return entries_;
}

std::size_t StrategyTable::remove(const std::string& name)
{
    const std::lock_guard lock(mutex_);
    auto kept = std::make_shared<StrategyList>(*entries_);
    const auto removed = std::erase_if(*kept, [&name](const StrategyEntry& e) { return e.name == name; });
    if (removed > 0) entries_ = std::move(kept);
    return removed;
}

DetectorInputs with_own_trendline(const SeriesView& s, DetectorInputs in)
{
    for (const char* kind : {"up", "down"}) {
        if (const auto line = detect_trendline(s, kind, 20)) {
            in.trend_type = kind;
            in.m = line->slope;
            in.b = line->intercept;
            break;
        }
    }
    return in;
}

StrategyList default_strategies()
{
    // Detectors with options run with their defaults in the table.
    return {
        {"Break & Retest", detect_break_and_retest},
        {"Fibonacci Retracement", detect_fibonacci_retracement},
        {"20/50 SMA Pullback", detect_ma_pullback},
        {"Trendline Pullback", detect_trendline_pullback},
        {"Distribution Pullback", detect_distribution_pullback},
        {"Accumulation Pullback", detect_accumulation_pullback},
        {"Fair Value Gap", detect_fair_value_gap},
        {"Breaker Block", detect_breaker_block},
        {"Breakout", [](const SeriesView& s, const std::string& sym,
                        const DetectorInputs& in) { return detect_breakout(s, sym, in); }},
        {"ML Signal", detect_ml_signal},
        {"Stochastic", detect_stochastic_signal},
        {"MA Crossover", detect_ma_crossover},
        {"Liquidity Sweep", [](const SeriesView& s, const std::string& sym,
                               const DetectorInputs& in) { return detect_liquidity_sweep(s, sym, in); }},
        {"BB Squeeze", [](const SeriesView& s, const std::string& sym,
                          const DetectorInputs& in) { return detect_bb_squeeze(s, sym, in); }},
        {"BB Breakout", [](const SeriesView& s, const std::string& sym,
                           const DetectorInputs& in) { return detect_bb_breakout(s, sym, in); }},
        {"Keltner Breakout", [](const SeriesView& s, const std::string& sym,
                                const DetectorInputs& in) { return detect_keltner_breakout(s, sym, in); }},
        {"Divergence", [](const SeriesView& s, const std::string& sym,
                          const DetectorInputs& in) { return detect_divergence(s, sym, in); }},
        {"MTF Breakout", detect_mtf_breakout},
        {"Order Block Zone", [](const SeriesView& s, const std::string& sym,
                                const DetectorInputs& in) { return detect_order_block_zone(s, sym, in); }},
        {"VWAP Reversion", detect_vwap_reversion},
        {"Price Action", detect_price_action},
        {"Trendline Bounce", detect_trendline_bounce},
        {"Trendline Breakout", detect_trendline_breakout},
        {"Double Top/Bottom", detect_double_top_bottom},
    };
}

namespace {

struct PullbackStrategies {
    std::shared_ptr<StrategyTable> table = std::make_shared<StrategyTable>(default_strategies());
};

}  // namespace

std::shared_ptr<StrategyTable> shared_pullback_strategies()
{
    return engine().parts.get<PullbackStrategies>().table;
}

StrategyTable& pullback_strategies()
{
    return *engine().parts.get<PullbackStrategies>().table;
}

}  // namespace velmora
