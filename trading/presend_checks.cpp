// The two checks made under mt5_lock: the spread of the tick the order is
// priced from and the expected reward:risk. The analysis stage run before the
// lock is in presend_analysis.cpp.
#include "trading/presend_checks.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "engine/instrument_utils.h"
#include "engine/log_file.h"
#include "engine/number_text.h"

namespace velmora {
namespace {

// The reward:risk under which ENFORCE_MIN_EXPECTED_PROFIT refuses an order
// even outside strict mode: 1.6 with the shipped constants.
constexpr double LOOSE_RR_FLOOR = std::max(1.3, 0.8 * EXPECTED_RR_MIN_STRICT);

// Spread in pips; nothing when the symbol has no pip size. Throws when the
// tick's prices give no number.
std::optional<double> spread_pips(const std::string& sym, const mt5::Tick& tick)
{
    const double pip = get_pip_size(sym);
    if (!(pip > 0)) return std::nullopt;
    const double pips = to_pips(tick.ask - tick.bid, pip);
    if (!std::isfinite(pips)) throw std::domain_error("the tick's bid or ask is not a number");
    return pips;
}

}  // namespace

bool presend_spread_ok(const std::string& sym, const mt5::Tick& tick, const ExecutionMode& mode)
{
    if (!mode.strict) return true;
    try {
        const auto pips = spread_pips(sym, tick);
        if (pips && *pips > STRICT_SPREAD_CAP_PIPS) {
            log_warning(fmt::format("EXECUTION ABORT: {} spread {:.2f} pips exceeds strict cap", sym, *pips));
            return false;
        }
        return true;
    } catch (...) {
        try {
            log_warning(fmt::format("EXECUTION ABORT: {} unable to compute spread in strict mode", sym));
        } catch (...) {
            // The log file is unwritable; the order is refused all the same.
        }
        return false;
    }
}

ExpectedReward expected_reward(const std::string& sym, Side direction, double entry, std::optional<double> tp,
                               double risk_distance, double atr_exec)
{
    ExpectedReward r;
    if (tp && *tp != 0) {
        r.target = *tp;
    } else {
        const double reach = 2 * RR_RATIO_DEFAULT * atr_exec;
        r.target = round_price(sym, in_favour(direction, entry, reach));
    }
    if (!(risk_distance > 0)) return r;
    // Read to a millionth: a target exactly two risks away must count as RR 2,
    // not as the 1.9999999999999 the binary division may give.
    const double rr = std::round(std::fabs(r.target - entry) / risk_distance * 1e6) / 1e6;
    r.rr = std::isfinite(rr) ? rr : 0.0;
    return r;
}

bool presend_reward_risk_ok(const std::string& sym, Side direction, double entry, std::optional<double> tp,
                            double risk_distance, double atr_exec, const ExecutionMode& mode)
{
    try {
        double rr = 0;
        try {
            rr = expected_reward(sym, direction, entry, tp, risk_distance, atr_exec).rr;
        } catch (const std::exception&) {
            // No expected reward can be worked out: a ratio of 0, which the checks below
            // weigh like any low ratio.
        }
        const std::string DIRECTION = side_label(direction);
        const std::string minimum = event_float_text(EXPECTED_RR_MIN_STRICT);
        if (mode.strict && rr < EXPECTED_RR_MIN_STRICT) {
            log_warning(
                fmt::format("EXECUTION ABORT: {} {} expected RR {:.2f} < {} (strict)", sym, DIRECTION, rr, minimum));
            return false;
        }
        if (mode.enforce_min_expected_profit && rr < LOOSE_RR_FLOOR) {
            log_warning(fmt::format("EXECUTION ABORT: {} {} expected RR {:.2f} below loose floor — skipping", sym,
                                    DIRECTION, rr));
            return false;
        }
        if (rr < EXPECTED_RR_MIN_STRICT)
            log_info(fmt::format("EXPECTED RR LOW: {} {} RR {:.2f} < {} — proceeding due to relaxed gating", sym,
                                 DIRECTION, rr, minimum));
        return true;
    } catch (...) {
        return !mode.strict;
    }
}

}  // namespace velmora
