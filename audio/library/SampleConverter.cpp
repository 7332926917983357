/*
 * Converts audio into interleaved signed 16-bit samples at a chosen channel count and rate,
 * through one libswresample context kept in m_swr. Configure rebuilds that context only when the
 * input layout, format or rate, or the output channels or rate, differ from what it was last built
 * for. Run then converts through it and appends to a caller's vector. ConvertFrame converts a
 * decoded frame at its own rate, and Resample brings interleaved 16-bit samples to another rate.
 */
#include "audio/library/SampleConverter.h"

#include "audio/library/FfmpegApi.h"

CSampleConverter::~CSampleConverter()
{
    Reset();
}

bool CSampleConverter::Configure(const void* inLayoutPtr, int inFormat, int inRate, int outChannels, int outRate)
{
    const AVChannelLayout& inLayout = *static_cast<const AVChannelLayout*>(inLayoutPtr);
    // Native-order layouts are told apart by channel mask; other orders all give 0, so those are
    // told apart only by channel count.
    const uint64_t key = inLayout.order == AV_CHANNEL_ORDER_NATIVE ? inLayout.u.mask : 0;
    if (m_swr && key == m_layoutKey && inLayout.nb_channels == m_inChannels && inFormat == m_inFormat
        && inRate == m_inRate && outChannels == m_outChannels && outRate == m_outRate)
        return true;
    Ffmpeg().swr_free(&m_swr);
    AVChannelLayout outLayout;
    Ffmpeg().av_channel_layout_default(&outLayout, outChannels);
    AVChannelLayout input;
    // An unspecified or invalid layout is replaced by the default one for its channel count, or
    // for mono when it has none.
    if (inLayout.order == AV_CHANNEL_ORDER_UNSPEC || Ffmpeg().av_channel_layout_check(&inLayout) == 0)
        Ffmpeg().av_channel_layout_default(&input, inLayout.nb_channels > 0 ? inLayout.nb_channels : 1);
    else
        Ffmpeg().av_channel_layout_copy(&input, &inLayout);
    const int result = Ffmpeg().swr_alloc_set_opts2(
        &m_swr, &outLayout, AV_SAMPLE_FMT_S16, outRate, &input, AVSampleFormat(inFormat), inRate, 0, nullptr);
    Ffmpeg().av_channel_layout_uninit(&input);
    Ffmpeg().av_channel_layout_uninit(&outLayout);
    // A failed build leaves m_swr null, so the next call rebuilds even with the same settings.
    if (result < 0 || Ffmpeg().swr_init(m_swr) < 0) {
        Ffmpeg().swr_free(&m_swr);
        return false;
    }
    m_layoutKey = key;
    m_inChannels = inLayout.nb_channels;
    m_inFormat = inFormat;
    m_inRate = inRate;
    m_outChannels = outChannels;
    m_outRate = outRate;
    return true;
}

bool CSampleConverter::Run(
    const uint8_t* const* input, int frames, int inRate, int outChannels, int outRate, std::vector<int16_t>& out)
{
    // Frames still held by the resampler plus the new ones, at the output rate and rounded up,
    // plus 16 spare: 1024 frames from 44100 to 48000 Hz with none held give 1115 + 16 = 1131.
    const int64_t capacity
        = Ffmpeg().av_rescale_rnd(Ffmpeg().swr_get_delay(m_swr, inRate) + frames, outRate, inRate, AV_ROUND_UP) + 16;
    const size_t start = out.size();
    out.resize(start + size_t(capacity) * size_t(outChannels));
    uint8_t* output = reinterpret_cast<uint8_t*>(out.data() + start);
    const int produced
        = Ffmpeg().swr_convert(m_swr, &output, int(capacity), const_cast<const uint8_t**>(input), frames);
    if (produced < 0) {
        out.resize(start);
        return false;
    }
    // Samples already in out stay; only what was produced is added.
    out.resize(start + size_t(produced) * size_t(outChannels));
    return true;
}

bool CSampleConverter::ConvertFrame(const AVFrame& frame, int outChannels, std::vector<int16_t>& out)
{
    if (!Configure(&frame.ch_layout, frame.format, frame.sample_rate, outChannels, frame.sample_rate))
        return false;
    return Run(frame.extended_data, frame.nb_samples, frame.sample_rate, outChannels, frame.sample_rate, out);
}

bool CSampleConverter::Resample(
    const int16_t* samples, int frames, int channels, int inRate, int outRate, std::vector<int16_t>& out)
{
    AVChannelLayout layout;
    Ffmpeg().av_channel_layout_default(&layout, channels);
    const bool configured = Configure(&layout, AV_SAMPLE_FMT_S16, inRate, channels, outRate);
    Ffmpeg().av_channel_layout_uninit(&layout);
    if (!configured)
        return false;
    const uint8_t* input = reinterpret_cast<const uint8_t*>(samples);
    return Run(&input, frames, inRate, channels, outRate, out);
}

void CSampleConverter::Reset()
{
    // Without a context FFmpeg may not even be loaded.
    if (m_swr)
        Ffmpeg().swr_free(&m_swr);
}
