// Replacing a file the program keeps (saved state, configuration) so that a
// reader, or the next start after a crash, finds the old file or the new one,
// never a half-written one.
#pragma once

#include <filesystem>
#include <string>

namespace velmora {

// Writes `bytes` to a temporary file of its own beside `target`, flushes it to
// the disk and renames it over `target`. Throws std::system_error or
// std::filesystem::filesystem_error naming the step that failed; the old file
// is then untouched and the temporary file is removed.
void replace_file(const std::filesystem::path& target, const std::string& bytes);

}  // namespace velmora
