// Owned units: units made on behalf of another unit (the hit zone of a swing, a thrown
// object). An owned unit holds a counted reference to its owner, can follow it at a fixed
// offset and ends itself when its lifetime runs out. Main thread only.
#pragma once

#include <limits>
#include <ostream>

#include "battle/units/unit.h"
#include "battle/units/unit_create_params.h"

// The creation record of owned units.
struct AttackSpec : UnitCreateParams {
    static constexpr double kNoTime = std::numeric_limits<double>::quiet_NaN();

    // The parameters from the race (scale and positions unset, `STAND` as the start motion).
    AttackSpec(UNIT* owner, const RaceRecord* race);

    UNIT* owner = nullptr;
    double delay = 0;                    // seconds before the body becomes hittable
    double lifetime = kNoTime;           // NaN: no limit
    double minimumDelay = kNoTime;       // NaN: none
    double maximumActiveTime = kNoTime;  // NaN: none
};

class OwnedUnit : public CharacterUnit {
  public:
    // Built in the owner's battle; takes one reference to the owner.
    OwnedUnit(const AttackSpec& spec, const UnitParameters& initial, bool follow,
              std::ostream& errors);
    ~OwnedUnit() noexcept(false) override;

    bool IsClass(int32_t id) const override { return id == kUnitClassOwned; }
    bool IsKindOfStatic(int32_t id) const override {
        return id == kUnitClassUnit || id == kUnitClassCharacter || id == kUnitClassOwned;
    }

    // Battle ending: the owner is given back first, then the unit goes as any unit does.
    bool OnNotify(int32_t event, int32_t value) override;
    // Follows the owner while it is active.
    bool UpdateBehaviour(BattleStepRecord* step, bool* result) override;
    // The lifetime runs down; at its end the unit goes.
    bool UpdateActive(BattleStepRecord* step) override;
    // A dying owned unit goes at once unless its lifetime is unlimited.
    bool UpdateDying(BattleStepRecord* step) override;

    // True keeps the current offset to the owner.
    void SetFollow(bool on);
    // Gives the owner reference back (once).
    void ReleaseOwner();

    UNIT* owner = nullptr;
    double delay = 0;
    double lifetime = AttackSpec::kNoTime;
    bool held = false;
    bool follow = false;
    platform::Vec3 followOffset;

  private:
    bool EndOfLife();
};
