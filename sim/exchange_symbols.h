// The spot pairs the loopback exchange lists: their trading rules as the
// exchange's filters state them, and the character of their simulated market.
#pragma once

#include <string>
#include <vector>

#include "sim/instruments.h"

namespace velmora::sim {

struct ExchangeSymbol {
    std::string base;   // "BTC"
    std::string quote;  // "USDT"
    // PRICE_FILTER
    double tick_size = 0.01;
    double min_price = 0.01;
    double max_price = 1'000'000;
    // LOT_SIZE
    double step_size = 0.00001;
    double min_qty = 0.00001;
    double max_qty = 9000;
    // NOTIONAL: orders below it are refused; 0 lists no such filter.
    double min_notional = 5;
    // The simulated market of the pair: its name is the symbol, its digits
    // those of the tick.
    InstrumentSpec market;

    const std::string& name() const { return market.name; }
};

// BTCUSDT, ETHUSDT, BNBUSDT, SOLUSDT and XRPUSDT.
std::vector<ExchangeSymbol> default_exchange_symbols();

// The instruments of the symbols, for a Market.
std::vector<InstrumentSpec> exchange_instruments(const std::vector<ExchangeSymbol>& symbols);

}  // namespace velmora::sim
