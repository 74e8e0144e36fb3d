#include "battle/units/attack.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "battle/stage/battle_records.h"
#include "battle/stage/battle_sound.h"
#include "battle/stage/battle_system.h"
#include "foundation/object_lifetime.h"

namespace {

constexpr char kKind[] = "ATTACK";

bool IsNamed(const std::string& name) {
    return !name.empty() && name != "*";
}

bool KindIn(int32_t kind, int32_t first, int32_t last) {
    return kind >= first && kind <= last;
}

// Milliseconds of a race field as seconds; 0 is "none".
double SecondsOrNone(int32_t ms) {
    return ms == 0 ? AttackSpec::kNoTime : ms * 0.001;
}

// Special races are placed further along z and last as long as the owner's motion; any
// attack of an owner with a skin lasts for the rest of the owner's motion.
void AdjustSpec(UNIT* owner, AttackSpec* spec, const RaceRecord* race) {
    SKIN* skin = owner ? owner->skin : nullptr;
    if (race->id == 200 || race->id == 201) {
        spec->groundPoint.z += 2.0f;
        if (skin) spec->lifetime = 0.9 * skin->GetMotionLength();
    }
    if (skin && std::isnan(spec->lifetime)) {
        const double minimum = std::isnan(spec->maximumActiveTime) ? 0.1 : spec->maximumActiveTime;
        spec->lifetime =
            std::max(0.9 * skin->GetMotionLength() - skin->animation().totalTime, minimum);
    }
}

}  // namespace

ATTACK::ATTACK(const AttackSpec& spec, const UnitParameters& initial, bool follow_owner,
               std::ostream& errors)
    : OwnedUnit(spec, initial, follow_owner, errors) {
    if (!std::isnan(spec.minimumDelay)) delay = std::max(delay, spec.minimumDelay);
    // Without a lifetime (an owner without a skin) the active window bounds the attack:
    // otherwise it would never be hittable again and yet never go.
    if (std::isnan(lifetime) && !std::isnan(spec.maximumActiveTime))
        lifetime = delay + spec.maximumActiveTime;
    activeTime = lifetime;
    if (!std::isnan(spec.maximumActiveTime))
        activeTime = std::min(lifetime, spec.maximumActiveTime);
    // Both unknown: hittable for as long as it lives.
    if (std::isnan(activeTime)) activeTime = std::numeric_limits<double>::infinity();
    if (state == kUnitNew || state == kUnitStarting) Activate();
}

ATTACK* ATTACK::Create(UNIT* owner, AttackSpec* spec, const RaceRecord* race,
                       std::ostream& errors) {
    if (!race) return nullptr;
    const std::string field = ErrorFieldString("Race", race->nameCode, true);
    if (!owner) {
        errors << kKind << kCreateError << "The attack has no owner. " << field << '\n';
        return nullptr;
    }
    UnitParameters initial;
    initial.life = race->maxLife;
    spec->race = race;
    spec->owner = owner;
    AdjustSpec(owner, spec, race);
    const int32_t attack_kind = race->deathEffect;
    if (attack_kind != 0 && attack_kind != 1) {
        errors << kKind << kCreateError << "no implement attack. " << field << '\n';
        return nullptr;
    }
    try {
        return new ATTACK(*spec, initial, attack_kind == 1, errors);
    } catch (...) {
        ReportCreateException(kKind, field, errors);
        return nullptr;
    }
}

bool ATTACK::OnUpdate(BattleStepRecord* step) {
    const double dt = step->step;
    if (step->groups[1]) {
        // The active time starts once the delay is over.
        if (delay > 0) {
            delay -= dt;
        } else if (activeTime > 0) {
            activeTime -= dt;
        }
    }
    hittable = delay <= 0 && activeTime > 0;
    if (firstActivation && delay <= 0) {
        // Hittable for at least its first step after the delay.
        firstActivation = false;
        hittable = true;
    }
    if (soundCooldown > 0) soundCooldown -= dt;
    return OwnedUnit::OnUpdate(step);
}

bool ATTACK::CanHit(BattleStepRecord*, UNIT* target) {
    if (soundCooldown > 0) return true;
    const int32_t kind = RaceKind();
    if (!KindIn(kind, 2, 4) && !KindIn(kind, 9, 11)) return true;
    BattleSoundManager* sounds = battle ? battle->sounds.get() : nullptr;
    if (target && KindIn(target->RaceKind(), 9, 11)) {
        if (sounds) sounds->Play(5, false);
        soundCooldown += 0.5;
    } else if (IsNamed(race->attackSound)) {
        if (sounds) sounds->PlayUnitSound(race->attackSound.c_str(), false);
        soundCooldown += 0.5;
    }
    return true;
}

ATTACK* SpawnAttack(UNIT* owner, const platform::Vec3& board_point, const RaceRecord* race,
                    std::ostream& errors) {
    if (!race) return nullptr;
    AttackSpec spec(owner, race);
    spec.groundPoint = {board_point.x, 0, board_point.z};
    const std::string& motion = race->attackMotion;
    spec.startMotion = IsNamed(motion) ? NamedId(motion.c_str()) : NamedId(kNamedIdAttack);
    spec.motionParams = kPlayOnceMotionParams;
    spec.minimumDelay = SecondsOrNone(race->score);
    spec.maximumActiveTime = SecondsOrNone(race->dropCount);
    return ATTACK::Create(owner, &spec, race, errors);
}
