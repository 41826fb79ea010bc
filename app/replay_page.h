// report.html: the replay report as one self-contained page (its script,
// style and data inline, nothing fetched), for opening from the file.
#pragma once

#include <string>
#include <vector>

#include "app/replay_summary.h"
#include "app/replay_trades.h"

namespace velmora {

std::string report_page(const ReplaySummary& summary, const std::vector<ReplayTrade>& trades,
                        const std::vector<EquitySample>& samples);

}  // namespace velmora
