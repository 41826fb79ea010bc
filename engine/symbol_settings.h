// One place that answers "what is this symbol's effective burst size, stop
// and take-profit", combining the per-symbol maps of the settings document.
#pragma once

#include <cmath>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace velmora {

// A burst sends 1 to 50 orders: a front end refuses any other size, and a
// stored one is brought within these bounds.
inline constexpr int MIN_ORDERS_PER_BURST = 1;
inline constexpr int MAX_ORDERS_PER_BURST = 50;
bool valid_burst_size(double orders);

struct BurstSize {
    int orders;          // MIN_ORDERS_PER_BURST … MAX_ORDERS_PER_BURST
    double asked;        // the value the setting holds
    std::string source;  // where it came from: "orders_per_symbol", "orders_burst" or "trades_per_order"
    bool clamped() const { return static_cast<double>(orders) != std::trunc(asked); }
};
// Orders per burst: `orders_per_symbol`, else the preset record's
// `orders_burst`, else the start request's `trades_per_order`, within the
// bounds (a fraction is cut to its whole part).
BurstSize effective_orders(const nlohmann::json& doc, const std::string& symbol, int trades_per_order);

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
