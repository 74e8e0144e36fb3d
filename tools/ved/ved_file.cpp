/*
 * Converts a stage event file to a VedFile and back. The bytes are four magic bytes, a version, a
 * name ended by a zero byte, a record count and 64-byte records, with numbers little-endian. The
 * reader keeps what does not fit, such as a count that differs from the records present or bytes
 * after them, so the writer can restore it. When the head cannot be read, raw holds everything and
 * the writer returns it before looking at the other members.
 */
#include "tools/ved/ved_file.h"

#include <cstring>

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

constexpr size_t kRecordBytes = 64;

}  // namespace

std::vector<uint8_t> WriteVed(const VedFile& file) {
    if (file.raw) return *file.raw;
    std::vector<uint8_t> out(file.magic.begin(), file.magic.end());
    Put32(out, file.version);
    out.insert(out.end(), file.fieldName.begin(), file.fieldName.end());
    out.push_back(0);
    Put32(out, file.count ? *file.count : static_cast<uint32_t>(file.records.size()));
    for (const VedRecord& r : file.records)
        for (uint32_t w : r) Put32(out, w);
    out.insert(out.end(), file.trailing.begin(), file.trailing.end());
    if (file.cut && *file.cut < out.size()) out.resize(*file.cut);
    return out;
}

VedFile ReadVed(const std::vector<uint8_t>& bytes) {
    VedFile file;
    const uint8_t* nul =
        bytes.size() > 8
            ? static_cast<const uint8_t*>(std::memchr(bytes.data() + 8, 0, bytes.size() - 8))
            : nullptr;
    const size_t count_at = nul ? static_cast<size_t>(nul - bytes.data()) + 1 : 0;
    if (!nul || count_at + 4 > bytes.size()) {
        file.raw = bytes;
        return file;
    }
    std::memcpy(file.magic.data(), bytes.data(), 4);
    file.version = Get32(bytes.data() + 4);
    // The name starts at byte 8 and count_at is one past its zero byte: for "ab" the zero is at
    // 10, count_at is 11 and the length is 11 - 9 = 2.
    file.fieldName.assign(reinterpret_cast<const char*>(bytes.data() + 8), count_at - 9);
    const uint32_t count = Get32(bytes.data() + count_at);
    size_t at = count_at + 4;
    // A count larger than the data stops at the last whole record, and the bytes left over go to
    // trailing.
    while (file.records.size() < count && at + kRecordBytes <= bytes.size()) {
        VedRecord r;
        for (size_t k = 0; k < 16; ++k) r[k] = Get32(bytes.data() + at + 4 * k);
        file.records.push_back(r);
        at += kRecordBytes;
    }
    if (count != file.records.size()) file.count = count;
    file.trailing.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
    return file;
}
