// The few functions of the sound library that WAV playback calls, looked up in
// the library the first time a sound plays instead of when the program starts.
#pragma once

#include <SDL2/SDL.h>  // types and constants only: nothing links against the library

#include <optional>
#include <string>

namespace velmora {

// The sound library's file name with its major version, as its run-time
// package installs it (the unversioned name comes only with the headers).
inline constexpr const char* SDL_AUDIO_LIBRARY = "libSDL2-2.0.so.0";

struct SdlAudio {
    decltype(&SDL_GetError) GetError;
    decltype(&SDL_SetHint) SetHint;
    decltype(&SDL_LogSetOutputFunction) LogSetOutputFunction;
    decltype(&SDL_RWFromFile) RWFromFile;
    decltype(&SDL_LoadWAV_RW) LoadWAV_RW;
    decltype(&SDL_FreeWAV) FreeWAV;
    decltype(&SDL_InitSubSystem) InitSubSystem;
    decltype(&SDL_QuitSubSystem) QuitSubSystem;
    decltype(&SDL_OpenAudioDevice) OpenAudioDevice;
    decltype(&SDL_CloseAudioDevice) CloseAudioDevice;
    decltype(&SDL_QueueAudio) QueueAudio;
    decltype(&SDL_PauseAudioDevice) PauseAudioDevice;
    decltype(&SDL_GetQueuedAudioSize) GetQueuedAudioSize;
    decltype(&SDL_Delay) Delay;
    decltype(&SDL_TLSCleanup) TLSCleanup;
};

// The sound library, loaded by the first call and kept for the life of the
// process, with its diagnostics and those of the ALSA library it uses dropped.
// Null when it cannot be loaded (every later call says the same), the reason
// then in `why_not` when given.
const SdlAudio* sdl_audio(std::string* why_not = nullptr);

// Opens the library of that file name and finds every function above in it,
// without silencing anything: the part of sdl_audio() that can fail, on its own
// so that its failures can be exercised. Empty, the library closed again and
// the reason in `why_not`, when it cannot.
std::optional<SdlAudio> load_sdl_audio(const char* library, std::string& why_not);

}  // namespace velmora
