/*
 * Answers whether and how far times and bar slots are traded, under a weekly schedule that repeats
 * without end. The constructor checks the schedule and turns it into tables covering one week by
 * minute and by slot. Each query folds its time or slot into that week, looks it up and, where
 * needed, adds the whole weeks back.
 */
#include "sim/trading_sessions.h"

#include <cstdio>
#include <stdexcept>

#include "sim/bar_levels.h"

namespace velmora::sim {
namespace {

// Stays in 0 to b - 1 for negative `a` too, where % would give a negative index: -1 modulo 7 is 6.
// Times before the bar origin need this.
constexpr std::int64_t positive_mod(std::int64_t a, std::int64_t b)
{
    return a - floor_div(a, b) * b;
}

constexpr std::int64_t minutes_per_bar(int level) { return kLevelSeconds[level] / 60; }
constexpr std::int64_t slots_per_week(int level) { return kMinutesPerWeek / minutes_per_bar(level); }

WeekSchedule every_day(std::vector<SessionSpan> spans)
{
    WeekSchedule week;
    week.fill(std::move(spans));
    return week;
}

}  // namespace

TradingSessions::TradingSessions() : TradingSessions(every_day({SessionSpan{}})) {}

TradingSessions::TradingSessions(const WeekSchedule& days)
{
    auto tables = std::make_shared<Tables>();
    tables->days = days;
    std::vector<bool> open(kMinutesPerWeek, false);
    for (int day = 0; day < 7; ++day) {
        for (const SessionSpan& span : days[day]) {
            if (span.from < 0 || span.to > kMinutesPerDay || span.from >= span.to)
                throw std::invalid_argument("a session must lie within its day and end after it starts");
            for (int m = span.from; m < span.to; ++m) open[day * kMinutesPerDay + m] = true;
        }
    }

    // A running count with one extra entry at the end, so the open minutes from a up to but not
    // including b are open_before[b] - open_before[a], even for the week's last minute.
    tables->open_before.assign(kMinutesPerWeek + 1, 0);
    for (int m = 0; m < kMinutesPerWeek; ++m) tables->open_before[m + 1] = tables->open_before[m] + (open[m] ? 1 : 0);
    tables->open_minutes = tables->open_before.back();
    if (tables->open_minutes == 0) throw std::invalid_argument("the sessions leave no minute of the week open");

    // Two passes over the week reach back across the weekend into the week before.
    tables->back_to_open.assign(kMinutesPerWeek, 0);
    // Only a starting value: at least one minute is open, so the first pass replaces it with a
    // real distance before the second pass records any.
    int since_open = kMinutesPerWeek;
    for (int pass = 0; pass < 2; ++pass) {
        for (int m = 0; m < kMinutesPerWeek; ++m) {
            since_open = open[m] ? 0 : since_open + 1;
            if (pass == 1) tables->back_to_open[m] = static_cast<std::uint16_t>(since_open);
        }
    }

    for (int level = kLevelW1; level <= kLevelM1; ++level) {
        const std::int64_t len = minutes_per_bar(level);
        auto& traded = tables->traded[level];
        auto& rank = tables->rank[level];
        for (std::int64_t i = 0; i < slots_per_week(level); ++i) {
            // Taken before the slot itself is added, so a rank counts the traded slots strictly
            // before it.
            rank.push_back(static_cast<std::uint16_t>(traded.size()));
            if (tables->open_before[(i + 1) * len] > tables->open_before[i * len])
                traded.push_back(static_cast<std::uint16_t>(i));
        }
    }
    tables_ = std::move(tables);
}

bool TradingSessions::open_at(std::int64_t t) const
{
    const auto m = static_cast<std::size_t>(positive_mod(floor_div(t - kBarOrigin, 60), kMinutesPerWeek));
    return tables_->open_before[m + 1] != tables_->open_before[m];
}

std::int64_t TradingSessions::last_open_second(std::int64_t t) const
{
    const std::int64_t minute = floor_div(t - kBarOrigin, 60);
    const auto back = tables_->back_to_open[static_cast<std::size_t>(positive_mod(minute, kMinutesPerWeek))];
    if (back == 0) return t;
    // A closed minute 100 with a distance of 3 gives second 59 of minute 97, the last one traded.
    return kBarOrigin + (minute - back) * 60 + 59;
}

Coverage TradingSessions::coverage(int level, std::int64_t slot) const
{
    const std::int64_t len = minutes_per_bar(level);
    const std::int64_t first = positive_mod(slot, slots_per_week(level)) * len;
    const int open = tables_->open_before[static_cast<std::size_t>(first + len)] -
                     tables_->open_before[static_cast<std::size_t>(first)];
    if (open == 0) return Coverage::closed;
    return open == len ? Coverage::open : Coverage::part;
}

// With day-long slots and days 1 to 5 traded, slot 16 is day 2 of week 2: two weeks of 5 plus one
// earlier traded day make 11. traded_slot turns 11 back into 16.
std::int64_t TradingSessions::traded_before(int level, std::int64_t slot) const
{
    const std::int64_t per_week = slots_per_week(level);
    const std::int64_t week = floor_div(slot, per_week);
    const auto traded = static_cast<std::int64_t>(tables_->traded[level].size());
    return week * traded + tables_->rank[level][static_cast<std::size_t>(slot - week * per_week)];
}

std::int64_t TradingSessions::traded_slot(int level, std::int64_t index) const
{
    const auto traded = static_cast<std::int64_t>(tables_->traded[level].size());
    const std::int64_t week = floor_div(index, traded);
    return week * slots_per_week(level) + tables_->traded[level][static_cast<std::size_t>(index - week * traded)];
}

std::string format_span(const SessionSpan& span)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d-%02d:%02d", span.from / 60, span.from % 60, span.to / 60, span.to % 60);
    return text;
}

std::optional<SessionSpan> parse_span(const std::string& text)
{
    int h1 = 0, m1 = 0, h2 = 0, m2 = 0;
    char tail = 0;
    // The length demands two digits' room for each number, and a count of exactly 4 means nothing
    // follows the last. %2d also accepts signs, hence the checks for negatives below.
    if (text.size() != 11 || std::sscanf(text.c_str(), "%2d:%2d-%2d:%2d%c", &h1, &m1, &h2, &m2, &tail) != 4)
        return std::nullopt;
    if (m1 < 0 || m1 > 59 || m2 < 0 || m2 > 59 || h1 < 0 || h2 < 0) return std::nullopt;
    const SessionSpan span{h1 * 60 + m1, h2 * 60 + m2};
    // 24:00 is allowed as an end, but a span across midnight such as 22:00-02:00 is refused and
    // must be given as two.
    if (span.from >= span.to || span.to > kMinutesPerDay) return std::nullopt;
    return span;
}

// Open without a break from 22:00 on day 0 to 22:00 on day 5, split at midnight because each span
// must lie within its day. Day 6 stays empty and so closed.
WeekSchedule forex_week()
{
    WeekSchedule week;
    week[0] = {{22 * 60, kMinutesPerDay}};
    for (int day = 1; day <= 4; ++day) week[day] = {{0, kMinutesPerDay}};
    week[5] = {{0, 22 * 60}};
    return week;
}

WeekSchedule us_index_week()
{
    WeekSchedule week;
    week[0] = {{22 * 60, kMinutesPerDay}};
    for (int day = 1; day <= 4; ++day) week[day] = {{0, 21 * 60}, {22 * 60, kMinutesPerDay}};
    week[5] = {{0, 21 * 60}};
    return week;
}

WeekSchedule european_index_week()
{
    WeekSchedule week;
    for (int day = 1; day <= 5; ++day) week[day] = {{60, 21 * 60}};
    return week;
}

}  // namespace velmora::sim
