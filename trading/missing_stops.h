// The safety net under the protective stop: each scan cycle, every open
// position of this bot that still has no stop-loss gets one (or is closed
// when the price has already passed where its stop belongs), whatever kept
// the first attempt from landing: a refusal, a dropped connection, a restart.
#pragma once

#include <chrono>
#include <map>
#include <string>

#include "execution/clock.h"
#include "execution/terminal_types.h"

namespace velmora {

// Failures are told at most this often per position: the attempts run every cycle.
inline constexpr auto MISSING_STOP_LINE_SPACING = std::chrono::minutes(1);

class MissingStopGuard {
public:
    // One attempt per unprotected position of ours on the main account. Never throws.
    void pass();

private:
    void tell(mt5::Ticket ticket, const std::string& line, bool always);

    std::map<mt5::Ticket, TimePoint> last_told_;  // positions still unprotected, when their last line went out
};

}  // namespace velmora
