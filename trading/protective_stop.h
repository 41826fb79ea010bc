// The equity-protective stop: gives a freshly opened position its definitive
// stop-loss and take-profit from the per-symbol settings, widened to the
// broker's minimum distance and, for high-volatility symbols, to 1.5 ATR.
// Both also keep that minimum distance from the current price; a position
// whose stop the price has already crossed is closed at the market.
#pragma once

#include <string>

#include "execution/side.h"
#include "execution/terminal_types.h"

namespace velmora {

// Runs the task on the calling thread: finds the newest position of the
// symbol (preferring `direction`), works out its stop and
// target and sends them in one modification. Ends silently on any error.
// Takes mt5_lock only around its terminal calls, never while sleeping.
void apply_equity_protective_sl(const std::string& symbol, Side direction, double lot);

enum class ProtectionOutcome {
    Set,             // the stop and target are on the position
    Failed,          // the broker refused them or the terminal did not answer
    ClosedAtMarket,  // the price had already crossed the stop: the position was closed
    CloseFailed,     // ... and closing it failed too
};

struct ProtectionResult {
    ProtectionOutcome outcome;
    std::string line;  // the event-feed line that tells the outcome; the caller posts it
};

// The same sizing for one known position, with its volume. Never throws.
ProtectionResult protect_position(const mt5::TradePosition& position);

// The same task on the engine's task pool.
void _apply_equity_protective_sl_async(const std::string& symbol, Side direction, double lot);

}  // namespace velmora
