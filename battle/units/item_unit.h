// ITEMUNIT: a pick-up item (races 180-183). It runs its own controller program (its
// request's, else race id x 10), which reads the throw values it was made with to fly out;
// touched by the player it dies, and its death gives the player a life, a special stock, a
// shot level or a point. An item whose gift is already at its limit pays the race's score
// instead.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <ostream>

#include "battle/units/artificial_unit.h"

class ITEMUNIT : public ArtificialUnitBase {
  public:
    enum : int32_t { kLife = 180, kSpecial = 181, kShotLevel = 182, kPoint = 183 };

    ITEMUNIT(BATTLESYSTEM* owner, const UnitCreateParams& params, const UnitParameters& initial,
             const UnitSpawnRequest& request, std::ostream& errors);

    bool IsClass(int32_t id) const override { return id == kUnitClassItem; }
    bool IsKindOfStatic(int32_t id) const override {
        return ArtificialUnitBase::IsKindOfStatic(id) || id == kUnitClassItem;
    }

    // The gift, once, when the player took the item.
    bool DeathStage(UNIT* attacker, bool forced) override;

    bool rewardPending = true;
    // How the item is thrown out (read by its program).
    bool scatter = false;
    float angle = 0;
    float spread = 6.2831855f;
    float strength = 0;
};
