#include "engine/local_time.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(LocalTime, KampalaIsThreeHoursAheadOfUtcAllYear)
{
    // 2026-01-15 21:30:05 UTC and 2026-07-15 21:30:05 UTC: no daylight saving.
    for (std::int64_t t : {1768512605LL, 1784151005LL}) {
        const TimePoint tp = from_epoch_seconds(t);
        EXPECT_EQ(format_local(tp, "%H:%M:%S"), "00:30:05");
        EXPECT_EQ(local_hour(tp), 0);
        EXPECT_EQ(local_minute(tp), 30);
    }
    EXPECT_EQ(format_local(from_epoch_seconds(1768512605), "%Y-%m-%d"), "2026-01-16");
}

}  // namespace
}  // namespace velmora
