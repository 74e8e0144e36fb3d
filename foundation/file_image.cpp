/*
 * Scrambles payloads in place with a running XOR key, and holds whole files loaded through the
 * file layer. Saving and loading share ApplyScramble, since a second pass with the same descriptor
 * undoes the first; the wrappers around it reset the descriptor so that it matches the state of
 * the bytes. A file image owns its block and frees it on unload, reload and destruction.
 */
#include "foundation/file_image.h"

#include <cstring>

#include "foundation/byte_order.h"
#include "foundation/file_layer.h"
#include "foundation/resource_paths.h"

ScrambleDescriptor ReadScrambleDescriptor(const uint8_t* bytes) {
    return {ReadLE32(bytes), ReadLE32(bytes + 4)};
}

void WriteScrambleDescriptor(uint8_t* bytes, const ScrambleDescriptor& descriptor) {
    WriteLE32(bytes, descriptor.mode);
    WriteLE32(bytes + 4, descriptor.seed);
}

bool ApplyScramble(const ScrambleDescriptor& descriptor, uint32_t size, uint8_t* payload,
                   bool* done, uint32_t addend) {
    if (done) *done = false;
    if (!payload) return false;
    const uint32_t mode = descriptor.mode;
    if (mode == kScramblePlain) return true;
    if (mode != kScrambleLogicalNot && mode != kScrambleBitwiseNot) return false;
    // Within a run of 256 words the key grows by the addend each word, so word j of a run
    // is XORed with base + (j + 1) x addend; the runs are independent and vectorise.
    uint32_t key = descriptor.seed;
    const uint32_t words = size / 4;
    for (uint32_t run = 0; run < words; run += 256) {
        // In mode 1 a seed of 0 gives key 1, so word 0 is XORed with 0x9E3779BA under the default
        // addend; any other seed gives key 0 and thus 0x9E3779B9.
        key = mode == kScrambleLogicalNot ? (key == 0 ? 1u : 0u) : ~key;
        const uint32_t n = words - run < 256 ? words - run : 256;
        uint8_t* p = payload + 4 * static_cast<size_t>(run);
        for (uint32_t j = 0; j < n; ++j)
            WriteLE32(p + 4 * j, ReadLE32(p + 4 * j) ^ (key + (j + 1) * addend));
        // Brings the key to the value last used in this run, which the next run inverts. For 300
        // words the runs are 256 and 44 long; the sums wrap at 32 bits.
        key += n * addend;
    }
    if (done) *done = true;
    return true;
}

bool ScrambleForSave(ScrambleDescriptor& descriptor, uint32_t size, uint8_t* payload, bool* done) {
    bool scrambled = false;
    const bool ok = ApplyScramble(descriptor, size, payload, &scrambled);
    // Tests scrambled, not ok: mode 0 succeeds as well, yet a leftover seed must not reach the
    // header.
    if (!scrambled) descriptor = {};
    if (done) *done = scrambled;
    return ok;
}

bool DescrambleLoaded(ScrambleDescriptor& descriptor, uint32_t size, uint8_t* payload, bool* done) {
    if (!ApplyScramble(descriptor, size, payload, done)) return false;
    descriptor = {};
    return true;
}

bool DescrambleLoadedBlock(uint8_t* block, uint32_t size) {
    if (!block || size < kScrambleHeaderSize) return false;
    ScrambleDescriptor descriptor = ReadScrambleDescriptor(block + kScrambleDescriptorOffset);
    if (!DescrambleLoaded(descriptor, size - kScrambleHeaderSize, block + kScrambleHeaderSize,
                          nullptr))
        return false;
    // With mode 0 in the header a second call leaves the payload alone; the old descriptor would
    // scramble it again.
    WriteScrambleDescriptor(block + kScrambleDescriptorOffset, descriptor);
    return true;
}

// --- FileImage ---------------------------------------------------------------------------

FileImage::FileImage(const char* path, bool must_exist)
    : path_(path ? path : ""), must_exist_(must_exist) {}

FileImage::~FileImage() {
    FreeFileBlock(data_);
}

const char* FileImage::Name() const {
    return FileNamePart(path_.c_str());
}

bool FileImage::Unload() {
    FreeFileBlock(data_);
    data_ = nullptr;
    size_ = 0;
    loaded_ = false;
    return true;
}

bool FileImage::Load() {
    if (!must_exist_ && !FileExists(path_.c_str())) return false;
    FreeFileBlock(data_);
    size_ = 0;
    data_ = LoadWholeFile(path_.c_str(), &size_, 0);
    if (!data_) size_ = 0;
    return data_ != nullptr;
}

bool FileImage::EnsureLoaded() {
    if (!loaded_) {
        loaded_ = true;
        return Load();
    }
    return data_ != nullptr;
}

// The base copies the path into a string, so the result of GetFileName need only last through the
// construction.
DataFileImage::DataFileImage(const char* name, bool must_exist)
    : FileImage(name ? GetFileName(PathKind::Data, name) : "", must_exist) {}
