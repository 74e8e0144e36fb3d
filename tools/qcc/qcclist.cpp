// qcclist: prints a "QCC " command-script file in the text form qccbuild reads.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/qcc/qcc_source.h"
#include "tools/textform/tool_main.h"

int main(int argc, char** argv) {
    std::string input, opcode_file;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--opcodes" && i + 1 < argc) {
            opcode_file = argv[++i];
        } else if (input.empty() && !arg.empty() && arg[0] != '-') {
            input = arg;
        } else {
            input.clear();
            break;
        }
    }
    if (input.empty()) {
        std::fprintf(stderr, "usage: qcclist [--opcodes <names.txt>] <script.dat>\n");
        return 2;
    }
    QccSource names;
    std::string errors;
    if (!opcode_file.empty() && !ParseQccSourceFile(opcode_file, &names, &errors)) {
        std::fputs(errors.c_str(), stderr);
        return 1;
    }
    std::vector<uint8_t> bytes;
    if (!ReadWholeBinaryFile("qcclist", input, &bytes)) return 1;
    QccProgram program;
    std::string error;
    if (!ReadQcc(bytes, &program, &error)) {
        std::fprintf(stderr, "qcclist: %s: %s\n", input.c_str(), error.c_str());
        return 1;
    }
    std::fputs(ListQcc(program, names.opcodes).c_str(), stdout);
    // Files written by another tool may order their tables or texts differently, or hold
    // bytes no function reaches; their listing builds an equivalent file, not the same one.
    if (WriteQcc(program) != bytes) {
        std::fprintf(stderr,
                     "qcclist: %s is not laid out as qccbuild writes it; the listing builds "
                     "an equivalent file, not the same bytes\n",
                     input.c_str());
        return 3;
    }
    return 0;
}
