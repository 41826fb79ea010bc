// Bars from the simulated terminal of the program folder, for the tools that
// study its history (training, backtests) without running the bot.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "engine/records.h"
#include "execution/terminal_types.h"

namespace velmora {

// The last `count` bars of `symbol` on `timeframe`, the forming bar last, as
// the folder's paper accounts stand now. Holds the folder's lock while the
// terminal is open (so it fails with FolderInUse while a bot runs there).
// An unknown symbol throws std::invalid_argument; missing when the terminal
// has no bars. Lines about stored accounts overruling the seed or start go
// to `notes` (the tools send them to standard error, apart from their result).
// With `closed_by` (epoch seconds): the last `count` bars that had closed by
// then, none of them forming.
std::optional<CandleSeries> paper_history(const std::filesystem::path& folder, const std::string& symbol,
                                          mt5::Timeframe timeframe, int count, std::ostream& notes,
                                          std::optional<std::int64_t> closed_by = std::nullopt);

// The timeframe named "M1", "M5", "M15", "H1", "H4", "D1" or "W1"; anything
// else throws std::invalid_argument listing them.
mt5::Timeframe timeframe_argument(const std::string& name);

}  // namespace velmora
