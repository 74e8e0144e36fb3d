// qdblist: prints a "QDB2" table file in the text form qdbbuild reads.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/qdb/qdb_source.h"
#include "tools/textform/tool_main.h"

// Turns the arguments into one input path and an optional layout, then prints the listing to
// stdout. The exit code is 2 for bad usage and 1 for a layout or table that cannot be read.
int main(int argc, char** argv) {
    std::string input, layout_file;
    bool header = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--layout" && i + 1 < argc) {
            layout_file = argv[++i];
        } else if (arg == "--no-header") {
            header = false;
        } else if (input.empty() && !arg.empty() && arg[0] != '-') {
            input = arg;
        } else {
            // An empty input marks bad usage: a second path, an unknown option or "--layout" as
            // the last argument ends up here.
            input.clear();
            break;
        }
    }
    if (input.empty()) {
        std::fprintf(stderr, "usage: qdblist [--layout <layout.txt>] [--no-header] <table.dat>\n");
        return 2;
    }
    QdbSource layout;
    std::string errors;
    if (!layout_file.empty() && !ParseQdbSourceFile(layout_file, &layout, &errors)) {
        std::fputs(errors.c_str(), stderr);
        return 1;
    }
    std::vector<uint8_t> bytes;
    if (!ReadWholeBinaryFile("qdblist", input, &bytes)) return 1;
    QdbFile file;
    std::string error;
    if (!ReadQdb(bytes, header, &file, &error)) {
        std::fprintf(stderr, "qdblist: %s: %s\n", input.c_str(), error.c_str());
        return 1;
    }
    // Only the layout of the parsed text is used; its rows and header settings do not affect the
    // listing.
    std::fputs(ListQdb(file, layout.layout).c_str(), stdout);
    return 0;
}
