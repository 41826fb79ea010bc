// Market orders on the exchange and the local book they keep: holdings with
// their average entry, the exits placed after a buy, the local trade record
// and the sounds. Nothing throws to the caller: failures are lines in the
// exchange's event list and no value or false.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace velmora::exchange {

// The exchange's order answer, or nothing when no order went through (a
// quantity that order_quantity.h refuses sends none). A sale
// (here and in binance_close_all) first cancels the symbol's open OCO lists,
// so that the quantity they lock is free to sell.
std::optional<nlohmann::json> binance_buy(const std::string& symbol, double qty);
std::optional<nlohmann::json> binance_sell(const std::string& symbol, double qty);

// Sells everything the book holds of `symbol`; true when it holds nothing or
// the order went through (the book then shows {0, 0}), false with the book unchanged.
bool binance_close_all(const std::string& symbol);

}  // namespace velmora::exchange
