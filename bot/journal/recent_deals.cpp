#include "bot/journal/recent_deals.h"

#include <algorithm>
#include <chrono>

#include "engine/deal_history.h"
#include "engine/engine.h"

namespace velmora {
namespace {

constexpr std::int64_t STALE_AFTER_SECONDS = 2 * 3600;
constexpr int LONG_LOOK_BACK_DAYS = 30;

}  // namespace

std::vector<mt5::TradeDeal> get_recent_deals(int days)
{
    using Days = std::chrono::duration<std::int64_t, std::ratio<86400>>;
    const TimePoint t = now();
    const TimePoint end = t + Days(1);
    auto primary = fetch_deals_range(end - Days(days + 2), end);
    const bool fresh = std::any_of(primary.begin(), primary.end(), [&](const mt5::TradeDeal& d) {
        return d.time >= epoch_seconds(t) - STALE_AFTER_SECONDS;
    });
    if (fresh) return primary;
    auto longer = fetch_deals_range(end - Days(LONG_LOOK_BACK_DAYS), end);
    return longer.empty() ? primary : longer;
}

}  // namespace velmora
