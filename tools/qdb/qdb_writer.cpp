/*
 * Converts between a QdbFile, whose payload is plain, and a file image in which a 16-byte header
 * precedes the payload, running the same ApplyScramble call in both directions on its own copy, so
 * the input stays as it was.
 */
#include "tools/qdb/qdb_writer.h"

#include <cstring>

#include "foundation/byte_order.h"
#include "foundation/qdb.h"

std::vector<uint8_t> WriteQdb(const QdbFile& file) {
    if (!file.header) return file.payload;
    std::vector<uint8_t> out(kScrambleHeaderSize + file.payload.size());
    std::memcpy(out.data(), kQdbMagic, sizeof kQdbMagic);
    WriteLE32(out.data() + 4, file.reserved);
    WriteScrambleDescriptor(out.data() + kScrambleDescriptorOffset, file.scramble);
    // An empty vector may give a null data(), which memcpy must not receive even for zero bytes.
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
    // The length is tested first because the magic, the word at 4 and the descriptor are then read
    // without further bounds checks.
    if (bytes.size() < kScrambleHeaderSize) {
        *error = "the file is shorter than its 16-byte header";
        return false;
    }
    if (std::memcmp(bytes.data(), kQdbMagic, sizeof kQdbMagic) != 0) {
        *error = "the file does not begin with \"QDB2\"";
        return false;
    }
    file->reserved = ReadLE32(bytes.data() + 4);
    file->scramble = ReadScrambleDescriptor(bytes.data() + kScrambleDescriptorOffset);
    if (file->scramble.mode > kScrambleBitwiseNot) {
        *error = "the scramble mode " + std::to_string(file->scramble.mode) + " is not 0, 1 or 2";
        return false;
    }
    // The payload is copied only after the header checks, so a refused file leaves it empty.
    file->payload.assign(bytes.begin() + kScrambleHeaderSize, bytes.end());
    if (!file->payload.empty())
        ApplyScramble(file->scramble, static_cast<uint32_t>(file->payload.size()),
                      file->payload.data(), nullptr);
    return true;
}
