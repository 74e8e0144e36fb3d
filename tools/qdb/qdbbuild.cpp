// qdbbuild: builds a "QDB2" table file from its text form.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/qdb/qdb_source.h"

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 4 && std::string(argv[2]) == "-o")) {
        std::fprintf(stderr, "usage: qdbbuild <table.txt> [-o] <table.dat>\n");
        return 2;
    }
    const std::string input = argv[1], output = argv[argc - 1];
    QdbSource source;
    std::string errors;
    if (!ParseQdbSourceFile(input, &source, &errors)) {
        std::fputs(errors.c_str(), stderr);
        return 1;
    }
    const std::vector<uint8_t> bytes = WriteQdb(source.file);
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "qdbbuild: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
