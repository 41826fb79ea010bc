// The exchange account's share of the realised profit that /state reports.
#pragma once

#include "web/realised_profit.h"

namespace velmora::web {

// Average-cost realised profit of the exchange account's own spot trades in
// each of the three ranges ([start, end) in epoch milliseconds), each swept
// symbol's trade list read once for all three; zeros without a connection.
RealisedProfit exchange_realised_profit(const ProfitRanges& ranges);

}  // namespace velmora::web
