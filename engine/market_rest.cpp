#include "engine/market_rest.h"

#include <fmt/format.h>

#include "engine/engine.h"

namespace velmora {

bool MarketRest::close(const std::string& symbol, std::int64_t quote_time)
{
    std::lock_guard lock(mutex_);
    return closed_on_.try_emplace(symbol, quote_time).second;
}

MarketRest::Change MarketRest::observe(const std::string& symbol, std::int64_t quote_time, std::int64_t now)
{
    std::lock_guard lock(mutex_);
    const auto rest = closed_on_.find(symbol);
    if (rest != closed_on_.end()) {
        if (quote_time <= rest->second) return Change::None;
        closed_on_.erase(rest);
        return Change::Reopened;
    }
    if (now - quote_time <= QUOTE_STANDS_SECONDS) return Change::None;
    closed_on_.emplace(symbol, quote_time);
    return Change::Closed;
}

bool MarketRest::resting(const std::string& symbol) const
{
    std::lock_guard lock(mutex_);
    return closed_on_.count(symbol) != 0;
}

void report_market_change(const std::string& symbol, MarketRest::Change change)
{
    if (change == MarketRest::Change::Closed)
        log_message(fmt::format("⏸️ {}: market closed; waiting for the next quote", symbol));
    else if (change == MarketRest::Change::Reopened)
        log_message(fmt::format("▶️ {}: market open again", symbol));
}

void rest_closed_market(const std::string& symbol, std::int64_t quote_time)
{
    if (engine().market_rest.close(symbol, quote_time)) report_market_change(symbol, MarketRest::Change::Closed);
}

}  // namespace velmora
