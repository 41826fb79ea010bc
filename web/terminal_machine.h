// What terminal discovery reads of the machine: environment variables, files
// and folders, and the install paths the registry records. The program reads
// its own machine; tests hand discovery a folder tree and an environment of
// their own.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::web {

// The three registry keys that may name the terminal's install folder.
enum class RegistryKey {
    LocalMachine,       // HKEY_LOCAL_MACHINE\SOFTWARE\MetaQuotes\MetaTrader 5
    CurrentUser,        // HKEY_CURRENT_USER\SOFTWARE\MetaQuotes\MetaTrader 5
    LocalMachineWow64,  // HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\MetaQuotes\MetaTrader 5
};

struct FolderEntry {
    std::string name;
    bool is_folder = false;
    bool is_link = false;  // a symbolic link; a folder walk does not enter it
};

class TerminalMachine {
public:
    virtual ~TerminalMachine() = default;

    // The variable's value; nothing when it is not set.
    virtual std::optional<std::string> environment(const std::string& name) const = 0;
    virtual bool is_file(const std::string& path) const = 0;
    virtual bool is_folder(const std::string& path) const = 0;
    // The folder's entries in listing order; nothing when it cannot be listed.
    virtual std::optional<std::vector<FolderEntry>> list(const std::string& folder) const = 0;
    // The key's InstallPath value; nothing when the key, the value or the
    // registry itself cannot be read.
    virtual std::optional<std::string> install_path(RegistryKey key) const = 0;
};

// This machine: the process environment and the real file system. Linux has
// no registry, so install_path answers nothing.
std::shared_ptr<const TerminalMachine> local_machine();

// `folder` and `name` joined with the separator the folder already uses, so
// Windows paths stay Windows paths.
std::string join_path(const std::string& folder, const std::string& name);

}  // namespace velmora::web
