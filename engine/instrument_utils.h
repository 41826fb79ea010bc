// Per-symbol services: instrument class, pip size, price rounding, filling
// mode, US-dollar conversion and the visible symbols. Symbol records and
// quotes come from the market data handed in (the terminal's by default).
#pragma once

#include <string>
#include <vector>

#include "engine/market_data.h"
#include "execution/terminal_types.h"

namespace velmora {

// "crypto", "index", "commodity" or "forex".
std::string classify_instrument(const std::string& symbol);
double get_pip_size(const std::string& symbol, const MarketData& market = terminal_market_data());
// A price distance in pips (0 for a pip size ≤ 0; a missing distance stays
// missing and so passes no threshold). Read to a millionth of a pip: a
// one-pip spread such as 1.0844 − 1.0843 comes out a hair under 1 in binary
// and must still count as one pip at the thresholds.
double to_pips(double distance, double pip_size);
// The decimals of the symbol's prices (5 without a record).
int price_digits(const std::string& symbol, const MarketData& market = terminal_market_data());
// To the symbol's digits, ties to even.
double round_price(const std::string& symbol, double price, const MarketData& market = terminal_market_data());
mt5::OrderFilling get_filling_type(const std::string& symbol, const MarketData& market = terminal_market_data());
// The account currency is the terminal's; the conversion quote is the market data's.
double convert_usd_to_account(double amount_usd, const MarketData& market = terminal_market_data());
std::vector<std::string> get_available_symbols();

}  // namespace velmora
