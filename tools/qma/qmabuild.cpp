// qmabuild: builds a sprite-animation file from its readable text form (README.md).
//
//   qmabuild <source.txt> <out.qma>
//
// A source that has errors writes nothing; every error is printed as "file:line: message".
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/qma/qma_source.h"
#include "tools/qma/qma_writer.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qmabuild <source.txt> <out.qma>\n");
        return 2;
    }
    const std::string source_path = argv[1], out_path = argv[2];
    std::ifstream in(source_path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "qmabuild: cannot read %s\n", source_path.c_str());
        return 1;
    }
    const std::string source((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    QmaFile file;
    std::string errors;
    if (!ParseQmaSource(source, source_path, &file, &errors)) {
        std::fputs(errors.c_str(), stderr);
        return 1;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!WriteQma(file, &bytes, &error)) {
        std::fprintf(stderr, "%s: %s\n", source_path.c_str(), error.c_str());
        return 1;
    }
    std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::remove(out_path.c_str());  // no half-written file for the build to take as done
        std::fprintf(stderr, "qmabuild: cannot write %s\n", out_path.c_str());
        return 1;
    }
    return 0;
}
