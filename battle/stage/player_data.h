// The player's battle values and the hi-score tables, both outliving single battles.
//
// `PlayerData` carries life, bombs, attack level, points, continues and scores from stage to
// stage; it is reset from the difficulty table for a new game and travels inside save
// payloads as the player-data block ("ZRPL"). The hi-score tables (per difficulty the ten
// best totals and the ten best scores of each of 16 stages) live in their own file, save
// slot 80 ("ZRHS"). tools/savefile/README.md describes both formats byte by byte.
//
// `PlayerDataManager` is the one holder of both (`GetPlayerDataManager`). Damaged data never
// cost the player more than the damaged part: a refused block leaves fresh values in memory,
// a refused hi-score file is copied aside and never written over with defaults.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "battle/stage/battle_records.h"  // kPlayerValueCount
#include "battle/stage/unit_parameters.h"

// [SECTION] Records

enum PlayerValueIndex : int32_t {
    kPlayerLife = 0,
    kPlayerMaxLife = 1,
    kPlayerBombs = 2,
    kPlayerAttackLevel = 3,
    kPlayerPoints = 4,
    kPlayerContinues = 5,
    kPlayerScoreTotal = 6,
    kPlayerStageScores = 7,  // stage 0; stage n at 7 + n
};
inline constexpr int32_t kStageScoreCount = 16;
inline constexpr int32_t kPlayerBombLimit = 5;
inline constexpr int32_t kPlayerAttackLevelLimit = 4;
inline constexpr int32_t kPlayerCounterLimit = 99999999;

class PlayerData : public UnitParameters {
  public:
    PlayerData() { life = 1; }

    // Maximum life at least 1; bombs, attack level and points taken as unsigned and cut to
    // their limits (so negative values become the limit); continues, total and stage
    // scores kept within 0..99999999.
    void Apply(bool check_life) override;
    int32_t ClampLife() override;
    void Load(const int32_t record[kPlayerValueCount], bool all) override;
    void Save(int32_t out[kPlayerValueCount]) const override;

    // Value `index` of the record (0 life ... 22 score of stage 15); 0 outside it.
    int32_t Value(int32_t index) const;

    int32_t maxLife = 1;
    int32_t bombs = 0;
    int32_t attackLevel = 0;
    int32_t points = 0;
    int32_t continues = 0;
    int32_t scoreTotal = 0;
    int32_t stageScores[kStageScoreCount] = {};
};

struct HiScoreEntry {
    int32_t race = 0;  // the player unit's race id
    int32_t score = 0;
    int32_t item = 0;  // the value chosen on the entry screen (0 for default entries)
};

// Entries 0-9 are the ranking, highest first; entry 10 takes the one pushed out.
inline constexpr int32_t kHiScoreRanks = 10;
inline constexpr int32_t kHiScoreEntries = 11;
struct HiScoreTable {
    HiScoreEntry entries[kHiScoreEntries] = {};
};

// Inner key of the total scores; stage tables use 0-15.
inline constexpr int32_t kHiScoreTotalKey = -1;
// Outer key (the difficulty) -> inner key -> table.
using HiScoreTables = std::map<int32_t, std::map<int32_t, HiScoreTable>>;

// [SECTION] File formats

inline constexpr int32_t kHiScoreSlot = 80;
inline constexpr uint8_t kPlayerDataCode[4] = {'Z', 'R', 'P', 'L'};
inline constexpr uint8_t kHiScoreCode[4] = {'Z', 'R', 'H', 'S'};
inline constexpr uint32_t kPlayerRecordSize = 4 * kPlayerValueCount;  // 92
inline constexpr uint32_t kPlayerDataHeaderSize = 24;
inline constexpr uint32_t kPlayerDataBlockSize = kPlayerDataHeaderSize + kPlayerRecordSize;
inline constexpr uint32_t kHiScoreHeaderSize = 28;
inline constexpr uint32_t kHiScoreTableSize = 12 * kHiScoreEntries;  // 132
inline constexpr uint32_t kHiScoreFileEntrySize = 8 + kHiScoreTableSize;
inline constexpr uint32_t kPlayerDataVersion = 1;
inline constexpr uint32_t kHiScoreVersion = 1;
// Bytes from here to the end are scrambled (whole words; a shorter tail stays plain).
inline constexpr uint32_t kPlayerDataScrambleStart = 16;
// The seed of a scrambled block or file is below this.
inline constexpr uint32_t kScrambleSeedLimit = 0x7FFFFFFFu;

// Appends the 116-byte block of `record`, scrambled with `seed` when asked (bitwise-not
// mode), else plain; false (nothing appended) only when the scramble itself failed.
bool AppendPlayerDataBlock(std::vector<uint8_t>& out, const int32_t record[kPlayerValueCount],
                           bool scramble, uint32_t seed);
// Reads the block that fills `block` exactly (it is the rest of a save payload). On a
// refusal `error` names why, as the log line gives it.
bool ReadPlayerDataBlock(std::span<const uint8_t> block, int32_t record[kPlayerValueCount],
                         std::string* error);

// The whole file: every table whose entry 0 has a score or chosen value, keys ascending.
std::vector<uint8_t> WriteHiScoreFile(const HiScoreTables& tables, bool scramble, uint32_t seed);
// Parses a file of at least one byte. Version 0 holds no entries. Each table read is ranked
// again (highest score first, equal scores in file order). On a refusal `error` says why
// and `tables` is left empty.
bool ReadHiScoreFile(std::span<const uint8_t> file, HiScoreTables* tables, std::string* error);

// [SECTION] The manager

class PlayerDataManager {
  public:
    // --- Player data. A null target is the manager's own record.

    // A new run: the values of the difficulty record of word 13 (difficulty 0 when that is
    // missing, built-in values when both are). With inherit, the manager's own values stay
    // once they were set. False when no difficulty record exists.
    bool Initialize(PlayerData* target, bool inherit);
    // A continue at `stage` (below 0 counts as 0; 16 or more sets no stage score): life,
    // bombs and attack level anew, the continue counter up by one (0 with reset), points
    // and the scores from that stage on cleared, the stage's score and the total := the
    // counter. False when no difficulty record exists.
    bool Continue(int32_t stage, PlayerData* target, bool reset);
    // Every battle start: life and bombs raised to the difficulty record's.
    bool Reapply(PlayerData* target);
    // Appends the block to a save payload; false (logged) before the values were set.
    bool SavePlayerData(std::vector<uint8_t>& payload, bool scramble);
    // Restores from the block that fills `block` (the rest of a save payload). Returns the
    // bytes used, or nullopt (logged) with fresh values in memory.
    std::optional<size_t> LoadPlayerData(std::span<const uint8_t> block);

    PlayerData& data() { return data_; }
    bool initialized() const { return initialized_; }

    // --- Hi-scores. Every query reads the file first when it was not read yet.

    // The table of (difficulty, stage or -1), made all zero when missing.
    HiScoreTable& GetHighScoreTable(int32_t outer, int32_t inner);
    const HiScoreEntry& GetTenthEntry(int32_t outer, int32_t inner);
    // The rank 0-9 the entry took, or -1 (not ranked, or `save` asked and the file could
    // not be written: the entry stays in memory and goes out with the next save).
    int32_t InsertHighScore(const HiScoreEntry& entry, int32_t outer, int32_t inner, bool save);
    // The end of a run: the total under (difficulty, -1) and each stage score under
    // (difficulty, stage), then one scrambled save when any ranked. The rank of the total,
    // or -1 when it did not rank or the save failed.
    int32_t RecordRunScores(const HiScoreEntry& entry, int32_t difficulty, const PlayerData& data);
    PlayerDataManager& EnsureHighScores();
    // Tables back to the defaults of "BtScore.dat", written to the file.
    bool InitHighScores();
    bool ResetHighScores() { return InitHighScores(); }
    // Reads the file. A missing or empty file gives the defaults (written); a damaged one is
    // copied aside (the file's name with ".broken"), logged, and the defaults stay in memory
    // only. False when the file was not read.
    bool LoadHighScores();
    // Writes every table; false (logged) when the file could not be written.
    bool SaveHighScores(bool scramble);
    bool highScoresLoaded() const { return loaded_; }

    // Tests
    void ResetForTests();

  private:
    void ClearTables();
    void SetDefaultTables();
    // The damaged file's bytes beside it; false when they could not be kept.
    bool KeepAside(std::span<const uint8_t> bytes);

    HiScoreTables tables_;
    bool loaded_ = false;
    // The one-entry lookup cache.
    HiScoreTable* cached_ = nullptr;
    int32_t cached_outer_ = 0;
    int32_t cached_inner_ = 0;
    // A damaged file that could not be copied aside is never written over.
    bool write_blocked_ = false;
    bool initialized_ = false;
    PlayerData data_;
};

PlayerDataManager& GetPlayerDataManager();

// The hi-score file's path (save slot 80).
std::string HiScoreFilePath();
