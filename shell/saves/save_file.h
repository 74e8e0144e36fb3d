// Save files "save\save%02d.dat" of slots 0-20 and the save image kept in memory.
//
// File layout, little-endian:
//   0     u32 total file size in bytes (112 + payload length)
//   4     u32 format version, 1
//   8     title, 64 bytes, NUL-terminated (CP936 text as the script gave it)
//   72    resume label, 32 bytes, NUL-terminated; empty = none
//   104   u32 key word: 0 = the payload is stored plainly, else scrambled with this key
//   108   u32 payload length n
//   112   payload: the adventure part (snapshot and game modes), then the player data
// The first 108 bytes are the SaveHeader. tools/savefile/README.md describes the format and
// its scramble in full; keep both in step.
//
// A file is read whole and checked before anything uses it: its size, version, total-size
// field and payload length must agree. Writes go through the file layer's atomic write, so
// the previous file stays whole until the new one is complete on disk.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "foundation/file_image.h"  // kSaveKeyShift, kSaveKeyMultiplier

inline constexpr uint32_t kSaveHeaderSize = 108;
inline constexpr uint32_t kSaveFileMinSize = 112;
inline constexpr uint32_t kSaveFileVersion = 1;
inline constexpr size_t kSaveTitleField = 64;
inline constexpr size_t kSaveLabelField = 32;

// The payload scramble: a running key starts at the key word; before each 32-bit word it is
// advanced by key := ((key << kSaveKeyShift) * kSaveKeyMultiplier) | key (the constants sit
// beside the containers' scramble addend in foundation/file_image.h), and the word is XORed
// with it. The OR keeps every bit that was ever set, so after a few words the key stops
// changing: it hides the bytes from a casual look, nothing more. It is part of the file
// format and stays as it is. Trailing bytes that fill no word are left as they are.

struct SaveHeader {
    uint32_t size = kSaveHeaderSize;
    uint32_t version = kSaveFileVersion;
    char title[kSaveTitleField] = {};
    char label[kSaveLabelField] = {};
    uint32_t key = 0;

    // The texts up to their NUL or the end of their field.
    std::string Title() const;
    std::string Label() const;
    // Cut to 63 and 31 bytes, never inside a double-byte character.
    void SetTitle(const char* text);
    void SetLabel(const char* text);
};

struct SaveData {
    SaveHeader header;
    std::vector<uint8_t> payload;

    void ClearPayload() { std::vector<uint8_t>().swap(payload); }
};

// The one save image: captured by the script's save requests, written by the menu's saves.
SaveData& GetSaveData();

// Scrambles or descrambles (the same operation) the payload in place.
void ScramblePayload(uint32_t key, std::span<uint8_t> payload);
uint32_t NextSaveKey(uint32_t key);

// The whole file of an image, its payload as it stands (scramble it first when it must be).
std::vector<uint8_t> SerializeSaveFile(const SaveData& data);
// Reads a whole file into `out` (payload as stored, not descrambled). On a refusal `why` says
// what is wrong and `out` is left empty.
bool ParseSaveFile(std::span<const uint8_t> file, SaveData* out, std::string* why);

// The file layer's whole-file write and read of one slot file; the payload is written and
// read as it stands. The read logs why a file is refused.
bool WriteSaveFile(const char* path, const SaveData& data);
bool ReadSaveFile(const char* path, SaveData* data);
