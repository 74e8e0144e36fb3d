// Fuzz target of the sound-file readers: the input is parsed as a WAVE file (whole and by
// its head), scanned as MPEG audio and decoded, and loaded through the sound loader with the
// byte counts and outputs its callers use. Built with libFuzzer (-DVORN_FUZZ=ON, clang) or
// as a plain program that replays the files named on its command line.
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "foundation/direct_sound.h"
#include "foundation/log.h"
#include "foundation/sound_file.h"
#include "fuzz/replay_main.h"
#include "platform/audio/mp3_decoder.h"
#include "platform/system/fs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetLogEnabled(0);
    const std::span<const uint8_t> bytes(data, size);
    WaveInfo info;
    std::string reason;
    for (size_t head : {size, size / 2, size_t{44}}) {
        const auto part = bytes.first(std::min(head, size));
        if (ParseWave(part, part.size() == size, &info, &reason) == WaveParse::Ok &&
            part.size() == size && info.data_offset + info.data_size > size)
            __builtin_trap();  // the data must lie inside a complete file
    }
    DetectSoundFile(bytes);
    const MpegExtent extent = FindMpegAudio(bytes);
    if (extent.offset + extent.length > size) __builtin_trap();
    const auto frames = bytes.subspan(extent.offset, extent.length);
    if (auto header = FindFirstMpegFrame(frames)) MakeMp3WaveFormat(*header);
    platform::WaveFormat format;
    std::vector<uint8_t> pcm;
    platform::DecodeMpegAudio(frames, 16u << 20, &format, &pcm);

    static const std::string path = FuzzScratchPath("sound-fuzz", ".wav");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::string internal = platform::ToInternal(path);
    for (uint32_t count : {0u, 500u, 4000u}) {
        std::vector<uint8_t> out;
        const uint32_t n = DirectSound::LoadWaveData(internal.c_str(), &format, &out, count);
        if (n && out.size() < n) __builtin_trap();
        DirectSound::LoadWaveData(internal.c_str(), nullptr, nullptr, count);
    }
    ::unlink(path.c_str());
    return 0;
}
