// `Velmora_enhanced relay-server`: the relay hub alone, over TLS, published
// under /bot for agents and remote dashboards on the internet.
#pragma once

namespace CLI {
class App;
}

namespace velmora {

// Adds the subcommand; running it is left to run_relay_server_command once parsed.
CLI::App* add_relay_server_command(CLI::App& app);
// Serves until SIGINT or SIGTERM. Refuses to start (std::runtime_error) when a
// TLS file or a token file cannot be read or a token file holds no token.
int run_relay_server_command();

}  // namespace velmora
