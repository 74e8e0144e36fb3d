// Fuzz target of the battle tables' payloads: the input is read as the records of every
// table kind (sorted where the table is), every record is looked up by its id and by ids
// beside it, and every text is used as a pattern that takes a number. Built with libFuzzer
// (-DVORN_FUZZ=ON, clang) or as a plain program that replays the files named on its command
// line.
#include <cstdint>
#include <vector>

#include "battle/stage/battle_tables.h"
#include "foundation/log.h"
#include "fuzz/replay_main.h"

namespace {

template <typename Record>
void Exercise(const uint8_t* data, size_t size, uint32_t record_size,
              typename BtTable<Record>::Decoder decode, typename BtTable<Record>::IdOf id_of) {
    // A name no game tree holds: the table never reads a file, only the payload given.
    BtTable<Record> table("fuzz-no-such-table.dat", record_size, decode, id_of);
    std::vector<uint8_t> payload(data, data + size);  // Parse may keep what it is given
    if (!table.Parse(payload.data(), static_cast<uint32_t>(payload.size())) || !table.Validate())
        return;
    for (uint32_t i = 0; i <= table.count(); ++i) {
        const Record* r = table.At(i);
        if (!r || !id_of) continue;
        const int32_t id = id_of(*r);
        table.Find(id);
        if (id > INT32_MIN) table.Find(id - 1);
        if (id < INT32_MAX) table.Find(id + 1);
    }
}

int32_t IdOfRace(const RaceRecord& r) {
    return r.id;
}
int32_t IdOfEffect(const EffectRecord& r) {
    return r.id;
}
int32_t IdOfDifficulty(const DifficultyRecord& r) {
    return r.id;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetLogEnabled(0);
    Exercise<RaceRecord>(data, size, kRaceRecordSize, DecodeRaceRecord, IdOfRace);
    Exercise<EffectRecord>(data, size, kEffectRecordSize, DecodeEffectRecord, IdOfEffect);
    Exercise<DifficultyRecord>(data, size, kDifficultyRecordSize, DecodeDifficultyRecord,
                               IdOfDifficulty);
    Exercise<ScoreRecord>(data, size, kScoreRecordSize, DecodeScoreRecord, nullptr);
    Exercise<KeyConfigRecord>(data, size, kKeyConfigRecordSize, DecodeKeyConfigRecord, nullptr);
    Exercise<float>(data, size, kConfigRecordSize, DecodeConfigValue, nullptr);
    for (size_t at = 0; at + kTextRecordSize <= size && at < 64 * kTextRecordSize;
         at += kTextRecordSize) {
        const std::string text = DecodeTextRecord(data + at);
        SubstituteInt(text, static_cast<int32_t>(at), 255);
    }
    for (size_t at = 0; at + kRaceRecordSize <= size && at < 16 * kRaceRecordSize;
         at += kRaceRecordSize) {
        const RaceRecord r = DecodeRaceRecord(data + at);
        r.KindBit();
        const EffectRecord e = DecodeEffectRecord(data + at);
        e.PackedColour();
        e.DrawMask();
    }
    return 0;
}
