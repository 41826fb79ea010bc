#include "engine/market_data.h"

#include "engine/candles.h"
#include "engine/engine.h"
#include "engine/mt5.h"

namespace velmora {

std::shared_ptr<const CandleSeries> TerminalMarketData::bars(const std::string& symbol, mt5::Timeframe timeframe,
                                                             int count) const
{
    return get_candles(symbol, timeframe, count);
}

std::optional<mt5::Tick> TerminalMarketData::tick(const std::string& symbol) const
{
    return mt5::symbol_info_tick(symbol);
}

std::optional<mt5::SymbolInfo> TerminalMarketData::symbol_info(const std::string& symbol) const
{
    return mt5::symbol_info(symbol);
}

TimePoint TerminalMarketData::now() const
{
    return engine_installed() ? velmora::now() : SystemClock().now();
}

const MarketData& terminal_market_data()
{
    // Stateless: every answer comes from the calling thread's engine.
    static const TerminalMarketData market;
    return market;
}

}  // namespace velmora
