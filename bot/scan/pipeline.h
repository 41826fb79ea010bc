// The per-symbol analysis of one scan cycle: bars of seven timeframes, their
// trends and levels, the candidate signals with their confidence adjustments,
// and the best one, reported line by line to the event feed.
#pragma once

#include <optional>
#include <string>

#include "engine/bot_host.h"
#include "bot/scan/scan_context.h"

namespace velmora {

inline constexpr int MAX_TRADES_PER_DAY = 200;

// The context with its best signal, or nothing when a step skipped the
// symbol. Errors outside the steps' own handlers propagate to the runner.
std::optional<ScanContext> analyse_symbol(const std::string& symbol, BotHost& host, const std::string& today);

}  // namespace velmora
