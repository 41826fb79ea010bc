// Deal history reads that work around terminals which answer some forms of a
// time range and not others.
#pragma once

#include <vector>

#include "execution/clock.h"
#include "execution/terminal_types.h"

namespace velmora {

// The account's deals between `start` and `end`: the first non-empty answer
// of the range asked as seconds since the epoch, as machine-local wall times,
// as UTC wall times, and finally the whole history (returned even when empty).
// Never throws.
std::vector<mt5::TradeDeal> fetch_deals_range(TimePoint start, TimePoint end);

// A deal that takes volume out of a position (a close, whole or partial, or a close by an opposite one).
bool is_closing(const mt5::TradeDeal& deal);

}  // namespace velmora
