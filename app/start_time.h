// Times as the tools write them and accept on their command line.
#pragma once

#include <cstdint>
#include <string>

namespace velmora {

// "YYYY-MM-DD HH:MM:SS" in UTC as seconds since the epoch; anything else
// throws std::invalid_argument naming the expected form.
std::int64_t parse_start_time(const std::string& text);

// Seconds since the epoch as "YYYY-MM-DD HH:MM:SS" in UTC.
std::string utc_text(std::int64_t seconds);

}  // namespace velmora
