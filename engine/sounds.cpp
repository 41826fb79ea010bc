#include "engine/sounds.h"

#include <fmt/format.h>

#include <exception>
#include <system_error>

#include "engine/engine.h"
#include "engine/log_file.h"
#include "engine/notification_sounds.h"
#include "engine/wav_player.h"

namespace velmora {

std::filesystem::path EXEC_SOUND()
{
    return engine().base_dir / EXEC_SOUND_FILE;
}

std::filesystem::path CLOSE_PROFITABLE_SOUND()
{
    return engine().base_dir / CLOSE_PROFITABLE_SOUND_FILE;
}

std::filesystem::path CLOSE_LOSING_SOUND()
{
    return engine().base_dir / CLOSE_LOSING_SOUND_FILE;
}

void play_notification(const std::filesystem::path& sound_file)
{
    try {
        Engine& e = engine();
        // The first scan replays history; its deals must not set off a burst of sounds.
        if (e.initial_scan_phase.load()) return;
        // Requests too close together are dropped, not delayed. The slot is taken
        // before the file check, so a missing file spaces the next request too.
        const double t = now_seconds();
        if (t - e.sound_last_play_ts.load() < SOUND_MIN_INTERVAL_SEC) return;
        e.sound_last_play_ts.store(t);

        std::error_code error;
        if (!std::filesystem::exists(sound_file, error)) {
            log_error(fmt::format("Sound file not found: {}", sound_file.string()));
            return;
        }
        try {
            e.sound_worker.enqueue(sound_file.lexically_normal());
            log_info(fmt::format("Queued sound: {}", sound_file.string()));
        } catch (const std::exception& ex) {
            log_error(fmt::format("Failed to play sound {}: {}", sound_file.string(), ex.what()));
        }
    } catch (...) {
        // A notification is never worth failing the trade path that asked for it.
    }
}

SoundWorker::SoundWorker(const std::filesystem::path& program_folder, LogFile& log, std::shared_ptr<const Clock> clock)
    : log_(log), clock_(std::move(clock))
{
    install_notification_sounds(executable_folder(), program_folder);
    thread_ = std::thread([this] { run(); });
}

SoundWorker::~SoundWorker()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    changed_.notify_all();
    thread_.join();
}

void SoundWorker::enqueue(const std::filesystem::path& file)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(file);
    }
    changed_.notify_all();
}

void SoundWorker::wait_until_idle()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stopping_ || (queue_.empty() && !busy_); });
}

void SoundWorker::tell_no_output_once(const std::string& why)
{
    if (told_no_output_) return;
    told_no_output_ = true;
    log_.write(LogLevel::Warning, clock_->now(), fmt::format("No audio output ({}); notification sounds are silent", why));
}

void SoundWorker::run()
{
    for (;;) {
        std::filesystem::path file;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            file = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
        }
        // Writes to its own engine's log, not through engine(): another engine
        // (or none) may be current while this one shuts down.
        try {
            std::string why_not;
            if (!play_wav_to_end(file, stopping_, &why_not)) tell_no_output_once(why_not);
            log_.write(LogLevel::Info, clock_->now(), fmt::format("Played sound: {}", file.string()));
        } catch (const std::exception& ex) {
            log_.write(LogLevel::Error, clock_->now(),
                       fmt::format("Failed to play sound {}: {}", file.string(), ex.what()));
        }
        {
            std::lock_guard lock(mutex_);
            busy_ = false;
        }
        changed_.notify_all();
    }
}

}  // namespace velmora
