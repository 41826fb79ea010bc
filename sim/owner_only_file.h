// Files of secrets the simulated platforms write for their owner: random
// credentials, and a file that is readable by its owner alone from the moment
// it exists and appears whole under its name.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::sim {

// `length` characters of `alphabet`, drawn from the system's random device.
std::string random_text(std::string_view alphabet, int length);

// Writes `text` to a temporary file made owner-only before anything goes in,
// then renames it over `file`. Throws std::runtime_error naming the file.
void write_owner_only(const std::filesystem::path& file, const std::string& text);

}  // namespace velmora::sim
