#include "execution/file_replace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <string_view>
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

constexpr mode_t OWNER_ONLY = S_IRUSR | S_IWUSR;

// A name no other writer of the same file uses at the same time, so that two
// saves running at once never write into one temporary file. The writer's
// process id in it tells a later start whether the file is left over.
std::filesystem::path temporary_name(const std::filesystem::path& target)
{
    static std::atomic<unsigned> counter{0};
    return target.string() + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(++counter);
}

bool all_digits(std::string_view text, std::size_t longest)
{
    return !text.empty() && text.size() <= longest &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The writer's process id when `name` is one of temporary_name's:
// "{target}.tmp.{pid}.{count}".
std::optional<pid_t> temporary_writer(std::string_view name)
{
    const auto tmp = name.rfind(".tmp.");
    if (tmp == std::string_view::npos || tmp == 0) return std::nullopt;
    const std::string_view rest = name.substr(tmp + 5);
    const auto dot = rest.find('.');
    if (dot == std::string_view::npos || !all_digits(rest.substr(0, dot), 9) || !all_digits(rest.substr(dot + 1), 10))
        return std::nullopt;
    return static_cast<pid_t>(std::stol(std::string(rest.substr(0, dot))));
}

bool process_running(pid_t pid)
{
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

}  // namespace

void replace_file(const std::filesystem::path& target, const std::string& bytes)
{
    const std::filesystem::path temp = temporary_name(target);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, OWNER_ONLY);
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

void make_owner_only(const std::filesystem::path& file)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, OWNER_ONLY);
    if (fd < 0) return;
    ::fchmod(fd, OWNER_ONLY);  // one of ours from before, made with wider rights
    ::close(fd);
}

void remove_stale_temporaries(const std::filesystem::path& folder)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const auto writer = temporary_writer(entry.path().filename().string());
        if (writer && !process_running(*writer) && entry.is_regular_file(error))
            std::filesystem::remove(entry.path(), error);
    }
}

}  // namespace velmora
