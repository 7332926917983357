/*
 * Declares a table of pointers to the FFmpeg functions the audio code calls, filled at run time.
 * One X-macro list names each function with the library that exports it. The struct expands that
 * list into one member per function, and FfmpegApi.cpp expands it again to bind each member by
 * name from that library. Callers get the table from LoadFfmpeg, which may return null, and then
 * call through Ffmpeg().name(...), which holds only after a non-null load. Adding a function takes
 * one line in the list, with the library that exports it.
 */
#pragma once

// FFmpeg's libraries, opened when the first stream is decoded (see core/RuntimeLibrary.h): they and the
// libraries their codecs bring in are most of what the program would otherwise load at start.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
#include <libavutil/tx.h>
#include <libswresample/swresample.h>
}

// Each function with the library it comes from.
#define KAVRILUNE_FFMPEG_FUNCTIONS(X)                                                                                  \
    X(avformat, av_find_input_format)                                                                                  \
    X(avformat, av_probe_input_buffer2)                                                                                \
    X(avformat, av_read_frame)                                                                                         \
    X(avformat, avformat_alloc_context)                                                                                \
    X(avformat, avformat_close_input)                                                                                  \
    X(avformat, avformat_open_input)                                                                                   \
    X(avformat, avio_alloc_context)                                                                                    \
    X(avformat, avio_context_free)                                                                                     \
    X(avformat, avio_seek)                                                                                             \
    X(avcodec, av_get_bits_per_sample)                                                                                 \
    X(avcodec, av_packet_alloc)                                                                                        \
    X(avcodec, av_packet_free)                                                                                         \
    X(avcodec, av_packet_get_side_data)                                                                                \
    X(avcodec, av_packet_unpack_dictionary)                                                                            \
    X(avcodec, av_packet_unref)                                                                                        \
    X(avcodec, avcodec_alloc_context3)                                                                                 \
    X(avcodec, avcodec_find_decoder)                                                                                   \
    X(avcodec, avcodec_flush_buffers)                                                                                  \
    X(avcodec, avcodec_free_context)                                                                                   \
    X(avcodec, avcodec_open2)                                                                                          \
    X(avcodec, avcodec_parameters_to_context)                                                                          \
    X(avcodec, avcodec_receive_frame)                                                                                  \
    X(avcodec, avcodec_send_packet)                                                                                    \
    X(avutil, av_channel_layout_check)                                                                                 \
    X(avutil, av_channel_layout_copy)                                                                                  \
    X(avutil, av_channel_layout_default)                                                                               \
    X(avutil, av_channel_layout_uninit)                                                                                \
    X(avutil, av_dict_free)                                                                                            \
    X(avutil, av_dict_get)                                                                                             \
    X(avutil, av_frame_alloc)                                                                                          \
    X(avutil, av_frame_free)                                                                                           \
    X(avutil, av_frame_unref)                                                                                          \
    X(avutil, av_free)                                                                                                 \
    X(avutil, av_freep)                                                                                                \
    X(avutil, av_log_set_level)                                                                                        \
    X(avutil, av_malloc)                                                                                               \
    X(avutil, av_rescale_rnd)                                                                                          \
    X(avutil, av_tx_init)                                                                                              \
    X(avutil, av_tx_uninit)                                                                                            \
    X(swresample, swr_alloc_set_opts2)                                                                                 \
    X(swresample, swr_convert)                                                                                         \
    X(swresample, swr_free)                                                                                            \
    X(swresample, swr_get_delay)                                                                                       \
    X(swresample, swr_init)

// FfmpegApi.cpp fills this table once and hands it out read-only. Every member starts null, and
// the table reaches callers only when each member's Bind reported success, so a caller holding a
// non-null LoadFfmpeg result need not test members one by one. The members share the names of the
// C functions, so a call reads like the plain library call with Ffmpeg(). in front.
struct FfmpegApi {
// decltype(&::name) takes the pointer type from the declaration in FFmpeg's headers, so each
// member's type always matches the headers compiled against, and a name missing from them fails
// the build. The :: prefix reaches the global function even though the member being declared has
// the same name; #name in FfmpegApi.cpp gives the symbol looked up.
#define KAVRILUNE_FFMPEG_POINTER(library, name) decltype(&::name) name = nullptr;
    KAVRILUNE_FFMPEG_FUNCTIONS(KAVRILUNE_FFMPEG_POINTER)
#undef KAVRILUNE_FFMPEG_POINTER
};

// Opens the libraries, once per process (other callers wait for the first); null when one cannot be
// had. FFmpeg's own log is silenced.
const FfmpegApi* LoadFfmpeg();
// The table, for code that runs only after LoadFfmpeg succeeded.
const FfmpegApi& Ffmpeg();
