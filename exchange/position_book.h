// The book and the trade history as the exchange's own trades tell them: the
// holdings of the swept symbols walked trade by trade, and one history entry
// per trade with the profit of each sale against the running average.
#pragma once

#include <vector>

#include "exchange/exchange_state.h"

namespace velmora::exchange {

// Replaces the book entry of each of `binance_symbols` whose trades could be
// read; without a spot client nothing changes.
void rebuild_binance_positions();

// Newest first; at the same second a buy before a sell; unreadable times last.
// From the exchange's trades when connected, else the last 200 local entries.
std::vector<TradeEntry> binance_history();

}  // namespace velmora::exchange
