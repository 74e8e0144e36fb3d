// xbuild: a model's readable text form (README.md) into an X file.
//
//   xbuild MODEL.txt OUT.x [--binary | --binary64 | --tzip | --bzip]
//
// Text form unless a form is given. Errors name the file and line; nothing is written then.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/xwrite/model_source.h"

// Reads a model's text form, builds a Model from it and writes that as an X file in the chosen
// form. The arguments are checked before a file is opened, and the whole source is parsed and
// converted in memory before the output is opened, so a bad source leaves an existing output file
// untouched. The exit code is 2 for wrong arguments, 1 for a file or source error and 0 otherwise.
int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: xbuild MODEL.txt OUT.x [--binary|--binary64|--tzip|--bzip]\n");
        return 2;
    }
    xwrite::Options options;
    if (argc == 4) {
        const std::string form = argv[3];
        if (form == "--binary")
            options.form = xwrite::Form::kBinary;
        else if (form == "--binary64")
            options.form = xwrite::Form::kBinary64;
        else if (form == "--tzip")
            options.form = xwrite::Form::kTextCompressed;
        else if (form == "--bzip")
            options.form = xwrite::Form::kBinaryCompressed;
        else {
            std::fprintf(stderr, "xbuild: unknown form %s\n", form.c_str());
            return 2;
        }
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "xbuild: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string name = argv[1];
    // Errors show the bare file name: models/a.txt becomes a.txt. Without a slash, npos + 1 wraps
    // to 0 and the name stays whole.
    name = name.substr(name.find_last_of('/') + 1);
    xwrite::Model model;
    std::string error;
    if (!xwrite::ReadModelSource(text, name, &model, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::vector<uint8_t> bytes = xwrite::WriteModel(model, options);
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state, so it is reported here too.
    if (!out) {
        std::fprintf(stderr, "xbuild: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
