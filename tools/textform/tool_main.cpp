/*
 * Holds the file access and the command-line handling shared by the tools. RunBuildProgram checks
 * the arguments, lets the callback fill a buffer, and writes that buffer out if the callback
 * succeeded. Errors go to standard error.
 */
#include "tools/textform/tool_main.h"

#include <cstdio>
#include <fstream>
#include <iterator>

bool ReadWholeBinaryFile(const char* program, const std::string& path,
                         std::vector<uint8_t>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read %s\n", program, path.c_str());
        return false;
    }
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool WriteWholeBinaryFile(const char* program, const std::string& path,
                          const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (out) return true;
    std::fprintf(stderr, "%s: cannot write %s\n", program, path.c_str());
    return false;
}

int RunBuildProgram(int argc, char** argv, const char* program,
                    const std::function<bool(const std::string& source, std::vector<uint8_t>* bytes,
                                             std::string* errors)>& build) {
    // Accepts "prog a.txt b.dat" and "prog a.txt -o b.dat"; the output path is the last argument
    // in both.
    if (argc != 3 && !(argc == 4 && std::string(argv[2]) == "-o")) {
        std::fprintf(stderr, "usage: %s <source.txt> [-o] <file.dat>\n", program);
        return 2;
    }
    std::vector<uint8_t> bytes;
    std::string errors;
    // The output is opened after a successful build, so source errors leave an existing file
    // untouched.
    if (!build(argv[1], &bytes, &errors)) {
        std::fputs(errors.c_str(), stderr);
        return 1;
    }
    return WriteWholeBinaryFile(program, argv[argc - 1], bytes) ? 0 : 1;
}
