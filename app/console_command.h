// `Velmora_enhanced console`: the bot in its desktop window. The window is a
// program of its own beside this one (Velmora_console), so that this program
// starts without the display libraries.
#pragma once

namespace CLI {
class App;
}

namespace velmora {

CLI::App* add_console_command(CLI::App& app);
// Replaces this process with the console program; returns only when that
// program cannot be started (throws with the reason).
int run_console_command();

}  // namespace velmora
