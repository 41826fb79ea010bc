// A stop so far away that it hardly ever closes the position (a small fixed
// lot with a stop at a share of equity puts EURUSD's some 2,000 pips away):
// told once per position, with what the user can change.
#pragma once

#include <optional>
#include <string>

#include "engine/bot_host.h"
#include "execution/terminal_types.h"

namespace velmora {

// Far: more than this many times the symbol's D1 ATR from the open price.
inline constexpr double FAR_STOP_D1_ATR_MULT = 5.0;

// "⚠️ GBPUSD: stop 2,000 pips away (2 % of equity at 0.01 lot): raise the lot
// or set a per-symbol stop" when `distance` is more than FAR_STOP_D1_ATR_MULT
// × `d1_atr`; nothing otherwise or without an ATR.
std::optional<std::string> far_stop_line(const std::string& symbol, double distance, double d1_atr, double pip,
                                         double equity_percent, double volume);

// Posts far_stop_line for the position's stop, the first time only for each
// position. Reads the symbol's D1 bars. Never throws.
void warn_once_if_stop_far(const mt5::TradePosition& position, double stop, const mt5::SymbolInfo& info, double pip,
                           double equity, BotHost* host);

}  // namespace velmora
