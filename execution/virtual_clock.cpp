#include "execution/virtual_clock.h"

#include <algorithm>

namespace velmora {

VirtualClock::VirtualClock(TimePoint start, TimePoint end) : now_(start), end_(std::max(start, end)) {}

TimePoint VirtualClock::now() const
{
    std::lock_guard lock(mutex_);
    return now_;
}

void VirtualClock::sleep_for(Duration d)
{
    if (d > Duration::zero()) wait_as_sleeper(d);
}

void VirtualClock::wait_for_others() { wait_as_sleeper(Duration::zero()); }

void VirtualClock::wait_as_sleeper(Duration d)
{
    std::unique_lock lock(mutex_);
    if (frozen_) return;
    Sleeper self{now_ + d};
    sleepers_.push_back(&self);
    --busy_;
    jump_if_idle(&self);
    changed_.wait(lock, [&] { return self.released || frozen_; });
    // A jump counts its released sleepers as busy; a freeze releases without counting.
    if (!self.released) {
        sleepers_.remove(&self);
        ++busy_;
    }
}

void VirtualClock::begin_work()
{
    std::lock_guard lock(mutex_);
    ++busy_;
}

void VirtualClock::end_work()
{
    std::lock_guard lock(mutex_);
    --busy_;
    jump_if_idle();
}

void VirtualClock::jump_if_idle(const Sleeper* caller)
{
    if (busy_ > 0 || frozen_ || ended_) return;
    if (sleepers_.empty()) {
        ended_ = true;  // no work left: nothing will ever move time again
        changed_.notify_all();
        return;
    }
    const auto earliest = std::min_element(sleepers_.begin(), sleepers_.end(),
                                           [](const Sleeper* a, const Sleeper* b) { return a->wake < b->wake; });
    if ((*earliest)->wake >= end_) {
        now_ = end_;
        ended_ = true;
        changed_.notify_all();
        return;
    }
    now_ = (*earliest)->wake;
    ++jumps_;
    // Everyone due now wakes together, each already counted busy, so that no
    // second jump can slip in before they have run.
    bool others = false;
    for (auto it = sleepers_.begin(); it != sleepers_.end();) {
        if ((*it)->wake <= now_) {
            (*it)->released = true;
            others = others || *it != caller;
            ++busy_;
            it = sleepers_.erase(it);
        } else {
            ++it;
        }
    }
    if (others) changed_.notify_all();
}

void VirtualClock::wait_for_end()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return ended_ || frozen_; });
}

void VirtualClock::freeze()
{
    std::lock_guard lock(mutex_);
    frozen_ = true;
    changed_.notify_all();
}

std::uint64_t VirtualClock::jumps() const
{
    std::lock_guard lock(mutex_);
    return jumps_;
}

}  // namespace velmora
