// Where analysis reads the market: bars, the current tick, symbol records and
// the time. Analysis is handed one instead of reaching for the terminal, so
// that the same code runs on the terminal, on the exchange loop, in the
// backtester and on a replay.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/records.h"
#include "execution/clock.h"
#include "execution/terminal_types.h"

namespace velmora {

// A source may throw where its terminal or venue does; analysis counts that
// as missing data, as it does an empty answer.
class MarketData {
public:
    virtual ~MarketData() = default;

    // The `count` most recent bars (the forming bar last), or null when the
    // source has fewer or none.
    virtual std::shared_ptr<const CandleSeries> bars(const std::string& symbol, mt5::Timeframe timeframe,
                                                     int count) const = 0;
    virtual std::optional<mt5::Tick> tick(const std::string& symbol) const = 0;
    virtual std::optional<mt5::SymbolInfo> symbol_info(const std::string& symbol) const = 0;
    // The time the source stands at: the present live, the replayed bar's time on a replay.
    virtual TimePoint now() const = 0;
};

// The current engine's terminal: bars through the engine's candle memo
// (get_candles), ticks and symbol records straight from the terminal, and the
// engine's clock (the system clock when no engine is installed). Tests derive
// from it to change one answer and keep the rest.
class TerminalMarketData : public MarketData {
public:
    std::shared_ptr<const CandleSeries> bars(const std::string& symbol, mt5::Timeframe timeframe,
                                             int count) const override;
    std::optional<mt5::Tick> tick(const std::string& symbol) const override;
    std::optional<mt5::SymbolInfo> symbol_info(const std::string& symbol) const override;
    TimePoint now() const override;
};

// The terminal-backed market data the runner and the order routines hand to
// analysis; the default wherever a caller names none.
const MarketData& terminal_market_data();

}  // namespace velmora
