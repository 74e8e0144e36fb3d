// The player's attack table: the attack effects by shot interval, one list per attack level,
// plus the records of the close attack, the hit mark, the special move and the score popup,
// all taken from the player's race record.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <vector>

struct EffectRecord;
struct RaceRecord;

inline constexpr int32_t kAttackLevels = 5;

// The effects of one interval key, index = attack level 0 to 4.
struct AttackLevelLists {
    std::vector<const EffectRecord*> level[kAttackLevels];
};

class PlayerAttackTable {
  public:
    // Missing records are reported into `errors` and leave their field null. The effects of
    // block b (ten ids each from the race's first attack effect) serve levels b to 4, unless
    // their level mask restricts them.
    PlayerAttackTable(const RaceRecord* player_race, std::ostream& errors);

    // The lists of a key (an empty entry is made for a new key).
    AttackLevelLists& GetLists(float key) { return entries[key]; }

    std::map<float, AttackLevelLists> entries;  // ascending interval order
    const RaceRecord* slashRace = nullptr;
    const EffectRecord* hitMark = nullptr;
    const EffectRecord* bomb = nullptr;
    const EffectRecord* score = nullptr;
};
