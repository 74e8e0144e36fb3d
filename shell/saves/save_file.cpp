/*
 * Converts a save image between memory and its file bytes. Writing goes from SerializeSaveFile to
 * the file layer; reading loads the whole file and hands it to ParseSaveFile, which fills the
 * image only after its checks pass. Neither direction touches the scramble: the caller runs
 * ScramblePayload before a write or after a read, when the key word is not 0.
 */
#include "shell/saves/save_file.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "foundation/byte_io.h"
#include "foundation/file_layer.h"
#include "foundation/log.h"
#include "platform/text/text.h"

namespace {

// A field filled to its last byte has no NUL, so the length is bounded by the field size.
std::string FieldText(const char* field, size_t size) {
    return std::string(field, strnlen(field, size));
}

// Copies at most size - 1 bytes, stopping before a double-byte character that would not fit.
void SetField(char* field, size_t size, const char* text) {
    // Clearing the whole field leaves no rest of a longer old text and supplies the closing NUL.
    std::memset(field, 0, size);
    if (!text) return;
    const std::string_view s(text);
    size_t keep = 0;
    for (size_t i = 0; i < s.size();) {
        const size_t n = platform::CharLength(s, i);
        // In the 64-byte title, a double-byte character at 62 would end at 64, past the limit of
        // 63, so the text stops at 62 bytes.
        if (i + n > size - 1) break;
        i += n;
        keep = i;
    }
    std::memcpy(field, s.data(), keep);
}

struct BlockDeleter {
    void operator()(uint8_t* block) const { FreeFileBlock(block); }
};

}  // namespace

std::string SaveHeader::Title() const {
    return FieldText(title, sizeof title);
}
std::string SaveHeader::Label() const {
    return FieldText(label, sizeof label);
}
void SaveHeader::SetTitle(const char* text) {
    SetField(title, sizeof title, text);
}
void SaveHeader::SetLabel(const char* text) {
    SetField(label, sizeof label, text);
}

SaveData& GetSaveData() {
    static SaveData data;
    return data;
}

uint32_t NextSaveKey(uint32_t key) {
    // Key 0 stays 0, so scrambling with it changes nothing.
    return ((key << kSaveKeyShift) * kSaveKeyMultiplier) | key;
}

void ScramblePayload(uint32_t key, std::span<uint8_t> payload) {
    // The key stream depends on the start key alone, not on the data, which is why a second pass
    // restores the bytes. With 10 bytes, the words at 0 and 4 change and bytes 8 and 9 stay.
    for (size_t at = 0; at + 4 <= payload.size(); at += 4) {
        key = NextSaveKey(key);
        WriteLE32(payload.data() + at, ReadLE32(payload.data() + at) ^ key);
    }
}

std::vector<uint8_t> SerializeSaveFile(const SaveData& data) {
    std::vector<uint8_t> file;
    file.reserve(kSaveFileMinSize + data.payload.size());
    // Placeholder for the total size, filled in once everything is appended; header.size of the
    // image is not used.
    AppendU32(file, 0);
    AppendU32(file, data.header.version);
    AppendBytes(file, data.header.title, sizeof data.header.title);
    AppendBytes(file, data.header.label, sizeof data.header.label);
    AppendU32(file, data.header.key);
    AppendU32(file, static_cast<uint32_t>(data.payload.size()));
    AppendBytes(file, data.payload.data(), data.payload.size());
    WriteLE32(file.data(), static_cast<uint32_t>(file.size()));
    return file;
}

bool ParseSaveFile(std::span<const uint8_t> file, SaveData* out, std::string* why) {
    *out = SaveData{};
    auto refuse = [&](std::string reason) {
        if (why) *why = std::move(reason);
        return false;
    };
    // The fixed fields take 4 + 4 + 64 + 32 + 4 + 4 = 112 bytes, so past this check the reads
    // below cannot run short.
    if (file.size() < kSaveFileMinSize)
        return refuse("only " + std::to_string(file.size()) + " bytes");
    ByteReader in(file);
    SaveHeader h;
    uint32_t length = 0;
    in.U32(&h.size);
    in.U32(&h.version);
    std::span<const uint8_t> title, label;
    in.Bytes(sizeof h.title, &title);
    in.Bytes(sizeof h.label, &label);
    in.U32(&h.key);
    in.U32(&length);
    if (h.version != kSaveFileVersion) return refuse("version " + std::to_string(h.version));
    // 112 + n in 64 bits: a length near 4 GiB must not wrap round to a small total.
    if (uint64_t{kSaveFileMinSize} + length != file.size())
        return refuse("payload length " + std::to_string(length) + " in a file of " +
                      std::to_string(file.size()) + " bytes");
    if (h.size != file.size()) return refuse("size field " + std::to_string(h.size));
    std::memcpy(h.title, title.data(), sizeof h.title);
    std::memcpy(h.label, label.data(), sizeof h.label);
    // From here header.size holds the file's total size, not kSaveHeaderSize.
    out->header = h;
    out->payload.assign(file.begin() + kSaveFileMinSize, file.end());
    return true;
}

bool WriteSaveFile(const char* path, const SaveData& data) {
    const std::vector<uint8_t> file = SerializeSaveFile(data);
    return SaveWholeFile(path, file.data(), static_cast<uint32_t>(file.size())) != 0;
}

bool ReadSaveFile(const char* path, SaveData* data) {
    *data = SaveData{};
    data->payload.reserve(2048);
    // A missing or empty file returns false without a log line here; only refused content is
    // logged.
    if (!path || !*path || !FileExists(path)) return false;
    uint32_t size = 0;
    std::unique_ptr<uint8_t, BlockDeleter> block(LoadWholeFile(path, &size));
    if (!block || size == 0) return false;
    std::string why;
    if (!ParseSaveFile(std::span<const uint8_t>(block.get(), size), data, &why)) {
        LogPrintf("%s:%s: ReadSaveFile: refused (%s). \"%s\"", "saveload", "error", why.c_str(),
                  path);
        return false;
    }
    return true;
}
