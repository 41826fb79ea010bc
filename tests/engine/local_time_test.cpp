#include "engine/local_time.h"

#include <gtest/gtest.h>

#include "tests/engine/engine_fixture.h"

namespace velmora {
namespace local_time_test {

using testing::ENGINE_T0;
using testing::EngineTest;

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

// The engine's table of offsets answers as the zone database does, also
// before and after the years it was read for.
TEST(LocalTime, TheEnginesOffsetsAreTheZoneDatabases)
{
    struct Case {
        const char* when;
        std::int64_t utc_seconds;
        std::int64_t offset;
    };
    const Case cases[] = {
        {"1950-06-01, at +02:45 then", -618105600, 9900},
        {"2026-06-01", 1780272000, 10800},
        {"2150-06-01", 5693328000, 10800},
    };
    const LocalZone zone;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        EXPECT_EQ(zone.offset_seconds(c.utc_seconds), c.offset);
        EXPECT_EQ(local_wall_seconds(c.utc_seconds), c.utc_seconds + c.offset) << "without an engine";
    }
}

TEST_F(EngineTest, SessionsFollowTheEnginesClock)
{
    struct Case {
        int local_hour;
        int local_minute;
        const char* session;
    };
    const Case cases[] = {{0, 0, "Tokyo"}, {7, 59, "Tokyo"}, {8, 0, "London"}, {15, 59, "London"},
                          {16, 0, "New York"}, {23, 59, "New York"}};
    const std::int64_t local_midnight_utc = ENGINE_T0 - 13 * 3600;  // 00:00 local on 2026-03-04
    for (const auto& c : cases) {
        clock->set(from_epoch_seconds(local_midnight_utc + c.local_hour * 3600 + c.local_minute * 60));
        EXPECT_EQ(get_current_session(), c.session) << c.local_hour << ":" << c.local_minute;
    }
}

}  // namespace local_time_test
}  // namespace velmora
