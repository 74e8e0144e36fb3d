// Writer of our save files, for test fixtures and the fuzz corpus: save slots with their
// header and scrambled or plain payload, the script state snapshot inside them, the
// adventure part that wraps it, and the read-text flags (slot 90) and choice history (slot
// 91). README.md beside this file describes every format. The writer is written apart from
// the game's own readers and writers, so a test that reads its files checks both.
//
// Every count is written as given, and a few fields can be overridden, so damaged files are
// made the same way as good ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace savefile {

using Bytes = std::vector<uint8_t>;

// The scramble of a save payload (see README.md), with the key step's constants of
// foundation/file_image.h.
uint32_t NextKey(uint32_t key);
// XORs every whole 32-bit word with the next key; its own inverse.
void Scramble(uint32_t key, Bytes& payload);

struct StackValue {
    uint8_t cls = 7, kind = 6;
    uint32_t payload = 0;
    std::string text;
};

struct Thread {
    std::string file;  // as the game stores it: "script\\chapter1.scr" with its folder
    uint32_t pc = 0;
};

struct Snapshot {
    std::vector<int32_t> words;  // globals, then locals
    uint32_t globals = 0;
    std::vector<StackValue> stack;
    std::vector<Thread> threads;
    uint8_t retry = 0;
    // Damage: a total-size field other than the true size, another magic.
    std::optional<uint32_t> size_field;
    std::optional<uint32_t> magic;
};
Bytes WriteSnapshot(const Snapshot& snapshot);

// The adventure part of a payload: the snapshot, a u32 count and one byte per game mode.
Bytes AdventurePart(const Snapshot& snapshot, const std::vector<uint8_t>& modes = {9});

struct SaveFile {
    std::string title;  // CP936 bytes; at most 63 are stored (the field is cut as given)
    std::string label;  // at most 31
    uint32_t key = 0;   // 0: the payload is stored plainly
    uint32_t version = 1;
    Bytes payload;  // plain; scrambled here when the key is not 0
    // Damage: header fields other than the true ones.
    std::optional<uint32_t> size_field;
    std::optional<uint32_t> length_field;
};
Bytes WriteSaveFile(const SaveFile& file);

struct ReadFlags {
    std::string name;  // script base name
    Bytes bits;
};
Bytes WriteReadFlags(const std::vector<ReadFlags>& entries);

struct Choices {
    std::string name;
    std::vector<std::vector<int32_t>> values;  // by choice ordinal
};
Bytes WriteChoiceHistory(const std::vector<Choices>& entries);

// Helpers for damaged copies.
void PutU32(Bytes& bytes, size_t offset, uint32_t value);
uint32_t GetU32(const Bytes& bytes, size_t offset);

}  // namespace savefile
