/*
 * Opens libpulse and binds every listed function once, in a function-local static. Pulse()
 * dereferences that same result, so it may be used only after LoadPulse has returned non-null.
 */
#include "audio/library/PulseApi.h"

#include "core/RuntimeLibrary.h"

const PulseApi* LoadPulse()
{
    static const PulseApi* const api = []() -> const PulseApi* {
        static PulseApi bound;
        const CRuntimeLibrary library(KAVRILUNE_LIBRARY_PULSE);
        bool complete = library.IsOpen();
#define KAVRILUNE_PULSE_BIND(name) complete = complete && library.Bind(bound.name, #name);
        KAVRILUNE_PULSE_FUNCTIONS(KAVRILUNE_PULSE_BIND)
#undef KAVRILUNE_PULSE_BIND
        return complete ? &bound : nullptr;
    }();
    return api;
}

const PulseApi& Pulse()
{
    return *LoadPulse();
}
