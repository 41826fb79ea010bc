#include "exchange/loop_thread.h"

#include "execution/clock.h"

namespace velmora::exchange {
namespace {

// The thread's unit of work, holding its clock until the unit has ended.
struct WorkOnClock {
    explicit WorkOnClock(std::shared_ptr<Clock> c) : clock(std::move(c)), work(*clock) {}
    std::shared_ptr<Clock> clock;
    ClockWork work;
};

}  // namespace

LoopThread::~LoopThread()
{
    stop();
    join();
}

bool LoopThread::start(std::function<void()> turn, std::shared_ptr<Clock> clock)
{
    std::lock_guard lock(mutex_);
    running_ = true;
    if (alive_) return false;
    // A thread that has ended is joined here, before its successor starts;
    // it has left keep_going() and holds nothing, so this is quick.
    if (thread_.joinable()) thread_.join();
    alive_ = true;
    // Counted before the thread runs, so a clock that waits for all work
    // never moves on while the thread is still being started.
    auto work = std::make_unique<WorkOnClock>(std::move(clock));
    thread_ = std::thread([this, turn = std::move(turn), work = std::move(work)] {
        while (keep_going()) turn();
    });
    return true;
}

bool LoopThread::keep_going()
{
    std::lock_guard lock(mutex_);
    if (running_) return true;
    alive_ = false;
    return false;
}

bool LoopThread::alive() const
{
    std::lock_guard lock(mutex_);
    return alive_;
}

void LoopThread::join()
{
    std::thread finished;
    {
        std::lock_guard lock(mutex_);
        finished = std::move(thread_);
    }
    if (finished.joinable()) finished.join();
}

}  // namespace velmora::exchange
