// The ordered table of strategies the engine runs. Its order is the order in
// which detectors run and their signals enter selection. Entries are only
// ever removed (a strategy judged unprofitable), never added back.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "signals/detector.h"

namespace velmora {

struct StrategyEntry {
    std::string name;  // the table name, e.g. "Break & Retest"
    Detector detect;
};

using StrategyList = std::vector<StrategyEntry>;

// Readers take a snapshot when a run starts and iterate it without a lock; a
// removal replaces the list, so it takes effect from the next snapshot and
// never disturbs a run in progress.
class StrategyTable {
public:
    explicit StrategyTable(StrategyList entries);

    std::shared_ptr<const StrategyList> snapshot() const;
    // Removes every entry with this table name; returns how many went.
    std::size_t remove(const std::string& name);
    std::size_t size() const { return snapshot()->size(); }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const StrategyList> entries_;
};

// Whether the entry with this table name is handed the series' trendline
// (`trend_type`, `m`, `b`) besides the level lists.
inline bool reads_trendline(const std::string& table_name)
{
    return table_name == "Trendline Bounce" || table_name == "Trendline Breakout";
}

// `plain` plus the series' own trendline (20 bars) for the trendline entries:
// the rising line of the lows when there is one, else the falling line of
// the highs; no line keywords when neither exists.
DetectorInputs with_own_trendline(const SeriesView& s, DetectorInputs plain);

// The twenty-four strategies in their initial order.
StrategyList default_strategies();

// The current engine's table, starting with the defaults: each engine judges
// and removes its own strategies. A thread that may outlive the engine's
// parts (the exchange loop, joined by one of them) holds the shared one.
StrategyTable& pullback_strategies();
std::shared_ptr<StrategyTable> shared_pullback_strategies();

}  // namespace velmora
