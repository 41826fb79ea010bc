// Which terminal the bot trades on: the simulated one (the default), or the
// user's own terminal through its gateway, named `gateway://HOST:PORT` with
// the gateway's token file and the CA file that vouches for its certificate.
#pragma once

#include <memory>
#include <string>

namespace CLI {
class App;
}

namespace mt5 {
class Terminal;
}

namespace velmora {

class GatewayTerminal;

struct TerminalChoice {
    std::string terminal;  // empty or "sim": the simulated terminal
    std::string token_file;
    std::string ca_file;

    bool gateway() const { return !terminal.empty() && terminal != "sim"; }
};

void add_terminal_options(CLI::App& command, TerminalChoice& choice);

// VELMORA_TERMINAL, VELMORA_TERMINAL_TOKEN_FILE and VELMORA_TERMINAL_CA.
TerminalChoice terminal_choice_from_environment();

// The gateway `choice` names; throws std::invalid_argument with one line
// saying what is wrong (the address, a missing or unreadable file).
std::shared_ptr<GatewayTerminal> open_gateway_terminal(const TerminalChoice& choice);

// The terminal a served bot or the console trades on: the gateway the
// environment names, else `simulated`. Throws as open_gateway_terminal.
std::shared_ptr<mt5::Terminal> terminal_from_environment(std::shared_ptr<mt5::Terminal> simulated);

}  // namespace velmora
