/*
 * Checks the path of a notification sound from request to playback. play_notification decides by
 * the engine's clock whether a request is accepted, the engine's sound_worker plays accepted files
 * in the background, and both report to the engine log, which is where most tests look for
 * results. The fixture moves a manual clock, so spacing is tested without waiting, while playback
 * itself takes real time. Other tests cover the loading of the audio library, the bytes of a WAV
 * file, and the making and installing of the notification sounds.
 */
#include "engine/sounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine/notification_sounds.h"
#include "engine/sdl_audio.h"
#include "engine/wav_file.h"
#include "engine/wav_player.h"
#include "engine_fixture.h"

namespace velmora {
namespace sounds_test {

using std::chrono::milliseconds;
using testing::ENGINE_T0;

// Every sound in this test program goes to SDL's silent driver, which still
// consumes samples at the real rate: playback is exercised, nothing is heard.
[[maybe_unused]] const bool silent_audio = (::setenv("SDL_AUDIODRIVER", "dummy", 1), true);

// Reads in binary so that WAV bytes compare exactly. A file that cannot be opened gives an empty
// string, not an error.
std::string file_text(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A square wave that changes sign every 20 samples: indices 0 to 19 are −8000, 20 to 39 are 8000,
// and so on. The sample count is cut down to a whole number.
std::vector<std::int16_t> beep(double seconds)
{
    std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * NOTIFICATION_SAMPLE_RATE));
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i / 20) % 2 ? 8000 : -8000;
    return samples;
}

class SoundTest : public testing::EngineTest {
protected:
    // The members, including the sound path, are initialized before this body runs, so the file
    // can be written here.
    SoundTest() { write_wav_file(sound, beep(0.03), NOTIFICATION_SAMPLE_RATE); }

    // Sets the clock to an absolute offset from ENGINE_T0, so calls do not add up: at(0.5) then
    // at(0.79) ends at 0.79. Rounding to the nearest millisecond keeps a fraction such as 0.79
    // from being cut to 789 ms by floating-point error.
    void at(double seconds_after_t0)
    {
        clock->set(from_epoch_seconds(ENGINE_T0) + milliseconds(std::llround(seconds_after_t0 * 1000)));
    }
    std::size_t count_in_log(const std::string& text) const
    {
        const std::string log = log_file_text();
        std::size_t n = 0;
        for (auto pos = log.find(text); pos != std::string::npos; pos = log.find(text, pos + 1)) ++n;
        return n;
    }
    // The trailing newline is part of the match, so a longer path that merely starts with this one
    // is not counted.
    std::size_t queued() const { return count_in_log("| INFO | Queued sound: " + sound.string() + "\n"); }

    std::filesystem::path sound = folder / "beep.wav";
};

struct SpacingStep {
    double at;
    bool queued;
};

TEST_F(SoundTest, RequestsCloserThanTheSpacingAreDropped)
{
    // The spacing runs from the last accepted request, not from the last attempt. The request at
    // 1.4 is only 0.61 s after the dropped one at 0.79, yet it is queued because 1.4 s have passed
    // since the one at 0. Likewise 2.1 is 0.7 s after 1.4 and is dropped, while 2.25 is 0.85 s
    // after it and is queued.
    const SpacingStep steps[] = {{0, true}, {0.5, false}, {0.79, false}, {1.4, true}, {2.1, false}, {2.25, true}};
    std::size_t want = 0;
    for (const SpacingStep& step : steps) {
        SCOPED_TRACE(step.at);
        at(step.at);
        play_notification(sound);
        want += step.queued ? 1 : 0;
        EXPECT_EQ(queued(), want);
    }
}

TEST_F(SoundTest, InitialScanMutesWithoutTakingTheSlot)
{
    state->initial_scan_phase = true;
    play_notification(sound);
    EXPECT_EQ(queued(), 0u);

    state->initial_scan_phase = false;
    // Only 0.1 s after the muted request, well inside the spacing, so this one is queued only if
    // muting left the slot free.
    at(0.1);
    play_notification(sound);
    EXPECT_EQ(queued(), 1u);
}

TEST_F(SoundTest, MissingFileIsReportedAndStillTakesTheSlot)
{
    const auto missing = folder / "nowhere.wav";
    play_notification(missing);
    EXPECT_EQ(count_in_log("| ERROR | Sound file not found: " + missing.string() + "\n"), 1u);

    // At 0.3 s an existing file is refused because the missing one holds the slot. At 0.9 s the
    // slot has run out, and the refused request has not extended it.
    at(0.3);
    play_notification(sound);
    EXPECT_EQ(queued(), 0u);
    at(0.9);
    play_notification(sound);
    EXPECT_EQ(queued(), 1u);
}

TEST_F(SoundTest, WorkerPlaysQueuedSoundsAndReportsEach)
{
    const auto broken = folder / "broken.wav";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the worker opens the file.
    std::ofstream(broken) << "not a sound";
    play_notification(sound);
    // Moves past the spacing; otherwise the broken file would be dropped before it reached the
    // worker.
    at(1);
    play_notification(broken);
    // The worker logs from its own thread, so the log is complete only once it is idle.
    state->sound_worker.wait_until_idle();

    EXPECT_EQ(count_in_log("| INFO | Played sound: " + sound.string() + "\n"), 1u);
    // Matches only up to the colon, leaving the wording of the reason open.
    EXPECT_EQ(count_in_log("| ERROR | Failed to play sound " + broken.string() + ": "), 1u);
}

TEST_F(SoundTest, WithoutAnAudioDeviceNothingPlaysButTheSoundIsReported)
{
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    std::atomic<bool> stop{false};
    std::string why_not;
    EXPECT_FALSE(play_wav_to_end(sound, stop, &why_not));
    EXPECT_FALSE(why_not.empty());

    play_notification(sound);
    at(1);
    play_notification(sound);
    // The worker must finish before the driver variable is restored, or a sound still waiting
    // could open the silent driver and play normally.
    state->sound_worker.wait_until_idle();
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Both sounds are logged as played although there was no output, and the two attempts share a
    // single warning.
    EXPECT_EQ(count_in_log("| INFO | Played sound: " + sound.string() + "\n"), 2u);
    EXPECT_EQ(count_in_log("| WARNING | No audio output ("), 1u);
}

struct LibraryCase {
    const char* library;
    const char* why_not;  // null: loads
};

// The sound library is opened when the first sound plays; one that is missing
// or lacks a function leaves sound unavailable with the reason, never a crash.
TEST(SdlAudioLibrary, LoadsOrSaysWhyNot)
{
    // The last case is a library that exists but is not SDL, so opening it works and looking up
    // SDL's functions fails. That is a different failure from the second case, where the file
    // itself is absent.
    const LibraryCase cases[] = {
        {SDL_AUDIO_LIBRARY, nullptr},
        {"libvelmora-no-such-library.so.0", "libvelmora-no-such-library.so.0"},
        {"libasound.so.2", "SDL_GetError not found in the sound library"},
    };
    for (const LibraryCase& c : cases) {
        SCOPED_TRACE(c.library);
        std::string why_not;
        const std::optional<SdlAudio> sdl = load_sdl_audio(c.library, why_not);
        EXPECT_EQ(sdl.has_value(), c.why_not == nullptr);
        if (c.why_not) {
            // A substring search, because the reason may hold further text around the expected
            // part.
            EXPECT_NE(why_not.find(c.why_not), std::string::npos) << why_not;
        }
    }
}

// The sound card driver on a machine without a card: whatever happens, the
// libraries say nothing on standard error.
TEST_F(SoundTest, AudioLibrariesStayOffStandardError)
{
    ::setenv("SDL_AUDIODRIVER", "alsa", 1);
    std::atomic<bool> stop{false};
    ::testing::internal::CaptureStderr();
    // Exceptions are swallowed so that the capture of standard error is ended and the driver
    // restored on that path too.
    try {
        play_wav_to_end(sound, stop);
    } catch (const std::exception&) {
        // A device that refuses the file is not what this test is about.
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_EQ(said, "");
}

TEST_F(SoundTest, ShutdownCutsTheCurrentSoundShortAndJoins)
{
    const auto long_sound = folder / "long.wav";
    write_wav_file(long_sound, beep(5), NOTIFICATION_SAMPLE_RATE);
    // Queued directly on the worker, since play_notification would drop the second and third for
    // being too close together.
    for (int i = 0; i < 3; ++i) state->sound_worker.enqueue(long_sound);

    // Real time, because the engine's manual clock stands still while the worker is being stopped.
    const auto start = std::chrono::steady_clock::now();
    // Destroys the engine and with it the worker. The 4 s limit is below the 5 s of one sound, so
    // it holds only if the current sound is interrupted and the queued ones are not played out.
    state.reset();
    // Playing even one of the queued sounds to the end would take 5 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

TEST(WavFile, HeaderDescribes16BitMonoPcm)
{
    // −1 must come out as FF FF and 0x1234 as 34 12, which checks both the sign and the byte
    // order. Three samples make 6 data bytes, so the chunk size is 36 + 6 = 42. The rate 22050 is
    // 0x5622, stored as 22 56.
    const std::int16_t samples[] = {0, -1, 0x1234};
    const std::vector<std::uint8_t> bytes = encode_wav_pcm16_mono(samples, 22050);
    // clang-format off
    const std::vector<std::uint8_t> want = {
        'R', 'I', 'F', 'F', 42, 0, 0, 0,       // chunk size: 36 + data
        'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
        16, 0, 0, 0,                           // format block size
        1, 0, 1, 0,                            // PCM, one channel
        0x22, 0x56, 0, 0,                      // 22050 samples per second
        0x44, 0xAC, 0, 0,                      // 44100 bytes per second
        2, 0, 16, 0,                           // block align, bits per sample
        'd', 'a', 't', 'a', 6, 0, 0, 0,        // data size
        0, 0, 0xFF, 0xFF, 0x34, 0x12,          // samples, little-endian
    };
    // clang-format on
    EXPECT_EQ(bytes, want);
}

TEST(NotificationSounds, AreShortDistinctAndPlayable)
{
    const auto sounds = notification_sounds();
    ASSERT_EQ(sounds.size(), 3u);
    // The process id keeps test programs running at the same time out of each other's folder. This
    // test has no fixture folder, so it removes its own at the end.
    const auto dir = std::filesystem::temp_directory_path() / ("velmora-sounds-" + std::to_string(::getpid()));
    write_notification_sounds(dir);
    // Stopped at once: the file is read and handed to the device, without
    // waiting out each sound (the worker test plays to the end).
    std::atomic<bool> stop{true};
    for (const NotificationSound& s : sounds) {
        SCOPED_TRACE(s.file_name);
        const double seconds = static_cast<double>(s.samples.size()) / NOTIFICATION_SAMPLE_RATE;
        EXPECT_GT(seconds, 0.1);
        EXPECT_LT(seconds, 1.0);
        // Each 16-bit sample takes two bytes after the header.
        EXPECT_EQ(std::filesystem::file_size(dir / s.file_name), WAV_HEADER_BYTES + 2 * s.samples.size());
        // Being stopped still counts as success; false is the answer when there is no audio
        // output.
        EXPECT_TRUE(play_wav_to_end(dir / s.file_name, stop));
        for (const NotificationSound& other : sounds) {
            // Compared by address, so that a sound is skipped only against itself and two entries
            // with equal samples would still fail.
            if (&other != &s) {
                EXPECT_NE(s.samples, other.samples);
            }
        }
    }
    std::filesystem::remove_all(dir);
}

TEST_F(SoundTest, MissingNotificationSoundsAreCopiedAndOwnOnesKept)
{
    const auto source = folder / "program";
    write_notification_sounds(source);
    // Written before the install, so that a file of that name is already there when the copying
    // starts.
    std::ofstream(folder / CLOSE_LOSING_SOUND_FILE) << "the user's own sound";

    install_notification_sounds(source, folder);
    EXPECT_EQ(file_text(EXEC_SOUND()), file_text(source / EXEC_SOUND_FILE));
    EXPECT_EQ(file_text(CLOSE_PROFITABLE_SOUND()), file_text(source / CLOSE_PROFITABLE_SOUND_FILE));
    EXPECT_EQ(file_text(CLOSE_LOSING_SOUND()), "the user's own sound");
    // Fixes the file name itself, since users replace sounds by placing a file of that name in the
    // folder.
    EXPECT_EQ(EXEC_SOUND(), folder / "order_executed.wav");

    // A missing source folder is tolerated: nothing is thrown and no sound appears at the
    // destination.
    EXPECT_NO_THROW(install_notification_sounds(folder / "no-such-folder", folder / "models"));
    EXPECT_FALSE(std::filesystem::exists(folder / "models" / EXEC_SOUND_FILE));
}

}  // namespace sounds_test
}  // namespace velmora
