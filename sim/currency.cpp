/*
 * Finds a conversion rate by trying the pair itself, then its inverse, then two legs through USD,
 * each at the mid price.
 */
#include "sim/currency.h"

namespace velmora::sim {
namespace {

std::optional<double> mid(const Market& market, const std::string& symbol, std::int64_t t)
{
    if (!market.instrument(symbol)) return std::nullopt;
    const auto q = market.quote(symbol, t);
    // Ruling out zero and negative prices keeps the inverse in direct_rate finite.
    if (!q || q->bid <= 0 || q->ask <= 0) return std::nullopt;
    return (q->bid + q->ask) / 2;
}

std::optional<double> direct_rate(const Market& market, const std::string& from, const std::string& to,
                                  std::int64_t t)
{
    if (from == to) return 1.0;
    if (auto price = mid(market, from + to, t)) return *price;
    if (auto price = mid(market, to + from, t)) return 1.0 / *price;
    return std::nullopt;
}

}  // namespace

std::optional<double> conversion_rate(const Market& market, const std::string& from, const std::string& to,
                                      std::int64_t t)
{
    if (auto rate = direct_rate(market, from, to, t)) return rate;
    const auto to_usd = direct_rate(market, from, "USD", t);
    const auto from_usd = direct_rate(market, "USD", to, t);
    // With EURUSD at 1.10 and USDJPY at 150, EUR to JPY gives 165. Either leg may itself be an
    // inverse pair.
    if (to_usd && from_usd) return *to_usd * *from_usd;
    return std::nullopt;
}

}  // namespace velmora::sim
