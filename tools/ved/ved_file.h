// Stage event files (".ved") in memory, with their writer and a reader that takes any bytes:
// a file whose head cannot be read is kept whole as raw bytes, so that every file reads back
// and is written again byte for byte.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using VedRecord = std::array<uint32_t, 16>;

struct VedFile {
    // Set: the file is these bytes and nothing else holds (damaged files).
    std::optional<std::vector<uint8_t>> raw;
    std::array<uint8_t, 4> magic = {'V', 'E', 'D', ' '};
    uint32_t version = 0x100;
    std::string fieldName;  // stored bytes, no NUL
    std::vector<VedRecord> records;
    std::optional<uint32_t> count;  // the stored count when it is not the number of records
    std::vector<uint8_t> trailing;  // after the records
    std::optional<uint32_t> cut;    // the file ends after this many bytes
};

std::vector<uint8_t> WriteVed(const VedFile& file);
// Always succeeds: what the head does not describe becomes raw bytes or trailing bytes.
VedFile ReadVed(const std::vector<uint8_t>& bytes);
