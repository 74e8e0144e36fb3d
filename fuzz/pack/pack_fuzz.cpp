// Fuzz target of the PAK0 reader: opens the input as an archive, walks every entry and reads
// it. Built with libFuzzer (-DVORN_FUZZ=ON, clang) or as a plain program that replays the
// files named on its command line.
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/pack_archive.h"
#include "fuzz/replay_main.h"
#include "platform/system/fs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetLogEnabled(0);
    static const std::string path = FuzzScratchPath("pack-fuzz", ".dat");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::string internal = platform::ToInternal(path);
    PackArchive archive;
    uint32_t code = 0;
    if (archive.Open(internal.c_str(), 0, &code)) {
        std::vector<std::string> names;
        archive.ForEachFile([&](const std::string& name, uint32_t, uint32_t) {
            if (names.size() < 256) names.push_back(name);
        });
        names.push_back("missing\\name");
        for (const std::string& name : names) {
            FileRequest request;
            if (!archive.Find(request, name.c_str())) continue;
            DiskFileLoader loader;
            loader.Load(internal.c_str(), request, 1 << 20, true);
        }
    }
    ::unlink(path.c_str());
    return 0;
}
