// The folder a replay leaves behind: trades.csv, open_positions.csv,
// equity.csv, summary.json, report.html and equity.png.
#pragma once

#include <filesystem>
#include <ostream>
#include <vector>

#include "app/replay_summary.h"
#include "app/replay_trades.h"

namespace velmora {

// The equity curve as CSV with a header line: time (UTC), balance, equity.
void write_equity_csv(std::ostream& out, const std::vector<EquitySample>& samples);

// Writes the files into `folder`, creating it; each file is replaced whole.
// Throws std::runtime_error when the chart cannot be drawn, after the other
// files are written.
void write_replay_report(const std::filesystem::path& folder, const std::vector<ReplayTrade>& trades,
                         const ReplaySummary& summary, const std::vector<EquitySample>& samples);

}  // namespace velmora
