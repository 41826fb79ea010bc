// `Velmora_enhanced replay`: the whole bot over a span of past market time on
// the simulated terminal, as fast as the machine allows, with a report of the
// trades it closed.
#pragma once

namespace CLI {
class App;
}

namespace velmora {

CLI::App* add_replay_command(CLI::App& app);
int run_replay_command();

}  // namespace velmora
