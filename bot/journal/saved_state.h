// The saved state: day counts, the journal's window and the trading
// statistics, kept across restarts in one small file in the program folder.
#pragma once

namespace velmora {

inline constexpr const char* STATE_FILE_NAME = "bot_state.pkl";

// Writes the whole state, replacing the file in one step: a crash mid-save
// leaves the previous file. A failure is written to the log file.
void save_state();

// Replaces the in-memory state with the saved one when the file exists. A
// missing key leaves its default (now for the window start; the current
// statistics). A file that cannot be read whole changes nothing, is written
// to the log file and moved aside to "bot_state.pkl.unreadable-{YYYYMMDD-HHMMSS}"
// with a line in the feed, so that the next save does not overwrite it.
void load_state();

}  // namespace velmora
