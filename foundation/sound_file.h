// Readers of sound files, which are recognised by their content, never by their name:
//   MPEG audio: an optional ID3v2 tag, then frames (byte 0 is 0xFF and the top three bits of
//     byte 1 are set); an optional trailing 128-byte block that begins with "TAG".
//   RIFF/WAVE: "RIFF", a size, "WAVE", then chunks (id, 32-bit size, bytes, a pad byte after
//     an odd size). "fmt " gives the format (PCM, its extensible form, or MPEG Layer-3 data
//     held in a WAVE file); "data" the samples. Other chunks (LIST, fact, cue ...) are
//     skipped wherever they stand.
// Every reader takes a byte span and checks before it reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/audio/audio.h"

enum class SoundFileKind { Mpeg, Wave, Unknown };

// The kind of a file from its first bytes.
SoundFileKind DetectSoundFile(std::span<const uint8_t> head);

struct MpegFrameHeader {
    int version = 1;       // 1, 2, or 25 for MPEG-2.5
    int layer = 3;         // 1 to 3; 0 for the reserved value
    int bitrate_kbps = 0;  // 0 for the free and the invalid index
    uint32_t sample_rate = 0;
    int channels = 2;
};

// The frame header at the start of `bytes`, or nothing when it does not begin with one.
std::optional<MpegFrameHeader> ParseMpegFrameHeader(std::span<const uint8_t> bytes);

inline constexpr uint16_t kWaveFormatMpegLayer3 = 0x55;

// The MPEG Layer-3 wave format a stream is described by.
struct Mp3WaveFormat {
    platform::WaveFormat wfx;
    uint16_t id = 1;     // MPEG
    uint32_t flags = 2;  // padding off
    uint16_t block_size = 0;
    uint16_t frames_per_block = 1;
    uint16_t codec_delay = 1393;
};
Mp3WaveFormat MakeMp3WaveFormat(const MpegFrameHeader& header);

// Size of an ID3v2 tag at the start (header, body and footer), 0 when there is none. The
// size may exceed the span when only the file's head is given.
size_t Id3v2TagSize(std::span<const uint8_t> head);

// Where the frames of an MPEG file lie: after an ID3v2 tag, before a trailing "TAG" block.
struct MpegExtent {
    size_t offset = 0;
    size_t length = 0;
};
MpegExtent FindMpegAudio(std::span<const uint8_t> file);

// The first frame header within the first 64 KiB of `frames`.
std::optional<MpegFrameHeader> FindFirstMpegFrame(std::span<const uint8_t> frames);

struct WaveInfo {
    platform::WaveFormat format;  // PCM as played, or the MPEG Layer-3 tag with `mpeg`
    bool mpeg = false;            // the data chunk holds MPEG audio frames
    size_t data_offset = 0;
    // The data chunk's size in whole frames, cut to the file when the file was given whole.
    uint32_t data_size = 0;
};

enum class WaveParse { Ok, NeedMore, Invalid };

// Parses a WAVE file, or its first part when `complete` is false (NeedMore: the chunks
// needed lie beyond). `reason` receives the text of an Invalid result.
WaveParse ParseWave(std::span<const uint8_t> bytes, bool complete, WaveInfo* info,
                    std::string* reason);
