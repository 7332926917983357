/*
 * Binds each SDL2 function named in the list from the runtime library, once, and returns null
 * unless all of them bound.
 */
#include "audio/library/SdlApi.h"

#include "core/RuntimeLibrary.h"

const SdlApi* LoadSdl()
{
    static const SdlApi* const api = []() -> const SdlApi* {
        static SdlApi bound;
        const CRuntimeLibrary library(KAVRILUNE_LIBRARY_SDL2);
        bool complete = library.IsOpen();
// After a failed bind the && skips the remaining ones.
#define KAVRILUNE_SDL_BIND(name) complete = complete && library.Bind(bound.name, #name);
        KAVRILUNE_SDL_FUNCTIONS(KAVRILUNE_SDL_BIND)
#undef KAVRILUNE_SDL_BIND
        return complete ? &bound : nullptr;
    }();
    return api;
}

const SdlApi& Sdl()
{
    return *LoadSdl();
}
