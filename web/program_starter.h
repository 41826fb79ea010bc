// Starting the terminal program: through the desktop's opener, or as a
// program of its own. Never through a shell, so a path is only ever a path.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace velmora::web {

class ProgramStarter {
public:
    virtual ~ProgramStarter() = default;
    // Each answers nothing on success, else the failure's text.
    // Opens the file as the user's desktop would, and waits for the opener.
    virtual std::optional<std::string> open_with_desktop(const std::string& path) = 0;
    // Starts the file as a program in its own folder, without waiting for it.
    virtual std::optional<std::string> start_program(const std::string& path) = 0;
};

// This machine's: xdg-open, and posix_spawn of the file itself. Children that
// have ended are reaped at the next start.
std::shared_ptr<ProgramStarter> local_program_starter();

}  // namespace velmora::web
