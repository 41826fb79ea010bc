// The figures of the console's top bar, worked out from terminal records
// without any widget: the open P&L, the realised profit of today, yesterday
// and this month, and the money texts they are shown with.
#pragma once

#include <string>
#include <vector>

#include "execution/clock.h"
#include "execution/terminal_types.h"

namespace velmora::console {

struct RealisedFigures {
    double today = 0;
    double yesterday = 0;
    double month = 0;
};

// Sums the profit of the closing deals (entry out or out-by) by their time's
// date in LOCAL_TZ against `now`'s today, yesterday and year-month.
RealisedFigures realised_figures(const std::vector<mt5::TradeDeal>& deals, TimePoint now);

// "+1,234.50 USD" or "-12.00 USD": a sign for amounts ≥ 0 too, thousands
// separators, two decimals, the currency.
std::string signed_amount(double amount, const std::string& currency);

// Positions with profit > 0, and the rest (profit ≤ 0): a position at exactly
// 0 is drawn as profitable but counted with the losing ones.
struct PositionCounts {
    int winning = 0;
    int losing = 0;
};
PositionCounts count_positions(const std::vector<mt5::TradePosition>& positions);

}  // namespace velmora::console
