// Choosing one candidate trade among the detectors' signals: base names,
// priorities, the market regime and the strategies each regime allows.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/records.h"
#include "signals/series_view.h"

namespace velmora {

// Base names in falling priority; index 0 is the best.
inline constexpr std::array<std::string_view, 22> PRIORITY_ORDER = {
    "M1 Sniper Entry",    "Sniper Entry",     "Break & Retest", "Order Block Zone",  "Liquidity Sweep",
    "Trendline Breakout", "Trendline Bounce", "Breakout",       "Fair Value Gap",    "BB Squeeze",
    "BB Breakout",        "VWAP Reversion",   "Price Action",   "Double Top/Bottom", "Fibonacci Retracement",
    "20/50 SMA Pullback", "MA Crossover",     "Stochastic",     "ML Signal",         "Keltner Breakout",
    "Divergence",         "MTF Breakout",
};

inline constexpr std::array<std::string_view, 10> TREND_STRATEGIES = {
    "M1 Sniper Entry",  "Sniper Entry", "Break & Retest", "Order Block Zone", "Trendline Breakout",
    "Trendline Bounce", "Breakout",     "Fair Value Gap", "BB Breakout",      "Price Action",
};
inline constexpr std::array<std::string_view, 7> RANGE_STRATEGIES = {
    "M1 Sniper Entry", "Sniper Entry",      "Liquidity Sweep", "VWAP Reversion",
    "BB Squeeze",      "Double Top/Bottom", "Price Action",
};

// Whether the regime ("trend" or "range") allows the base name.
bool ACTIVE_STRATEGIES_BY_REGIME(std::string_view regime, std::string_view base_name);

// Signals whose name contains one of these skip the H1 trend test of confirmation.
inline constexpr std::array<std::string_view, 3> SKIP_TREND_CHECK_STRATEGIES = {"BB Squeeze", "VWAP Reversion",
                                                                                "Divergence"};

// The name without its " BUY" and " SELL"; any double top or bottom is
// "Double Top/Bottom". A bare "BUY" or "SELL" stays as it is.
std::string base_strategy_name(const std::string& name);

// "trend" when the last ADX(14) is at least 20, else "range" (also when the
// ADX has no value or cannot be computed).
std::string determine_regime(const SeriesView& s);

// The base name's index in PRIORITY_ORDER; names not in it come last (22).
int strategy_priority(std::string_view base_name);

// The best signal: among those the series' regime allows (all of them when
// it allows none), the lowest priority index, then the highest confidence,
// then the earliest in the list. When every signal is in the pool the list
// itself is sorted into that order.
std::optional<Signal> select_best_signal(std::vector<Signal>& signals, const SeriesView& s);

}  // namespace velmora
