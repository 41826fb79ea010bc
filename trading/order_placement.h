// The one road by which a market entry reaches the terminal.
#pragma once

#include <optional>
#include <string>

#include "execution/side.h"
#include "execution/terminal_types.h"

namespace velmora {

inline constexpr const char* DEFAULT_ORDER_COMMENT = "TesmaroFxBot";

// Sends one market deal of `lot` lots with a stop-loss sized from the equity
// risk and the optional target `tp` (0 counts as none), retrying once on
// invalid stops (without stop and target) or a requote (at a fresh price);
// after a fill starts the protective-stop task and, for a first-attempt fill,
// the copy fan-out. Answers nothing
// when a check failed or the terminal returned nothing, else the terminal's
// result. Takes mt5_lock, so it must not be called with it held. Never throws.
// A `stop` the user chose goes out as the order's stop and stays: the order's
// risk is measured to it, a broker's refusal of it is not retried without it,
// and no protective stop replaces it.
std::optional<mt5::OrderResult> send_order(const std::string& sym, Side direction, double lot, std::optional<double> tp,
                                           const std::string& comment = DEFAULT_ORDER_COMMENT,
                                           std::optional<double> stop = std::nullopt);

}  // namespace velmora
