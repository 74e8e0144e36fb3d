// MPEG audio (Layers I to III, MPEG-1, 2 and 2.5) decoded to 16-bit PCM with libmpg123, a
// whole stream in memory at a time. Streams with an encoder's gapless information (a LAME
// info frame) come out at their original length.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/audio/audio.h"

namespace platform {

enum MpegDecodeResult : int {
    kMpegOk = 0,
    kMpegNoAudio,  // no frame could be decoded
    kMpegOutOfMemory,
    kMpegTooLong,  // the PCM would exceed the limit
};

// Decodes `stream` into `pcm` (replaced) with its format. Bytes that do not decode after
// some audio has come out end the stream there; a change of sample rate or channel count
// inside the stream ends it too.
MpegDecodeResult DecodeMpegAudio(std::span<const uint8_t> stream, uint32_t max_bytes,
                                 WaveFormat* format, std::vector<uint8_t>* pcm);

}  // namespace platform
