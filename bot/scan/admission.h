// Entry admission: the chain of gates that decides whether the runner may
// trade a symbol's best signal now, and in which direction.
#pragma once

#include <optional>

#include "engine/bot_host.h"
#include "engine/records.h"
#include "bot/scan/scan_context.h"
#include "execution/terminal_types.h"

namespace velmora {

struct Admission {
    Side direction;
    mt5::Tick tick;  // the tick the order burst prices from
    double confluence_score;
    bool direction_changed = false;  // admission turned the side the signal gave
};

// Runs the admission gates on ctx.best (which must be set) in their fixed
// order; returns the admitted entry when the symbol passed every gate and the
// initial-scan phase is off, nothing when a gate skipped the symbol. Gates may
// lower ctx.best's confidence in place. Errors outside the gates' own handlers
// (a failing position query, for one) propagate to the runner's cycle handler.
std::optional<Admission> admit_entry(ScanContext& ctx, BotHost& host);

}  // namespace velmora
