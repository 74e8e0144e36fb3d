#include "tools/qdb/qdb_writer.h"

#include <cstring>

#include "foundation/qdb.h"

namespace {

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::vector<uint8_t> WriteQdb(const QdbFile& file) {
    if (!file.header) return file.payload;
    std::vector<uint8_t> out(kScrambleHeaderSize + file.payload.size());
    std::memcpy(out.data(), kQdbMagic, sizeof kQdbMagic);
    Put32(out, 4, file.reserved);
    WriteScrambleDescriptor(out.data() + kScrambleDescriptorOffset, file.scramble);
    if (!file.payload.empty())
        std::memcpy(out.data() + kScrambleHeaderSize, file.payload.data(), file.payload.size());
    ApplyScramble(file.scramble, static_cast<uint32_t>(file.payload.size()),
                  out.data() + kScrambleHeaderSize, nullptr);
    return out;
}

bool ReadQdb(std::span<const uint8_t> bytes, bool header, QdbFile* file, std::string* error) {
    *file = {};
    file->header = header;
    if (!header) {
        file->payload.assign(bytes.begin(), bytes.end());
        return true;
    }
    if (bytes.size() < kScrambleHeaderSize) {
        *error = "the file is shorter than its 16-byte header";
        return false;
    }
    if (std::memcmp(bytes.data(), kQdbMagic, sizeof kQdbMagic) != 0) {
        *error = "the file does not begin with \"QDB2\"";
        return false;
    }
    file->reserved = static_cast<uint32_t>(bytes[4]) | static_cast<uint32_t>(bytes[5]) << 8 |
                     static_cast<uint32_t>(bytes[6]) << 16 | static_cast<uint32_t>(bytes[7]) << 24;
    file->scramble = ReadScrambleDescriptor(bytes.data() + kScrambleDescriptorOffset);
    if (file->scramble.mode > kScrambleBitwiseNot) {
        *error = "the scramble mode " + std::to_string(file->scramble.mode) + " is not 0, 1 or 2";
        return false;
    }
    file->payload.assign(bytes.begin() + kScrambleHeaderSize, bytes.end());
    if (!file->payload.empty())
        ApplyScramble(file->scramble, static_cast<uint32_t>(file->payload.size()),
                      file->payload.data(), nullptr);
    return true;
}
