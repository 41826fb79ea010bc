// The last look at the market before a market order goes out: momentum, a
// fresh M1 double top or bottom, price pressed against a level, the M5 trend,
// a trigger candle, the spread and the expected reward:risk. Normally every
// finding is only written to the log file; strict mode turns findings into
// aborts.
#pragma once

#include <optional>
#include <string>

#include "engine/tunables.h"
#include "execution/side.h"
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

// Analysis stage, run before mt5_lock is taken. False when strict mode aborts
// the order; never throws.
bool presend_analysis_ok(const std::string& sym, Side direction, const ExecutionMode& mode = {});

// How the analysis stage logs an entry pressed against the level it runs into
// (the resistance above a buy, the support below a sell); all three proceed.
enum class NearLevelCall { Override, PenaltyProceed, Warning };

struct NearLevelEvidence {
    Side side = Side::Buy;
    bool retest_agrees = false;  // an M1 or M5 break-and-retest signal names the trade's direction
    bool trend_agrees = false;   // the M5 trend points the trade's way
    double momentum = 0;         // relative change of the last M1 close over four bars
    double liq = 0;              // liquidity/price-action score of the trade's direction
    double confluence = 0;
    double liq_threshold = 0;
    double confluence_floor = 0;
};

// Override when a retest backs the trade, or the trend, momentum of more than
// 0.0005 its way and both scores at their thresholds do; a penalised proceed
// when both scores reach 90 % of their thresholds; a warning otherwise.
NearLevelCall judge_near_level(const NearLevelEvidence& e);

// The liquidity/price-action score an entry near a level needs, from the M1
// ATR in pips: 0.65, a little more in a quiet market, a little less in a fast one.
double near_level_liq_threshold(double atr_pips);

// Spread stage, under mt5_lock, on the tick the order is priced from. Strict
// mode aborts over STRICT_SPREAD_CAP_PIPS (read to a millionth of a pip, so a
// spread of exactly 4 pips passes) and on a tick whose prices give no spread.
// False when strict mode aborts; never throws.
bool presend_spread_ok(const std::string& sym, const mt5::Tick& tick, const ExecutionMode& mode = {});

// The target the reward:risk stage assumes and the reward:risk it gives.
struct ExpectedReward {
    double target = 0;
    double rr = 0;
};

// Target = `tp` when given (0 counts as none), else entry ± 2 ×
// RR_RATIO_DEFAULT × atr_exec rounded to the symbol's digits; rr = |target −
// entry| ÷ risk_distance read to a millionth, 0 for a risk distance ≤ 0 or a
// result that is not a number. May throw (the symbol record is read).
ExpectedReward expected_reward(const std::string& sym, Side direction, double entry, std::optional<double> tp,
                               double risk_distance, double atr_exec);

// Reward:risk stage, under mt5_lock. `tp` is the caller's target (none or 0:
// entry ± 2 × RR_RATIO_DEFAULT × atr_exec); `atr_exec` is the ATR of the last
// 20 M5 bars. False when strict mode or the loose floor aborts; never throws.
bool presend_reward_risk_ok(const std::string& sym, Side direction, double entry, std::optional<double> tp,
                            double risk_distance, double atr_exec, const ExecutionMode& mode = {});

}  // namespace velmora
