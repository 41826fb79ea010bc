// The last look at the market before a market order goes out: momentum, a
// fresh M1 double top or bottom, price pressed against a level, the M5 trend,
// a trigger candle, the spread and the expected reward:risk. Normally every
// finding is only written to the log file; strict mode turns findings into
// aborts.
#pragma once

#include <optional>
#include <string>

#include "engine/tunables.h"
#include "execution/terminal_types.h"

namespace velmora {

inline constexpr bool TREND_ALIGNMENT_REQUIRED = true;
inline constexpr double EXPECTED_RR_MIN_STRICT = 2.0;
inline constexpr double RR_RATIO_DEFAULT = 3.0;
inline constexpr double STRICT_SPREAD_CAP_PIPS = 4.0;

// Which findings abort an order; the defaults are the shipped configuration.
struct ExecutionMode {
    bool strict = STRICT_EXECUTION_MODE;
    bool trend_alignment_required = TREND_ALIGNMENT_REQUIRED;
    bool enforce_min_expected_profit = ENFORCE_MIN_EXPECTED_PROFIT;
};

// Analysis stage, run before mt5_lock is taken. `direction` is "buy" or
// "sell" (anything else is judged as a sell). False when strict mode aborts
// the order; never throws.
bool presend_analysis_ok(const std::string& sym, const std::string& direction, const ExecutionMode& mode = {});

// Spread stage, under mt5_lock, on the tick the order is priced from. False
// when strict mode aborts; never throws.
bool presend_spread_ok(const std::string& sym, const mt5::Tick& tick, const ExecutionMode& mode = {});

// Reward:risk stage, under mt5_lock. `tp` is the caller's target (none:
// entry ± 2 × RR_RATIO_DEFAULT × atr_exec); `atr_exec` is the ATR of the last
// 20 M5 bars. False when strict mode or the loose floor aborts; never throws.
bool presend_reward_risk_ok(const std::string& sym, const std::string& direction, double entry,
                            std::optional<double> tp, double risk_distance, double atr_exec,
                            const ExecutionMode& mode = {});

}  // namespace velmora
