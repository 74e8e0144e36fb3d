// Fuzz target of the music stream reader: the input is a piece of music (and its own loop
// file) on disk and inside an archive, opened in every loop mode at the start and at an
// offset, and read as the streaming worker refills its ring buffer, in blocks of the
// refill size and in odd ones, well past the end of the samples. Built with libFuzzer
// (-DVORN_FUZZ=ON, clang) or as a plain program that replays the files named on its
// command line.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/file_layer.h"
#include "foundation/log.h"
#include "foundation/resource_paths.h"
#include "fuzz/replay_main.h"
#include "shell/sound/music_player.h"
#include "shell/sound/music_stream.h"
#include "tools/pak/pak_writer.h"

namespace {

constexpr uint32_t kBlocks[] = {kMusicRefillBytes, 1, 4099, kMusicRefillBytes, 3, 777};

void ReadPiece(const std::string& path, int mode, uint32_t offset, std::vector<uint8_t>& ring) {
    MusicStream stream;
    std::string playing;
    if (!stream.Open(path, mode, offset, &playing)) return;
    size_t at = 0;
    for (int round = 0; round < 2; ++round) {
        for (uint32_t block : kBlocks) {
            if (at + block > ring.size()) at = 0;
            stream.Fill(ring.data() + at, block);
            at += block;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetLogEnabled(0);
    const std::string& tree = FuzzGameTree("music-fuzz");
    WriteFuzzFile(tree, "music/bgm00a.wav", data, size);
    WriteFuzzFile(tree, "music/bgm00b.wav", data, size / 2);  // the loop file: its first half
    // The same piece only in an archive: read from a copy in memory.
    std::vector<uint8_t> archive;
    std::string error;
    const std::vector<uint8_t> bytes(data, data + size);
    if (BuildPackArchive({{"music/bgm01a.wav", bytes}, {"music/bgm01b.wav", bytes}}, &archive,
                         &error))
        WriteFuzzFile(tree, "game00.dat", archive.data(), archive.size());
    FileSystem::Instance().ReleasePackSet();  // the archive is new: scan it again

    std::vector<uint8_t> ring(kMusicRingBytes);
    for (const char* name : {"music\\bgm00a.wav", "music\\bgm01a.wav"}) {
        const std::string path = std::string(GetProgramDirectory()) + name;
        for (int mode : {0, 1, 2})
            for (uint32_t offset : {0u, 0xFFFFFFFFu}) ReadPiece(path, mode, offset, ring);
    }
    FileSystem::Instance().ReleasePackSet();
    return 0;
}
