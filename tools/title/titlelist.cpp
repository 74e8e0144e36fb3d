// titlelist: prints a title table in the text form titlebuild reads.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/textform/tool_main.h"
#include "tools/title/title_source.h"

// Takes one input path and an optional --as in either order. The listing goes to standard output;
// exit codes are 2 for a wrong command line and 1 for an unreadable file.
int main(int argc, char** argv) {
    std::string input;
    TitleTableKind kind = TitleTableKind::kItems;
    bool kind_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An unknown or absent kind falls through to the last branch, which clears the input and
        // so leads to the usage message.
        if (arg == "--as" && i + 1 < argc && ParseTitleKind(argv[i + 1], &kind)) {
            kind_given = true;
            ++i;
        } else if (input.empty() && !arg.empty() && arg[0] != '-') {
            input = arg;
        } else {
            input.clear();
            break;
        }
    }
    if (input.empty()) {
        std::fprintf(stderr, "usage: titlelist [--as names|balloons|pages|items] <table.dat>\n");
        return 2;
    }
    // An explicit --as wins over the file name.
    if (!kind_given) kind = TitleKindOfFile(input);
    std::vector<uint8_t> bytes;
    if (!ReadWholeBinaryFile("titlelist", input, &bytes)) return 1;
    std::fputs(ListTitleTable(bytes, kind).c_str(), stdout);
    return 0;
}
