// The machine terminal discovery sees while the launcher runs the simulated
// terminal: this machine, where the simulated terminal is installed at its
// configured path and the registry names its folder, as an installed
// terminal would be, so discovery finds it on the first try.
#pragma once

#include <memory>
#include <string>

#include "web/terminal_machine.h"

namespace velmora {

std::shared_ptr<const web::TerminalMachine> simulated_machine(const std::string& terminal_path);

}  // namespace velmora
