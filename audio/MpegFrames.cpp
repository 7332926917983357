/*
 * Finds where MP3 or ADTS frames start in a byte buffer, and how many trailing bytes belong to a
 * frame that is cut off. HeaderAt recognises a candidate header by its sync bits and passes it to
 * Mp3Header or AdtsHeader, which return the frame length and a kind value. FindFrameStart accepts
 * a candidate only when a header of the same kind follows at that length. PartialFrameBytes steps
 * from there frame by frame and looks for a new start after a break. A TooShort result means more
 * bytes are needed, so both functions answer as if nothing were found.
 */
#include "audio/MpegFrames.h"

namespace
{

constexpr size_t kMaxHeaderBytes = 7; // ADTS; MP3 has 4

struct FrameHeader {
    enum class Result { Frame, None, TooShort };
    Result result = Result::None;
    size_t length = 0;
    uint32_t kind = 0; // what the next frame's header must repeat: version, layer, rate
};

FrameHeader Mp3Header(const uint8_t* data, size_t size)
{
    static const int kRates[3] = { 44100, 48000, 32000 };
    static const int kMpeg1Kbps[15] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
    static const int kMpeg2Kbps[15] = { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 };
    FrameHeader header;
    if (size < 4) {
        header.result = FrameHeader::Result::TooShort;
        return header;
    }
    const int version = (data[1] >> 3) & 3; // 0: MPEG 2.5, 1: reserved, 2: MPEG 2, 3: MPEG 1
    const int bitrateIndex = data[2] >> 4;
    const int rateIndex = (data[2] >> 2) & 3;
    if (version == 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return header;
    // The rate is halved for MPEG 2 and quartered for MPEG 2.5: rate index 0 under MPEG 2 gives
    // 44100 >> 1 = 22050.
    const int rate = kRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const int kbps = version == 3 ? kMpeg1Kbps[bitrateIndex] : kMpeg2Kbps[bitrateIndex];
    header.result = FrameHeader::Result::Frame;
    // For MPEG 1 at 128 kbit/s and 44100 Hz, 144000 * 128 / 44100 gives 417 bytes, or 418 with the
    // padding bit set.
    header.length = size_t((version == 3 ? 144000 : 72000) * kbps / rate + ((data[2] >> 1) & 1));
    // Kind keeps all of byte 1 and the sampling-rate bits of byte 2. The bitrate and padding bits
    // are left out because they may differ from one frame to the next.
    header.kind = uint32_t(data[1]) << 8 | (data[2] & 0x0C);
    return header;
}

FrameHeader AdtsHeader(const uint8_t* data, size_t size)
{
    FrameHeader header;
    if (size < kMaxHeaderBytes) {
        header.result = FrameHeader::Result::TooShort;
        return header;
    }
    // The 13-bit frame length spans bytes 3 to 5 and includes the header.
    const size_t length = size_t(data[3] & 3) << 11 | size_t(data[4]) << 3 | size_t(data[5] >> 5);
    const size_t headerBytes = (data[1] & 1) ? 7 : 9; // without or with its checksum
    // Frequency indexes from 13 up are rejected, and so is a length that leaves no room after the
    // header.
    if (((data[2] >> 2) & 15) >= 13 || length <= headerBytes)
        return header;
    header.result = FrameHeader::Result::Frame;
    header.length = length;
    // Kind keeps byte 1 plus the profile and frequency bits of byte 2.
    header.kind = uint32_t(data[1]) << 8 | (data[2] & 0xFC);
    return header;
}

FrameHeader HeaderAt(const uint8_t* data, size_t size)
{
    if (size < 2) {
        FrameHeader header;
        // A lone 0xFF could still begin a header, so more bytes are needed.
        header.result = size == 0 || data[0] == 0xFF ? FrameHeader::Result::TooShort : FrameHeader::Result::None;
        return header;
    }
    if (data[0] != 0xFF)
        return {};
    // All sync bits are set and the layer bits are 00.
    if ((data[1] & 0xF6) == 0xF0)
        return AdtsHeader(data, size);
    if ((data[1] & 0xE6) == 0xE2) // layer III
        return Mp3Header(data, size);
    return {};
}

} // namespace

size_t FindFrameStart(const uint8_t* data, size_t size)
{
    for (size_t at = 0; at < size; ++at) {
        const FrameHeader header = HeaderAt(data + at, size - at);
        if (header.result == FrameHeader::Result::TooShort)
            return kNoFrame;
        if (header.result == FrameHeader::Result::None)
            continue;
        if (header.length > size - at)
            return kNoFrame; // the next header is still to come
        const FrameHeader next = HeaderAt(data + at + header.length, size - at - header.length);
        if (next.result == FrameHeader::Result::TooShort)
            return kNoFrame;
        // Anything else means the candidate sync was chance, and the scan moves on one byte.
        if (next.result == FrameHeader::Result::Frame && next.kind == header.kind)
            return at;
    }
    return kNoFrame;
}

size_t PartialFrameBytes(const uint8_t* data, size_t size)
{
    size_t at = FindFrameStart(data, size);
    if (at == kNoFrame)
        return 0;
    uint32_t kind = HeaderAt(data + at, size - at).kind;
    while (at < size) {
        const FrameHeader header = HeaderAt(data + at, size - at);
        if (header.result == FrameHeader::Result::TooShort)
            return size - at;
        if (header.result == FrameHeader::Result::None || header.kind != kind) {
            // The frames broke off: they are followed again from the next one found.
            const size_t next = FindFrameStart(data + at + 1, size - at - 1);
            if (next == kNoFrame)
                return 0;
            at += 1 + next;
            kind = HeaderAt(data + at, size - at).kind;
            continue;
        }
        // The last frame runs past the end, so its bytes are the partial ones.
        if (header.length > size - at)
            return size - at;
        at += header.length;
    }
    return 0;
}
