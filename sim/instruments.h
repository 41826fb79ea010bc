// The instruments the simulated terminal offers: their broker specification
// and the character of their simulated market.
#pragma once

#include <string>
#include <vector>

#include "execution/terminal_types.h"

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
    int filling_mode = mt5::SYMBOL_FILLING_FOK | mt5::SYMBOL_FILLING_IOC;
    int stops_level = 0;   // points
    int freeze_level = 0;  // points
    mt5::SymbolTradeMode trade_mode = mt5::SYMBOL_TRADE_MODE_FULL;
    bool visible = true;
    double max_leverage = 500;  // the account's leverage is capped at this for the symbol's margin

    // Market character.
    double reference_price = 1.0;  // the level the long-run price wanders around
    double weekly_volatility = 0.012;  // typical weekly move, as a fraction of price
    int typical_spread = 10;           // points
};

// EURUSD, GBPUSD, USDJPY, AUDUSD, USDCHF, USDCAD, EURJPY, XAUUSD, XAGUSD, BTCUSD,
// ETHUSD, US30, US500, GER40, plus USDSEK (not visible) and USDTRY (trade disabled).
const std::vector<InstrumentSpec>& default_instruments();

}  // namespace velmora::sim
