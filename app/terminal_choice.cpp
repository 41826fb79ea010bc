#include "app/terminal_choice.h"

#include <cstdlib>
#include <stdexcept>

#include <CLI/CLI.hpp>

#include "gateway/gateway_terminal.h"

namespace velmora {
namespace {

std::string environment_variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

void add_terminal_options(CLI::App& command, TerminalChoice& choice)
{
    command.add_option("--terminal", choice.terminal,
                       "\"sim\" (the default) or gateway://HOST:PORT: the user's terminal through its gateway");
    command.add_option("--terminal-token-file", choice.token_file, "File holding the gateway's token");
    command.add_option("--terminal-ca", choice.ca_file, "CA certificate (PEM) that signed the gateway's certificate");
}

TerminalChoice terminal_choice_from_environment()
{
    return {environment_variable("VELMORA_TERMINAL"), environment_variable("VELMORA_TERMINAL_TOKEN_FILE"),
            environment_variable("VELMORA_TERMINAL_CA")};
}

std::shared_ptr<GatewayTerminal> open_gateway_terminal(const TerminalChoice& choice)
{
    const auto address = parse_gateway_url(choice.terminal);
    if (!address) throw std::invalid_argument("terminal \"" + choice.terminal + "\": expected sim or gateway://HOST:PORT");
    if (choice.token_file.empty()) throw std::invalid_argument("a gateway terminal needs its token file");
    if (choice.ca_file.empty()) throw std::invalid_argument("a gateway terminal needs the CA file of its certificate");
    try {
        GatewaySettings settings;
        settings.address = *address;
        settings.token = read_gateway_token(choice.token_file);
        settings.ca_file = choice.ca_file;
        return std::make_shared<GatewayTerminal>(settings);
    } catch (const std::runtime_error& e) {
        throw std::invalid_argument(e.what());
    }
}

std::shared_ptr<mt5::Terminal> terminal_from_environment(std::shared_ptr<mt5::Terminal> simulated)
{
    const TerminalChoice choice = terminal_choice_from_environment();
    if (choice.gateway()) return open_gateway_terminal(choice);
    return simulated;
}

}  // namespace velmora
