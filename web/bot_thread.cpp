#include "web/bot_thread.h"

namespace velmora::web {

BotThread::~BotThread() { join(); }

bool BotThread::start(std::function<void()> body)
{
    std::lock_guard lock(mutex_);
    if (alive_) return false;
    // A runner that ended by itself is joined here, before its successor starts.
    if (thread_.joinable()) thread_.join();
    alive_ = true;
    thread_ = std::thread([this, body = std::move(body)] {
        body();
        std::lock_guard done(mutex_);
        alive_ = false;
    });
    return true;
}

bool BotThread::alive() const
{
    std::lock_guard lock(mutex_);
    return alive_;
}

void BotThread::join()
{
    std::thread finished;
    {
        std::lock_guard lock(mutex_);
        finished = std::move(thread_);
    }
    if (finished.joinable()) finished.join();
}

}  // namespace velmora::web
