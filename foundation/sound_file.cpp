/*
 * Recognises MPEG audio and RIFF WAVE data from raw bytes and works out the format and position of
 * the audio in it. DetectSoundFile tells the two apart from the head of a file. For MPEG,
 * FindMpegAudio cuts off the tags at both ends, FindFirstMpegFrame looks for a usable frame header
 * in a span of frames, and MakeMp3WaveFormat turns such a header into a wave format. ParseWave
 * walks the chunks of a WAVE file and can be called again with more bytes while data is still
 * arriving. The functions share no state and work only on the spans they are given.
 */
#include "foundation/sound_file.h"

#include <algorithm>
#include <cstring>

namespace {

// Built byte by byte, so neither the host's byte order nor the alignment of `p` matters. The
// caller guarantees the bytes are there.
uint16_t Read16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Read32(const uint8_t* p) {
    // Each byte is widened to unsigned first, since a top byte of 0x80 or more does not fit a
    // signed int once shifted by 24.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool IsTag(const uint8_t* p, const char* tag) {
    return std::memcmp(p, tag, 4) == 0;
}

// kbit/s by row and index: MPEG-1 Layer I, II, III; MPEG-2 Layer I; MPEG-2 Layers II and III
// (also every MPEG-2.5 layer).
constexpr int kBitrates[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};

constexpr uint32_t kRates[3][3] = {
    {44100, 48000, 32000},  // MPEG-1
    {22050, 24000, 16000},  // MPEG-2
    {11025, 12000, 8000},   // MPEG-2.5
};

// Bounds the scan for a first frame, so a large file without one is given up after 64 KB.
constexpr size_t kFrameSearch = 64 * 1024;

}  // namespace

// Decodes four bytes: FF FB 90 00 is MPEG-1 Layer III, 128 kbit/s, 44100 Hz, two channels. Only
// the sync bits are checked. A reserved layer gives layer 0, and an unusable bitrate index gives
// bitrate 0, which callers must test as FindFirstMpegFrame does.
std::optional<MpegFrameHeader> ParseMpegFrameHeader(std::span<const uint8_t> b) {
    if (b.size() < 4 || b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return std::nullopt;
    MpegFrameHeader h;
    if (!(b[1] & 0x10)) {
        h.version = 25;
    } else {
        h.version = (b[1] & 0x08) ? 1 : 2;
    }
    const int layer_bits = (b[1] >> 1) & 3;
    // The layer is stored in reverse: bits 3, 2, 1 mean Layer I, II, III, and 0 is reserved.
    h.layer = layer_bits ? 4 - layer_bits : 0;
    const int index = b[2] >> 4;
    int row = -1;
    if (h.layer != 0) {
        if (h.version == 1) {
            row = h.layer - 1;
        } else if (h.version == 2 && h.layer == 1) {
            row = 3;
        } else {
            row = 4;
        }
    }
    h.bitrate_kbps = row >= 0 ? kBitrates[row][index] : 0;
    const int version_row = h.version == 1 ? 0 : h.version == 2 ? 1 : 2;
    // The reserved rate index 3 wraps to column 0, which keeps the lookup inside the table.
    h.sample_rate = kRates[version_row][((b[2] >> 2) & 3) % 3];
    h.channels = (b[3] >> 6) == 3 ? 1 : 2;
    return h;
}

Mp3WaveFormat MakeMp3WaveFormat(const MpegFrameHeader& h) {
    Mp3WaveFormat f;
    f.wfx.format_tag = kWaveFormatMpegLayer3;
    f.wfx.channels = static_cast<uint16_t>(h.channels);
    f.wfx.samples_per_sec = h.sample_rate;
    f.wfx.avg_bytes_per_sec = static_cast<uint32_t>(h.bitrate_kbps) * 1000 / 8;
    f.wfx.block_align = 1;
    f.wfx.bits_per_sample = 0;
    f.wfx.extra_size = 12;
    // At 128 kbit/s and 44100 Hz this is 18432000 / 44100, truncated to 417 bytes. The rate test
    // prevents a division by zero for a header that was not filled by the parser.
    f.block_size =
        h.sample_rate
            ? static_cast<uint16_t>(static_cast<uint32_t>(h.bitrate_kbps) * 144000 / h.sample_rate)
            : 0;
    return f;
}

size_t Id3v2TagSize(std::span<const uint8_t> b) {
    if (b.size() < 10 || std::memcmp(b.data(), "ID3", 3) != 0 || b[3] == 0xFF || b[4] == 0xFF)
        return 0;
    size_t size = 0;
    for (int i = 6; i < 10; ++i) {
        if (b[i] & 0x80) return 0;  // sizes are "synchsafe": seven bits a byte
        size = size << 7 | b[i];
    }
    // The stored size leaves out the 10-byte header and the optional 10-byte footer flagged by
    // 0x10. Size bytes 00 00 02 01 mean 2 x 128 + 1 = 257, so the result is 267. It can exceed the
    // span, and 0 means no tag.
    return 10 + size + ((b[5] & 0x10) ? 10 : 0);
}

SoundFileKind DetectSoundFile(std::span<const uint8_t> head) {
    if (head.size() >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0) return SoundFileKind::Mpeg;
    if (Id3v2TagSize(head)) return SoundFileKind::Mpeg;
    if (head.size() >= 12 && IsTag(head.data(), "RIFF") && IsTag(head.data() + 8, "WAVE"))
        return SoundFileKind::Wave;
    return SoundFileKind::Unknown;
}

MpegExtent FindMpegAudio(std::span<const uint8_t> file) {
    MpegExtent e;
    // A tag may claim more than the file holds; the clamp then leaves an empty extent instead of
    // an offset past the end.
    e.offset = std::min(Id3v2TagSize(file), file.size());
    size_t end = file.size();
    // The 128-byte trailer is cut only if it lies wholly behind the leading tag, so `end` cannot
    // drop below the offset and the length cannot wrap. In 1000 bytes with a 267-byte tag and a
    // trailer, the length is 872 - 267 = 605.
    if (end >= 128 && end - 128 >= e.offset && std::memcmp(file.data() + end - 128, "TAG", 3) == 0)
        end -= 128;
    e.length = end - e.offset;
    return e;
}

std::optional<MpegFrameHeader> FindFirstMpegFrame(std::span<const uint8_t> frames) {
    const size_t limit = std::min(frames.size(), kFrameSearch);
    for (size_t i = 0; i + 4 <= limit; ++i) {
        if (frames[i] != 0xFF) continue;
        auto h = ParseMpegFrameHeader(frames.subspan(i));
        // Stray 0xFF bytes can look like a sync, so a header with a reserved layer or no table
        // bitrate is passed over and the scan moves on by one byte.
        if (h && h->layer != 0 && h->bitrate_kbps != 0) return h;
    }
    return std::nullopt;
}

WaveParse ParseWave(std::span<const uint8_t> bytes, bool complete, WaveInfo* info,
                    std::string* reason) {
    auto invalid = [&](std::string text) {
        if (reason) *reason = std::move(text);
        return WaveParse::Invalid;
    };
    // A shortage of bytes is final only when the file is complete. Otherwise the caller gets
    // NeedMore, with `info` and `reason` untouched, and calls again with a longer span from the
    // start.
    const auto more = [&](const char* text) {
        return complete ? invalid(text) : WaveParse::NeedMore;
    };
    const uint64_t size = bytes.size();
    if (size < 12) return more("not a RIFF WAVE file.");
    if (!IsTag(bytes.data(), "RIFF") || !IsTag(bytes.data() + 8, "WAVE"))
        return invalid("not a RIFF WAVE file.");

    // Filled locally and copied to `info` only on success, so a failed parse leaves the caller's
    // record alone.
    WaveInfo out;
    bool have_format = false, have_data = false;
    uint32_t declared = 0;
    // Positions are 64-bit, so a chunk size near 4 GB cannot wrap `pos` back into the buffer.
    uint64_t pos = 12;
    // Stops once both chunks are known, in either order. The data chunk's body need not be present
    // if the format came first.
    while (pos + 8 <= size && !(have_format && have_data)) {
        const uint8_t* chunk = bytes.data() + pos;
        const uint32_t chunk_size = Read32(chunk + 4);
        const uint64_t body = pos + 8;
        if (IsTag(chunk, "fmt ")) {
            if (have_format) return invalid("more than one fmt chunk.");
            if (chunk_size < 16) return invalid("fmt chunk too short.");
            if (body + chunk_size > size) return more("truncated fmt chunk.");
            const uint8_t* f = bytes.data() + body;
            uint16_t tag = Read16(f);
            if (tag == 0xFFFE) {  // the extensible form: the real tag opens the sub-format
                // The sub-format starts at byte 24, so the basic 16 bytes are not enough to read
                // the real tag.
                if (chunk_size < 40) return invalid("fmt chunk too short.");
                tag = Read16(f + 24);
            }
            out.format.format_tag = tag;
            out.format.channels = Read16(f + 2);
            out.format.samples_per_sec = Read32(f + 4);
            out.format.avg_bytes_per_sec = Read32(f + 8);
            out.format.block_align = Read16(f + 12);
            out.format.bits_per_sample = Read16(f + 14);
            if (tag == kWaveFormatMpegLayer3) {
                out.mpeg = true;
            } else if (tag != platform::kWaveFormatPcm) {
                return invalid("unsupported format tag " + std::to_string(tag) + ".");
            } else {
                // The stored byte rate is replaced for PCM, so a wrong one in the file has no
                // effect.
                out.format.avg_bytes_per_sec = out.format.samples_per_sec * out.format.block_align;
                if (!platform::IsPlayableFormat(out.format))
                    return invalid("unsupported sample format.");
            }
            have_format = true;
        } else if (IsTag(chunk, "data") && !have_data) {
            have_data = true;
            out.data_offset = static_cast<size_t>(body);
            declared = chunk_size;
        }
        // Chunks are padded to an even length: a 5-byte body moves on by 8 + 5 + 1 = 14.
        pos = body + chunk_size + (chunk_size & 1);
    }
    if (!have_format) return more("no fmt chunk.");
    if (!have_data) return more("no data chunk.");

    uint64_t data_size = declared;
    // A complete file cannot supply more than it holds, while a partial one keeps the declared
    // size because the rest may follow. The offset never exceeds `size`, so the subtraction cannot
    // wrap.
    if (complete) data_size = std::min<uint64_t>(data_size, size - out.data_offset);
    // PCM ends on a whole sample block: 602 bytes with block_align 4 become 600. The remainder
    // needs a nonzero block_align, and IsPlayableFormat is the only check on it before this point.
    // MPEG data keeps its length.
    if (!out.mpeg) data_size -= data_size % out.format.block_align;
    out.data_size = static_cast<uint32_t>(data_size);
    if (info) *info = out;
    return WaveParse::Ok;
}
