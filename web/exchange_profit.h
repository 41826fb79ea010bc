// The exchange account's share of the realised profit that /state reports.
#pragma once

#include "execution/clock.h"

namespace velmora::web {

// Realised profit of the exchange account's own trades in [from, to).
// Answers 0.0 for now: the exchange side is not built yet, and its work fills
// this in (average-cost profit of the spot trades in the range).
double exchange_realised_profit(TimePoint from, TimePoint to);

}  // namespace velmora::web
