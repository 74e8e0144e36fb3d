// Writer of our save files, for test fixtures and the fuzz corpus: save slots with their
// header and scrambled or plain payload, the script state snapshot inside them, the
// adventure part that wraps it, and the read-text flags (slot 90) and choice history (slot
// 91), the battle's player-data block and hi-score file (slot 80). README.md beside this file
// describes every format. The writer is written apart from the game's own readers and writers, so a
// test that reads its files checks both.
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

// The battle's scramble of a player-data block or hi-score file: the bytes from offset 16 to
// the end, whole words, in the bitwise-not mode with `seed` (README.md).
void ScrambleBattleData(uint32_t seed, Bytes& bytes);

// The player-data block ("ZRPL") that ends a save payload.
struct PlayerBlock {
    std::vector<int32_t> values;  // the record, life first; padded with 0 to 23 words
    bool scrambled = false;
    uint32_t seed = 0;
    uint32_t version = 1;
    std::string code = "ZRPL";
    // Damage: fields other than the true ones. A larger header size up to 4096 puts zeros
    // between the header and the record; a larger one is written as the field alone.
    std::optional<uint32_t> size_field;
    uint32_t header_size = 24;
};
Bytes WritePlayerBlock(const PlayerBlock& block);

// The hi-score file (slot 80, "ZRHS").
struct HiScoreTable {
    int32_t difficulty = 0;
    int32_t stage = -1;                         // -1 the totals
    std::vector<std::vector<int32_t>> entries;  // {race, score, chosen value}, up to 11
};
struct HiScoreFile {
    std::vector<HiScoreTable> tables;  // written in this order
    bool scrambled = false;
    uint32_t seed = 0;
    uint32_t version = 1;
    std::string code = "ZRHS";
    // Damage: fields other than the true ones.
    std::optional<uint32_t> size_field;
    std::optional<uint32_t> count_field;
    uint32_t header_size = 28;  // as the block's
};
Bytes WriteHiScoreFile(const HiScoreFile& file);

// Helpers for damaged copies.
void PutU32(Bytes& bytes, size_t offset, uint32_t value);
uint32_t GetU32(const Bytes& bytes, size_t offset);

}  // namespace savefile
