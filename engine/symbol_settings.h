// One place that answers "what is this symbol's effective burst size, stop
// and take-profit", combining the per-symbol maps of the settings document.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace velmora {

// Orders per burst: `orders_per_symbol`, else the preset record's
// `orders_burst`, else the start request's `trades_per_order`; at least 1.
int effective_orders(const nlohmann::json& doc, const std::string& symbol, int trades_per_order);

struct EffectiveStop {
    std::string mode;  // "pips", "atr", "percent", or "auto" for the engine's own risk distance
    double value;      // pips, ATR multiples or percent of equity
};
// The `sl_per_symbol` entry, else the preset record; a missing value is
// `stops.percent`.
EffectiveStop effective_stop(const nlohmann::json& doc, const std::string& symbol);

struct EffectiveTakeProfit {
    std::string mode;  // "r", "pips" or "percent"
    double value;      // R multiples, pips or percent of equity
    double price_diff_percent;
    std::string price_scale;  // "linear" or "log"
};
// The `tp_per_symbol` entry, else the preset record; "r" and 1.0 when
// neither says.
EffectiveTakeProfit effective_take_profit(const nlohmann::json& doc, const std::string& symbol);
// The take-profit from `tp_per_symbol` alone, as the protective stop reads it.
EffectiveTakeProfit take_profit_from_tp_map(const nlohmann::json& doc, const std::string& symbol);

// How much order i (0-based) of an n-order burst stretches its take-profit
// distance: 1 + d / 100 × f, f = i / (n − 1) ("linear") or ln(1 + i) / ln(n)
// ("log"); 1 for a single order or a zero d.
double take_profit_multiplier(int i, int n, double diff_percent, const std::string& scale);

}  // namespace velmora
