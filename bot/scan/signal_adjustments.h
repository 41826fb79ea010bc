// The confidence changes the scan applies to its collected signal: chart
// patterns on H1, trend conflicts, nearby levels, volatility, quiet hours and
// busy symbols.
#pragma once

#include <string>

#include "engine/records.h"
#include "bot/scan/emitter.h"
#include "bot/scan/scan_context.h"
#include "signals/series_view.h"

namespace velmora {

// True when the signal's strategy text contains `word` ("BUY", "Breakout").
inline bool says(const Signal& s, const char* word) { return s.strategy.find(word) != std::string::npos; }

// The first confirmed H1 pattern (head and shoulders, inverse, double top,
// double bottom) turns a signal against it into a bare "SELL" or "BUY" of at
// least 0.5, or adds 0.1 to one that agrees. True when a pattern was confirmed.
bool apply_pattern_override(const Emitter& emit, const std::string& symbol, Signal& s, const SeriesView& h1);

// Countertrend (× 0.72) or a level too close (× 0.7), then high H1 volatility
// (× 0.8), quiet hours outside BTC symbols (× 0.9) and a busy day (× 0.9).
void apply_confidence_adjustments(const Emitter& emit, const ScanContext& ctx, Signal& s, bool pattern_confirmed);

// The symbol's orders on the trading day, read under the daily lock.
int orders_today(const std::string& symbol, const std::string& today);

}  // namespace velmora
