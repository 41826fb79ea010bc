#include "app/console_command.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <CLI/CLI.hpp>

namespace velmora {

inline constexpr const char* CONSOLE_PROGRAM = "Velmora_console";

CLI::App* add_console_command(CLI::App& app)
{
    return app.add_subcommand("console",
                              "Drive the bot from its desktop window (market: VELMORA_SEED, VELMORA_SPEED, "
                              "VELMORA_START; VELMORA_PAPER_EXCHANGE=1 for the paper exchange)");
}

int run_console_command()
{
    // The console program is built and installed beside this one.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe").parent_path() / CONSOLE_PROGRAM;
    const std::string path = program.string();
    char* const args[] = {const_cast<char*>(path.c_str()), nullptr};
    ::execv(path.c_str(), args);
    throw std::runtime_error("cannot start the desktop console " + path + ": " + std::strerror(errno));
}

}  // namespace velmora
