// Plays one WAV file through the machine's default audio output.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>

namespace velmora {

// Plays `file` to the end, blocking; `stop` cuts it short. Returns false, having
// played nothing, when the machine has no usable audio output or the sound
// library cannot be loaded, and then says why in `why_not` when given. Throws
// std::runtime_error when the file cannot be read as a WAV or the device
// refuses it. The audio libraries' own diagnostics are dropped: they would
// otherwise flood standard error on a machine without a sound card.
bool play_wav_to_end(const std::filesystem::path& file, const std::atomic<bool>& stop,
                     std::string* why_not = nullptr);

}  // namespace velmora
