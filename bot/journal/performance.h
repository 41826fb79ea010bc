// Trading statistics over journalled closing deals: overall and per strategy,
// with the switch-off of a strategy that keeps losing.
#pragma once

#include <string>

#include "signals/strategy_table.h"

namespace velmora {

// A strategy with more closes than this and a negative total is switched off.
inline constexpr int STRATEGY_DISABLE_MIN_TRADES = 10;

inline constexpr const char* UNKNOWN_STRATEGY = "Unknown";

// The strategy a closing deal's comment names: the text before its last blank
// ("Break & Retest BUY 1" → "Break & Retest BUY"), trimmed; "Unknown" when the
// comment has no blank.
std::string strategy_key(const std::string& comment);

// Counts one closing deal in `performance_metrics`. A close at exactly 0 is
// not a win.
void record_closed_trade(double profit);

// Counts one closing deal for `strategy`. Once the strategy has more than
// STRATEGY_DISABLE_MIN_TRADES closes and a negative total, every entry of
// `table` with exactly that name is removed for the rest of the process.
void update_strategy_performance(const std::string& strategy, double profit,
                                 StrategyTable& table = pullback_strategies());

}  // namespace velmora
