// Reading a file of bars to replay: one timeframe, in time order, each bar
// checked, every fault reported as "FILE:LINE: what is wrong".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::sim {

struct CsvBar {
    int line = 0;  // in the file, for messages about the bar
    std::int64_t time = 0;
    double open = 0;
    double high = 0;
    double low = 0;
    double close = 0;
    std::int64_t tick_volume = 0;
    std::optional<int> spread;  // points, when the file has the column
    std::int64_t real_volume = 0;
};

struct CsvBars {
    int level = 0;  // the timeframe, as a bar level (0 = W1 … 6 = M1)
    std::vector<CsvBar> bars;
};

// The header names at least time,open,high,low,close in any order, optionally
// tick_volume,spread,real_volume; other columns are ignored. Times are epoch
// seconds or "YYYY-MM-DD HH:MM:SS" UTC. The timeframe is the smallest gap
// between consecutive bars, and every bar must open on its boundary. Throws
// std::runtime_error on the first fault.
CsvBars read_csv_bars(const std::string& path);

// Seconds since the epoch of a "YYYY-MM-DD HH:MM:SS" UTC time; nothing when malformed.
std::optional<std::int64_t> parse_utc_time(std::string_view text);

}  // namespace velmora::sim
