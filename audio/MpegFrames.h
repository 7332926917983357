#pragma once

#include <cstddef>
#include <cstdint>

// The frames of the streams recorded as received: MPEG audio layer III (MP3) and AAC in ADTS. A frame
// counts as found only where the next frame's header follows it, of the same kind.

constexpr size_t kNoFrame = size_t(-1);

// Where in data the first frame starts; kNoFrame when none is found, also when the bytes end before
// the first candidate could be told from chance (more bytes may find it).
size_t FindFrameStart(const uint8_t* data, size_t size);

// How many bytes at the end of data follow its last whole frame (a frame cut off), following the
// frames from the first one found; 0 when data ends with a whole frame or holds none that is known.
size_t PartialFrameBytes(const uint8_t* data, size_t size);
