// paklist: lists the files of a PAK0 archive with their offsets and sizes.
#include <cinttypes>
#include <cstdio>
#include <filesystem>

#include "foundation/pack_archive.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: paklist <archive>\n");
        return 2;
    }
    // Open gets the absolute path, while the error message repeats the argument as typed.
    std::string path = std::filesystem::absolute(argv[1]).string();
    PackArchive archive;
    uint32_t code = 0;
    // Exit code 1 means the archive could not be opened, 2 a wrong call.
    if (!archive.Open(path.c_str(), 0, &code)) {
        std::fprintf(stderr, "paklist: %s is not a readable PAK0 archive (code %08x)\n", argv[1],
                     code);
        return 1;
    }
    // Ten columns hold the largest 32-bit value, 4294967295, so the names stay aligned.
    archive.ForEachFile([](const std::string& name, uint32_t offset, uint32_t size) {
        std::printf("%10" PRIu32 " %10" PRIu32 "  %s\n", offset, size, name.c_str());
    });
    return 0;
}
