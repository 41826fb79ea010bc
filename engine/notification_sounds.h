// The three notification sounds: short tones written by the build beside the
// program, and copied from there into a program folder that lacks them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora {

inline constexpr int NOTIFICATION_SAMPLE_RATE = 22050;

struct NotificationSound {
    std::string file_name;
    std::vector<std::int16_t> samples;  // 16-bit mono at NOTIFICATION_SAMPLE_RATE
};

// Order executed, close in profit, close at a loss: each a few notes long.
std::vector<NotificationSound> notification_sounds();

// Writes every notification sound into `folder`. Throws on failure.
void write_notification_sounds(const std::filesystem::path& folder);

// Copies each notification sound that `program_folder` lacks from `source_folder`;
// a sound missing in both stays missing (playing it reports the file not found).
void install_notification_sounds(const std::filesystem::path& source_folder,
                                 const std::filesystem::path& program_folder);

// The folder of the running executable, where the build puts the sounds.
std::filesystem::path executable_folder();

}  // namespace velmora
