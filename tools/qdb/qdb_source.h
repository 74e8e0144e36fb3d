// The readable text form of "QDB2" table files (README.md): the header settings, a record
// layout of typed columns, and one row per record. ParseQdbSource builds a file from it;
// ListQdb writes a file back in the same form, so that building the listing gives the same
// bytes again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/qdb/qdb_writer.h"

enum class QdbColumnType {
    kI8,
    kU8,
    kI16,
    kU16,
    kI32,
    kU32,
    kF32,
    kFlags8,
    kFlags16,
    kFlags32,
    kText,   // a NUL-padded text of `size` bytes
    kBytes,  // `size` raw bytes
};

struct QdbColumn {
    std::string name;
    QdbColumnType type = QdbColumnType::kI32;
    uint32_t offset = 0;
    uint32_t size = 4;
    std::vector<std::string> bits;  // flag names of bits 0, 1, ...; "-" leaves a bit unnamed
};

// The record layout; a table without one (record size 0) is listed as raw bytes.
struct QdbLayout {
    uint32_t recordSize = 0;
    std::vector<QdbColumn> columns;
};

struct QdbSource {
    QdbFile file;
    QdbLayout layout;
};

// Builds `source`. `file_name` names it in messages and anchors ".include" paths. Every error
// is appended to `errors` as "file:line: message"; false when there was one.
bool ParseQdbSource(std::string_view text, const std::string& file_name, QdbSource* source,
                    std::string* errors);
bool ParseQdbSourceFile(const std::string& path, QdbSource* source, std::string* errors);

// The text form of a file with a layout (an empty layout lists the payload as bytes).
// Records the layout cannot express (bytes outside its columns, texts that do not read
// back) are listed as ".bytes" lines, so the listing always builds the same file.
std::string ListQdb(const QdbFile& file, const QdbLayout& layout);
