#include "engine/local_time.h"

#include <algorithm>
#include <ctime>
#include <iterator>

#include <date/tz.h>

#include "engine/engine.h"

namespace velmora {
namespace {

const date::time_zone* local_zone() { return date::locate_zone(LOCAL_TZ); }

// The span of the zone's offsets read up front; outside it the database answers.
constexpr std::int64_t SPANS_FROM = 0;            // 1970-01-01
constexpr std::int64_t SPANS_UNTIL = 4102444800;  // 2100-01-01

date::sys_info zone_info(const date::time_zone& zone, std::int64_t utc_seconds)
{
    return zone.get_info(date::sys_seconds(std::chrono::seconds(utc_seconds)));
}

// The zone's offset from UTC at a UTC second: the engine's table, or the
// database when no engine is installed.
std::int64_t offset_seconds(std::int64_t utc_seconds)
{
    if (const Engine* e = installed_engine()) return e->local_zone.offset_seconds(utc_seconds);
    return zone_info(*local_zone(), utc_seconds).offset.count();
}

date::local_time<std::chrono::milliseconds> to_local(TimePoint t)
{
    const auto ms = std::chrono::time_point_cast<std::chrono::milliseconds>(t).time_since_epoch();
    const std::int64_t seconds = date::floor<std::chrono::seconds>(ms).count();
    return date::local_time<std::chrono::milliseconds>(ms + std::chrono::seconds(offset_seconds(seconds)));
}

}  // namespace

LocalZone::LocalZone()
{
    const date::time_zone& zone = *local_zone();
    for (std::int64_t at = SPANS_FROM; at < SPANS_UNTIL;) {
        const date::sys_info info = zone_info(zone, at);
        const std::int64_t end = info.end.time_since_epoch().count();
        spans_.push_back({info.begin.time_since_epoch().count(), end, info.offset.count()});
        if (end <= at) break;  // the database's last span reaches no further
        at = end;
    }
}

std::int64_t LocalZone::offset_seconds(std::int64_t utc_seconds) const
{
    const auto after = std::upper_bound(spans_.begin(), spans_.end(), utc_seconds,
                                        [](std::int64_t t, const Span& span) { return t < span.begin; });
    if (after != spans_.begin() && utc_seconds < std::prev(after)->end) return std::prev(after)->offset;
    return zone_info(*local_zone(), utc_seconds).offset.count();
}

std::string format_local(TimePoint t, const char* format)
{
    // Whole seconds, read as a calendar time without zone: the callers' fields
    // are dates and clock times only.
    const std::time_t local = date::floor<std::chrono::seconds>(to_local(t)).time_since_epoch().count();
    std::tm tm{};
    gmtime_r(&local, &tm);
    char buffer[64];
    const std::size_t n = std::strftime(buffer, sizeof buffer, format, &tm);
    return std::string(buffer, n);
}

std::int64_t local_wall_seconds(std::int64_t utc_seconds)
{
    return utc_seconds + offset_seconds(utc_seconds);
}

int local_hour(TimePoint t)
{
    const auto local = to_local(t);
    const auto day = date::floor<date::days>(local);
    return static_cast<int>(date::make_time(local - day).hours().count());
}

int local_minute(TimePoint t)
{
    const auto local = to_local(t);
    const auto day = date::floor<date::days>(local);
    return static_cast<int>(date::make_time(local - day).minutes().count());
}

namespace {

TimePoint local_start(const date::local_days& day)
{
    return local_zone()->to_sys(day, date::choose::earliest);
}

}  // namespace

TimePoint local_day_start(TimePoint t)
{
    return local_start(date::floor<date::days>(to_local(t)));
}

TimePoint local_month_start(TimePoint t)
{
    const date::year_month_day ymd{date::floor<date::days>(to_local(t))};
    return local_start(date::local_days{ymd.year() / ymd.month() / 1});
}

std::string format_machine_local(TimePoint t, const char* format)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&seconds, &tm);
    char buffer[64];
    const std::size_t n = std::strftime(buffer, sizeof buffer, format, &tm);
    return std::string(buffer, n);
}

std::string get_current_session()
{
    const int hour = local_hour(now());
    if (hour < 8) return "Tokyo";
    if (hour < 16) return "London";
    return "New York";
}

}  // namespace velmora
