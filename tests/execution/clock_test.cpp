#include "execution/clock.h"

#include <gtest/gtest.h>

namespace velmora {
namespace clock_test {

using namespace std::chrono_literals;

TEST(ManualClock, SleepAdvancesTimeAtOnce)
{
    ManualClock clock(from_epoch_seconds(1'700'000'000));
    clock.sleep_for(1500ms);
    EXPECT_EQ(epoch_milliseconds(clock.now()), 1'700'000'001'500);
    clock.advance(-5s);  // time never runs backwards by advancing
    EXPECT_EQ(epoch_milliseconds(clock.now()), 1'700'000'001'500);
    clock.set(from_epoch_seconds(10));
    EXPECT_EQ(epoch_seconds(clock.now()), 10);
}

TEST(ScaledClock, RunsFasterByItsSpeed)
{
    ScaledClock clock(from_epoch_seconds(1'000), 100.0);
    clock.sleep_for(2s);  // 20 ms of real time
    const auto elapsed = clock.now() - from_epoch_seconds(1'000);
    EXPECT_GE(elapsed, 2s);
    EXPECT_LT(elapsed, 60s);
}

TEST(ScaledClock, FrozenTimeStandsStill)
{
    ScaledClock clock(from_epoch_seconds(1'000), 1000.0);
    clock.sleep_for(2s);
    clock.freeze();
    const TimePoint frozen = clock.now();
    EXPECT_GE(frozen - from_epoch_seconds(1'000), 2s);
    clock.sleep_for(5s);  // 5 ms of real time, 5 simulated seconds had the clock run on
    EXPECT_EQ(clock.now(), frozen);
    clock.freeze();  // a second freeze keeps the first moment
    EXPECT_EQ(clock.now(), frozen);
}

}  // namespace clock_test
}  // namespace velmora
