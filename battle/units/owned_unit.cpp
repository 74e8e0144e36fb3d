/*
 * Runs units that depend on another unit: the constructor takes a counted reference to the owner,
 * the behaviour step moves the unit along with it, and EndOfLife ends the unit when its lifetime
 * is used up. `held` says whether the reference is still owed, so that battle end and destructor
 * can both call ReleaseOwner.
 */
#include "battle/units/owned_unit.h"

#include <cmath>

#include "battle/stage/battle_records.h"

AttackSpec::AttackSpec(UNIT* owner_unit, const RaceRecord* race_record) : owner(owner_unit) {
    race = race_record;
}

OwnedUnit::OwnedUnit(const AttackSpec& spec, const UnitParameters& initial, bool follow_owner,
                     std::ostream& errors)
    : CharacterUnit(spec.owner ? spec.owner->battle : nullptr, spec, initial, errors),
      owner(spec.owner),
      delay(spec.delay),
      lifetime(spec.lifetime) {
    if (owner) {
        ++owner->refCount;
        held = true;
    }
    SetFollow(follow_owner);
}

OwnedUnit::~OwnedUnit() noexcept(false) {
    ReleaseOwner();
}

void OwnedUnit::ReleaseOwner() {
    if (!held) return;
    // The fields are cleared before the release, so a nested call would find nothing left to give
    // back.
    held = false;
    UNIT* o = owner;
    owner = nullptr;
    SafeRelease(o);
}

void OwnedUnit::SetFollow(bool on) {
    if (!on || !owner) {
        follow = false;
        return;
    }
    followOffset = GetPosition() - owner->GetPosition();
    follow = true;
}

bool OwnedUnit::OnNotify(int32_t event, int32_t value) {
    if (event == kNotifyBattleEnding) ReleaseOwner();
    return CharacterUnit::OnNotify(event, value);
}

bool OwnedUnit::UpdateBehaviour(BattleStepRecord*, bool*) {
    if (follow && held && owner->GetState() == kUnitActive)
        MoveTo(owner->GetPosition() + followOffset);
    return true;
}

bool OwnedUnit::UpdateActive(BattleStepRecord* step) {
    if (step->groups[1] && step->groups[3] && !std::isnan(lifetime)) lifetime -= step->step;
    return EndOfLife();
}

bool OwnedUnit::UpdateDying(BattleStepRecord*) {
    if (!std::isnan(lifetime)) lifetime = 0;
    return EndOfLife();
}

bool OwnedUnit::EndOfLife() {
    // NaN needs its own test, since `lifetime > 0` is false for it and an unlimited unit would end
    // at once.
    if (std::isnan(lifetime) || lifetime > 0) return true;
    if (state <= kUnitActive) {
        Kill(nullptr, false);
    } else {
        Remove();
    }
    return false;
}
