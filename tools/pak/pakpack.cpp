// pakpack: packs a data tree into a PAK0 archive ("game00.dat" and so on), lists what it
// packed and warns about files the game never reads from an archive.
#include <cinttypes>
#include <cstdio>
#include <fstream>

#include "platform/text/text.h"
#include "tools/pak/pak_writer.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pakpack <data folder> <archive, e.g. game00.dat>\n");
        return 2;
    }
    std::vector<uint8_t> archive;
    std::string error;
    PackReport report;
    if (!PackDirectoryTree(argv[1], &archive, &error, &report)) {
        std::fprintf(stderr, "pakpack: %s\n", error.c_str());
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(archive.data()),
              static_cast<std::streamsize>(archive.size()));
    if (!out) {
        std::fprintf(stderr, "pakpack: cannot write %s\n", argv[2]);
        return 1;
    }
    uint64_t bytes = 0;
    for (const auto& [path, size] : report.files) {
        // The archive holds the game's CP936 names; the terminal shows UTF-8.
        std::printf("%12" PRIu64 "  %s\n", size, platform::Cp936ToUtf8(path).c_str());
        bytes += size;
    }
    std::printf("pakpack: %zu files, %" PRIu64 " bytes, packed into %s\n", report.files.size(),
                bytes, argv[2]);
    for (const std::string& warning : report.warnings)
        std::fprintf(stderr, "pakpack: warning: %s\n", platform::Cp936ToUtf8(warning).c_str());
    return 0;
}
