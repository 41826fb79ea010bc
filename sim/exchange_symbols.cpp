/*
 * Builds the exchange's pair list, stating each trading rule twice from the same arguments: once
 * in the filter fields and once in the InstrumentSpec behind the simulated market, so the two
 * cannot disagree. exchange_instruments then takes just the market halves, in list order.
 */
#include "sim/exchange_symbols.h"

#include <cmath>

namespace velmora::sim {
namespace {

ExchangeSymbol usdt_pair(std::string base, int price_digits, double step, double max_qty, double reference,
                         double weekly_volatility)
{
    ExchangeSymbol s;
    s.base = std::move(base);
    s.quote = "USDT";
    // Two price digits give a tick of 10^-2 = 0.01, four give 0.0001; the lowest price is one
    // tick.
    s.tick_size = std::pow(10.0, -price_digits);
    s.min_price = s.tick_size;
    s.step_size = step;
    s.min_qty = step;
    s.max_qty = max_qty;
    InstrumentSpec& m = s.market;
    // Uses s.base because the base parameter has already been moved from.
    m.name = s.base + s.quote;
    m.description = s.base + " vs Tether";
    m.currency_base = s.base;
    m.currency_profit = s.quote;
    m.digits = price_digits;
    m.point = s.tick_size;
    m.contract_size = 1;
    m.volume_min = step;
    m.volume_step = step;
    m.volume_max = max_qty;
    m.reference_price = reference;
    m.weekly_volatility = weekly_volatility;
    m.typical_spread = 2;  // an order book a couple of ticks wide
    return s;
}

}  // namespace

std::vector<ExchangeSymbol> default_exchange_symbols()
{
    return {
        usdt_pair("BTC", 2, 0.00001, 9000, 65000, 0.080), usdt_pair("ETH", 2, 0.0001, 9000, 3200, 0.090),
        usdt_pair("BNB", 2, 0.001, 9000, 580, 0.070),     usdt_pair("SOL", 2, 0.001, 9000, 150, 0.100),
        usdt_pair("XRP", 4, 0.1, 9222449, 0.55, 0.090),
    };
}

std::vector<InstrumentSpec> exchange_instruments(const std::vector<ExchangeSymbol>& symbols)
{
    std::vector<InstrumentSpec> out;
    for (const auto& s : symbols) out.push_back(s.market);
    return out;
}

}  // namespace velmora::sim
