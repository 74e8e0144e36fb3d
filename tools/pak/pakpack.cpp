// pakpack: packs a data tree into a PAK0 archive ("game00.dat" and so on).
#include <cstdio>
#include <fstream>

#include "tools/pak/pak_writer.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pakpack <data folder> <archive, e.g. game00.dat>\n");
        return 2;
    }
    std::vector<uint8_t> archive;
    std::string error;
    if (!PackDirectoryTree(argv[1], &archive, &error)) {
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
    return 0;
}
