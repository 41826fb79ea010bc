// The diagnostic log file "tesmaro_bot.log": "2026-01-02 10:00:00,123 | INFO | message"
// lines at level information and above, in the machine's local time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "execution/clock.h"

namespace velmora {

inline constexpr const char* LOG_FILE_NAME = "tesmaro_bot.log";
inline constexpr const char* STARTUP_ERROR_FILE = "startup_error.log";

enum class LogLevel { Debug, Info, Warning, Error };

// Lines are gathered in memory and written in blocks: at least once a second,
// at once after an error line, and when the log closes. A process killed
// outright loses at most the last second of lines.
class LogFile {
public:
    // Created (its owner's alone) or appended. A file that cannot be opened
    // leaves the log silent rather than stopping the engine.
    explicit LogFile(const std::filesystem::path& file);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // One line stamped with `at`; below Info: nothing.
    void write(LogLevel level, TimePoint at, const std::string& message);
    // Writes what is gathered to the file now.
    void flush();
    // From now on the lines go to `file` (created or appended), or nowhere
    // when it is empty: a run whose folder is thrown away needs no log.
    void reopen(const std::filesystem::path& file);

private:
    void write_out();  // with mutex_ held
    void flush_every_second();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::ofstream out_;
    std::atomic<bool> enabled_{true};
    std::string pending_;
    bool closing_ = false;
    std::thread flusher_;
};

// Log-file lines through the current engine, stamped with its clock.
void log_debug(const std::string& message);
void log_info(const std::string& message);
void log_warning(const std::string& message);
void log_error(const std::string& message);

// Appends "{local date and time}: {reason}: {error}" to "startup_error.log" in
// the current directory; failures to write are ignored.
void write_startup_error(const std::string& reason, const std::string& error);

}  // namespace velmora
