// One bot per program folder: the program holds an advisory lock on the file
// "velmora.lock" in its program folder for as long as it runs, with its process
// id written in the file, so that a second start on the same folder can say
// who holds it. The lock goes with the process, however it ends.
#pragma once

#include <filesystem>
#include <stdexcept>

namespace velmora {

inline constexpr const char* FOLDER_LOCK_FILE = "velmora.lock";

// Another live process holds the folder; the message names the folder and that process.
class FolderInUse : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FolderLock {
public:
    // Takes the lock or throws FolderInUse (another process holds it) or
    // std::system_error (the lock file cannot be opened).
    explicit FolderLock(const std::filesystem::path& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace velmora
