// Two small tables kept across runs and apart from the saved games: which pages of which
// script the reader has seen (the read-text flags, save slot 90) and which options of which
// choices were taken (the choice history, slot 91). A page or a choice is named by the
// script's base name (no folder, no extension, compared without regard to case) and its
// ordinal in the file.
//
// Slot 90, little-endian u32 fields, no padding:
//   count, then per entry: base name with NUL, n, n flag bytes (page k is bit k & 7, least
//   significant first, of byte k >> 3)
// Slot 91:
//   count, then per entry: base name with NUL, m (choice ordinals recorded), then per
//   ordinal: n, n signed 32-bit option values in the order chosen
// Empty entries and lists are written with their counts; an empty file is an empty table.
// Both are written whole through the file layer's atomic write. Every count is checked
// against the file: a damaged file is refused with one log line and the table starts empty.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

inline constexpr int kReadFlagsSlot = 90;
inline constexpr int kChoiceHistorySlot = 91;

struct ReadFlagEntry {
    std::string name;
    std::vector<uint8_t> bits;
    bool operator==(const ReadFlagEntry&) const = default;
};

class ReadFlagTable {
  public:
    // Marks page `page` of the script file as read; true when it was not read before. The
    // first use loads slot 90 (a file that cannot be read makes it false, and the next
    // marking tries again).
    bool Mark(const char* file, int32_t page);
    // Replaces the table by the file's content; false when the file cannot be read. A
    // damaged file is logged and gives the empty table (true).
    bool Load(const char* path);
    bool Save(const char* path) const;
    // Writes slot 90 when a marking added a bit since the last write.
    void SaveIfChanged();

    // Set by a marking that found a new page; cleared at the start of every marking and by
    // the adventure reset.
    bool new_bit() const { return new_bit_; }
    void ClearNewBit() { new_bit_ = false; }

    const std::vector<ReadFlagEntry>& entries() const { return entries_; }
    // Back to a new run: empty and not loaded (tests).
    void Reset();

    static bool Parse(std::span<const uint8_t> file, std::vector<ReadFlagEntry>* out,
                      std::string* why);
    static std::vector<uint8_t> Serialize(const std::vector<ReadFlagEntry>& entries);

  private:
    std::vector<ReadFlagEntry> entries_;
    bool loaded_ = false;
    bool new_bit_ = false;
    bool unsaved_ = false;
};

struct ChoiceHistoryEntry {
    std::string name;
    std::vector<std::vector<int32_t>> choices;  // by choice ordinal
    bool operator==(const ChoiceHistoryEntry&) const = default;
};

class ChoiceHistory {
  public:
    // True when the value was chosen before at this choice of the file. With `add` a value
    // not chosen before is recorded and the table written at once (the result stays false:
    // it was not chosen before). The first use loads slot 91; a file that cannot be read
    // makes it false, and the next call tries again.
    bool TestAndAdd(const char* file, int32_t choice, int32_t value, bool add);
    bool Load(const char* path);
    bool Save(const char* path) const;

    const std::vector<ChoiceHistoryEntry>& entries() const { return entries_; }
    void Reset();

    static bool Parse(std::span<const uint8_t> file, std::vector<ChoiceHistoryEntry>* out,
                      std::string* why);
    static std::vector<uint8_t> Serialize(const std::vector<ChoiceHistoryEntry>& entries);

  private:
    std::vector<ChoiceHistoryEntry> entries_;
    bool loaded_ = false;
};

ReadFlagTable& GetReadFlagTable();
ChoiceHistory& GetChoiceHistory();

// The path of a record slot (90 or 91), whether or not its file exists yet.
std::string RecordSlotPath(int slot);

// Puts both tables in place of the adventure's not-available entries.
void InstallReadRecords();
