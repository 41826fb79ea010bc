// The bars a symbol's market is built down from: the generated weekly bars, or
// the bars of a replayed file at the file's timeframe (gaps allowed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/tick_bar.h"
#include "sim/weekly_process.h"

namespace velmora::sim {

class TopSeries {
public:
    static TopSeries generated(WeeklyProcess process);
    // `rows` in time order, aligned to `level`.
    static TopSeries replayed(int level, std::vector<TickBar> rows);

    int level() const { return level_; }
    bool is_replay() const { return !process_; }

    // Index of the last row that opens at or before `t`; nothing before the
    // first. Draws generated weeks as far as `t` needs.
    std::optional<std::size_t> last_row_until(std::int64_t t);
    // Index of the row whose bar contains `t`.
    std::optional<std::size_t> row_containing(std::int64_t t);
    const TickBar& row(std::size_t i) const { return rows()[i]; }
    std::int64_t row_end(std::size_t i) const;  // the second after the row's bar
    const std::vector<TickBar>& rows() const { return process_ ? process_->bars() : rows_; }

private:
    TopSeries() = default;

    int level_ = 0;
    std::optional<WeeklyProcess> process_;
    std::vector<TickBar> rows_;
};

}  // namespace velmora::sim
