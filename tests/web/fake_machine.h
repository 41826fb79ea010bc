// A machine of the test's own for terminal discovery: an environment and a
// registry held in maps, and files in a temporary folder tree. A Windows path
// such as C:\Program Files\x lies at <root>/C/Program Files/x; any other path
// is taken as it is. And a program starter that records what it was asked.
#pragma once

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "web/program_starter.h"
#include "web/terminal_machine.h"

namespace velmora::testing {

class FakeMachine final : public web::TerminalMachine {
public:
    explicit FakeMachine(std::filesystem::path root) : root_(std::move(root)) {}

    std::map<std::string, std::string> env;
    std::map<web::RegistryKey, std::string> registry;

    std::filesystem::path real(const std::string& path) const
    {
        if (path.size() < 3 || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':' || path[2] != '\\')
            return path;
        std::string rest = path.substr(3);
        for (char& c : rest)
            if (c == '\\') c = '/';
        return root_ / std::string(1, path[0]) / rest;
    }

    // Creates the file (and its folders) and answers its path as given.
    std::string make_file(const std::string& path) const
    {
        const auto file = real(path);
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "program";
        return path;
    }
    void make_folder(const std::string& path) const { std::filesystem::create_directories(real(path)); }

    std::optional<std::string> environment(const std::string& name) const override
    {
        const auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
    }
    bool is_file(const std::string& path) const override { return local()->is_file(real(path).string()); }
    bool is_folder(const std::string& path) const override { return local()->is_folder(real(path).string()); }
    std::optional<std::vector<web::FolderEntry>> list(const std::string& folder) const override
    {
        return local()->list(real(folder).string());
    }
    std::optional<std::string> install_path(web::RegistryKey key) const override
    {
        const auto it = registry.find(key);
        if (it == registry.end()) return std::nullopt;
        return it->second;
    }

    const std::filesystem::path& root() const { return root_; }

private:
    static std::shared_ptr<const web::TerminalMachine> local() { return web::local_machine(); }
    std::filesystem::path root_;
};

class RecordingStarter final : public web::ProgramStarter {
public:
    std::optional<std::string> open_with_desktop(const std::string& path) override
    {
        std::lock_guard lock(mutex_);
        opened.push_back(path);
        return opener_fails;
    }
    std::optional<std::string> start_program(const std::string& path) override
    {
        std::lock_guard lock(mutex_);
        started.push_back(path);
        return start_fails;
    }

    // Set: the failure's text.
    std::optional<std::string> opener_fails;
    std::optional<std::string> start_fails;
    std::vector<std::string> opened;
    std::vector<std::string> started;

private:
    std::mutex mutex_;
};

}  // namespace velmora::testing
