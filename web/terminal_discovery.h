// Finding the terminal program: the path a user gives, the two environment
// variables, then the places an installation usually lands.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "web/terminal_machine.h"

namespace velmora::web {

// The terminal program for `user_path` (a file or a folder, possibly quoted;
// empty: automatic), or nothing when none is found. Never throws.
std::optional<std::string> resolve_terminal_path(const std::string& user_path, const TerminalMachine& machine);

// Every existing terminal file the machine offers: the two environment
// variables as they are, then the usual places. No repeats.
std::vector<std::string> terminal_candidates(const TerminalMachine& machine);

// `text` without surrounding blanks, then without surrounding double quotes.
std::string trim_path_text(const std::string& text);

// Whether the last part of `path` is terminal64.exe or terminal.exe, in any letter case.
bool names_terminal_program(const std::string& path);

}  // namespace velmora::web
