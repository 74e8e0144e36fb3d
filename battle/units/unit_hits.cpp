// Hits and damage of units: the bodies placed for each step, the pair test by race masks and
// shapes, contacts carried over by serial, damage and item contacts, life changes with death
// detection, and the death object with its fade.
//
// Index of this file:
// [SECTION] Records and links
// [SECTION] Bodies
// [SECTION] Contacts
// [SECTION] Damage and life
// [SECTION] UNIT_DEAD
#include <algorithm>
#include <cmath>
#include <sstream>
#include <utility>

#include "battle/stage/battle_records.h"
#include "battle/stage/battle_system.h"
#include "battle/stage/battle_tables.h"
#include "battle/units/unit.h"
#include "battle/units/unit_creation.h"
#include "foundation/log.h"

using platform::Vec3;

// [SECTION] Records and links

UnitLink::UnitLink(UNIT* target) : unit(target) {
    if (!unit) return;
    ++unit->refCount;
    held = true;
    OnLinkChanged(true);
}

// The notice is qualified because the derived parts are already gone. noexcept(false) lets an
// exception from the notice or the release reach the caller instead of ending the program.
UnitLink::~UnitLink() noexcept(false) {
    if (!held) return;
    held = false;
    UnitLink::OnLinkChanged(false);
    SafeRelease(unit);
}

// The target must not be null. Its serial is the key that matches this contact with the last
// step's, and the counted reference holds the unit while it is listed.
UnitHit::UnitHit(UNIT* unit) : serial(unit->serial), other(unit) {
    ++other->refCount;
}

// The reference changes hands without touching the count. The source is left null so that its
// destructor releases nothing, which matters when the sort in AccumulateHits moves entries about.
UnitHit::UnitHit(UnitHit&& from) noexcept
    : serial(from.serial),
      other(std::exchange(from.other, nullptr)),
      contactTime(from.contactTime),
      repeatInterval(from.repeatInterval),
      hitCount(from.hitCount) {}

UnitHit& UnitHit::operator=(UnitHit&& from) noexcept {
    if (this == &from) return *this;
    SafeRelease(other);
    serial = from.serial;
    other = std::exchange(from.other, nullptr);
    contactTime = from.contactTime;
    repeatInterval = from.repeatInterval;
    hitCount = from.hitCount;
    return *this;
}

UnitHit::~UnitHit() {
    SafeRelease(other);
}

// [SECTION] Bodies

void UNIT::BuildSourceShape() {
    // The shape is built around the unit's own origin with the scale already applied, so a new
    // scale needs a rebuild. A missing race, or a shape other than circle or box, leaves
    // sourceShape as it was.
    bodyDirty = true;
    if (!race) return;
    const Vec3 centre{race->bodyOffsetX * scale, 0, race->bodyOffsetZ * scale};
    if (race->bodyShape == kShapeCircle) {
        sourceShape = std::make_unique<CircleShape>(centre, race->bodyRadius * scale);
    } else if (race->bodyShape == kShapeBox) {
        const float size[2] = {race->bodyRadius * scale, race->bodyDepth * scale};
        sourceShape = std::make_unique<BoxShape>(size, race->bodyAngle, centre);
    }
}

// The cheap path for a unit that only moved: it resets the centre without copying the shape. Where
// that is not possible it marks the body dirty, and BeginHitFrame makes the full copy right after.
// Following 499 cheap moves, the 500th becomes a full copy, which restarts the count.
void UNIT::PlaceBodyByMoving() {
    bodyMoved = false;
    if (!body || body->kind() != sourceShape->kind() || body->kind() == kShapeCompound ||
        ++fastMoveCount >= 500) {
        bodyDirty = true;
        return;
    }
    const Vec3 at = sourceShape->GetPosition() + position;
    if (body->kind() == kShapeCircle)
        static_cast<CircleShape&>(*body).centre = at;
    else
        static_cast<BoxShape&>(*body).SetCentre(at);
}

void UNIT::CopyBody() {
    bodyDirty = bodyMoved = false;
    fastMoveCount = 0;
    if (body && body->kind() == sourceShape->kind()) {
        switch (body->kind()) {
            case kShapeCircle:
                static_cast<CircleShape&>(*body) = static_cast<CircleShape&>(*sourceShape);
                break;
            case kShapeBox:
                static_cast<BoxShape&>(*body).Assign(static_cast<BoxShape&>(*sourceShape));
                break;
            default:
                static_cast<CompoundShape&>(*body) = static_cast<CompoundShape&>(*sourceShape);
                break;
        }
    } else {
        body = sourceShape->Clone();
    }
    // Must follow the copy, which has put the body back around the unit's own origin.
    body->Move(position);
}

// Has to run for both units of a pair before CheckHit, which can write into both lists; a contact
// added earlier would be taken for one of the last step.
bool UNIT::BeginHitFrame(bool force) {
    inViewValid = outsideValid = false;
    if (state == kUnitStarting || state == kUnitActive || force) {
        if (!sourceShape) BuildSourceShape();
        if (sourceShape) {
            if (bodyMoved && !bodyDirty) PlaceBodyByMoving();
            if (bodyDirty) CopyBody();
        }
    }
    if (body && hittable && state == kUnitActive) {
        // The swap keeps the last step's contacts for AccumulateHits; the clear drops the
        // references of the step before that.
        hits.swap(previousHits);
        hits.clear();
        return true;
    }
    hits.clear();
    previousHits.clear();
    return false;
}

// [SECTION] Contacts

bool UNIT::CheckHit(UNIT* other) {
    const bool affects_this = other->Affects(*this);
    const bool affects_other = Affects(*other);
    if ((!affects_this && !affects_other) || !body || !other->body) return false;
    // The affected unit's body tests the affecting one's.
    if (affects_this) {
        if (!body->Hit(*other->body)) return false;
        hits.emplace_back(other);
        if (affects_other) other->hits.emplace_back(this);
        return true;
    }
    if (!other->body->Hit(*body)) return false;
    other->hits.emplace_back(this);
    return true;
}

bool UNIT::AccumulateHits(BattleStepRecord* step) {
    if (previousHits.empty()) return true;
    std::sort(previousHits.begin(), previousHits.end(),
              [](const UnitHit& a, const UnitHit& b) { return a.serial < b.serial; });
    for (UnitHit& hit : hits) {
        const auto found =
            std::lower_bound(previousHits.begin(), previousHits.end(), hit.serial,
                             [](const UnitHit& h, uint64_t serial) { return h.serial < serial; });
        if (found == previousHits.end() || found->serial != hit.serial) continue;
        // A contact that lasts inherits its time and count: 0.2 from the last step plus a step of
        // 0.1 gives 0.3. A unit not touched in the last step keeps its fresh values, so a broken
        // contact starts over.
        hit.contactTime = std::max(hit.contactTime, found->contactTime + step->step);
        hit.hitCount += found->hitCount;
    }
    return true;
}

int32_t UNIT::ClassifyHit(const UnitHit& hit) {
    if (!hit.other) return kHitNone;
    // Attack power is asked first, so an item with attack power above 0 hurts instead of being
    // picked up.
    if (hit.other->GetAttackPower() > 0) return kHitDamage;
    if (hit.other->RaceKind() == kRaceKindItem) return kHitItem;
    return kHitNone;
}

bool UNIT::ProcessHitRecords(BattleStepRecord* step, bool* result) {
    // Every contact of the step is handled, in list order, while the unit stays active: a
    // contact that lasts (and hits no more) must not hide another attacker or item behind it.
    for (size_t i = 0; i < hits.size() && state == kUnitActive; ++i) {
        bool go_on = true;
        switch (ClassifyHit(hits[i])) {
            case kHitDamage:
                go_on = ApplyHitFrom(step, hits[i]);
                break;
            case kHitItem:
                go_on = TouchItem(step, hits[i]);
                break;
            default:
                break;
        }
        if (!go_on) {
            *result = false;
            return false;
        }
    }
    return true;
}

// [SECTION] Damage and life

bool UNIT::ApplyHitFrom(BattleStepRecord* step, UnitHit& hit) {
    // With a repeat interval of 0.5, a contact that has hit once is ignored until its time reaches
    // 0.5; then the time returns to 0 and it hits again. A contact whose count is 0 passes at
    // once.
    if (hit.contactTime >= hit.repeatInterval)
        hit.contactTime = 0;
    else if (hit.hitCount != 0)
        return true;
    // Counted before the tests below, so a contact met while invulnerable is used up and waits for
    // its interval like one that hurt.
    ++hit.hitCount;
    if (IsInvulnerable()) return true;
    UNIT* attacker = hit.other;
    if (!attacker->CanHit(step, this)) return true;
    const bool mark = ShowHitMark(step, hit);
    SetLife(GetLife() - attacker->GetAttackPower(), attacker, nullptr);
    if (GetLife() > 0) {
        if (!mark) {
            blinkTime = 0;
            if (!IsInvulnerable()) flashTime = flashDuration;
        }
        blinkTime = invulnerableDuration;
    }
    return true;
}

bool UNIT::TouchItem(BattleStepRecord*, UnitHit& hit) {
    UNIT* item = hit.other;
    // The item dies with this unit as the attacker; without one, SetLife would lower its life but
    // start no death.
    if (item && !item->invulnerable && battle && !battle->IsPlayOver())
        item->SetLife(0, this, nullptr);
    return true;
}

bool UNIT::ChangeLife(int32_t value, bool* died, UNIT* attacker, bool* changed, bool force_death) {
    *died = false;
    if (value < 0) value = 0;
    const auto answer = [&](bool did) {
        if (changed) *changed = did;
        return did;
    };
    if (!params) return answer(false);
    const int32_t old = params->GetLife();
    if (old == value) return answer(false);
    params->SetLife(value);
    const int32_t now = params->ClampLife();
    if (now == old) return answer(false);
    // Reaching 0 is not enough to die: the unit must be active, and the change needs an attacker
    // or force_death. A unit already at 0 has returned above, so a second blow reports no second
    // death.
    if ((attacker || force_death) && state == kUnitActive && now <= 0) *died = true;
    return answer(true);
}

// Gives Kill's result on a death and true otherwise, so true does not mean that the life changed;
// `changed` tells that.
bool UNIT::SetLife(int32_t value, UNIT* attacker, bool* changed) {
    bool died = false;
    ChangeLife(value, &died, attacker, changed, false);
    return died ? Kill(attacker, false) : true;
}

// Worked in 64 bits, as life * 1000 overflows 32 bits above a life of 2,147,483. The division
// drops the fraction: 1 of 3 gives 333, and 1 of 2000 gives 0 for a unit still alive.
int32_t UNIT::LifePermille() {
    const int64_t life = GetLife();
    const int64_t maximum = GetMaxLife();
    if (maximum <= 0) return life > 0 ? 1000 : 0;
    return static_cast<int32_t>(std::clamp<int64_t>(life * 1000 / maximum, 0, 1000));
}

bool UNIT::DeathStage(UNIT*, bool) {
    // Start gives false when there is nothing to play out over time, and the unit is then removed
    // at once.
    if (death && death->Start()) return true;
    return Remove();
}

// [SECTION] UNIT_DEAD

namespace {

bool LooksUpDeathEffect(int32_t kind) {
    return kind == 1 || kind == 5 || kind == 6 || kind == 7 || kind == 8 || kind == 12;
}

bool IsSoundName(const std::string& name) {
    return !name.empty() && name != "*";
}

void PlayUnitSound(BATTLESYSTEM* battle, const std::string& name) {
    if (battle && battle->sounds) battle->sounds->PlayUnitSound(name.c_str(), false);
}

}  // namespace

UNIT_DEAD::UNIT_DEAD(UNIT* target, std::ostream& errors) : UnitLink(target) {
    if (!unit || !unit->race || !LooksUpDeathEffect(unit->RaceKind())) return;
    const RaceRecord& race = *unit->race;
    effect = FindEffectChecked({race.deathEffect, errors, "UNIT_DEAD", "Explode"});
    mode = race.deathMode;
    duration = race.deathFadeTime;
}

bool UNIT_DEAD::Start() {
    if (started) return true;
    // Set before the effect is spawned, so a second call repeats neither the effect nor the
    // sounds.
    started = true;
    if (!unit) {
        phase = kDone;
        return false;
    }
    if (effect) {
        std::ostringstream errors;
        SpawnEffectUnit(unit, effect, errors, true, nullptr);
        if (!errors.str().empty()) {
            LogLines(errors.str().c_str());
            LogPrintf("%s", "");
        }
    }
    if (unit->race) {
        for (const std::string* name : {&unit->race->deathSound1, &unit->race->deathSound2})
            if (IsSoundName(*name)) PlayUnitSound(unit->battle, *name);
    }
    if (SKIN* skin = unit->skin) {
        skin->SetRenderNumber(0x8000);
        // The built-in ids, so that the skin's own records of these motions play; a skin
        // without them plays the ids' names, as a literal name would.
        const std::vector<NamedId> motions{NamedId(kNamedIdDeadEnd), NamedId(kNamedIdStand)};
        if (skin->QueueMotion(motions, &kPlayOnceMotionParams) && mode == 2)
            duration = skin->GetMotionLength();
        startSize = 1.0f;
    }
    // Written this way so that a NaN duration also counts as none.
    if (!(duration > 0)) {
        if (unit->skin) unit->skin->SetSize(0);
        phase = kDone;
        return false;
    }
    elapsed = 0;
    return true;
}

int32_t UNIT_DEAD::Advance(double dt) {
    if (!started || !unit) return phase = kIdle;
    if (elapsed < duration) {
        elapsed += dt;
        if (elapsed < duration) {
            // Mode 1 shrinks the skin evenly: 0.5 into a duration of 2 leaves 0.75 of startSize.
            // In other modes the size stays until the end, when it drops to 0.
            if (mode == 1 && unit->skin)
                unit->skin->SetSize(
                    static_cast<float>(1 - std::clamp(elapsed / duration, 0.0, 1.0)) * startSize);
            return phase = kRunning;
        }
    }
    if (unit->skin) unit->skin->SetSize(0);
    return phase = kDone;
}

void UNIT_DEAD::Reset() {
    // Undoes what Start and Advance did to the skin, so that the death can run again. The duration
    // is kept: a length measured in mode 2 stands until Start measures it anew.
    if (!started || !unit) return;
    started = false;
    if (unit->skin) {
        unit->skin->SetSize(startSize);
        unit->skin->PlayMotion(NamedId(kNamedIdStand), &kDefaultMotionParams);
    }
    phase = kIdle;
    elapsed = 0;
    startSize = 1.0f;
}
