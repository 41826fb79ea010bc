// The order burst: the account limits checked under order_lock, then one or
// more market orders in the admitted direction, each with its lot and
// take-profit, and what follows each fill (day count, cooldown, target,
// protective stop).
#pragma once

#include "bot/runner.h"
#include "bot/scan/admission.h"
#include "bot/scan/scan_context.h"

namespace velmora {

inline constexpr long ORDER_COOLDOWN_SEC = 5;  // cooldown when the setting is not a number

// Holds order_lock from the first limit check to the end of the last order.
// Sends 1 to 50 orders (a stored size outside that is brought within it, with
// a line in the feed) and no order once `running` is cleared.
// True when the symbol got past the open-trades limit and its orders went
// out; false when an account limit skipped it, or when the open positions
// could not be counted (a terminal fault must not let a burst past the
// user's limit).
bool run_order_burst(const ScanContext& ctx, const Admission& admission, const SymbolTurn& turn);

}  // namespace velmora
