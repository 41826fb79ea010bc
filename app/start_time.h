// The simulated start time the tools accept on their command line.
#pragma once

#include <cstdint>
#include <string>

namespace velmora {

// "YYYY-MM-DD HH:MM:SS" in UTC as seconds since the epoch; anything else
// throws std::invalid_argument naming the expected form.
std::int64_t parse_start_time(const std::string& text);

}  // namespace velmora
