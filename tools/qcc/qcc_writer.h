// Writer and reader of "QCC " command-script files, for test fixtures, the tools and the
// sample game's controller programs.
//
// The writer lays a file out as: the 52-byte header, the function table, the command table
// (the functions' commands one after the other, in function order), the type words, the
// value words, and the string pool (the function names in function order, then the
// argument texts in the order they are first used; equal texts are stored once). Opcodes are
// stored as 16-bit values and argument counts as unsigned 16-bit values.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "foundation/file_image.h"

struct QccArgumentSpec {
    uint32_t type = 1;  // 1 integer, 2 float, 3 text; 0 and 4-7 are read as the integer 0
    uint32_t word = 0;  // the integer or the float's bits (not used for texts)
    std::string text;   // the stored bytes of a text argument ("@x" refers to variable x)

    static QccArgumentSpec Int(int32_t value);
    static QccArgumentSpec Float(float value);
    static QccArgumentSpec Text(std::string text);
};

struct QccCommandSpec {
    int16_t opcode = 0;
    std::vector<QccArgumentSpec> arguments;
};

struct QccFunctionSpec {
    std::string name;
    std::vector<QccCommandSpec> commands;
};

struct QccProgram {
    uint32_t reserved4 = 0;   // the header word at offset 4, which nothing reads
    uint32_t reserved20 = 0;  // the header word at offset 20, which nothing reads
    ScrambleDescriptor scramble;
    std::vector<QccFunctionSpec> functions;
};

// The file's bytes, scrambled as the descriptor says (a mode other than 0 to 2 is written as
// it is and leaves everything plain, for damaged fixtures).
std::vector<uint8_t> WriteQcc(const QccProgram& program);

// Reads a file back through the game's own checks (descrambling a copy); false with the
// reason for a file the game refuses. Each function is read from its own command range.
bool ReadQcc(std::span<const uint8_t> bytes, QccProgram* program, std::string* error);
