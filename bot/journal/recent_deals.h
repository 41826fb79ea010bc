// The deals of the last days, for the account panels.
#pragma once

#include <vector>

#include "execution/terminal_types.h"

namespace velmora {

// The deals from `days` + 1 days ago up to a day ahead of now. When the newest
// of them is more than two hours old (or there is none), the last 30 days are
// asked for instead, and kept when that answer holds anything.
std::vector<mt5::TradeDeal> get_recent_deals(int days = 7);

}  // namespace velmora
