// The one thread of a loop that runs while a flag is set. A start while the
// thread is alive (even one finishing its last turn after a stop) only raises
// the flag again, and that thread carries on; the thread's look at the flag
// and its decision to end are one step under the holder's lock, so a start
// never meets a thread that has decided to end yet still counts as alive.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace velmora {
class Clock;
}

namespace velmora::exchange {

class LoopThread {
public:
    explicit LoopThread(std::atomic<bool>& running) : running_(running) {}
    ~LoopThread();  // clears the flag and joins
    LoopThread(const LoopThread&) = delete;
    LoopThread& operator=(const LoopThread&) = delete;

    // Raises the flag and, unless the thread is alive, starts one that calls
    // `turn` again and again while the flag stays set. The thread counts as
    // one unit of work on `clock` for its life. True when a thread started.
    bool start(std::function<void()> turn, std::shared_ptr<Clock> clock);
    // Clears the flag: the thread ends after the turn under way.
    void stop() { running_ = false; }
    bool alive() const;
    // Waits for the thread to end; call stop() first.
    void join();

private:
    // False, marking the thread dead, once the flag is down.
    bool keep_going();

    std::atomic<bool>& running_;
    mutable std::mutex mutex_;
    std::thread thread_;
    bool alive_ = false;
};

}  // namespace velmora::exchange
