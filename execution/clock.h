// One clock for the engine and the simulated terminal: the system clock in
// production, an accelerated clock for simulated runs, a manual clock in tests.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <mutex>

namespace velmora {

using TimePoint = std::chrono::system_clock::time_point;
using Duration = std::chrono::system_clock::duration;

class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    virtual void sleep_for(Duration d) = 0;
    // A unit of engine work (a thread's run, a queued background task) starts
    // or ends. A clock that moves only when all work is waiting on it counts
    // these; the others ignore them.
    virtual void begin_work() {}
    virtual void end_work() {}
    // Lets every other unit of work run until it waits on the clock, then goes
    // on at the same moment; a clock that does not count work goes on at once.
    virtual void wait_for_others() {}
};

// Holds one unit of work on `clock` for its life; copies share the one unit.
class ClockWork {
public:
    explicit ClockWork(Clock& clock) : clock_(&clock) { clock_->begin_work(); }
    ~ClockWork() { clock_->end_work(); }
    ClockWork(const ClockWork&) = delete;
    ClockWork& operator=(const ClockWork&) = delete;

private:
    Clock* clock_;
};

class SystemClock final : public Clock {
public:
    TimePoint now() const override;
    void sleep_for(Duration d) override;
};

// Runs `speed` times faster than real time from `start`; a sleep of d simulated
// time takes d / speed of real time.
class ScaledClock final : public Clock {
public:
    ScaledClock(TimePoint start, double speed);
    TimePoint now() const override;
    void sleep_for(Duration d) override;
    double speed() const { return speed_; }
    // Stops simulated time where it is, for good: once a run is over, what it
    // prints last describes one moment of the market.
    void freeze();

private:
    static constexpr Duration::rep RUNNING = std::numeric_limits<Duration::rep>::min();

    TimePoint start_;
    std::chrono::steady_clock::time_point real_start_;
    double speed_;
    std::atomic<Duration::rep> frozen_at_{RUNNING};  // since the epoch
};

// Time moves only when told. A sleep advances the clock by its length at once,
// so a loop that paces itself with sleep_for runs at full speed under test.
class ManualClock final : public Clock {
public:
    explicit ManualClock(TimePoint start);
    TimePoint now() const override;
    void sleep_for(Duration d) override;
    void advance(Duration d);
    void set(TimePoint t);

private:
    mutable std::mutex mutex_;
    TimePoint now_;
};

// Seconds since the epoch, as the terminal reports times.
inline std::int64_t epoch_seconds(TimePoint t)
{
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

inline std::int64_t epoch_milliseconds(TimePoint t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

inline TimePoint from_epoch_seconds(std::int64_t s)
{
    return TimePoint{std::chrono::seconds{s}};
}

}  // namespace velmora
