// Plays one WAV file through the machine's default audio output.
#pragma once

#include <atomic>
#include <filesystem>

namespace velmora {

// Plays `file` to the end, blocking; `stop` cuts it short. Returns false, having
// played nothing, when the machine has no usable audio output. Throws
// std::runtime_error when the file cannot be read as a WAV or the device refuses it.
bool play_wav_to_end(const std::filesystem::path& file, const std::atomic<bool>& stop);

}  // namespace velmora
