#include "engine/local_time.h"

#include "engine/engine.h"

#include <ctime>

#include <date/tz.h>

namespace velmora {
namespace {

const date::time_zone* local_zone()
{
    static const date::time_zone* zone = date::locate_zone(LOCAL_TZ);
    return zone;
}

// The zone's offset from UTC at a UTC second. The zone's rule lookup is slow
// next to the scan's many time stamps, so each thread keeps the last span of
// time over which the offset holds and answers from it while it applies.
std::int64_t offset_seconds(std::int64_t utc_seconds)
{
    struct Span {
        std::int64_t begin = 1;
        std::int64_t end = 0;  // empty until the first lookup
        std::int64_t offset = 0;
    };
    thread_local Span span;
    if (utc_seconds < span.begin || utc_seconds >= span.end) {
        const date::sys_info info = local_zone()->get_info(date::sys_seconds(std::chrono::seconds(utc_seconds)));
        span = {info.begin.time_since_epoch().count(), info.end.time_since_epoch().count(), info.offset.count()};
    }
    return span.offset;
}

date::local_time<std::chrono::milliseconds> to_local(TimePoint t)
{
    const auto ms = std::chrono::time_point_cast<std::chrono::milliseconds>(t).time_since_epoch();
    const std::int64_t seconds = date::floor<std::chrono::seconds>(ms).count();
    return date::local_time<std::chrono::milliseconds>(ms + std::chrono::seconds(offset_seconds(seconds)));
}

}  // namespace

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
