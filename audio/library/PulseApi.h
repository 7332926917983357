/*
 * Declares the table of libpulse entry points through which the program calls libpulse once the
 * library is opened at run time. One list of names, KAVRILUNE_PULSE_FUNCTIONS, drives both the
 * table's fields and the binding steps in LoadPulse, so each function is named once. LoadPulse
 * fills the table on its first call and gives every caller the same pointer, or null. Pulse
 * returns the table by reference and performs no check of its own, so callers must first have seen
 * LoadPulse succeed.
 */
#pragma once

// libpulse, opened when an output is first looked for (see core/RuntimeLibrary.h).

#include <pulse/pulseaudio.h>

// Each entry passes one libpulse function name to the macro given as X. Adding a name here adds a
// pointer field to PulseApi and a bind step to LoadPulse together. The name must be declared by
// the included libpulse headers, because the field takes its type from decltype(&::name). It must
// also be found in the opened library, or binding fails for the whole table and LoadPulse returns
// null, which counts as no sound server.
#define KAVRILUNE_PULSE_FUNCTIONS(X)                                                                                   \
    X(pa_context_connect)                                                                                              \
    X(pa_context_disconnect)                                                                                           \
    X(pa_context_errno)                                                                                                \
    X(pa_context_get_server_info)                                                                                      \
    X(pa_context_get_sink_info_by_name)                                                                                \
    X(pa_context_get_sink_info_list)                                                                                   \
    X(pa_context_get_state)                                                                                            \
    X(pa_context_new)                                                                                                  \
    X(pa_context_rttime_new)                                                                                           \
    X(pa_context_set_state_callback)                                                                                   \
    X(pa_context_unref)                                                                                                \
    X(pa_operation_cancel)                                                                                             \
    X(pa_operation_get_state)                                                                                          \
    X(pa_operation_unref)                                                                                              \
    X(pa_rtclock_now)                                                                                                  \
    X(pa_stream_begin_write)                                                                                           \
    X(pa_stream_connect_playback)                                                                                      \
    X(pa_stream_cork)                                                                                                  \
    X(pa_stream_disconnect)                                                                                            \
    X(pa_stream_get_device_name)                                                                                       \
    X(pa_stream_get_latency)                                                                                           \
    X(pa_stream_get_state)                                                                                             \
    X(pa_stream_get_timing_info)                                                                                       \
    X(pa_stream_new)                                                                                                   \
    X(pa_stream_set_moved_callback)                                                                                    \
    X(pa_stream_set_state_callback)                                                                                    \
    X(pa_stream_set_write_callback)                                                                                    \
    X(pa_stream_unref)                                                                                                 \
    X(pa_stream_update_timing_info)                                                                                    \
    X(pa_stream_write)                                                                                                 \
    X(pa_strerror)                                                                                                     \
    X(pa_threaded_mainloop_free)                                                                                       \
    X(pa_threaded_mainloop_get_api)                                                                                    \
    X(pa_threaded_mainloop_in_thread)                                                                                  \
    X(pa_threaded_mainloop_lock)                                                                                       \
    X(pa_threaded_mainloop_new)                                                                                        \
    X(pa_threaded_mainloop_signal)                                                                                     \
    X(pa_threaded_mainloop_start)                                                                                      \
    X(pa_threaded_mainloop_stop)                                                                                       \
    X(pa_threaded_mainloop_unlock)                                                                                     \
    X(pa_threaded_mainloop_wait)                                                                                       \
    X(pa_timeval_age)                                                                                                  \
    X(pa_usec_to_bytes)

// Each field has the exact pointer type of the declared function, so calls through the table are
// checked against the libpulse prototypes at compile time. Every field starts null and is set only
// by the binding in LoadPulse. Binding stops at the first name that fails, and a table with any
// failure is never handed out: LoadPulse returns null instead. Callers therefore never need to
// test single fields for null.
struct PulseApi {
#define KAVRILUNE_PULSE_POINTER(name) decltype(&::name) name = nullptr;
    KAVRILUNE_PULSE_FUNCTIONS(KAVRILUNE_PULSE_POINTER)
#undef KAVRILUNE_PULSE_POINTER
};

// Opens libpulse, once per process (other callers wait for the first); null when it cannot be had,
// which counts as no sound server.
const PulseApi* LoadPulse();
// The table, for code that runs only after LoadPulse succeeded.
const PulseApi& Pulse();
