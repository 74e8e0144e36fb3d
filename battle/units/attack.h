// ATTACK: the hit zone of an attack. Its body becomes hittable after a delay and stays so for
// a limited active time; it plays its race's hit sound when it strikes (at most every half
// second). Attacks are made from race records, directly or through SpawnAttack.
//
// The active time runs only once the delay is over: an attack with a 0.3 s delay and a
// 0.2 s active time is hittable from 0.3 s to 0.5 s after it was made.
#pragma once

#include <ostream>

#include "battle/units/owned_unit.h"

class ATTACK : public OwnedUnit {
  public:
    ATTACK(const AttackSpec& spec, const UnitParameters& initial, bool follow,
           std::ostream& errors);

    // The attack described by `spec` (an AttackSpec record), by the race's attack kind (0
    // stays, 1 follows its owner), or null with a report in `errors`. The record's lifetime is
    // completed from the owner's motion when the owner has a skin.
    static ATTACK* Create(UNIT* owner, AttackSpec* spec, const RaceRecord* race,
                          std::ostream& errors);

    bool IsClass(int32_t id) const override { return id == kUnitClassAttack; }
    bool IsKindOfStatic(int32_t id) const override {
        return OwnedUnit::IsKindOfStatic(id) || id == kUnitClassAttack;
    }

    bool OnUpdate(BattleStepRecord* step) override;
    // Plays the hit sound; the hit itself always goes ahead.
    bool CanHit(BattleStepRecord* step, UNIT* target) override;

    double soundCooldown = 0;
    double activeTime = 0;
    bool firstActivation = true;
};

// An attack of `race` at a board position, with the race's attack motion, delay and active
// time; null with a report in `errors` when it cannot be made.
ATTACK* SpawnAttack(UNIT* owner, const platform::Vec3& board_point, const RaceRecord* race,
                    std::ostream& errors);
