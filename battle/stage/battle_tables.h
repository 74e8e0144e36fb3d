// The battle tables: read-only "QDB2" containers in the data folder (Bt*.dat) whose payload
// is an array of fixed-size records (battle_records.h). Each table is a function-local
// object, built on its accessor's first call; its file is read on first use and stays
// loaded until the table is unloaded (index -1 of the config and text accessors) or the
// program ends. A missing or damaged file logs its container error at every access that
// tries to load it; accessors then answer their defaults and lookups null.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "battle/stage/battle_records.h"
#include "foundation/file_image.h"
#include "foundation/qdb.h"

// A table of records of one type, decoded from the payload when the file loads. A sorted
// table orders its records by id (stably: of equal ids the file's first comes first).
template <typename Record>
class BtTable : public QDB {
  public:
    using Decoder = Record (*)(const uint8_t* bytes);
    using IdOf = int32_t (*)(const Record& record);

    BtTable(const char* file_name, uint32_t record_size, Decoder decode, IdOf id_of)
        : QDB(new DataFileImage(file_name, false), true),
          record_size_(record_size),
          decode_(decode),
          id_of_(id_of) {}
    ~BtTable() override { BtTable::Unload(); }

    bool Unload() override {
        records_.clear();
        loaded_ = false;
        return QDB::Unload();
    }
    // Loads when needed; whether records are held.
    bool Load() {
        if (!load()) {
            records_.clear();
            loaded_ = false;
        }
        return loaded_;
    }
    // The payload's whole records; a trailing partial record is ignored.
    bool Parse(uint8_t* payload, uint32_t size) override {
        if (!payload) return false;
        records_.clear();
        const uint32_t count = size / record_size_;
        records_.reserve(count);
        for (uint32_t i = 0; i < count; ++i)
            records_.push_back(decode_(payload + static_cast<size_t>(i) * record_size_));
        loaded_ = true;
        return true;
    }
    bool Validate() override;
    bool IsLoaded() const override { return loaded_; }

    uint32_t count() const { return static_cast<uint32_t>(records_.size()); }
    const Record* At(uint32_t index) const {
        return index < records_.size() ? &records_[index] : nullptr;
    }
    // Lower-bound search of a sorted table; null unless the record found has the id.
    const Record* Find(int32_t id);
    // Back to the state before the first load: the next access reads the file again.
    void Forget() { Reload(false); }

  private:
    uint32_t record_size_;
    Decoder decode_;
    IdOf id_of_;  // null: not sorted
    std::vector<Record> records_;
    bool loaded_ = false;
};

using BtDifficultyTable = BtTable<DifficultyRecord>;
using BtRaceTable = BtTable<RaceRecord>;
using BtEffectTable = BtTable<EffectRecord>;
using BtScoreTable = BtTable<ScoreRecord>;
using BtKeyConfigTable = BtTable<KeyConfigRecord>;

// Record `index` of "BtConfig.dat", or `fallback` when the table or the index is missing.
// Index -1 (0xFFFFFFFF) unloads the table and answers the fallback.
float GetBtConfig(uint32_t index, float fallback);
// Record `index` of "BtText.dat" (at most 63 bytes, up to its NUL), or "" when missing.
// Index -1 unloads the table. The text is data: callers never use it as a format.
std::string GetBtText(uint32_t index);
// 1 for n = 0; BtConfig 28 (default 1.5) to the power n for n > 0; BtConfig 29 (default
// 0.5) to the power -n for n < 0.
float GetDifficultyScale(int32_t n);

BtScoreTable& GetBtScoreTable();
BtDifficultyTable& GetBtDifficultyTable();
BtRaceTable& GetBtRaceTable();
BtEffectTable& GetBtEffectTable();
// "BtKeyConfig.dat": the default key bindings, held by the input bindings.
BtKeyConfigTable* NewBtKeyConfigTable();

const DifficultyRecord* FindDifficulty(int32_t id);
const RaceRecord* FindRace(int32_t id);
const EffectRecord* FindEffect(int32_t id);

// Lookups that report a missing record: id 0 gives null silently; a missing id writes
// "<kind>::Create error. <detail> The race information not existing was required.
// (Race:<id>) " and a line end into `errors` (kind and detail when given) and gives null.
struct CheckedLookup {
    int32_t id;
    std::ostream& errors;
    const char* kind;
    const char* detail;
};
const RaceRecord* FindRaceChecked(const CheckedLookup& lookup);
const EffectRecord* FindEffectChecked(const CheckedLookup& lookup);

// A new image of the controller program file "BtEnemy.dat" (a missing file is not
// reported by the image), or null when memory runs out.
DataFileImage* OpenBtEnemyFile();
