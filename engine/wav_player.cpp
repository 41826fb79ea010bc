#include "engine/wav_player.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "engine/sdl_audio.h"

namespace velmora {
namespace {

// SDL's set-up and tear-down are not safe to run on two threads at once; two
// engines (tests make several) each have a worker, so they take turns here.
std::mutex& sdl_audio_mutex()
{
    static std::mutex mutex;
    return mutex;
}

bool no_output(const SdlAudio& sdl, std::string* why_not)
{
    if (why_not) *why_not = sdl.GetError();
    return false;
}

std::runtime_error sdl_failure(const SdlAudio& sdl, const char* what)
{
    return std::runtime_error(std::string(what) + ": " + sdl.GetError());
}

struct WavFreer {
    const SdlAudio* sdl;
    void operator()(Uint8* buffer) const { sdl->FreeWAV(buffer); }
};

// The audio subsystem, initialised for one sound and shut down after it, so a
// device that appears later (or goes away) is picked up by the next sound.
class AudioSubsystem {
public:
    explicit AudioSubsystem(const SdlAudio& sdl) : sdl_(sdl), ok_(sdl.InitSubSystem(SDL_INIT_AUDIO) == 0) {}
    ~AudioSubsystem()
    {
        if (ok_) sdl_.QuitSubSystem(SDL_INIT_AUDIO);
    }
    AudioSubsystem(const AudioSubsystem&) = delete;
    AudioSubsystem& operator=(const AudioSubsystem&) = delete;
    bool ok() const { return ok_; }

private:
    const SdlAudio& sdl_;
    bool ok_;
};

class AudioDevice {
public:
    AudioDevice(const SdlAudio& sdl, const SDL_AudioSpec& wanted)
        : sdl_(sdl), id_(sdl.OpenAudioDevice(nullptr, 0, &wanted, &obtained_, 0))
    {
    }
    ~AudioDevice()
    {
        if (id_ != 0) sdl_.CloseAudioDevice(id_);
    }
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;
    SDL_AudioDeviceID id() const { return id_; }
    const SDL_AudioSpec& obtained() const { return obtained_; }

private:
    const SdlAudio& sdl_;
    SDL_AudioSpec obtained_{};
    SDL_AudioDeviceID id_;
};

// SDL keeps per-thread state (its error text) that it frees by itself only on
// threads it started; this frees it when a thread of ours that played ends.
struct ThreadStateRelease {
    const SdlAudio& sdl;
    ~ThreadStateRelease() { sdl.TLSCleanup(); }
};

}  // namespace

bool play_wav_to_end(const std::filesystem::path& file, const std::atomic<bool>& stop, std::string* why_not)
{
    // Loaded here, by the first sound, so that a program that plays none never maps
    // the sound library and the display and sound-server libraries it pulls in.
    const SdlAudio* loaded = sdl_audio(why_not);
    if (loaded == nullptr) return false;
    const SdlAudio& sdl = *loaded;
    thread_local ThreadStateRelease release_at_thread_exit{sdl};
    std::lock_guard lock(sdl_audio_mutex());
    sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // the program handles its own signals

    SDL_AudioSpec spec{};
    Uint8* raw = nullptr;
    Uint32 length = 0;
    if (!sdl.LoadWAV_RW(sdl.RWFromFile(file.c_str(), "rb"), 1, &spec, &raw, &length))
        throw sdl_failure(sdl, "cannot read WAV");
    const std::unique_ptr<Uint8, WavFreer> samples(raw, WavFreer{&sdl});

    AudioSubsystem audio(sdl);
    if (!audio.ok()) return no_output(sdl, why_not);
    // Without allowed changes SDL converts the samples to whatever the device needs.
    // A small device buffer lets a short sound start and the device close promptly.
    spec.samples = 512;
    AudioDevice device(sdl, spec);
    if (device.id() == 0) return no_output(sdl, why_not);
    if (sdl.QueueAudio(device.id(), samples.get(), length) != 0) throw sdl_failure(sdl, "cannot queue audio");
    sdl.PauseAudioDevice(device.id(), 0);

    // The deadline keeps a device that stalls from holding the worker forever.
    const double bytes_per_second = static_cast<double>(spec.freq) * spec.channels * SDL_AUDIO_BITSIZE(spec.format) / 8;
    const auto sound_length = std::chrono::duration<double>(bytes_per_second > 0 ? length / bytes_per_second : 0);
    const auto deadline = std::chrono::steady_clock::now() + sound_length + std::chrono::seconds(2);
    while (sdl.GetQueuedAudioSize(device.id()) > 0 && !stop && std::chrono::steady_clock::now() < deadline)
        sdl.Delay(10);
    // An empty queue means the last block went to the device; let it sound out.
    const SDL_AudioSpec& out = device.obtained();
    if (!stop && out.freq > 0) sdl.Delay(static_cast<Uint32>(1000 * out.samples / out.freq) + 1);
    return true;
}

}  // namespace velmora
