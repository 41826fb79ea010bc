// The equity-protective stop: gives a freshly opened position its definitive
// stop-loss and take-profit from the per-symbol settings, widened to the
// broker's minimum distance and, for high-volatility symbols, to 1.5 ATR.
#pragma once

#include <string>

#include "execution/side.h"

namespace velmora {

// Runs the task on the calling thread: finds the newest position of the
// symbol (preferring `direction`), works out its stop and
// target and sends them in one modification. Ends silently on any error.
// Takes mt5_lock only around its terminal calls, never while sleeping.
void apply_equity_protective_sl(const std::string& symbol, Side direction, double lot);

// The same task on the engine's task pool.
void _apply_equity_protective_sl_async(const std::string& symbol, Side direction, double lot);

}  // namespace velmora
