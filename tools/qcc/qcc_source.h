// The readable text form of "QCC " command-script files (README.md): functions of numbered
// commands with typed arguments. ParseQccSource builds a program from it; ListQcc writes a
// program back in the same form, so that building the listing gives the same file again.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "tools/qcc/qcc_writer.h"

// Names of opcodes, from ".opcode NAME NUMBER" lines; both directions.
struct QccOpcodeNames {
    std::map<std::string, int16_t> byName;
    std::map<int16_t, std::string> byNumber;
};

struct QccSource {
    QccProgram program;
    QccOpcodeNames opcodes;
};

// Builds `source`. `file_name` names it in messages and anchors ".include" paths. Every error
// is appended to `errors` as "file:line: message"; false when there was one.
bool ParseQccSource(std::string_view text, const std::string& file_name, QccSource* source,
                    std::string* errors);
bool ParseQccSourceFile(const std::string& path, QccSource* source, std::string* errors);

// The text form of a program; opcodes that have a name are written by it, and the names
// used are declared at the top.
std::string ListQcc(const QccProgram& program, const QccOpcodeNames& names);
