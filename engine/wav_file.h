// Writing 16-bit PCM mono WAV files: the notification sounds are made this way
// at build time, so the program never ships binary sound files in its sources.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace velmora {

inline constexpr std::size_t WAV_HEADER_BYTES = 44;

// The whole file: the canonical 44-byte RIFF header, then the samples little-endian.
std::vector<std::uint8_t> encode_wav_pcm16_mono(std::span<const std::int16_t> samples, int sample_rate);

// Writes the file through a temporary name and renames it into place, so a
// reader never sees half a file. Throws std::runtime_error on failure.
void write_wav_file(const std::filesystem::path& file, std::span<const std::int16_t> samples, int sample_rate);

}  // namespace velmora
