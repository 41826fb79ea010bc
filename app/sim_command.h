// `Velmora_enhanced sim`: watch the simulated market the bot trades on.
#pragma once

namespace CLI {
class App;
}

namespace velmora {

// Adds the subcommand; running it is left to run_sim_command once parsed.
CLI::App* add_sim_command(CLI::App& app);
int run_sim_command();

}  // namespace velmora
