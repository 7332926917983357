/*
 * Turns bytes from an IByteSource into 16-bit samples through FFmpeg, with its own read, seek and
 * interrupt callbacks in place of FFmpeg's file access. Open must come first: it loads FFmpeg,
 * opens a demuxer on the source, decodes the first frame to learn the format and keeps that frame
 * for the first Decode call. Decode then returns one converted frame per call. When the source
 * ends a segment (a reconnection), Decode closes the demuxer and reopens it on the next segment.
 * The cancel flag and Open's deadline end blocking reads, and HeldBytes and TakeOggChange report
 * state kept between calls.
 */
#include "audio/library/Decoder.h"

#include "audio/library/AudioLibrary.h"
#include "audio/library/ByteSource.h"
#include "audio/library/FfmpegApi.h"
#include "core/AsciiText.h"

#include <algorithm>

namespace
{

constexpr int kIoBufferSize = 4096; // small reads keep the network buffer's count close to the decoder
constexpr unsigned kProbeBytesNetwork = 1 << 15; // a live MP3 that starts mid-frame is sure enough by then
constexpr unsigned kProbeBytesFile = 1 << 20;
// Consecutive failed packet reads NextFrame tolerates before it drains the decoder; any packet
// that reads successfully resets the count.
constexpr int kMaxDemuxErrors = 64;
// Caps max_index_size for sources that cannot seek, as OpenDemuxer explains.
constexpr unsigned kMaxIndexBytesNetwork = 1024;

// Only the first of FFmpeg's comma-separated demuxer names is checked, so "mov,mp4,m4a" is
// accepted as "mov"; a name with no comma is taken whole.
bool AllowedContainer(const std::string& name)
{
    const std::string first = name.substr(0, name.find(','));
    return first == "mp3" || first == "aac" || first == "ogg" || first == "asf" || first == "asf_o" || first == "mov"
        || first == "wav";
}

// Demuxers must not open further files or URLs on their own.
int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    // Any attempt by the demuxer to open another resource fails with this error.
    return AVERROR(EPERM);
}

} // namespace

CDecoder::CDecoder(IByteSource& source, const std::atomic<bool>& cancel, std::function<void()> idle)
    : m_source(source)
    , m_cancel(cancel)
    , m_idle(std::move(idle))
{
}

CDecoder::~CDecoder()
{
    // Nothing of FFmpeg's was made before Open had it loaded.
    if (!m_packet && !m_frame)
        return;
    CloseDemuxer();
    Ffmpeg().av_packet_free(&m_packet);
    Ffmpeg().av_frame_free(&m_frame);
}

// The AVIO read callback keeps waiting on the source in 20 ms reads until it gets data, an end, a
// cancel or a passed deadline. Once a segment end or end has been seen, later calls return EOF
// without reading, until OpenDemuxer or a seek clears the flag. m_segmentBytes counts what this
// demuxer was given, for HeldBytes.
int CDecoder::ReadPacket(void* opaque, uint8_t* buffer, int size)
{
    CDecoder& self = *static_cast<CDecoder*>(opaque);
    for (;;) {
        if (self.m_cancel.load())
            return AVERROR_EXIT;
        // A zero deadline means none; Open sets one only while opening. m_timedOut also makes
        // Interrupt stop FFmpeg.
        if (self.m_deadline != std::chrono::steady_clock::time_point {}
            && std::chrono::steady_clock::now() > self.m_deadline) {
            self.m_timedOut = true;
            return AVERROR_EXIT;
        }
        if (self.m_atSegmentEnd || self.m_atEnd)
            return AVERROR_EOF;
        const int result = self.m_source.Read(buffer, size_t(size), 20);
        if (result > 0) {
            self.m_segmentBytes += uint64_t(result);
            return result;
        }
        switch (result) {
        case IByteSource::kSegmentEnd:
            self.m_atSegmentEnd = true;
            return AVERROR_EOF;
        case IByteSource::kEnd:
            self.m_atEnd = true;
            return AVERROR_EOF;
        case IByteSource::kCancelled:
            return AVERROR_EXIT;
        default:
            break;
        }
        // No data yet: the idle callback runs before the next wait.
        if (self.m_idle)
            self.m_idle();
    }
}

// Installed only for seekable sources. With AVSEEK_SIZE the source's size is returned, negative
// when unknown. For SEEK_CUR at position 1000 with offset -200 the target is 800.
int64_t CDecoder::SeekPacket(void* opaque, int64_t offset, int whence)
{
    CDecoder& self = *static_cast<CDecoder*>(opaque);
    if (whence & AVSEEK_SIZE)
        return self.m_source.Size();
    whence &= ~AVSEEK_FORCE;
    int64_t target;
    switch (whence) {
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = int64_t(self.m_source.Position()) + offset;
        break;
    case SEEK_END:
        if (self.m_source.Size() < 0)
            return -1;
        target = self.m_source.Size() + offset;
        break;
    default:
        return -1;
    }
    if (target < 0 || !self.m_source.Seek(uint64_t(target)))
        return -1;
    // A successful seek leaves the end, so reads resume.
    self.m_atEnd = false;
    return target;
}

// FFmpeg polls this during blocking work; nonzero aborts it on cancel or timeout.
int CDecoder::Interrupt(void* opaque)
{
    const CDecoder& self = *static_cast<const CDecoder*>(opaque);
    return self.m_cancel.load() || self.m_timedOut;
}

// The format context is closed before the IO context is freed; the custom IO flag keeps
// avformat_close_input from freeing m_io. The buffer is freed through m_io because FFmpeg may have
// replaced the one handed to it.
void CDecoder::CloseDemuxer()
{
    Ffmpeg().avcodec_free_context(&m_codec);
    Ffmpeg().avformat_close_input(&m_format_ctx);
    if (m_io) {
        Ffmpeg().av_freep(&m_io->buffer);
        Ffmpeg().avio_context_free(&m_io);
    }
    m_streamIndex = -1;
    m_draining = false;
}

// Maps container and codec to a stream type; 0 means the pair is unsupported and OpenDemuxer
// rejects it. AAC in "mov" gives MP4 and in "aac" gives AAC. Vorbis and Opus count only in "ogg",
// WMA codecs only in "asf" containers.
uint32_t CDecoder::StreamType(int codecId) const
{
    const std::string container = m_container.substr(0, m_container.find(','));
    if (container == "wav") {
        switch (codecId) {
        case AV_CODEC_ID_PCM_U8:
        case AV_CODEC_ID_PCM_S16LE:
        case AV_CODEC_ID_PCM_S24LE:
        case AV_CODEC_ID_PCM_S32LE:
            return AUDIO_CTYPE_WAV_PCM;
        case AV_CODEC_ID_PCM_F32LE:
        case AV_CODEC_ID_PCM_F64LE:
            return AUDIO_CTYPE_WAV_FLOAT;
        default:
            return AUDIO_CTYPE_WAV;
        }
    }
    switch (codecId) {
    case AV_CODEC_ID_MP3:
        return container.starts_with("asf") ? AUDIO_CTYPE_WMA_MP3 : AUDIO_CTYPE_MP3;
    case AV_CODEC_ID_MP2:
        return AUDIO_CTYPE_MP2;
    case AV_CODEC_ID_MP1:
        return AUDIO_CTYPE_MP1;
    case AV_CODEC_ID_AAC:
        return container == "mov" ? AUDIO_CTYPE_MP4 : AUDIO_CTYPE_AAC;
    case AV_CODEC_ID_VORBIS:
        return container == "ogg" ? AUDIO_CTYPE_OGG : 0;
    case AV_CODEC_ID_OPUS:
        return container == "ogg" ? AUDIO_CTYPE_OPUS : 0;
    case AV_CODEC_ID_WMAV1:
    case AV_CODEC_ID_WMAV2:
    case AV_CODEC_ID_WMAPRO:
    case AV_CODEC_ID_WMALOSSLESS:
    case AV_CODEC_ID_WMAVOICE:
        return container.starts_with("asf") ? AUDIO_CTYPE_WMA : 0;
    default:
        return 0;
    }
}

// Builds a fresh IO context and demuxer each time and resets the segment state. The file name is a
// probe hint only on the first open; reconnections probe with none. Seekable sources probe up to 1
// MiB, others 32 KiB.
int CDecoder::OpenDemuxer(const std::string& fileName, bool first)
{
    m_atSegmentEnd = false;
    m_segmentBytes = 0;
    uint8_t* buffer = static_cast<uint8_t*>(Ffmpeg().av_malloc(kIoBufferSize));
    if (!buffer)
        return AUDIO_ERROR_MEMORY;
    const bool seekable = m_source.Seekable();
    m_io = Ffmpeg().avio_alloc_context(
        buffer, kIoBufferSize, 0, this, &CDecoder::ReadPacket, nullptr, seekable ? &CDecoder::SeekPacket : nullptr);
    if (!m_io) {
        Ffmpeg().av_free(buffer);
        return AUDIO_ERROR_MEMORY;
    }
    m_io->seekable = seekable ? AVIO_SEEKABLE_NORMAL : 0;

    // A cancel or timeout during opening is reported as such rather than as the given format
    // error.
    auto failure = [this](int fallback) {
        if (m_cancel.load())
            return AUDIO_ERROR_UNKNOWN;
        return m_timedOut ? AUDIO_ERROR_TIMEOUT : fallback;
    };
    const AVInputFormat* input = nullptr;
    const int score = Ffmpeg().av_probe_input_buffer2(
        m_io, &input, first ? fileName.c_str() : "", nullptr, 0, seekable ? kProbeBytesFile : kProbeBytesNetwork);
    // AVPROBE_SCORE_MAX is 100, so a guess scoring below 25 is rejected.
    if (score < AVPROBE_SCORE_MAX / 4 || !input || !AllowedContainer(input->name))
        return failure(AUDIO_ERROR_FILE_FORMAT);

    m_format_ctx = Ffmpeg().avformat_alloc_context();
    if (!m_format_ctx)
        return AUDIO_ERROR_MEMORY;
    m_format_ctx->pb = m_io;
    m_format_ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    m_format_ctx->interrupt_callback = { &CDecoder::Interrupt, this };
    m_format_ctx->io_open = &RefuseOpen;
    // A stream that cannot seek has no use for a seek index, which would grow with every packet of a
    // live station.
    if (!seekable)
        m_format_ctx->max_index_size = kMaxIndexBytesNetwork;
    if (Ffmpeg().avformat_open_input(&m_format_ctx, "", input, nullptr) < 0)
        return failure(AUDIO_ERROR_FILE_FORMAT); // the context is freed on failure
    m_container = input->name;

    // The first audio stream (its parameters may be known only once it decodes).
    m_streamIndex = -1;
    // The loop stops at the first audio stream.
    for (unsigned i = 0; i < m_format_ctx->nb_streams && m_streamIndex < 0; ++i)
        if (m_format_ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            m_streamIndex = int(i);
    if (m_streamIndex < 0)
        return failure(AUDIO_ERROR_FILE_FORMAT);
    const AVCodecParameters* parameters = m_format_ctx->streams[m_streamIndex]->codecpar;
    const AVCodec* decoder = Ffmpeg().avcodec_find_decoder(parameters->codec_id);
    // The codec must have a decoder and a non-zero StreamType.
    if (!decoder || StreamType(parameters->codec_id) == 0)
        return AUDIO_ERROR_FILE_FORMAT;
    m_codec = Ffmpeg().avcodec_alloc_context3(decoder);
    if (!m_codec)
        return AUDIO_ERROR_MEMORY;
    m_codec->thread_count = 1;
    if (Ffmpeg().avcodec_parameters_to_context(m_codec, parameters) < 0
        || Ffmpeg().avcodec_open2(m_codec, decoder, nullptr) < 0)
        return AUDIO_ERROR_FILE_FORMAT;
    // Ogg stream comments are read at every open.
    if (m_container == "ogg") {
        ReadComments(m_format_ctx->streams[m_streamIndex]->metadata);
        // A reconnection starts a new logical stream too.
        if (!first)
            m_oggChanged = true;
    }
    return AUDIO_OK;
}

// Discards the rest of the current segment and moves to the next one. It returns false on end,
// cancel, or when NextSegment fails.
bool CDecoder::SkipSegment()
{
    uint8_t scratch[4096];
    for (;;) {
        if (m_cancel.load())
            return false;
        const int result = m_source.Read(scratch, sizeof scratch, 20);
        if (result == IByteSource::kSegmentEnd)
            return m_source.NextSegment();
        if (result == IByteSource::kEnd || result == IByteSource::kCancelled)
            return false;
        if (result == IByteSource::kNoData && m_idle)
            m_idle();
    }
}

// Replaces m_oggComments with "KEY=value" entries, keys upper-cased; an empty key with
// AV_DICT_IGNORE_SUFFIX matches every entry.
void CDecoder::ReadComments(const void* dictionaryPtr)
{
    const AVDictionary* dictionary = static_cast<const AVDictionary*>(dictionaryPtr);
    m_oggComments.clear();
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = Ffmpeg().av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX))) {
        m_oggComments.push_back(ascii::Upper(entry->key) + '=' + entry->value);
    }
}

// Returns 0 with a frame in m_frame, 1 when a segment ended and more may follow, -1 at the
// stream's end or after too many errors, and -2 on cancel or timeout. It receives frames first and
// reads a packet only when none is ready.
int CDecoder::NextFrame()
{
    int demuxErrors = 0;
    for (;;) {
        if (m_cancel.load())
            return -2;
        const int received = Ffmpeg().avcodec_receive_frame(m_codec, m_frame);
        if (received == 0)
            return 0;
        // After draining, the next result without a frame ends the pass. The flush readies the
        // codec for reuse, and 1 is returned only for a segment end that is not the source's end.
        if (received == AVERROR_EOF || m_draining) {
            Ffmpeg().avcodec_flush_buffers(m_codec);
            m_draining = false;
            return m_atEnd || !m_atSegmentEnd ? -1 : 1;
        }
        const int read = Ffmpeg().av_read_frame(m_format_ctx, m_packet);
        if (read >= 0) {
            demuxErrors = 0;
            if (m_packet->stream_index == m_streamIndex) {
                size_t size = 0;
                // Ogg metadata updates replace the comments. Before Open finishes (m_opened false)
                // they are the initial comments, not a change.
                const uint8_t* update = Ffmpeg().av_packet_get_side_data(m_packet, AV_PKT_DATA_METADATA_UPDATE, &size);
                if (update && m_container == "ogg") {
                    AVDictionary* dictionary = nullptr;
                    if (Ffmpeg().av_packet_unpack_dictionary(update, size, &dictionary) >= 0) {
                        ReadComments(dictionary);
                        if (m_opened)
                            m_oggChanged = true;
                    }
                    Ffmpeg().av_dict_free(&dictionary);
                }
                // Only the chosen stream's packet bytes count toward m_packetBytes.
                m_packetBytes += uint64_t(m_packet->size);
                Ffmpeg().avcodec_send_packet(m_codec, m_packet);
            }
            Ffmpeg().av_packet_unref(m_packet);
            continue;
        }
        if (read == AVERROR_EXIT || m_cancel.load() || m_timedOut)
            return -2;
        if (read == AVERROR(EAGAIN))
            continue;
        // An error with no end flag is retried, up to 63 in a row; the 64th, EOF, or an end flag
        // drains the decoder.
        if (read != AVERROR_EOF && !m_atEnd && !m_atSegmentEnd && ++demuxErrors < kMaxDemuxErrors)
            continue;
        // A null packet puts the codec into drain mode, so its buffered frames still come out
        // before the end is reported.
        Ffmpeg().avcodec_send_packet(m_codec, nullptr);
        m_draining = true;
    }
}

// timeoutMs of zero or less sets no deadline. The deadline covers probing and the first frame, and
// is cleared once they succeed.
int CDecoder::Open(const std::string& fileName, int timeoutMs)
{
    // FFmpeg is loaded here, on the decoding thread, while the download connects.
    if (!LoadFfmpeg())
        return AUDIO_ERROR_FILE_FORMAT;
    m_packet = Ffmpeg().av_packet_alloc();
    m_frame = Ffmpeg().av_frame_alloc();
    if (!m_packet || !m_frame)
        return AUDIO_ERROR_MEMORY;
    m_deadline = timeoutMs > 0 ? std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)
                               : std::chrono::steady_clock::time_point {};
    const int opened = OpenDemuxer(fileName, true);
    if (opened != AUDIO_OK)
        return opened;
    const int next = NextFrame();
    // -2 means cancel or timeout; the cancel flag tells which.
    if (next == -2)
        return m_cancel.load() ? AUDIO_ERROR_UNKNOWN : AUDIO_ERROR_TIMEOUT;
    if (next != 0)
        return AUDIO_ERROR_FILE_FORMAT;
    m_deadline = {};
    // The format comes from the first decoded frame, since stream parameters may be incomplete
    // until then.
    m_format.sampleRate = m_frame->sample_rate;
    // Channels are clamped to 1 or 2, so a 6-channel stream converts to stereo, and this count
    // stays fixed for every later frame.
    m_format.channels = std::clamp(m_frame->ch_layout.nb_channels, 1, 2);
    const AVCodecParameters* parameters = m_format_ctx->streams[m_streamIndex]->codecpar;
    m_format.ctype = StreamType(parameters->codec_id);
    m_format.sourceBits = m_format.ctype == AUDIO_CTYPE_WAV_PCM || m_format.ctype == AUDIO_CTYPE_WAV_FLOAT
        ? Ffmpeg().av_get_bits_per_sample(parameters->codec_id)
        : 0;
    // Bit rate falls back from codec to stream parameters to container.
    m_format.bitRate = m_codec->bit_rate > 0 ? m_codec->bit_rate
        : parameters->bit_rate > 0           ? parameters->bit_rate
                                             : m_format_ctx->bit_rate;
    if (m_format.sampleRate <= 0)
        return AUDIO_ERROR_FILE_FORMAT;
    // The frame just decoded is kept for the first Decode call.
    m_pendingFrame = true;
    m_opened = true;
    return AUDIO_OK;
}

// Appends one frame's samples to out and returns the frames added: 2304 stereo samples give 1152.
// It returns 0 at the end and -1 on cancel or timeout; frames that convert to nothing are skipped.
int CDecoder::Decode(std::vector<int16_t>& out)
{
    for (;;) {
        if (m_pendingFrame) {
            m_pendingFrame = false;
        } else {
            const int next = NextFrame();
            if (next == -2)
                return -1;
            if (next == -1)
                return 0;
            if (next == 1) {
                // The connection changed: start afresh on the new segment.
                if (!m_source.NextSegment())
                    return 0;
                // Retries until a demuxer opens on a segment. If the probe reached the segment's
                // end it moves on; otherwise it skips the rest of that segment first.
                for (;;) {
                    m_atSegmentEnd = false;
                    CloseDemuxer();
                    if (OpenDemuxer(std::string(), false) == AUDIO_OK)
                        break;
                    if (m_cancel.load())
                        return -1;
                    if (m_atEnd)
                        return 0;
                    const bool moved = m_atSegmentEnd ? m_source.NextSegment() : SkipSegment();
                    if (!moved)
                        return m_cancel.load() ? -1 : 0;
                }
                continue;
            }
        }
        // Only the rate follows a new segment; the channel count stays as Open set it.
        if (m_frame->sample_rate > 0 && m_frame->sample_rate != m_format.sampleRate)
            m_format.sampleRate = m_frame->sample_rate; // a new segment may come at another rate
        const size_t before = out.size();
        m_converter.ConvertFrame(*m_frame, m_format.channels, out);
        Ffmpeg().av_frame_unref(m_frame);
        if (out.size() > before)
            return int((out.size() - before) / size_t(m_format.channels));
    }
}

// Bytes this demuxer took from a non-seekable source but has not consumed: with 12288 bytes given
// and the IO position at 8192, 4096 are held. avio_seek with SEEK_CUR and offset 0 reads the
// position without moving it.
uint64_t CDecoder::HeldBytes() const
{
    if (!m_io || m_source.Seekable())
        return 0;
    const int64_t position = Ffmpeg().avio_seek(m_io, 0, SEEK_CUR);
    return position >= 0 && uint64_t(position) < m_segmentBytes ? m_segmentBytes - uint64_t(position) : 0;
}

// Reading clears the flag, so each Ogg change is reported once.
bool CDecoder::TakeOggChange()
{
    const bool changed = m_oggChanged;
    m_oggChanged = false;
    return changed;
}
