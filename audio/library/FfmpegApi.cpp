/*
 * Binds FFmpeg's functions once per process: a lambda run for a function-local static opens the
 * four libraries, fills each table entry from its library, yields null if any library or bind
 * failed, and otherwise silences FFmpeg's log. Ffmpeg() dereferences that pointer unchecked.
 */
#include "audio/library/FfmpegApi.h"

#include "core/RuntimeLibrary.h"

const FfmpegApi* LoadFfmpeg()
{
    static const FfmpegApi* const api = []() -> const FfmpegApi* {
        static FfmpegApi bound;
        // Each library brings in those it is linked to, avcodec's codecs above all.
        const CRuntimeLibrary avutil(KAVRILUNE_LIBRARY_AVUTIL);
        const CRuntimeLibrary swresample(KAVRILUNE_LIBRARY_SWRESAMPLE);
        const CRuntimeLibrary avcodec(KAVRILUNE_LIBRARY_AVCODEC);
        const CRuntimeLibrary avformat(KAVRILUNE_LIBRARY_AVFORMAT);
        bool complete = avutil.IsOpen() && swresample.IsOpen() && avcodec.IsOpen() && avformat.IsOpen();
// After the first failed bind, && skips every later one.
#define KAVRILUNE_FFMPEG_BIND(library, name) complete = complete && library.Bind(bound.name, #name);
        KAVRILUNE_FFMPEG_FUNCTIONS(KAVRILUNE_FFMPEG_BIND)
#undef KAVRILUNE_FFMPEG_BIND
        if (!complete)
            return nullptr;
        bound.av_log_set_level(AV_LOG_QUIET);
        return &bound;
    }();
    return api;
}

const FfmpegApi& Ffmpeg()
{
    return *LoadFfmpeg();
}
