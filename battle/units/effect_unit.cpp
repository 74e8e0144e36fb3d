// Index of this file:
// [SECTION] The block's calls
// [SECTION] Construction and teardown
// [SECTION] Homing
// [SECTION] Bodies from hit shapes
// [SECTION] Steps, area and death
// [SECTION] EffectUnitExtendedView
// [SECTION] EffectUnitNoBody
#include "battle/units/effect_unit.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "battle/stage/battle_camera.h"
#include "battle/stage/battle_records.h"
#include "battle/stage/battle_system.h"
#include "battle/stage/battle_tables.h"
#include "battle/stage/view_director.h"
#include "battle/units/controller.h"
#include "battle/units/player_unit.h"
#include "effects/effect.h"  // SafeEffectRelease
#include "foundation/time_random.h"

using platform::Vec3;

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Record flag bits read here (bytes 12, 13 and 14).
enum : uint8_t {
    kFlagPersistent = 0x40,
    kFlagSnap = 0x80,
    kMotionSettle = 0x02,
    kHoldController = 0x01,
};

bool HasNaN(const Vec3& p) {
    return std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z);
}

Vec3 CentreOf(const EffectHitShape& shape) {
    return {shape.centre[0], shape.centre[1], shape.centre[2]};
}

// Bodies are flat: the extents along x and z and the turn about y are taken, and the half height
// is not.
ShapePart PartOf(const EffectHitShape& shape) {
    ShapePart part;
    part.kind = shape.kind;
    part.centre = CentreOf(shape);
    part.first = shape.halfExtents[0];
    part.second = shape.halfExtents[2];
    part.angle = shape.rotation[1];
    return part;
}

bool SameSizes(const EffectHitShape& a, const EffectHitShape& b) {
    return a.halfExtents[0] == b.halfExtents[0] && a.halfExtents[2] == b.halfExtents[2] &&
           a.rotation[1] == b.rotation[1];
}

// Leaves out the rotation that SameSizes compares, so a single circle that merely turns is not
// rebuilt.
bool SameExtents(const EffectHitShape& a, const EffectHitShape& b) {
    return a.halfExtents[0] == b.halfExtents[0] && a.halfExtents[2] == b.halfExtents[2];
}

bool SameCentre(const EffectHitShape& a, const EffectHitShape& b) {
    return a.centre[0] == b.centre[0] && a.centre[1] == b.centre[1] && a.centre[2] == b.centre[2];
}

// Decides between one circle and a row of them. The limit is strict: 3 by 1 still gets one circle,
// 3.1 by 1 gets a row.
bool IsLong(const EffectHitShape& shape) {
    const float x = shape.halfExtents[0], z = shape.halfExtents[2];
    return x > 3 * z || z > 3 * x;
}

// Runs while the base class is being built, before the constructor moves the race out of c, so the
// race can still be read here. The owner must not be null.
AttackSpec SpecFor(const EffectUnitConstruction& c) {
    AttackSpec spec(c.owner, c.race.get());
    const Vec3 at = c.owner->GetPosition();
    spec.groundPoint = {at.x, 0, at.z};
    spec.scale = 1.0f;
    return spec;
}

UnitParameters LifeOf(const EffectRecord& record) {
    UnitParameters life;
    life.SetLife(record.life);
    return life;
}

// Gives null without a battle, without a player, or when the player is of another class, so one
// test covers callers.
PlayerUnit* PlayerOf(BATTLESYSTEM* battle) {
    return battle ? dynamic_cast<PlayerUnit*>(battle->player) : nullptr;
}

}  // namespace

// [SECTION] The block's calls

float* UnitEffectState::TargetPosition(float out[3]) {
    // Calls from the effect go to the unit while there is one. Once the unit's destructor has
    // cleared the pointer, the plain EffectState answers.
    return unit ? unit->TargetPosition(out) : EffectState::TargetPosition(out);
}

bool UnitEffectState::MoveTo(const EffectHitShape* shape) {
    return unit ? unit->EffectMoved(shape) : EffectState::MoveTo(shape);
}

int32_t UnitEffectState::Follow(const EffectHitShape* shape, float out[3]) {
    return unit ? unit->EffectFollowed(shape, out) : EffectState::Follow(shape, out);
}

void UnitEffectState::Detach() {
    if (unit) unit->EffectDetached();
}

// [SECTION] Construction and teardown

EFFECTUNIT::EFFECTUNIT(const EffectUnitConstruction& c)
    : OwnedUnit(SpecFor(c), LifeOf(c.record), false, c.errors),
      record_(c.record),
      state_(std::move(c.state)),
      race_(std::move(c.race)) {
    state_->unit = this;
    // Neither value can match a real shape, as NaN is unequal even to itself, so the first shape
    // builds a new body.
    lastShape.kind = -1;
    lastShape.centre[0] = kNaN;
    persistent = (c.record.flags & kFlagPersistent) != 0;
    snapToController = (c.record.flags & kFlagSnap) != 0;
    holdFlag = (c.record.holdFlags & kHoldController) != 0;
    settleTime = (c.record.motionFlags & kMotionSettle) ? GetBtConfig(5, 5.0f) : 0.0;
    // Made last, because the controller receives this unit and may rely on the fields set above.
    // Number 0 means no controller.
    if (c.record.controller != 0 && battle && battle->controllers)
        controller =
            CONTROLLER::Create(battle->controllers.get(), this, c.record.controller, c.arguments);
}

EFFECTUNIT::~EFFECTUNIT() noexcept(false) {
    // The pointer in the state is cleared after the teardown, so calls the effect makes while
    // being released still reach the unit.
    Teardown();
    state_->unit = nullptr;
}

// Reached from the end of the battle, Remove and the destructor, possibly for the same unit, so
// each step has to cope with having been done before.
void EFFECTUNIT::Teardown() {
    holdFlag = false;
    SafeDelete(controller);
    ReleaseHomingTarget();
    SafeEffectRelease(effect);
}

void EFFECTUNIT::EffectDetached() {
    SafeDelete(controller);
    ReleaseHomingTarget();
    // The pointer is only dropped, not released as in Teardown, since here the effect itself is
    // letting go. With it null, KeepWhileEffect goes on to end the unit.
    effect = nullptr;
    holdFlag = false;
}

bool EFFECTUNIT::OnNotify(int32_t event, int32_t value) {
    if (event == kNotifyBattleEnding) Teardown();
    return OwnedUnit::OnNotify(event, value);
}

bool EFFECTUNIT::Remove() {
    Teardown();
    return OwnedUnit::Remove();
}

bool EFFECTUNIT::Launch() {
    // A second call while the effect lives changes nothing and still returns true.
    if (!effect) {
        SetPosition(state_->position);
        effect = CreateAttackEffect(state_.get());
        const int32_t owner_kind = owner ? owner->RaceKind() : 0;
        // 0 is no homing. An owner of kind 1 seeks 5, which ChooseHomingTarget widens to kinds 5
        // to 7; other owners seek kind 1.
        homingKind = record->homing <= 0 ? 0 : owner_kind == 1 ? 5 : 1;
        Activate();
        if (battle) battle->effectsRequested = true;
        if (controller) {
            Vec3 at = std::isnan(startPosition.x) ? GetPosition() : startPosition;
            float p[3] = {at.x, at.y, at.z};
            // A run with a step of 0 lets the controller choose the place before the first update.
            // If it asks for removal instead, the position it left is ignored.
            if (controller->Run(0, true, p) != kControllerRemoveUnit) {
                startPosition = {p[0], p[1], p[2]};
                SetPosition(startPosition);
            }
        }
    }
    return effect != nullptr;
}

// [SECTION] Homing

void EFFECTUNIT::ReleaseHomingTarget() {
    // Gives back the reference that ChooseHomingTarget took.
    SafeRelease(homingTarget);
}

// Finds the nearest wanted unit for each side of the owner, left and right, then prefers the side
// this effect is on. A unit also competes for the other side at the cost 3d + 10: one at distance
// 2 across costs 16, so it loses to one at 15 on the effect's side but beats one at 20.
UNIT* EFFECTUNIT::ChooseHomingTarget() {
    if (!battle) return nullptr;
    const Vec3 own = GetPosition();
    const Vec3 from = owner ? owner->GetPosition() : own;
    auto side_of = [&](float x) {
        // Close to the owner's x neither side is clear, so it is drawn at random. This keeps
        // effects fired from the middle from all choosing one side.
        if (std::fabs(x - from.x) < 0.4f) return RandomInt(100) & 1;
        return x - from.x >= 0 ? 1 : 0;
    };
    float best[2] = {kInfinity, kInfinity};
    UNIT* chosen[2] = {nullptr, nullptr};
    for (UNIT* u : battle->units) {
        if (!u || u == owner || u->GetState() != kUnitActive) continue;
        const int32_t kind = u->RaceKind();
        const bool wanted = homingKind == 5 ? kind >= 5 && kind <= 7 : kind == homingKind;
        if (!wanted) continue;
        const Vec3 p = u->GetPosition();
        const float d = std::hypot(p.x - own.x, p.z - own.z);
        const int32_t side = side_of(p.x);
        if (d < best[side]) {
            best[side] = d;
            chosen[side] = u;
        }
        if (3 * d + 10 < best[1 - side]) {
            best[1 - side] = 3 * d + 10;
            chosen[1 - side] = u;
        }
    }
    const int32_t mine = side_of(own.x);
    UNIT* target = chosen[mine] ? chosen[mine] : chosen[1 - mine];
    // The caller holds this reference, so the target can be asked for its state later;
    // ReleaseHomingTarget must give it back.
    if (target) ++target->refCount;
    return target;
}

float* EFFECTUNIT::TargetPosition(float out[3]) {
    if (state_->homing > 0) {
        // A target that is no longer active is let go even when out is null, so such a call serves
        // to drop a stale target without choosing a new one.
        if (homingTarget && homingTarget->GetState() != kUnitActive) ReleaseHomingTarget();
        if (!out) return nullptr;
        if (!homingTarget) homingTarget = ChooseHomingTarget();
    }
    if (!out) return nullptr;
    if (homingTarget) {
        const Vec3 p = homingTarget->GetPosition();
        out[0] = p.x, out[1] = p.y, out[2] = p.z;
    } else {
        // With no target the effect aims at x 0 and 10 units below the owner's z: an owner at z -5
        // gives -15.
        out[0] = 0, out[1] = 0, out[2] = (owner ? owner->GetPosition() : GetPosition()).z - 10;
    }
    return out;
}

// [SECTION] Bodies from hit shapes

bool EFFECTUNIT::SetBodyFromShape(const EffectHitShape* shape) {
    // Without a shape the unit has no body, and the remembered shape is reset so that the next one
    // is built afresh.
    if (!shape) {
        lastShape.kind = -1;
        lastShape.centre[0] = kNaN;
        circleRows = true;
        body.reset();
        return true;
    }
    const float s = bodyScale;
    const ShapePart part = PartOf(*shape);
    // Bounds how many times in a row a body may just be moved. Past the limit it is built again
    // from the shape, even if its sizes did not change.
    const bool same_kind = lastShape.kind == shape->kind && reuseCount <= kEffectBodyReuseLimit;
    if (shape->kind == kHitShapeBox) {
        auto* box =
            body && body->kind() == kShapeBox ? static_cast<BoxShape*>(body.get()) : nullptr;
        if (box && same_kind && SameSizes(*shape, lastShape)) {
            // Nothing changed, so the unit's own position is left alone as well.
            if (SameCentre(*shape, lastShape)) return true;
            box->SetCentre(part.centre);
            std::copy(shape->centre, shape->centre + 3, lastShape.centre);
            ++reuseCount;
        } else {
            if (box) {
                // An existing box is refilled in place; a new one is allocated only when the body
                // is of another kind or absent.
                box->SetFromPart(part, s);
            } else {
                body = std::make_unique<BoxShape>(part, s);
            }
            lastShape = *shape;
            reuseCount = 0;
        }
        circleRows = false;
    } else if (shape->kind == kHitShapeCircle) {
        if (IsLong(*shape)) {
            if (!SetRowOfCircles(*shape)) return true;
        } else {
            auto* circle = body && body->kind() == kShapeCircle
                               ? static_cast<CircleShape*>(body.get())
                               : nullptr;
            if (circle && same_kind && !circleRows && SameExtents(*shape, lastShape)) {
                if (SameCentre(*shape, lastShape)) return true;
                circle->centre = part.centre;
                std::copy(shape->centre, shape->centre + 3, lastShape.centre);
                ++reuseCount;
            } else {
                if (circle) {
                    circle->SetFromPart(part, s);
                } else {
                    body = std::make_unique<CircleShape>(part, s);
                }
                lastShape = *shape;
                reuseCount = 0;
            }
            circleRows = false;
        }
    } else {
        // Other shape kinds give no body, though the unit still follows their centre below.
        body.reset();
    }
    // With a controller the unit's position comes from the script, and PreUpdate passes it to the
    // effect instead.
    if (!controller) SetPosition(CentreOf(*shape));
    return true;
}

// False when only nothing changed (the caller returns early).
bool EFFECTUNIT::SetRowOfCircles(const EffectHitShape& shape) {
    auto* row =
        body && body->kind() == kShapeCompound ? static_cast<CompoundShape*>(body.get()) : nullptr;
    if (row && circleRows && lastShape.kind == shape.kind && SameSizes(shape, lastShape) &&
        reuseCount <= kEffectBodyReuseLimit) {
        if (SameCentre(shape, lastShape)) return false;
        // The circles hold their own centres, so the whole row is shifted by the difference: from
        // x 1 to 1.5 moves each by 0.5.
        row->Move(CentreOf(shape) - CentreOf(lastShape));
        std::copy(shape.centre, shape.centre + 3, lastShape.centre);
        ++reuseCount;
        return true;
    }
    lastShape = shape;
    reuseCount = 0;
    if (!row) {
        body = std::make_unique<CompoundShape>();
        row = static_cast<CompoundShape*>(body.get());
    } else {
        row->circles.clear();
        row->boxes.clear();
    }
    const float s = bodyScale;
    const bool along_x = shape.halfExtents[0] > shape.halfExtents[2];
    const float length = (along_x ? shape.halfExtents[0] : shape.halfExtents[2]) * s;
    const float r0 = (along_x ? shape.halfExtents[2] : shape.halfExtents[0]) * s;
    // Angle 0 points along z because the direction is (sin, 0, cos); a shape longer in x is turned
    // a quarter further.
    const float axis = along_x ? shape.rotation[1] + 1.5707964f : shape.rotation[1];
    const float half = 0.8f * length;
    const Vec3 direction{std::sin(axis), 0, std::cos(axis)};
    const Vec3 centre = CentreOf(shape);
    // Only a positive, finite radius ends the walk (with 0 neither d nor r ever grows), and
    // the parts are capped: data cannot make the body endless.
    if (r0 > 0 && std::isfinite(r0) && std::isfinite(half)) {
        constexpr float kEdge = 3.5762787e-7f;
        float d = std::min(r0, half - kEdge);
        float r = r0;
        // For a radius of 0.2 or less the limit lies just under the radius itself, so even a thin
        // shape gets its first pair.
        const float stop = std::min(0.2f, r0 - kEdge);
        while (d < half && stop < r &&
               row->circles.size() + 2 <= static_cast<size_t>(kMaxBodyCircles)) {
            row->circles.emplace_back(centre + direction * d, r);
            row->circles.emplace_back(centre - direction * d, r);
            // Radii shrink from r0 at the centre towards 0.3 at the end. Half extents 5 by 1 at
            // scale 1 give half = 4 and pairs at 1, 2.485 and 3.502 with radii 1, 0.825 and 0.565;
            // the next distance, 4.199, is past the end, which leaves six circles.
            r = (0.3f - r0) * d / half + r0;
            d = d + 1.8f * r;
        }
    }
    // The lists were changed directly, so the compound has to be told.
    row->MarkDirty();
    circleRows = true;
    return true;
}

// Returns true only for a unit that is not persistent, has been inside the stage area before, is
// outside it now and has used up its settle time. An effect that starts outside can thus still fly
// in.
bool EFFECTUNIT::EffectMoved(const EffectHitShape* shape) {
    SetBodyFromShape(shape);
    // The area tests of this step were cached before the body followed the effect.
    inViewValid = outsideValid = false;
    if (persistent) return false;
    if (IsInStageArea()) {
        notYetSeen = false;
        return false;
    }
    return settleTime <= 0 && !notYetSeen;
}

int32_t EFFECTUNIT::EffectFollowed(const EffectHitShape* shape, float out[3]) {
    SetBodyFromShape(shape);
    // NaN tells the caller that the unit offers no position of its own.
    if (out) out[0] = out[1] = out[2] = kNaN;
    return 0;
}

// [SECTION] Steps, area and death

bool EFFECTUNIT::SetPosition(const Vec3& p) {
    if (HasNaN(p)) return true;
    const bool done = UNIT::SetPosition(p);
    // Keeps the controller's goal on the new place; otherwise PreUpdate would pull the unit back
    // to the old one.
    controllerPosition = position;
    return done;
}

bool EFFECTUNIT::MoveTo(const Vec3& p) {
    if (HasNaN(p)) return true;
    const bool done = SetPosition(p);
    // With a controller the effect's position is left to PreUpdate, which writes it after its own
    // move.
    if (!controller) state_->position = position;
    return done;
}

bool EFFECTUNIT::PreUpdate(BattleStepRecord* step, UnitMove*) {
    if (!step->groups[1] || state != kUnitActive) return true;
    if (settleTime > 0) settleTime -= step->step;
    if (controller && !HasNaN(controllerPosition) && controllerPosition != position) {
        // Without snapping each step closes a quarter of the gap: from 0 to a goal of 8 the unit
        // reaches 2, 3.5 and 4.625. The share is per call and does not depend on the step's
        // length.
        const Vec3 to = snapToController ? controllerPosition
                                         : position + (controllerPosition - position) * 0.25f;
        // Calls the base version on purpose: the override would set controllerPosition to the
        // point just reached, and the goal would be lost.
        UNIT::SetPosition(to);
        state_->position = position;
    }
    return true;
}

bool EFFECTUNIT::UpdateBehaviour(BattleStepRecord* step, bool* result) {
    if (controller && step->groups[1] && state == kUnitActive) {
        // The script continues from its own last position, not from the smoothed one the unit has
        // reached. NaN means it has not set one yet.
        const Vec3 at = std::isnan(startPosition.x) ? GetPosition() : startPosition;
        float p[3] = {at.x, at.y, at.z};
        if (controller->Run(step->step, true, p) == kControllerRemoveUnit) {
            // Remove tears the controller down, so nothing after this may use it; the base
            // behaviour is skipped.
            Remove();
            return false;
        }
        startPosition = {p[0], p[1], p[2]};
        // Only the goal is set here; PreUpdate makes the move.
        controllerPosition = startPosition;
    }
    return OwnedUnit::UpdateBehaviour(step, result);
}

bool EFFECTUNIT::UpdateActive(BattleStepRecord*) {
    return KeepWhileEffect(kEndRemove);
}

bool EFFECTUNIT::UpdateDying(BattleStepRecord*) {
    return KeepWhileEffect(kEndRemove);
}

bool EFFECTUNIT::KeepWhileEffect(int32_t mode) {
    // The unit lives as long as its effect, and EndBy is asked only once the effect is gone.
    // Active and dying units share this rule.
    return effect != nullptr || EndBy(mode, nullptr);
}

bool EFFECTUNIT::IsInStageArea() {
    return !IsOutsideStageArea();
}

const EffectRecord* EFFECTUNIT::GetHitMarkEffect() {
    if (hitMarkEffect) return hitMarkEffect;
    const int32_t kind = RaceKind();
    if (kind < 2 || kind > 4 || !battle || !battle->player) return nullptr;
    if (state_->typeId == 0) return UNIT::GetHitMarkEffect();
    // Kept for later calls. A failed search stays null and is tried again next time.
    hitMarkEffect = FindEffect(state_->typeId);
    return hitMarkEffect;
}

bool EFFECTUNIT::DeathStage(UNIT* attacker, bool forced) {
    if (rewardPending) {
        // Cleared before the conditions are tested, so the first call uses up the reward even if
        // it earns nothing, and a repeated call cannot score twice.
        rewardPending = false;
        const int32_t score = record->values[1];
        const int32_t kind = RaceKind();
        const int32_t by = attacker ? attacker->RaceKind() : 0;
        PlayerUnit* player = PlayerOf(battle);
        // Only units of kinds 5 to 11 score, and only when forced or when the attacker's kind is 1
        // to 4.
        if (score > 0 && kind >= 5 && kind <= 11 && (forced || (by >= 1 && by <= 4)) && player)
            player->SetScore(player->PlayerValue(6) + battle->ScaleScore(score), false);
    }
    SafeDelete(controller);
    ReleaseHomingTarget();
    SafeEffectRelease(effect);
    return OwnedUnit::DeathStage(attacker, forced);
}

// [SECTION] EffectUnitExtendedView

bool EffectUnitExtendedView::IsInStageArea() {
    if (battle && battle->camera) {
        const float z = GetPosition().z;
        // Widens the area in depth only, whatever x is: with a limit of -20, depths between -30
        // and 0 count as inside. Other places get the normal test.
        if (z < 0 && z > 1.5f * battle->camera->stage12[1]) return true;
    }
    return EFFECTUNIT::IsInStageArea();
}

// [SECTION] EffectUnitNoBody

namespace {

// Fade channels 7-16 in turn, one per unit made.
int32_t NextFadeChannel() {
    // Shared by all units: after 16 comes 7 again, so the eleventh unit made uses the channel of
    // the first.
    static int32_t next = 7;
    const int32_t channel = next;
    next = next >= 16 ? 7 : next + 1;
    return channel;
}

}  // namespace

EffectUnitNoBody::EffectUnitNoBody(const EffectUnitConstruction& c)
    : EFFECTUNIT(c), fadeChannel(NextFadeChannel()) {
    body.reset();
}

EffectUnitNoBody::~EffectUnitNoBody() noexcept(false) {
    // Must run here, before the base destructor, while this class's flags can still tell what has
    // to be taken back.
    Undo();
}

void EffectUnitNoBody::SetShield(bool on) {
    // No change means no work, so repeated calls to Undo do not start the owner's blinking again.
    if (on == shield) return;
    PlayerUnit* player = PlayerOf(battle);
    if (player) {
        shield = on;
        player->specialShield = on;
    } else {
        // Without a player the shield cannot be on, so the flag stays false whatever was asked.
        shield = false;
    }
    // When the shield ends the owner blinks for at least the configured time; a longer blink
    // already running is kept.
    if (!shield && owner)
        owner->blinkTime = std::max(owner->blinkTime, static_cast<double>(GetBtConfig(12, 0)));
}

// Each flag records one change this unit made to the shared battle state. It is cleared as the
// change is taken back, so the calls from the battle's end, Remove and the destructor undo it only
// once and the counters stay balanced.
void EffectUnitNoBody::Undo() {
    if (counted) {
        counted = false;
        if (battle) --battle->runningSpecials;
    }
    if (screenFaded) {
        screenFaded = false;
        if (battle && battle->director) battle->director->FadeTo(fadeChannel, 1.0f, 0);
    }
    if (faceSet) {
        faceSet = false;
        if (battle && battle->player) battle->player->SetFace(0, false);
    }
    SetShield(false);
    if (secondCount) {
        secondCount = false;
        if (battle) --battle->stepHolds;
    }
}

bool EffectUnitNoBody::OnUpdate(BattleStepRecord* step) {
    // A negative timer is off. From 0 it adds up the time of group 2 steps, and at 1.5 the body
    // becomes the camera's whole stage box, once, as the timer then goes back to -1.
    if (bodyTimer >= 0 && step->groups[2]) {
        bodyTimer += step->step;
        if (bodyTimer >= 1.5) {
            bodyTimer = -1;
            if (battle && battle->camera) {
                const BoxShape& area = battle->camera->stageBox;
                if (body && body->kind() == kShapeBox) {
                    static_cast<BoxShape&>(*body).Assign(area);
                } else {
                    body = area.Clone();
                }
            }
        }
    }
    // Second stage of the ending that KeepWhileEffect begins: 1 becomes 2 only in a step that runs
    // group 1.
    if (step->groups[1] && endCounter == 1) endCounter = 2;
    return EFFECTUNIT::OnUpdate(step);
}

bool EffectUnitNoBody::OnNotify(int32_t event, int32_t value) {
    if (event == kNotifyBattleEnding) Undo();
    return EFFECTUNIT::OnNotify(event, value);
}

bool EffectUnitNoBody::Remove() {
    Undo();
    return EFFECTUNIT::Remove();
}

bool EffectUnitNoBody::Launch() {
    // If no effect could be made, the battle is left untouched. Otherwise each change below is
    // guarded by its flag, so a second launch does not count twice.
    if (!EFFECTUNIT::Launch()) return false;
    if (!battle) return true;
    if (!counted) {
        counted = true;
        ++battle->runningSpecials;
    }
    SetShield(true);
    if (!faceSet && battle->player) {
        faceSet = true;
        battle->player->SetFace(3, false);
    }
    if (!screenFaded && battle->director) {
        screenFaded = true;
        battle->director->FadeTo(fadeChannel, 0.5f, 0);
    }
    if (!secondCount) {
        secondCount = true;
        ++battle->stepHolds;
    }
    return true;
}

bool EffectUnitNoBody::KeepWhileEffect(int32_t mode) {
    if (effect) return true;
    // The special stops counting as soon as its effect is gone, while the shield, face and fade
    // stay until Undo.
    if (counted) {
        counted = false;
        if (battle) --battle->runningSpecials;
    }
    // The hold ends with the move too: the end counter only advances in a unit-group step,
    // which the hold itself suspends, so a unit still holding would never end (the battle
    // would stay held and darkened).
    if (secondCount) {
        secondCount = false;
        if (battle) --battle->stepHolds;
    }
    // The unit outlives its effect a little: the first call without one sets 1 and keeps it,
    // OnUpdate moves on to 2, and only then does EndBy decide.
    if (endCounter == 0) {
        endCounter = 1;
        return true;
    }
    if (endCounter == 1) return true;
    return EndBy(mode, nullptr);
}

// [SECTION] The class table's entries

UNIT* MakeEffectUnit(const EffectUnitConstruction& c) {
    return new EFFECTUNIT(c);
}

UNIT* MakeEffectUnitExtendedView(const EffectUnitConstruction& c) {
    return new EffectUnitExtendedView(c);
}

UNIT* MakeEffectUnitNoBody(const EffectUnitConstruction& c) {
    return new EffectUnitNoBody(c);
}

bool LaunchEffectUnit(UNIT* unit) {
    // A null unit or one of another class gives null here, and the launch reports false.
    auto* effect_unit = dynamic_cast<EFFECTUNIT*>(unit);
    return effect_unit && effect_unit->Launch();
}
