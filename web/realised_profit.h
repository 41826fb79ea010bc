// The realised profit of today, yesterday and this month in the bot's time
// zone: the terminal's closing deals plus the exchange's trades.
#pragma once

#include "execution/clock.h"

namespace velmora::web {

struct RealisedProfit {
    double today = 0.0;
    double yesterday = 0.0;
    double month = 0.0;
};

// The three ranges ending at `now`: [today 00:00, now], [yesterday 00:00,
// today 00:00] and [first of the month 00:00, now], in LOCAL_TZ.
struct ProfitRanges {
    TimePoint today_start;
    TimePoint yesterday_start;
    TimePoint month_start;
    TimePoint now;
};
ProfitRanges profit_ranges(TimePoint now);

// The sum of `profit` over the terminal's deals of the range that close a
// position (entry out; closes by an opposite position are not counted). A
// terminal that answers nothing counts as no deals; a failure gives 0.0.
double terminal_realised_profit(TimePoint from, TimePoint to);

// All three figures; any failure makes all three 0.0.
RealisedProfit realised_profit(TimePoint now);

}  // namespace velmora::web
