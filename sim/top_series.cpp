/*
 * Serves the rows a market is built from, either weekly bars drawn as queries need them or a fixed
 * list from a file; whether a process is present decides which.
 */
#include "sim/top_series.h"

#include <algorithm>

#include "sim/bar_levels.h"

namespace velmora::sim {

TopSeries TopSeries::generated(WeeklyProcess process)
{
    TopSeries s;
    s.level_ = kLevelW1;
    s.process_.emplace(std::move(process));
    s.process_->bars_through(WeeklyProcess::kFirstWeek);
    return s;
}

TopSeries TopSeries::replayed(int level, std::vector<TickBar> rows)
{
    TopSeries s;
    s.level_ = level;
    s.rows_ = std::move(rows);
    return s;
}

std::optional<std::size_t> TopSeries::last_row_until(std::int64_t t)
{
    if (process_) {
        const std::int64_t week = slot_of(kLevelW1, t);
        if (week < WeeklyProcess::kFirstWeek) return std::nullopt;
        process_->bars_through(week);
        // Weeks follow one another without gaps, so the index is plain subtraction. Times after
        // the last week give the last row, which row_containing then rejects.
        return static_cast<std::size_t>(std::min(week, WeeklyProcess::kLastWeek) - WeeklyProcess::kFirstWeek);
    }
    auto after =
        std::upper_bound(rows_.begin(), rows_.end(), t, [](std::int64_t v, const TickBar& b) { return v < b.time; });
    if (after == rows_.begin()) return std::nullopt;
    return static_cast<std::size_t>(after - rows_.begin() - 1);
}

std::optional<std::size_t> TopSeries::row_containing(std::int64_t t)
{
    const auto i = last_row_until(t);
    // With minute rows opening at 60 and 180, time 150 finds the first row, but that ended at 120,
    // so nothing contains it.
    if (i && t < row_end(*i)) return i;
    return std::nullopt;
}

std::int64_t TopSeries::row_end(std::size_t i) const
{
    return row(i).time + kLevelSeconds[level_];
}

}  // namespace velmora::sim
