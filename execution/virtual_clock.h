// Simulated time that runs as fast as the work on it allows: instead of
// sleeping, the clock jumps to the earliest wake-up once every unit of work
// is waiting on it.
//
// A unit of work is a thread's run (the runner) or a background task from the
// moment it is queued until it ends; begin_work/end_work bracket it. Only a
// holder of a unit may call sleep_for. While any unit is busy, time stands
// still, so everything done between two jumps happens at one simulated moment.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>

#include "execution/clock.h"

namespace velmora {

class VirtualClock final : public Clock {
public:
    // Time never reaches `end`: once every unit waits and no wake-up falls
    // before `end`, the clock stops at `end` and wait_for_end returns.
    VirtualClock(TimePoint start, TimePoint end);

    TimePoint now() const override;
    // Waits until simulated time reaches now() + d; returns at once once frozen.
    void sleep_for(Duration d) override;
    void begin_work() override;
    void end_work() override;
    void wait_for_others() override;

    // Blocks the caller (which holds no unit) until the clock has stopped at
    // its end, or until no work is left at all.
    void wait_for_end();
    // Stops time where it is for good and releases every sleeper; later
    // sleeps return at once. For the end of a run.
    void freeze();
    // How many jumps time has made; for the progress line and tests.
    std::uint64_t jumps() const;

private:
    struct Sleeper {
        TimePoint wake;
        bool released = false;
    };

    // Waits as a sleeper due at now() + d (d may be 0: the same moment, once
    // every other unit waits).
    void wait_as_sleeper(Duration d);
    // Under mutex_: when nothing is busy, moves time to the earliest wake-up
    // (or to the end) and marks the sleepers due then as busy again.
    // `caller`, when given, is the sleeper of the calling thread: releasing it
    // alone wakes no other thread.
    void jump_if_idle(const Sleeper* caller = nullptr);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    TimePoint now_;
    const TimePoint end_;
    int busy_ = 0;                // units of work not waiting on the clock
    std::list<Sleeper*> sleepers_;  // each lives on its sleeping thread's stack
    bool ended_ = false;          // every unit waits past the end, or none is left
    bool frozen_ = false;
    std::uint64_t jumps_ = 0;
};

}  // namespace velmora
