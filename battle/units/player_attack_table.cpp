/*
 * Gathers the records behind the player's attacks once, at construction, so that firing only has
 * to read lists by interval and level. Missing single records are reported, while gaps in the
 * effect blocks are skipped silently.
 */
#include "battle/units/player_attack_table.h"

#include "battle/stage/battle_records.h"
#include "battle/stage/battle_tables.h"

namespace {

constexpr char kPlayer[] = "PLAYERUNIT";
constexpr int32_t kScoreEffect = 20;
constexpr int32_t kEffectsPerBlock = 10;

}  // namespace

PlayerAttackTable::PlayerAttackTable(const RaceRecord* race, std::ostream& errors) {
    if (!race) return;
    slashRace = FindRaceChecked({race->slashRace, errors, kPlayer, "Slash"});
    hitMark = FindEffectChecked({race->hitMarkEffect, errors, kPlayer, "Hitmark"});
    bomb = FindEffectChecked({race->bombEffect, errors, kPlayer, "Bomb"});
    score = FindEffectChecked({kScoreEffect, errors, kPlayer, "Score"});
    for (int32_t block = 0; block < kAttackLevels; ++block) {
        for (int32_t k = 0; k < kEffectsPerBlock; ++k) {
            const EffectRecord* effect =
                FindEffect(race->firstAttackEffect + kEffectsPerBlock * block + k);
            if (!effect) continue;
            const uint32_t mask = effect->LevelMask();
            // An effect of block 2 with mask 0 joins levels 2, 3 and 4; with mask 0x0A it joins
            // level 3 alone, because bit 1 lies below its block.
            for (int32_t level = block; level < kAttackLevels; ++level)
                if (mask == 0 || (mask & (1u << level)) != 0)
                    GetLists(effect->key).level[level].push_back(effect);
        }
    }
}
