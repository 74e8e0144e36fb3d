// The plain-program form of a fuzz target: replays the files named on the command line
// through LLVMFuzzerTestOneInput. Included by the one source of each target.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/system/fs.h"

// A per-process scratch file, for targets that read their input through the file layer.
inline std::string FuzzScratchPath(const char* stem, const char* extension) {
    return std::string("/tmp/vorn-") + stem + "-" + std::to_string(::getpid()) + extension;
}

// A per-process game tree (native path, trailing "/") that serves as the program directory
// and holds the settings folder, so that targets which go through the program's own entry
// points read and write only there. Made on the first call, removed at exit. Call it before
// anything asks for the program directory.
inline const std::string& FuzzGameTree(const char* stem) {
    static const std::string tree = [stem] {
        const std::string dir = FuzzScratchPath(stem, "/");
        std::filesystem::create_directories(dir + "config");
        ::setenv("XDG_CONFIG_HOME", (dir + "config").c_str(), 1);
        platform::OverrideProgramDirectory(dir);
        static const std::string removed = dir;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(removed, ec);
        });
        return dir;
    }();
    return tree;
}

// Writes the input as a file of the game tree (a "/"-separated relative name).
inline void WriteFuzzFile(const std::string& tree, const std::string& relative, const uint8_t* data,
                          size_t size) {
    const std::string path = tree + relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

#ifndef VORN_LIBFUZZER
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            ++failures;
            continue;
        }
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    return failures ? 1 : 0;
}
#endif
