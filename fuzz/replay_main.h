// The plain-program form of a fuzz target: replays the files named on the command line
// through LLVMFuzzerTestOneInput. Included by the one source of each target.
#pragma once

#include <unistd.h>

#include <string>

// A per-process scratch file, for targets that read their input through the file layer.
inline std::string FuzzScratchPath(const char* stem, const char* extension) {
    return std::string("/tmp/vorn-") + stem + "-" + std::to_string(::getpid()) + extension;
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
