// One order of a burst: its lot, its risk distance and the take-profit it is
// sent with (presets, floor, entry wait, spread across the burst, broker
// minimum), and the optional expected-profit check.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "engine/bot_host.h"
#include "engine/records.h"
#include "execution/terminal_types.h"

namespace velmora {

inline constexpr double MIN_EXPECTED_PROFIT_FOREX = 10.0;
inline constexpr double MIN_EXPECTED_PROFIT_METALS = 30.0;
inline constexpr double MIN_EXPECTED_PROFIT_CRYPTO = 30.0;
inline constexpr double BURST_SOFT_PROFIT_FLOOR = 0.25;
inline constexpr double DEFAULT_SOFT_PROFIT_FLOOR = 0.35;
inline constexpr int SWING_RANGE_LOOKBACK = 20;
inline constexpr double TP_EXPANSION_CAP_MULT = 3.0;

// The base lot made valid for the symbol: at least the minimum volume, down
// to a whole multiple of the step, capped at the maximum; 0 or below means
// the order cannot be sent.
double burst_lot(double base_lot, const std::optional<mt5::SymbolInfo>& info);

// Where one order of a burst stands.
struct BurstOrderContext {
    const std::string& symbol;
    Side direction;
    int index;  // 1-based
    int count;  // orders in the burst
    double atr;  // M15, Wilder 14
    double equity;
    double lot;
    double entry;  // the admission tick's ask (buy) or bid (sell)
    const std::optional<mt5::SymbolInfo>& info;
    const nlohmann::json& settings;  // the host's document
    BotHost& host;
};

struct TakeProfitPlan {
    double risk_distance;
    double entry;     // after the entry wait
    double distance;  // from entry to the take-profit
    double price;     // rounded to the symbol's digits
};

// The take-profit of one order; posts the preset and floor lines.
TakeProfitPlan plan_take_profit(const BurstOrderContext& order, double cash_risk);

// The minimum expected cash gain for a symbol's class.
double min_expected_profit(const std::string& symbol);

// Widens a take-profit that would earn less than the minimum. Nothing when
// the order should be skipped; the (possibly widened) plan otherwise.
std::optional<TakeProfitPlan> check_expected_profit(const BurstOrderContext& order, TakeProfitPlan plan,
                                                    double swing_range, bool burst_mode);

}  // namespace velmora
