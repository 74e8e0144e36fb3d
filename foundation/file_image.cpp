#include "foundation/file_image.h"

#include <cstring>

#include "foundation/file_layer.h"
#include "foundation/resource_paths.h"

namespace {

uint32_t Load32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void Store32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace

ScrambleDescriptor ReadScrambleDescriptor(const uint8_t* bytes) {
    return {Load32(bytes), Load32(bytes + 4)};
}

void WriteScrambleDescriptor(uint8_t* bytes, const ScrambleDescriptor& descriptor) {
    Store32(bytes, descriptor.mode);
    Store32(bytes + 4, descriptor.seed);
}

bool ApplyScramble(const ScrambleDescriptor& descriptor, uint32_t size, uint8_t* payload,
                   bool* done) {
    if (done) *done = false;
    if (!payload) return false;
    const uint32_t mode = descriptor.mode;
    if (mode == kScramblePlain) return true;
    if (mode != kScrambleLogicalNot && mode != kScrambleBitwiseNot) return false;
    uint32_t key = descriptor.seed;
    const uint32_t words = size / 4;
    for (uint32_t i = 0; i < words; ++i) {
        if (i % 256 == 0) key = mode == kScrambleLogicalNot ? (key == 0 ? 1u : 0u) : ~key;
        key += kScrambleAddend;
        uint8_t* word = payload + 4 * static_cast<size_t>(i);
        Store32(word, Load32(word) ^ key);
    }
    if (done) *done = true;
    return true;
}

bool ScrambleForSave(ScrambleDescriptor& descriptor, uint32_t size, uint8_t* payload, bool* done) {
    bool scrambled = false;
    const bool ok = ApplyScramble(descriptor, size, payload, &scrambled);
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

DataFileImage::DataFileImage(const char* name, bool must_exist)
    : FileImage(name ? GetFileName(PathKind::Data, name) : "", must_exist) {}
