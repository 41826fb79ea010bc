#include "app/program_folder.h"

#include <cstdlib>
#include <system_error>

namespace velmora {

std::filesystem::path program_folder()
{
    namespace fs = std::filesystem;
    if (const char* home = std::getenv("VELMORA_HOME"); home && *home) {
        fs::create_directories(home);
        return fs::absolute(home);
    }
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::current_path() : executable.parent_path();
}

}  // namespace velmora
