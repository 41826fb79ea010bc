#include "app/program_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace velmora {

std::filesystem::path program_folder()
{
    namespace fs = std::filesystem;
    if (const char* home = std::getenv("VELMORA_HOME"); home && *home) {
        fs::path folder = fs::absolute(home).lexically_normal();
        if (!folder.has_filename()) folder = folder.parent_path();  // a trailing "/"
        if (!fs::is_directory(folder)) {
            // The folder holds the accounts' passwords and keys: its owner's alone.
            fs::create_directories(folder.parent_path());
            if (::mkdir(folder.c_str(), 0700) != 0) {
                const int failure = errno;
                if (failure != EEXIST || !fs::is_directory(folder))
                    throw fs::filesystem_error("cannot create the program folder", folder,
                                               std::error_code(failure, std::generic_category()));
            }
        }
        return folder;
    }
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::current_path() : executable.parent_path();
}

}  // namespace velmora
