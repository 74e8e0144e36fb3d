// Fuzz target of the battle's saved data: the input is read as the player-data block that
// ends a save payload and as the hi-score file. What a reader accepts is applied, written
// back and must read back the same. Built with libFuzzer (-DVORN_FUZZ=ON, clang) or as a
// plain program that replays the files named on its command line. The corpus is written by
// `build/tools/savelist --battle-examples corpus`.
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "battle/stage/player_data.h"
#include "foundation/log.h"
#include "fuzz/replay_main.h"

namespace {

void Check(bool holds) {
    if (!holds) std::abort();
}

bool SameTables(const HiScoreTables& a, const HiScoreTables& b) {
    // Tables without a first entry are not written, so only the others must come back.
    for (const auto& [outer, inners] : a)
        for (const auto& [inner, table] : inners) {
            const HiScoreEntry& first = table.entries[0];
            if (first.score == 0 && first.item == 0) continue;
            const auto o = b.find(outer);
            if (o == b.end()) return false;
            const auto i = o->second.find(inner);
            if (i == o->second.end()) return false;
            for (int32_t k = 0; k < kHiScoreEntries; ++k) {
                const HiScoreEntry &x = table.entries[k], &y = i->second.entries[k];
                if (x.race != y.race || x.score != y.score || x.item != y.item) return false;
            }
        }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetLogEnabled(0);
    const std::span<const uint8_t> bytes(data, size);
    std::string error;

    int32_t record[kPlayerValueCount];
    if (ReadPlayerDataBlock(bytes, record, &error)) {
        PlayerData d;
        d.Load(record, true);
        d.Apply(true);
        Check(d.life >= 0 && d.life <= d.maxLife && d.bombs >= 0 && d.bombs <= kPlayerBombLimit);
        int32_t saved[kPlayerValueCount];
        d.Save(saved);
        std::vector<uint8_t> block;
        Check(AppendPlayerDataBlock(block, saved, true, record[0] & 0x7FFFFFFF));
        int32_t again[kPlayerValueCount];
        Check(ReadPlayerDataBlock(block, again, &error));
        for (int32_t i = 0; i < kPlayerValueCount; ++i) Check(again[i] == saved[i]);
    }

    HiScoreTables tables;
    if (ReadHiScoreFile(bytes, &tables, &error)) {
        const std::vector<uint8_t> file = WriteHiScoreFile(tables, true, 12345);
        HiScoreTables again;
        Check(ReadHiScoreFile(file, &again, &error));
        Check(SameTables(tables, again));
    }
    return 0;
}
