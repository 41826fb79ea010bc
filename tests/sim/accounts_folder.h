// A fresh, empty folder for a test's paper-account database, removed after it.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "sim/sqlite_account_store.h"

namespace velmora::sim::testing {

// Gives a test process its own folder under the system's temporary directory, told apart by
// process id. It is emptied on construction and by renew(), and deleted on destruction; a copy
// would delete it too early, so copying is disabled.
struct AccountsFolder {
    explicit AccountsFolder(const std::string& name)
        : path(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid())))
    {
        renew();
    }
    ~AccountsFolder() { std::filesystem::remove_all(path); }
    AccountsFolder(const AccountsFolder&) = delete;
    AccountsFolder& operator=(const AccountsFolder&) = delete;

    void renew() const
    {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }

    // Must stay above file, whose initializer reads it.
    const std::filesystem::path path;
    const std::filesystem::path file = path / SIM_ACCOUNTS_FILE;
};

}  // namespace velmora::sim::testing
