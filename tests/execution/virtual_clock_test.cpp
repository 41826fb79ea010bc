#include "execution/virtual_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace velmora {
namespace virtual_clock_test {

using namespace std::chrono_literals;

const TimePoint kStart = from_epoch_seconds(1'000);
const TimePoint kFarEnd = from_epoch_seconds(1'000'000);

// Sleeps each pause in turn on a unit of its own, noting when each wake came.
std::thread sleeper(VirtualClock& clock, std::vector<Duration> pauses, std::vector<TimePoint>& woke)
{
    clock.begin_work();  // counted before the thread runs, as a queued task is
    return std::thread([&clock, pauses = std::move(pauses), &woke] {
        for (const auto d : pauses) {
            clock.sleep_for(d);
            woke.push_back(clock.now());
        }
        clock.end_work();
    });
}

TEST(VirtualClock, WhenEveryUnitWaitsTimeJumpsToTheEarliestWakeUp)
{
    VirtualClock clock(kStart, kFarEnd);
    std::vector<TimePoint> a, b;
    clock.begin_work();  // no jump until both sleepers are counted
    std::thread ta = sleeper(clock, {10s}, a);
    std::thread tb = sleeper(clock, {3s, 3s, 500ms}, b);
    clock.end_work();
    ta.join();
    tb.join();
    EXPECT_EQ(b, (std::vector<TimePoint>{kStart + 3s, kStart + 6s, kStart + 6500ms}));
    EXPECT_EQ(a, (std::vector<TimePoint>{kStart + 10s}));
    EXPECT_EQ(clock.jumps(), 4u);
}

TEST(VirtualClock, OneBusyUnitHoldsTimeStill)
{
    VirtualClock clock(kStart, kFarEnd);
    clock.begin_work();  // this test's own unit, busy until it ends
    std::vector<TimePoint> woke;
    std::thread t = sleeper(clock, {5s}, woke);
    std::this_thread::sleep_for(50ms);  // real time for the sleeper to reach its wait
    EXPECT_EQ(clock.now(), kStart);
    EXPECT_EQ(clock.jumps(), 0u);
    clock.end_work();
    t.join();
    EXPECT_EQ(woke, (std::vector<TimePoint>{kStart + 5s}));
}

TEST(VirtualClock, StopsAtItsEndUntilFrozen)
{
    VirtualClock clock(kStart, kStart + 60s);
    std::vector<TimePoint> woke;
    std::thread t = sleeper(clock, {40s, 40s, 1s}, woke);
    clock.wait_for_end();
    EXPECT_EQ(clock.now(), kStart + 60s);  // the second wake-up lies past the end
    EXPECT_EQ(woke, (std::vector<TimePoint>{kStart + 40s}));
    clock.freeze();  // releases the sleeper; its later sleeps return at once
    t.join();
    EXPECT_EQ(woke, (std::vector<TimePoint>{kStart + 40s, kStart + 60s, kStart + 60s}));
}

TEST(VirtualClock, EndsWhenNoWorkIsLeft)
{
    VirtualClock clock(kStart, kFarEnd);
    std::vector<TimePoint> woke;
    std::thread t = sleeper(clock, {2s}, woke);
    clock.wait_for_end();
    t.join();
    EXPECT_EQ(clock.now(), kStart + 2s);
}

}  // namespace virtual_clock_test
}  // namespace velmora
