// The engine's time zone. Log lines, the trading day, sessions, cooldowns and
// journal times are all taken in LOCAL_TZ, whatever the machine's own zone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "execution/clock.h"

namespace velmora {

inline constexpr const char* LOCAL_TZ = "Africa/Kampala";

// LOCAL_TZ's offsets from UTC, read from the zone database once, for the
// years the program meets: the database's rule lookup is slow next to the
// scan's many time stamps. The engine holds one; it never changes.
class LocalZone {
public:
    LocalZone();
    // The zone's offset from UTC at a UTC second, in seconds.
    std::int64_t offset_seconds(std::int64_t utc_seconds) const;

private:
    // Seconds since the epoch over which one offset holds: [begin, end).
    struct Span {
        std::int64_t begin;
        std::int64_t end;
        std::int64_t offset;
    };
    std::vector<Span> spans_;  // in time order
};

// `t` in LOCAL_TZ, formatted with strftime-style date and clock fields
// ("%H:%M:%S", "%Y-%m-%d"); zone fields are not supported.
std::string format_local(TimePoint t, const char* format);
// Hours (0–23) and minutes of the LOCAL_TZ wall clock at `t`.
int local_hour(TimePoint t);
int local_minute(TimePoint t);
// The LOCAL_TZ wall-clock reading of a UTC time, as seconds counted as if it
// were UTC (a local time stored without zone).
std::int64_t local_wall_seconds(std::int64_t utc_seconds);
// The trading session of the LOCAL_TZ clock now: "Tokyo" from 00:00 to before
// 08:00, "London" to before 16:00, otherwise "New York".
std::string get_current_session();
// The start (00:00 in LOCAL_TZ) of the local day that holds `t`, and of its
// local month; at a zone change inside that hour, the earlier instant.
TimePoint local_day_start(TimePoint t);
TimePoint local_month_start(TimePoint t);
// The machine's own local time, for the log file's time stamps.
std::string format_machine_local(TimePoint t, const char* format);

}  // namespace velmora
