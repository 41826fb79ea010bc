#include "app/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include <fmt/format.h>

namespace velmora {
namespace {

std::string read_holder(int fd)
{
    char buffer[32] = {};
    const ssize_t got = pread(fd, buffer, sizeof buffer - 1, 0);
    std::string text = got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    // The holder writes its id right after taking the lock; in that instant the file may still be empty.
    return text.empty() ? "another process" : "process " + text;
}

void write_own_id(int fd)
{
    const std::string id = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) != 0 || pwrite(fd, id.data(), id.size(), 0) != static_cast<ssize_t>(id.size()))
        throw std::system_error(errno, std::generic_category(), std::string("cannot write ") + FOLDER_LOCK_FILE);
}

}  // namespace

FolderLock::FolderLock(const std::filesystem::path& folder)
{
    const auto file = folder / FOLDER_LOCK_FILE;
    fd_ = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + file.string());
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        const std::string holder = error == EWOULDBLOCK ? read_holder(fd_) : std::string();
        close(fd_);
        if (error != EWOULDBLOCK) throw std::system_error(error, std::generic_category(), "cannot lock " + file.string());
        throw FolderInUse(fmt::format("Program folder {} is in use by {} ({}); stop that bot first or use another folder",
                                      folder.string(), holder, FOLDER_LOCK_FILE));
    }
    try {
        write_own_id(fd_);
    } catch (...) {
        close(fd_);
        throw;
    }
}

// The file stays: removing it could pull it from under a process that opened
// it a moment before and is about to lock it.
FolderLock::~FolderLock() { close(fd_); }

}  // namespace velmora
