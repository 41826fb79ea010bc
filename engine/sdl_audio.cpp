#include "engine/sdl_audio.h"

#include <alsa/asoundlib.h>  // the handler's type only, as for the sound library
#include <dlfcn.h>

#include <mutex>

namespace velmora {
namespace {

constexpr const char* ALSA_LIBRARY = "libasound.so.2";

template <typename Function>
bool find_function(void* library, const char* name, Function& function, std::string& why_not)
{
    function = reinterpret_cast<Function>(::dlsym(library, name));
    if (function == nullptr) why_not = std::string(name) + " not found in the sound library";
    return function != nullptr;
}

void drop_alsa_message(const char*, int, const char*, int, const char*, ...) {}

void drop_sdl_message(void*, int, SDL_LogPriority, const char*) {}

// The sound library and the ALSA library it uses print their diagnostics
// ("cannot find card '0'") to standard error, where they would drown the
// program's own errors. Opening the ALSA library by the name the sound library
// was linked with gives the very copy it calls. That handle is never closed, so
// the handler stays in place even when the sound library lets go of its driver.
void silence_diagnostics(const SdlAudio& sdl)
{
    sdl.LogSetOutputFunction(drop_sdl_message, nullptr);
    void* alsa = ::dlopen(ALSA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (alsa == nullptr) return;  // then the sound library has no ALSA driver to speak through either
    decltype(&snd_lib_error_set_handler) set_handler = nullptr;
    std::string ignored;
    if (find_function(alsa, "snd_lib_error_set_handler", set_handler, ignored)) set_handler(drop_alsa_message);
}

}  // namespace

std::optional<SdlAudio> load_sdl_audio(const char* library, std::string& why_not)
{
    void* handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = ::dlerror();
        why_not = error ? error : std::string("cannot load ") + library;
        return std::nullopt;
    }
    SdlAudio sdl{};
    const bool found = find_function(handle, "SDL_GetError", sdl.GetError, why_not) &&
                       find_function(handle, "SDL_SetHint", sdl.SetHint, why_not) &&
                       find_function(handle, "SDL_LogSetOutputFunction", sdl.LogSetOutputFunction, why_not) &&
                       find_function(handle, "SDL_RWFromFile", sdl.RWFromFile, why_not) &&
                       find_function(handle, "SDL_LoadWAV_RW", sdl.LoadWAV_RW, why_not) &&
                       find_function(handle, "SDL_FreeWAV", sdl.FreeWAV, why_not) &&
                       find_function(handle, "SDL_InitSubSystem", sdl.InitSubSystem, why_not) &&
                       find_function(handle, "SDL_QuitSubSystem", sdl.QuitSubSystem, why_not) &&
                       find_function(handle, "SDL_OpenAudioDevice", sdl.OpenAudioDevice, why_not) &&
                       find_function(handle, "SDL_CloseAudioDevice", sdl.CloseAudioDevice, why_not) &&
                       find_function(handle, "SDL_QueueAudio", sdl.QueueAudio, why_not) &&
                       find_function(handle, "SDL_PauseAudioDevice", sdl.PauseAudioDevice, why_not) &&
                       find_function(handle, "SDL_GetQueuedAudioSize", sdl.GetQueuedAudioSize, why_not) &&
                       find_function(handle, "SDL_Delay", sdl.Delay, why_not) &&
                       find_function(handle, "SDL_TLSCleanup", sdl.TLSCleanup, why_not);
    if (!found) {
        ::dlclose(handle);
        return std::nullopt;
    }
    return sdl;  // the handle stays open: the functions found in it are used until the process ends
}

const SdlAudio* sdl_audio(std::string* why_not)
{
    static std::once_flag once;
    static std::optional<SdlAudio> sdl;
    static std::string failure;
    std::call_once(once, [] {
        sdl = load_sdl_audio(SDL_AUDIO_LIBRARY, failure);
        if (sdl) silence_diagnostics(*sdl);
    });
    if (!sdl && why_not) *why_not = failure;
    return sdl ? &*sdl : nullptr;
}

}  // namespace velmora
