// scrlist: prints a compiled "SCR " file in the assembler's text form.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/scrasm/scr_disassembler.h"

int main(int argc, char** argv) {
    std::string input, output;
    ScrDisassemblyOptions options;
    bool usage = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A "-o" in last place fails this test and, as it begins with '-', ends as a usage error.
        if (arg == "-o" && i + 1 < argc) {
            output = argv[++i];
        } else if (arg == "--positions") {
            options.positions = true;
        } else if (input.empty() && arg[0] != '-') {
            input = arg;
        } else {
            usage = true;
        }
    }
    if (usage || input.empty()) {
        std::fprintf(stderr, "usage: scrlist [--positions] <script.scr> [-o <source.sa>]\n");
        return 2;
    }
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "scrlist: cannot read %s\n", input.c_str());
        return 1;
    }
    // Stream-buffer iterators read unformatted, so bytes that look like whitespace are kept. The
    // extra parentheses stop the line from being read as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    std::string text, notes, error;
    if (!DisassembleScr(bytes, &text, &notes, &error, options)) {
        std::fprintf(stderr, "scrlist: %s: %s\n", input.c_str(), error.c_str());
        return 1;
    }
    // Notes do not stop the listing or change the exit status. They go to stderr so that a
    // redirected listing holds nothing but the text.
    if (!notes.empty()) std::fprintf(stderr, "scrlist: %s: note: %s", input.c_str(), notes.c_str());
    if (output.empty()) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    // Reached only after a successful disassembly, so a damaged script does not empty an existing
    // output file.
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
        std::fprintf(stderr, "scrlist: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
