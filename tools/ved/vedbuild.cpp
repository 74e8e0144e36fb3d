// vedbuild: builds a stage event file (".ved") from its text form.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/ved/ved_source.h"

int main(int argc, char** argv) {
    // Takes "in out" or "in -o out"; in both the output path is the last argument. The exit code
    // is 2 for wrong usage and 1 for a failure.
    if (argc != 3 && !(argc == 4 && std::string(argv[2]) == "-o")) {
        std::fprintf(stderr, "usage: vedbuild <stage.ved.txt> [-o] <stage.ved>\n");
        return 2;
    }
    const std::string input = argv[1], output = argv[argc - 1];
    VedFile file;
    std::string errors;
    // The output is opened only after the text has parsed, so an error in the source leaves an
    // existing output file untouched.
    if (!ParseVedSourceFile(input, &file, &errors)) {
        std::fputs(errors.c_str(), stderr);
        return 1;
    }
    const std::vector<uint8_t> bytes = WriteVed(file);
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "vedbuild: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
