// The symbol list the pages offer (AVAILABLE_SYMBOLS), filled from the terminal.
#pragma once

namespace velmora::web {

// Replaces AVAILABLE_SYMBOLS with the names of every symbol the terminal
// shows, in its order. False, leaving the list empty and a line in the log
// file, when the terminal answers nothing or no symbol.
bool fill_available_symbols();

}  // namespace velmora::web
