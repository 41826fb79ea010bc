/*
 * Fetches the profit for today, yesterday and the month in one query.
 */
#include "web/exchange_profit.h"

#include <array>

#include "exchange/trade_profit.h"

namespace velmora::web {

RealisedProfit exchange_realised_profit(const ProfitRanges& r)
{
    // The results are read back by position, so this order must match the return below.
    const std::array<exchange::TimeRange, 3> ranges{{
        {r.today_start, r.now},
        {r.yesterday_start, r.today_start},
        {r.month_start, r.now},
    }};
    const auto profit = exchange::binance_pnl_ranges(ranges);
    return {profit.at(0), profit.at(1), profit.at(2)};
}

}  // namespace velmora::web
