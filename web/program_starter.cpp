#include "web/program_starter.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

extern char** environ;

namespace velmora::web {
namespace {

// The child's output goes nowhere, and it starts in `folder` when one is given.
class SpawnActions {
public:
    explicit SpawnActions(const std::string& folder)
    {
        posix_spawn_file_actions_init(&actions_);
        posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions_, folder.c_str());
    }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

class LocalStarter final : public ProgramStarter {
public:
    std::optional<std::string> open_with_desktop(const std::string& path) override
    {
        std::string program = "xdg-open";
        std::string argument = path;
        char* argv[] = {program.data(), argument.data(), nullptr};
        const SpawnActions actions("");
        pid_t child = 0;
        if (const int error = posix_spawnp(&child, "xdg-open", actions.get(), nullptr, argv, environ))
            return std::string(std::strerror(error));
        int status = 0;
        if (waitpid(child, &status, 0) < 0) return std::string(std::strerror(errno));
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the desktop opener could not open the file";
        return std::nullopt;
    }

    std::optional<std::string> start_program(const std::string& path) override
    {
        reap_ended();
        // Absolute, since the child changes folder before the program is loaded.
        std::error_code error_code;
        const std::filesystem::path absolute = std::filesystem::absolute(path, error_code);
        if (error_code) return error_code.message();
        const std::string folder = absolute.parent_path().string();
        std::string program = absolute.string();
        char* argv[] = {program.data(), nullptr};
        const SpawnActions actions(folder);
        pid_t child = 0;
        // posix_spawn (not the p form): the path is run as it is, never looked up.
        if (const int error = posix_spawn(&child, program.c_str(), actions.get(), nullptr, argv, environ))
            return std::string(std::strerror(error));
        std::lock_guard lock(mutex_);
        children_.push_back(child);
        return std::nullopt;
    }

private:
    void reap_ended()
    {
        std::lock_guard lock(mutex_);
        std::erase_if(children_, [](pid_t child) {
            int status = 0;
            return waitpid(child, &status, WNOHANG) != 0;
        });
    }

    std::mutex mutex_;
    std::vector<pid_t> children_;
};

}  // namespace

std::shared_ptr<ProgramStarter> local_program_starter()
{
    static const auto starter = std::make_shared<LocalStarter>();
    return starter;
}

}  // namespace velmora::web
