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

date::local_time<std::chrono::milliseconds> to_local(TimePoint t)
{
    return local_zone()->to_local(std::chrono::time_point_cast<std::chrono::milliseconds>(t));
}

}  // namespace

std::string format_local(TimePoint t, const char* format)
{
    // Whole seconds: at a finer precision %S would print a fraction.
    return date::format(format, date::floor<std::chrono::seconds>(to_local(t)));
}

std::int64_t local_wall_seconds(std::int64_t utc_seconds)
{
    const auto local = local_zone()->to_local(date::sys_seconds(std::chrono::seconds(utc_seconds)));
    return local.time_since_epoch().count();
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
