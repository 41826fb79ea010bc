#include "bot/journal/opening_deals.h"

#include <chrono>

#include "bot/journal/performance.h"
#include "engine/deal_history.h"
#include "engine/engine.h"

namespace velmora {
namespace {

const mt5::TradeDeal* find_opening(const std::vector<mt5::TradeDeal>& deals, mt5::Ticket position_id)
{
    for (const auto& deal : deals)
        if (deal.position_id == position_id && deal.entry == mt5::DEAL_ENTRY_IN) return &deal;
    return nullptr;
}

}  // namespace

std::optional<std::string> OpeningDeals::comment_of(mt5::Ticket position_id)
{
    // Deals outside any position (balance operations) carry id 0.
    if (position_id == 0) return std::nullopt;
    if (const auto* deal = find_opening(window_, position_id)) return deal->comment;
    if (!history_) history_ = fetch_deals_range(TimePoint{}, now() + std::chrono::hours(24));
    if (const auto* deal = find_opening(*history_, position_id)) return deal->comment;
    return std::nullopt;
}

std::string closing_strategy(const mt5::TradeDeal& closing, OpeningDeals& openings)
{
    const std::optional<std::string> opened_as = openings.comment_of(closing.position_id);
    return strategy_key(opened_as ? *opened_as : closing.comment);
}

}  // namespace velmora
