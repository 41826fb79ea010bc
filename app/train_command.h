// `Velmora_enhanced train`: trains a symbol's learned model from a file of
// bars or from the simulated terminal's history, and saves it where the bot
// reads it (models/{SYMBOL}_gb.json in the program folder).
#pragma once

namespace CLI {
class App;
}

namespace velmora {

// Adds the subcommand; running it is left to run_train_command once parsed.
CLI::App* add_train_command(CLI::App& app);
// Prints the cross-validation line and where the model went; 0 when trained,
// 1 when training failed (its reason on standard error).
int run_train_command();

}  // namespace velmora
