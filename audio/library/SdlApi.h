#pragma once

// SDL, opened when no sound server answers (see core/RuntimeLibrary.h).

#include <SDL.h>

#define KAVRILUNE_SDL_FUNCTIONS(X)                                                                                     \
    X(SDL_SetHint)                                                                                                     \
    X(SDL_InitSubSystem)                                                                                               \
    X(SDL_QuitSubSystem)                                                                                               \
    X(SDL_GetNumAudioDevices)                                                                                          \
    X(SDL_GetAudioDeviceName)                                                                                          \
    X(SDL_GetCurrentAudioDriver)                                                                                       \
    X(SDL_GetDefaultAudioInfo)                                                                                         \
    X(SDL_free)                                                                                                        \
    X(SDL_OpenAudioDevice)                                                                                             \
    X(SDL_PauseAudioDevice)                                                                                            \
    X(SDL_CloseAudioDevice)

struct SdlApi {
#define KAVRILUNE_SDL_POINTER(name) decltype(&::name) name = nullptr;
    KAVRILUNE_SDL_FUNCTIONS(KAVRILUNE_SDL_POINTER)
#undef KAVRILUNE_SDL_POINTER
};

// Opens SDL, once per process (other callers wait for the first); null when it cannot be had.
const SdlApi* LoadSdl();
// The table, for code that runs only after LoadSdl succeeded.
const SdlApi& Sdl();
