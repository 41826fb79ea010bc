// `Velmora_enhanced exchange-sim`: serve the loopback exchange on its own.
#pragma once

namespace CLI {
class App;
}

namespace velmora {

// Adds the subcommand; running it is left to run_exchange_sim_command once parsed.
CLI::App* add_exchange_sim_command(CLI::App& app);
int run_exchange_sim_command();

}  // namespace velmora
