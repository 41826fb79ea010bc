// Notification sounds: requests go through play_notification, which spaces
// them and mutes them during the initial scan; one worker thread plays them
// one after the other.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "execution/clock.h"

namespace velmora {

inline constexpr const char* EXEC_SOUND_FILE = "order_executed.wav";
inline constexpr const char* CLOSE_PROFITABLE_SOUND_FILE = "close_profitable.wav";
inline constexpr const char* CLOSE_LOSING_SOUND_FILE = "close_losing.wav";
inline constexpr double SOUND_MIN_INTERVAL_SEC = 0.8;

// The sound files in the current engine's program folder.
std::filesystem::path EXEC_SOUND();
std::filesystem::path CLOSE_PROFITABLE_SOUND();
std::filesystem::path CLOSE_LOSING_SOUND();

// Asks for one sound; never blocks and never throws.
void play_notification(const std::filesystem::path& sound_file);

class LogFile;

// The worker: takes paths from its queue and plays each to the end, one at a
// time, writing "Played sound: {p}" to `log` at the time of `clock`. Without a sound device it plays
// nothing, says so once in `log`, and still reports each sound as played.
class SoundWorker {
public:
    // Copies the notification sounds that `program_folder` lacks from the
    // executable's folder, then starts the thread.
    SoundWorker(const std::filesystem::path& program_folder, LogFile& log, std::shared_ptr<const Clock> clock);
    ~SoundWorker();  // cuts the current sound short, drops the rest, joins the thread
    SoundWorker(const SoundWorker&) = delete;
    SoundWorker& operator=(const SoundWorker&) = delete;

    void enqueue(const std::filesystem::path& file);
    void wait_until_idle();  // for tests: every queued sound has been played

private:
    void run();
    void tell_no_output_once(const std::string& why);

    LogFile& log_;
    std::shared_ptr<const Clock> clock_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::filesystem::path> queue_;
    bool busy_ = false;
    std::atomic<bool> stopping_{false};  // also read by the player mid-sound
    bool told_no_output_ = false;        // worker thread only
    std::thread thread_;
};

}  // namespace velmora
