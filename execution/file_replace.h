// The files the program keeps in its folder (saved state, settings, models,
// the paper accounts' secrets, its log and database) are its owner's alone,
// and a replaced one is there whole: a reader, or the next start after a
// crash, finds the old file or the new one, never a half-written one.
#pragma once

#include <filesystem>
#include <string>

namespace velmora {

// Writes `bytes` to a temporary file of its own beside `target`, readable and
// writable by its owner alone from the start, flushes it to the disk and
// renames it over `target`. Throws std::system_error or
// std::filesystem::filesystem_error naming the step that failed; the old file
// is then untouched and the temporary file is removed.
void replace_file(const std::filesystem::path& target, const std::string& bytes);

// Makes `file` readable and writable by its owner alone, creating it empty
// when it is missing (a database or log about to be opened). A failure is
// left to the opening that follows to report.
void make_owner_only(const std::filesystem::path& file);

// Removes from `folder` the temporary files that replace_file left behind in
// processes no longer running (one killed between writing and renaming); a
// live process's are its own business.
void remove_stale_temporaries(const std::filesystem::path& folder);

}  // namespace velmora
