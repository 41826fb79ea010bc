#include "engine/log_file.h"

#include <fmt/format.h>

#include "engine/engine.h"
#include "engine/local_time.h"
#include "execution/file_replace.h"

namespace velmora {
namespace {

// A block of lines a write(2) carries; a busy second writes several.
constexpr std::size_t LOG_BLOCK_BYTES = 64 * 1024;

const char* level_name(LogLevel level)
{
    switch (level) {
        case LogLevel::Debug:
            return "DEBUG";
        case LogLevel::Info:
            return "INFO";
        case LogLevel::Warning:
            return "WARNING";
        case LogLevel::Error:
            return "ERROR";
    }
    return "INFO";
}

// "2026-01-02 10:00:00,123" in the machine's own zone.
std::string log_time_stamp(TimePoint at)
{
    const std::int64_t ms = epoch_milliseconds(at);
    const auto millis = ((ms % 1000) + 1000) % 1000;  // before 1970 too
    return fmt::format("{},{:03d}", format_machine_local(at, "%Y-%m-%d %H:%M:%S"), millis);
}

const std::filesystem::path& owner_only(const std::filesystem::path& file)
{
    make_owner_only(file);
    return file;
}

void write_through_engine(LogLevel level, const std::string& message)
{
    if (level < LogLevel::Info) return;
    Engine& e = engine();
    e.log.write(level, e.clock->now(), message);
}

}  // namespace

LogFile::LogFile(const std::filesystem::path& file)
    : out_(owner_only(file), std::ios::app), flusher_([this] { flush_every_second(); })
{
}

LogFile::~LogFile()
{
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_one();
    flusher_.join();
    std::lock_guard lock(mutex_);
    write_out();
}

void LogFile::write(LogLevel level, TimePoint at, const std::string& message)
{
    if (level < LogLevel::Info || !enabled_) return;
    const std::string line = fmt::format("{} | {} | {}\n", log_time_stamp(at), level_name(level), message);
    std::lock_guard lock(mutex_);
    pending_ += line;
    if (level == LogLevel::Error || pending_.size() >= LOG_BLOCK_BYTES) write_out();
}

void LogFile::flush()
{
    std::lock_guard lock(mutex_);
    write_out();
}

void LogFile::reopen(const std::filesystem::path& file)
{
    std::lock_guard lock(mutex_);
    write_out();
    out_.close();
    out_.clear();
    enabled_ = !file.empty();
    if (enabled_) out_.open(owner_only(file), std::ios::app);
}

void LogFile::write_out()
{
    if (pending_.empty()) return;
    out_.write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
    out_.flush();
    // A failed write (disk full) must not silence every later line.
    out_.clear();
    pending_.clear();
}

// In real time, not the engine's clock: a replay's clock can stand still or race.
void LogFile::flush_every_second()
{
    std::unique_lock lock(mutex_);
    while (!closing_) {
        wake_.wait_for(lock, std::chrono::seconds(1));
        write_out();
    }
}

void log_debug(const std::string& message)
{
    write_through_engine(LogLevel::Debug, message);
}
void log_info(const std::string& message)
{
    write_through_engine(LogLevel::Info, message);
}
void log_warning(const std::string& message)
{
    write_through_engine(LogLevel::Warning, message);
}
void log_error(const std::string& message)
{
    write_through_engine(LogLevel::Error, message);
}

void write_startup_error(const std::string& reason, const std::string& error)
{
    try {
        const std::string when = format_machine_local(std::chrono::system_clock::now(), "%Y-%m-%d %H:%M:%S");
        std::ofstream out(STARTUP_ERROR_FILE, std::ios::app);
        out << when << ": " << reason << ": " << error << '\n';
    } catch (...) {
        // Reporting a failed start must never be a second failure.
    }
}

}  // namespace velmora
