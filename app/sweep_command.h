// `Velmora_enhanced sweep`: a replay for every combination of a grid of
// values, several at a time here or on other machines over ssh, resumable,
// ranked in sweep.csv and sweep.html.
#pragma once

namespace CLI {
class App;
}

namespace velmora {

CLI::App* add_sweep_command(CLI::App& app);
int run_sweep_command();

}  // namespace velmora
