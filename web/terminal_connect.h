// Bringing the terminal up and logged in: the fixed sequence of attempts,
// each recorded with the terminal's last error right after it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "execution/terminal_types.h"
#include "web/program_starter.h"
#include "web/terminal_machine.h"

namespace velmora::web {

struct ConnectAttempt {
    std::string label;
    bool result = false;
    mt5::LastError error;
};

struct LoginDetails {
    std::int64_t login = 0;
    std::string server;
    std::string password;
};

// Tries, in order: initialize with path and credentials; starting the program
// (when `path` is an existing file) and up to five retries of initialize(path)
// + login; one more initialize(path) + login; up to three initialize() +
// login. Stops at the first way that works. Pauses go through the engine
// clock. The password goes to the terminal only.
std::vector<ConnectAttempt> connect_terminal(const std::optional<std::string>& path, const LoginDetails& login,
                                             const TerminalMachine& machine, ProgramStarter& starter);

// Whether the sequence ended connected: its last attempt succeeded.
bool connected(const std::vector<ConnectAttempt>& attempts);

// The attempts as the event feed shows them:
// [('initialize(path, creds)', False, (-10005, 'IPC timeout')), ...]
std::string attempts_text(const std::vector<ConnectAttempt>& attempts);

}  // namespace velmora::web
