// Open terminal positions as the web replies list them.
#pragma once

#include <nlohmann/json.hpp>

#include "execution/terminal_types.h"

namespace velmora::web {

// Exactly ticket, symbol, type, volume, price_open, sl, tp, profit, time.
nlohmann::ordered_json position_object(const mt5::TradePosition& p);
// Every open position in the terminal's order; empty when the terminal has
// none or answers nothing.
nlohmann::ordered_json open_position_objects();

}  // namespace velmora::web
