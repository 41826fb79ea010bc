// The folder that holds the program's runtime files (settings, state, logs,
// sounds, models): $VELMORA_HOME when set (created for its owner alone when
// missing), otherwise the executable's folder.
#pragma once

#include <filesystem>

namespace velmora {

std::filesystem::path program_folder();

}  // namespace velmora
