#include "console/account_figures.h"

#include <chrono>

#include "bot/journal/amount_text.h"
#include "engine/local_time.h"

namespace velmora::console {

RealisedFigures realised_figures(const std::vector<mt5::TradeDeal>& deals, TimePoint now)
{
    const std::string today = format_local(now, "%Y-%m-%d");
    const std::string yesterday = format_local(now - std::chrono::hours(24), "%Y-%m-%d");
    const std::string month = format_local(now, "%Y-%m");
    RealisedFigures f;
    for (const auto& deal : deals) {
        if (deal.entry != mt5::DEAL_ENTRY_OUT && deal.entry != mt5::DEAL_ENTRY_OUT_BY) continue;
        const TimePoint at = from_epoch_seconds(deal.time);
        const std::string day = format_local(at, "%Y-%m-%d");
        if (format_local(at, "%Y-%m") == month) f.month += deal.profit;
        if (day == today) f.today += deal.profit;
        if (day == yesterday) f.yesterday += deal.profit;
    }
    return f;
}

std::string signed_amount(double amount, const std::string& currency)
{
    return (amount >= 0 ? "+" : "") + grouped_amount(amount) + " " + currency;
}

PositionCounts count_positions(const std::vector<mt5::TradePosition>& positions)
{
    PositionCounts c;
    for (const auto& p : positions) (p.profit > 0 ? c.winning : c.losing)++;
    return c;
}

}  // namespace velmora::console
