#include "engine/wav_player.h"

#include <SDL2/SDL.h>
#include <alsa/asoundlib.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace velmora {
namespace {

// SDL's set-up and tear-down are not safe to run on two threads at once; two
// engines (tests make several) each have a worker, so they take turns here.
std::mutex& sdl_audio_mutex()
{
    static std::mutex mutex;
    return mutex;
}

void drop_alsa_message(const char*, int, const char*, int, const char*, ...) {}

void drop_sdl_message(void*, int, SDL_LogPriority, const char*) {}

// The sound library and the ALSA library it loads print their diagnostics
// ("cannot find card '0'") to standard error, where they would drown the
// program's own errors. The ALSA library is the one SDL loads, so its handler
// set here is the one SDL's calls use.
void silence_audio_diagnostics()
{
    static std::once_flag once;
    std::call_once(once, [] {
        snd_lib_error_set_handler(drop_alsa_message);
        SDL_LogSetOutputFunction(drop_sdl_message, nullptr);
    });
}

bool no_output(std::string* why_not)
{
    if (why_not) *why_not = SDL_GetError();
    return false;
}

std::runtime_error sdl_failure(const char* what)
{
    return std::runtime_error(std::string(what) + ": " + SDL_GetError());
}

struct WavFreer {
    void operator()(Uint8* buffer) const { SDL_FreeWAV(buffer); }
};

// The audio subsystem, initialised for one sound and shut down after it, so a
// device that appears later (or goes away) is picked up by the next sound.
class AudioSubsystem {
public:
    AudioSubsystem() : ok_(SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {}
    ~AudioSubsystem()
    {
        if (ok_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    AudioSubsystem(const AudioSubsystem&) = delete;
    AudioSubsystem& operator=(const AudioSubsystem&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_;
};

class AudioDevice {
public:
    explicit AudioDevice(const SDL_AudioSpec& wanted) : id_(SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained_, 0)) {}
    ~AudioDevice()
    {
        if (id_ != 0) SDL_CloseAudioDevice(id_);
    }
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;
    SDL_AudioDeviceID id() const { return id_; }
    const SDL_AudioSpec& obtained() const { return obtained_; }

private:
    SDL_AudioSpec obtained_{};
    SDL_AudioDeviceID id_;
};

// SDL keeps per-thread state (its error text) that it frees by itself only on
// threads it started; this frees it when a thread of ours that played ends.
struct ThreadStateRelease {
    ~ThreadStateRelease() { SDL_TLSCleanup(); }
};

}  // namespace

bool play_wav_to_end(const std::filesystem::path& file, const std::atomic<bool>& stop, std::string* why_not)
{
    silence_audio_diagnostics();
    thread_local ThreadStateRelease release_at_thread_exit;
    std::lock_guard lock(sdl_audio_mutex());
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // the program handles its own signals

    SDL_AudioSpec spec{};
    Uint8* raw = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV(file.c_str(), &spec, &raw, &length)) throw sdl_failure("cannot read WAV");
    const std::unique_ptr<Uint8, WavFreer> samples(raw);

    AudioSubsystem audio;
    if (!audio.ok()) return no_output(why_not);
    // Without allowed changes SDL converts the samples to whatever the device needs.
    // A small device buffer lets a short sound start and the device close promptly.
    spec.samples = 512;
    AudioDevice device(spec);
    if (device.id() == 0) return no_output(why_not);
    if (SDL_QueueAudio(device.id(), samples.get(), length) != 0) throw sdl_failure("cannot queue audio");
    SDL_PauseAudioDevice(device.id(), 0);

    // The deadline keeps a device that stalls from holding the worker forever.
    const double bytes_per_second = static_cast<double>(spec.freq) * spec.channels * SDL_AUDIO_BITSIZE(spec.format) / 8;
    const auto sound_length = std::chrono::duration<double>(bytes_per_second > 0 ? length / bytes_per_second : 0);
    const auto deadline = std::chrono::steady_clock::now() + sound_length + std::chrono::seconds(2);
    while (SDL_GetQueuedAudioSize(device.id()) > 0 && !stop && std::chrono::steady_clock::now() < deadline)
        SDL_Delay(10);
    // An empty queue means the last block went to the device; let it sound out.
    const SDL_AudioSpec& out = device.obtained();
    if (!stop && out.freq > 0) SDL_Delay(static_cast<Uint32>(1000 * out.samples / out.freq) + 1);
    return true;
}

}  // namespace velmora
