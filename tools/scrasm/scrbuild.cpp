// scrbuild: assembles the text form of a scenario script into a compiled "SCR " file.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/scrasm/scr_assembler.h"

int main(int argc, char** argv) {
    std::string input, output;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-o" && i + 1 < argc) {
            output = argv[++i];
        } else if (input.empty() && arg[0] != '-') {
            input = arg;
        } else {
            // A second source name, an unknown option or a final "-o" without a value clears the
            // input, so the test below prints the usage.
            input.clear();
            break;
        }
    }
    if (input.empty()) {
        std::fprintf(stderr, "usage: scrbuild <source.sa> [-o <script.scr>]\n");
        return 2;
    }
    if (output.empty()) {
        // A dot starts an extension only after the last slash: "a/intro.sa" gives "a/intro.scr",
        // and "v1.2/intro" gives "v1.2/intro.scr".
        size_t dot = input.find_last_of('.');
        size_t slash = input.find_last_of('/');
        output = (dot != std::string::npos && (slash == std::string::npos || dot > slash)
                      ? input.substr(0, dot)
                      : input) +
                 ".scr";
    }
    std::vector<uint8_t> bytes;
    std::string errors;
    if (!AssembleScrFile(input, &bytes, &errors)) {
        std::fputs(errors.c_str(), stderr);
        return 1;
    }
    // Opened only once assembly has succeeded, so a source with errors leaves an existing output
    // file as it was.
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "scrbuild: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
