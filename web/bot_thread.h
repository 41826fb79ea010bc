// The one runner thread of the web side: a start while a runner is still alive
// (also one finishing its last cycle after a stop) starts nothing.
#pragma once

#include <functional>
#include <mutex>
#include <thread>

namespace velmora::web {

class BotThread {
public:
    ~BotThread();  // joins; the caller has cleared `running` first

    // Starts `body` on a new thread; false, starting nothing, while one is alive.
    bool start(std::function<void()> body);
    bool alive() const;
    // Waits for the thread to end (clear `running` first).
    void join();

private:
    mutable std::mutex mutex_;
    std::thread thread_;
    bool alive_ = false;
};

}  // namespace velmora::web
