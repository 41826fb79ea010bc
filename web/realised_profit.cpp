#include "web/realised_profit.h"

#include <chrono>
#include <exception>

#include "engine/local_time.h"
#include "engine/mt5.h"
#include "web/exchange_profit.h"

namespace velmora::web {

ProfitRanges profit_ranges(TimePoint now)
{
    const TimePoint today = local_day_start(now);
    return {today, local_day_start(today - std::chrono::seconds(1)), local_month_start(now), now};
}

double terminal_realised_profit(TimePoint from, TimePoint to)
{
    try {
        const auto deals = mt5::history_deals_get(epoch_seconds(from), epoch_seconds(to));
        double sum = 0.0;
        if (deals)
            for (const auto& deal : *deals)
                if (deal.entry == mt5::DEAL_ENTRY_OUT) sum += deal.profit;
        return sum;
    } catch (const std::exception&) {
        return 0.0;
    }
}

RealisedProfit realised_profit(TimePoint now)
{
    try {
        const ProfitRanges r = profit_ranges(now);
        const RealisedProfit exchange = exchange_realised_profit(r);
        return {terminal_realised_profit(r.today_start, r.now) + exchange.today,
                terminal_realised_profit(r.yesterday_start, r.today_start) + exchange.yesterday,
                terminal_realised_profit(r.month_start, r.now) + exchange.month};
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace velmora::web
