/*
 * Serves typed records from the battle data files through tables that are built on first call and
 * read their file on first use. Each table is given a file name, a record size and a decoder, and,
 * where it is searched by id, a function that yields the key. Validate sorts such a table and Find
 * halves its way through it, so Find relies on that sort having run. Config and text are read by
 * position and handed out as copies, while the Find functions return pointers into the table's own
 * storage, which end when it is unloaded or loaded again.
 */
#include "battle/stage/battle_tables.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "foundation/object_lifetime.h"

namespace {

int32_t DifficultyId(const DifficultyRecord& r) {
    return r.id;
}
int32_t RaceId(const RaceRecord& r) {
    return r.id;
}
int32_t EffectId(const EffectRecord& r) {
    return r.id;
}

BtTable<float>& ConfigTable() {
    static BtTable<float> table("BtConfig.dat", kConfigRecordSize, DecodeConfigValue, nullptr);
    return table;
}

BtTable<std::string>& TextTable() {
    static BtTable<std::string> table("BtText.dat", kTextRecordSize, DecodeTextRecord, nullptr);
    return table;
}

template <typename Record>
const Record* Checked(const CheckedLookup& q, const Record* (*find)(int32_t), const char* what,
                      const char* label) {
    // Id 0 stands for no record wanted, so it leaves before the search and writes nothing.
    if (q.id == 0) return nullptr;
    if (const Record* r = find(q.id)) return r;
    if (q.kind) q.errors << q.kind;
    q.errors << "::Create error. ";
    if (q.detail) q.errors << q.detail << " ";
    q.errors << what << ErrorFieldInt(label, q.id, true) << '\n';
    return nullptr;
}

}  // namespace

template <typename Record>
bool BtTable<Record>::Validate() {
    // With ids 7, 3, 7 the order becomes 3, 7, 7, and Find(7) lands on the 7 that came first in
    // the file.
    if (id_of_) {
        const IdOf id = id_of_;
        std::stable_sort(records_.begin(), records_.end(),
                         [id](const Record& a, const Record& b) { return id(a) < id(b); });
    }
    return true;
}

template <typename Record>
const Record* BtTable<Record>::Find(int32_t wanted) {
    if (!Load() || records_.empty() || !id_of_) return nullptr;
    const IdOf id = id_of_;
    const auto it = std::lower_bound(records_.begin(), records_.end(), wanted,
                                     [id](const Record& r, int32_t v) { return id(r) < v; });
    // The search stops at the first id not below the wanted one, so equality must still be tested:
    // among 3 and 7, wanting 5 stops at 7 and gives null.
    return it != records_.end() && id(*it) == wanted ? &*it : nullptr;
}

// Validate and Find have their bodies in this file, so a table of a new record type needs its own
// line here to link.
template class BtTable<float>;
template class BtTable<std::string>;
template class BtTable<ScoreRecord>;
template class BtTable<DifficultyRecord>;
template class BtTable<RaceRecord>;
template class BtTable<EffectRecord>;
template class BtTable<KeyConfigRecord>;

float GetBtConfig(uint32_t index, float fallback) {
    BtTable<float>& table = ConfigTable();
    // Tested before Load, so that forgetting the table does not first read its file.
    if (index == 0xFFFFFFFFu) {
        table.Forget();
        return fallback;
    }
    if (!table.Load()) return fallback;
    const float* value = table.At(index);
    return value ? *value : fallback;
}

std::string GetBtText(uint32_t index) {
    BtTable<std::string>& table = TextTable();
    if (index == 0xFFFFFFFFu) {
        table.Forget();
        return {};
    }
    if (!table.Load()) return {};
    const std::string* text = table.At(index);
    return text ? *text : std::string();
}

float GetDifficultyScale(int32_t n) {
    if (n == 0) return 1.0f;
    const float base = n > 0 ? GetBtConfig(28, 1.5f) : GetBtConfig(29, 0.5f);
    // Repeated multiplication; the power stops growing once it is infinite or zero, so a
    // huge difficulty costs no more than a few hundred steps.
    const int64_t steps = n > 0 ? static_cast<int64_t>(n) : -static_cast<int64_t>(n);
    float scale = 1.0f;
    for (int64_t i = 0; i < steps; ++i) {
        scale *= base;
        // A base of exactly 1 also ends here, after one step.
        if (scale == 0.0f || std::isinf(scale) || std::isnan(scale) || scale == 1.0f) break;
    }
    return scale;
}

BtScoreTable& GetBtScoreTable() {
    static BtScoreTable table("BtScore.dat", kScoreRecordSize, DecodeScoreRecord, nullptr);
    return table;
}

BtDifficultyTable& GetBtDifficultyTable() {
    static BtDifficultyTable table("BtDifficulty.dat", kDifficultyRecordSize,
                                   DecodeDifficultyRecord, DifficultyId);
    return table;
}

BtRaceTable& GetBtRaceTable() {
    static BtRaceTable table("BtRace.dat", kRaceRecordSize, DecodeRaceRecord, RaceId);
    return table;
}

BtEffectTable& GetBtEffectTable() {
    static BtEffectTable table("BtEffect.dat", kEffectRecordSize, DecodeEffectRecord, EffectId);
    return table;
}

BtKeyConfigTable* NewBtKeyConfigTable() {
    // Each call makes a separate table, which the caller owns.
    return new (std::nothrow)
        BtKeyConfigTable("BtKeyConfig.dat", kKeyConfigRecordSize, DecodeKeyConfigRecord, nullptr);
}

const DifficultyRecord* FindDifficulty(int32_t id) {
    return GetBtDifficultyTable().Find(id);
}

const RaceRecord* FindRace(int32_t id) {
    return GetBtRaceTable().Find(id);
}

const EffectRecord* FindEffect(int32_t id) {
    return GetBtEffectTable().Find(id);
}

const RaceRecord* FindRaceChecked(const CheckedLookup& lookup) {
    return Checked(lookup, FindRace, "The race information not existing was required. ", "Race");
}

const EffectRecord* FindEffectChecked(const CheckedLookup& lookup) {
    return Checked(lookup, FindEffect, "The effect information not existing was required. ",
                   "Effect");
}

DataFileImage* OpenBtEnemyFile() {
    return new (std::nothrow) DataFileImage("BtEnemy.dat", false);
}
