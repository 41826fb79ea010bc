// Reading a file of bars for analysis, in either of the two forms users have:
// our own comma-separated table, or the terminal's tab-separated history export.
#pragma once

#include <string>

#include "engine/records.h"

namespace velmora {

// Reads the bars of `path`, oldest first.
//
// Comma form: a header naming at least time,open,high,low,close in any order
// (case does not matter), optionally tick_volume,spread,real_volume; other
// columns are ignored. Times are epoch seconds or "YYYY-MM-DD HH:MM:SS" UTC.
//
// Export form, recognised by a header starting with <DATE>: tab-separated
// <DATE> <TIME> <OPEN> <HIGH> <LOW> <CLOSE> <TICKVOL> <VOL> <SPREAD>, or the
// daily form without <TIME>. Dates are YYYY.MM.DD, times HH:MM:SS or HH:MM,
// taken as UTC; <TICKVOL> gives tick_volume, <VOL> real_volume.
//
// The file may be UTF-8 or, as Windows tools save it, UTF-16 with a
// byte-order mark; other binary input fails with "FILE: unsupported text
// encoding". Absent volume or spread columns read as 0. Blank lines are skipped. Prices
// must be finite numbers; volumes and spreads whole numbers ≥ 0; times must
// increase strictly. The first fault throws std::runtime_error with the one
// line "FILE:LINE: what is wrong" ("FILE: ..." when the file cannot be read).
CandleSeries read_bar_file(const std::string& path);

}  // namespace velmora
