// The folder a replay leaves behind: trades.csv, summary.json and
// equity.png (equity and balance over simulated time).
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "app/replay_summary.h"
#include "app/replay_trades.h"

namespace velmora {

// The account at one simulated moment.
struct EquitySample {
    std::int64_t time = 0;  // seconds since the epoch
    double balance = 0;
    double equity = 0;
};

// Writes the three files into `folder`, creating it; each file is replaced
// whole. Throws std::runtime_error when the chart cannot be drawn, after the
// other two files are written.
void write_replay_report(const std::filesystem::path& folder, const std::vector<ReplayTrade>& trades,
                         const ReplaySummary& summary, const std::vector<EquitySample>& samples);

}  // namespace velmora
