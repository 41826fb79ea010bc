// The instruments the simulated terminal offers: their broker specification
// and the character of their simulated market.
#pragma once

#include <string>
#include <vector>

#include "execution/terminal_types.h"
#include "sim/trading_sessions.h"

namespace velmora::sim {

struct InstrumentSpec {
    std::string name;
    std::string description;
    std::string currency_base;
    std::string currency_profit;  // quote currency: profits and tick values are in it before conversion
    int digits = 5;
    double point = 0.00001;
    double contract_size = 100000;
    double volume_min = 0.01;
    double volume_max = 100;
    double volume_step = 0.01;
    mt5::SymbolTradeExecution execution_mode = mt5::SYMBOL_TRADE_EXECUTION_MARKET;
    int filling_mode = mt5::SYMBOL_FILLING_FOK | mt5::SYMBOL_FILLING_IOC;  // within fillings_allowed(execution_mode)
    int stops_level = 0;   // points
    int freeze_level = 0;  // points
    mt5::SymbolTradeMode trade_mode = mt5::SYMBOL_TRADE_MODE_FULL;
    bool visible = true;
    double max_leverage = 500;  // the account's leverage is capped at this for the symbol's margin
    // When the symbol quotes and trades; outside them there are no new quotes
    // or bars, and requests answer "market closed".
    TradingSessions sessions;

    // Market character.
    double reference_price = 1.0;  // the level the long-run price wanders around
    double weekly_volatility = 0.012;  // typical weekly move, as a fraction of price
    int typical_spread = 10;           // points
};

// The filling-mode flags a symbol may offer under each execution mode: a
// requested or instant deal is filled whole or not at all; market execution
// may also fill what it can and cancel the rest; only an exchange keeps the
// rest as an order.
constexpr int fillings_allowed(mt5::SymbolTradeExecution mode)
{
    using namespace mt5;
    switch (mode) {
    case SYMBOL_TRADE_EXECUTION_REQUEST:
    case SYMBOL_TRADE_EXECUTION_INSTANT: return SYMBOL_FILLING_FOK;
    case SYMBOL_TRADE_EXECUTION_MARKET: return SYMBOL_FILLING_FOK | SYMBOL_FILLING_IOC;
    case SYMBOL_TRADE_EXECUTION_EXCHANGE: return SYMBOL_FILLING_FOK | SYMBOL_FILLING_IOC | SYMBOL_FILLING_RETURN;
    }
    return 0;
}

// Whether a deal at a price the market has left is requoted rather than filled
// at the market's price.
constexpr bool requotes(mt5::SymbolTradeExecution mode)
{
    return mode == mt5::SYMBOL_TRADE_EXECUTION_REQUEST || mode == mt5::SYMBOL_TRADE_EXECUTION_INSTANT;
}

// Market execution everywhere but for the metals, which are dealt on instant
// execution. Currency pairs and metals trade from Sunday evening to Friday
// evening, the indices with a daily break, crypto around the clock. EURUSD, GBPUSD, USDJPY, AUDUSD, USDCHF, USDCAD, EURJPY, XAUUSD, XAGUSD, BTCUSD,
// ETHUSD, US30, US500, GER40, plus USDSEK (not visible) and USDTRY (trade disabled).
const std::vector<InstrumentSpec>& default_instruments();

}  // namespace velmora::sim
