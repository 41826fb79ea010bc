#include "trading/missing_stops.h"

#include <set>

#include "engine/engine.h"
#include "engine/tunables.h"
#include "engine/mt5.h"
#include "trading/protective_stop.h"

namespace velmora {

void MissingStopGuard::pass()
{
    try {
        const auto positions = mt5::positions_get();
        if (!positions) return;
        std::set<mt5::Ticket> unprotected;
        for (const mt5::TradePosition& p : *positions) {
            if (p.magic != MAGIC_NUMBER || p.sl != 0) continue;
            const ProtectionResult result = protect_position(p);
            const bool done =
                result.outcome == ProtectionOutcome::Set || result.outcome == ProtectionOutcome::ClosedAtMarket;
            if (!done) unprotected.insert(p.ticket);
            tell(p.ticket, result.line, done);
        }
        std::erase_if(last_told_, [&](const auto& entry) { return !unprotected.count(entry.first); });
    } catch (...) {
        // No terminal or engine at the moment: the next cycle tries again.
    }
}

// What ends the position's trouble is always told; a failure that repeats
// every cycle only once a minute per position.
void MissingStopGuard::tell(mt5::Ticket ticket, const std::string& line, bool always)
{
    const TimePoint now = engine().clock->now();
    const auto last = last_told_.find(ticket);
    if (!always && last != last_told_.end() && now - last->second < MISSING_STOP_LINE_SPACING) return;
    last_told_[ticket] = now;
    log_message(line, engine().app.get().get());
}

}  // namespace velmora
