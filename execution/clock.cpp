#include "execution/clock.h"

#include <thread>

namespace velmora {

TimePoint SystemClock::now() const { return std::chrono::system_clock::now(); }

void SystemClock::sleep_for(Duration d) { std::this_thread::sleep_for(d); }

ScaledClock::ScaledClock(TimePoint start, double speed)
    : start_(start), real_start_(std::chrono::steady_clock::now()), speed_(speed > 0 ? speed : 1.0)
{
}

TimePoint ScaledClock::now() const
{
    if (const auto frozen = frozen_at_.load(); frozen != RUNNING) return TimePoint{Duration{frozen}};
    const std::chrono::duration<double> real = std::chrono::steady_clock::now() - real_start_;
    const auto simulated = std::chrono::duration_cast<Duration>(real * speed_);
    return start_ + simulated;
}

void ScaledClock::sleep_for(Duration d)
{
    const std::chrono::duration<double> real = std::chrono::duration<double>(d) / speed_;
    std::this_thread::sleep_for(real);
}

void ScaledClock::freeze()
{
    auto expected = RUNNING;
    frozen_at_.compare_exchange_strong(expected, now().time_since_epoch().count());
}

ManualClock::ManualClock(TimePoint start) : now_(start) {}

TimePoint ManualClock::now() const
{
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualClock::sleep_for(Duration d) { advance(d); }

void ManualClock::advance(Duration d)
{
    std::lock_guard lock(mutex_);
    if (d > Duration::zero()) now_ += d;
}

void ManualClock::set(TimePoint t)
{
    std::lock_guard lock(mutex_);
    now_ = t;
}

}  // namespace velmora
