#include "engine/file_replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace velmora {
namespace {

[[noreturn]] void fail_with_errno(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

void fsync_folder(const std::filesystem::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;  // the file is in place; only its durability is less certain
    ::fsync(fd);
    ::close(fd);
}

// A name no other writer of the same file uses at the same time, so that two
// saves running at once never write into one temporary file.
std::filesystem::path temporary_name(const std::filesystem::path& target)
{
    static std::atomic<unsigned> counter{0};
    return target.string() + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(++counter);
}

}  // namespace

void replace_file(const std::filesystem::path& target, const std::string& bytes)
{
    const std::filesystem::path temp = temporary_name(target);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) fail_with_errno("cannot create " + temp.string());
    std::error_code ignored;
    try {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) fail_with_errno("cannot write " + temp.string());
            done += static_cast<std::size_t>(n);
        }
        if (::fsync(fd) != 0) fail_with_errno("cannot flush " + temp.string());
    } catch (...) {
        ::close(fd);
        std::filesystem::remove(temp, ignored);
        throw;
    }
    if (::close(fd) != 0) {
        std::filesystem::remove(temp, ignored);
        fail_with_errno("cannot close " + temp.string());
    }
    try {
        std::filesystem::rename(temp, target);
    } catch (...) {
        std::filesystem::remove(temp, ignored);
        throw;
    }
    fsync_folder(target.parent_path());
}

}  // namespace velmora
