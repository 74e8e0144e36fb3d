// vedlist: prints a stage event file in the text form vedbuild reads.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/ved/ved_source.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vedlist <stage.ved>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "vedlist: cannot read %s\n", argv[1]);
        return 1;
    }
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    // ReadVed accepts any bytes, so a damaged file is still listed, as .raw or .bytes lines.
    std::fputs(ListVed(ReadVed(bytes)).c_str(), stdout);
    return 0;
}
