// The copy accounts of a headless run: a JSON list of {login, server,
// password} read from a file the user names.
#pragma once

#include <filesystem>
#include <vector>

#include "engine/bot_host.h"

namespace velmora {

// The accounts in file order. Throws std::invalid_argument with a one-line
// message naming the file and the first fault.
std::vector<CopyAccount> read_copy_accounts(const std::filesystem::path& file);

}  // namespace velmora
