#include "web/terminal_machine.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace velmora::web {
namespace {

namespace fs = std::filesystem;

class LocalMachine final : public TerminalMachine {
public:
    std::optional<std::string> environment(const std::string& name) const override
    {
        const char* value = std::getenv(name.c_str());
        if (!value) return std::nullopt;
        return std::string(value);
    }

    bool is_file(const std::string& path) const override
    {
        std::error_code error;
        return !path.empty() && fs::is_regular_file(path, error);
    }

    bool is_folder(const std::string& path) const override
    {
        std::error_code error;
        return !path.empty() && fs::is_directory(path, error);
    }

    // Sorted by name: the order Windows lists its folders in, and the same on
    // every run here.
    std::optional<std::vector<FolderEntry>> list(const std::string& folder) const override
    {
        std::error_code error;
        fs::directory_iterator it(folder, error);
        if (error) return std::nullopt;
        std::vector<FolderEntry> entries;
        for (; it != fs::directory_iterator(); it.increment(error)) {
            if (error) return std::nullopt;
            std::error_code kind_error;
            entries.push_back({it->path().filename().string(), it->is_directory(kind_error), it->is_symlink(kind_error)});
        }
        if (error) return std::nullopt;
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
        return entries;
    }

    std::optional<std::string> install_path(RegistryKey) const override { return std::nullopt; }
};

}  // namespace

std::shared_ptr<const TerminalMachine> local_machine()
{
    static const auto machine = std::make_shared<const LocalMachine>();
    return machine;
}

std::string join_path(const std::string& folder, const std::string& name)
{
    if (folder.empty()) return name;
    const char separator = folder.find('\\') != std::string::npos && folder.find('/') == std::string::npos ? '\\' : '/';
    if (folder.back() == separator) return folder + name;
    return folder + separator + name;
}

}  // namespace velmora::web
