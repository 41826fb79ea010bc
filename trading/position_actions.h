// Acting on an open position of the main account by its ticket: close it,
// move its stop and target, close part of it. Each holds mt5_lock for its
// whole run (so none may be called with the lock held) and answers true or
// false; none throws.
#pragma once

#include <optional>
#include <string>

#include "execution/terminal_types.h"

namespace velmora {

// Closes the whole position at the market, plays the close sound for the
// exit deal's profit, mirrors the close on the copy accounts and leaves the
// terminal reconnected on the main account. True when the closing deal was done.
bool close_position_by_ticket(mt5::Ticket ticket);

// The terminal's answer to a change of stop and target: done, and otherwise
// its retcode (0 when nothing was sent or it answered nothing) and comment.
struct ModifyOutcome {
    bool done = false;
    int retcode = 0;
    std::string comment;
};

// Sends the stop and/or target (at least one must be given). `use_opposite`
// prices the request from the opposite side of the position; false uses the
// position's own side.
ModifyOutcome modify_position_levels(mt5::Ticket ticket, const std::string& symbol, mt5::PositionType pos_type,
                                     std::optional<double> new_sl, std::optional<double> new_tp,
                                     bool use_opposite = true);
// The same, true when done.
bool modify_position_sl_tp(mt5::Ticket ticket, const std::string& symbol, mt5::PositionType pos_type,
                           std::optional<double> new_sl, std::optional<double> new_tp, bool use_opposite = true);

// Closes `volume_to_close` lots (rounded to the volume step), always leaving at
// least the minimum volume open. True when the partial deal was done.
bool partial_close_position(mt5::Ticket ticket, double volume_to_close);

}  // namespace velmora
