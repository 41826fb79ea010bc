#include "engine/notification_sounds.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <system_error>

#include "engine/sounds.h"
#include "engine/wav_file.h"

namespace velmora {
namespace {

struct Note {
    double hertz;
    double seconds;
};

// Sine notes back to back, each faded in and out over a few milliseconds so the
// speaker does not click at the joins.
std::vector<std::int16_t> melody(std::initializer_list<Note> notes)
{
    constexpr double amplitude = 0.45 * 32767;
    constexpr double fade_seconds = 0.006;
    const auto fade = static_cast<std::size_t>(fade_seconds * NOTIFICATION_SAMPLE_RATE);
    std::vector<std::int16_t> out;
    for (const Note& note : notes) {
        const auto length = static_cast<std::size_t>(note.seconds * NOTIFICATION_SAMPLE_RATE);
        for (std::size_t i = 0; i < length; ++i) {
            const double envelope =
                std::min({1.0, static_cast<double>(i) / fade, static_cast<double>(length - 1 - i) / fade});
            const double phase = 2 * std::numbers::pi * note.hertz * static_cast<double>(i) / NOTIFICATION_SAMPLE_RATE;
            out.push_back(static_cast<std::int16_t>(std::lround(amplitude * envelope * std::sin(phase))));
        }
    }
    return out;
}

}  // namespace

std::vector<NotificationSound> notification_sounds()
{
    return {
        {EXEC_SOUND_FILE, melody({{880, 0.09}, {1175, 0.12}})},                           // two quick rising beeps
        {CLOSE_PROFITABLE_SOUND_FILE, melody({{659, 0.08}, {784, 0.08}, {1047, 0.16}})},  // rising major arpeggio
        {CLOSE_LOSING_SOUND_FILE, melody({{494, 0.12}, {370, 0.22}})},                    // falling, lower
    };
}

void write_notification_sounds(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    for (const NotificationSound& sound : notification_sounds())
        write_wav_file(folder / sound.file_name, sound.samples, NOTIFICATION_SAMPLE_RATE);
}

void install_notification_sounds(const std::filesystem::path& source_folder,
                                 const std::filesystem::path& program_folder)
{
    for (const char* name : {EXEC_SOUND_FILE, CLOSE_PROFITABLE_SOUND_FILE, CLOSE_LOSING_SOUND_FILE}) {
        std::error_code error;
        const std::filesystem::path target = program_folder / name;
        if (std::filesystem::exists(target, error)) continue;
        // A user's own sound in the program folder is kept; only gaps are filled.
        if (std::filesystem::copy_file(source_folder / name, target, error))
            std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::replace, error);
    }
}

std::filesystem::path executable_folder()
{
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path{} : executable.parent_path();
}

}  // namespace velmora
