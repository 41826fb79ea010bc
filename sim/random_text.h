// Random credentials for the simulated platforms: passwords, keys and secrets
// of the accounts they make up.
#pragma once

#include <string>
#include <string_view>

namespace velmora::sim {

// `length` characters of `alphabet`, drawn from the system's random device.
std::string random_text(std::string_view alphabet, int length);

}  // namespace velmora::sim
