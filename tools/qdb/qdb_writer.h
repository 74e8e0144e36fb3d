// Writer and reader of "QDB2" table files, for test fixtures, the tools and the sample game.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "foundation/file_image.h"

// One table file: the header fields and the plain payload (the records, then any bytes
// after them).
struct QdbFile {
    bool header = true;     // false: the whole file is the payload, never scrambled
    uint32_t reserved = 0;  // the header word at offset 4, which nothing reads
    ScrambleDescriptor scramble;
    std::vector<uint8_t> payload;
};

// The file's bytes: the header with the descriptor as given, then the payload scrambled by
// it. A mode other than 0 to 2 is written as it is and leaves the payload plain, so damaged
// fixtures can be made; the game refuses such a file.
std::vector<uint8_t> WriteQdb(const QdbFile& file);

// Reads a file back (descrambling a copy). False with the reason for a file the game would
// refuse: shorter than the header, another magic, an invalid scramble mode.
bool ReadQdb(std::span<const uint8_t> bytes, bool header, QdbFile* file, std::string* error);
