// `Velmora_enhanced run`: the bot on the simulated terminal without a window,
// every event line printed as it is recorded.
#pragma once

namespace CLI {
class App;
}

namespace velmora {

CLI::App* add_run_command(CLI::App& app);
int run_run_command();

}  // namespace velmora
