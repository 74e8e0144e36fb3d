// The unit base: construction and destruction, board and field positions, the step template,
// the pre-field draw with its flash and blinking, life states and the keep tests. Hits,
// damage and the death object are in unit_hits.cpp.
//
// Index of this file:
// [SECTION] PlanarVector
// [SECTION] Construction
// [SECTION] Positions
// [SECTION] Step
// [SECTION] Drawing
// [SECTION] States
// [SECTION] Skin operations
// [SECTION] CharacterUnit
#include "battle/units/unit.h"

#include <algorithm>
#include <cmath>

#include "battle/stage/battle_camera.h"
#include "battle/stage/battle_records.h"
#include "battle/stage/battle_system.h"
#include "battle/stage/battle_tables.h"
#include "battle/units/board_skin.h"
#include "battle/units/player_unit.h"
#include "battle/units/texture_skin.h"
#include "battle/units/unit_create_params.h"
#include "foundation/log.h"
#include "foundation/render_state_guards.h"
#include "platform/gfx/gfx.h"

using platform::Vec3;

namespace {

// Runs the life of a unit, from placing it and making its skin to giving up its last reference.
// Each step counts down timers, handles hits, moves the unit through overridable hooks and then
// acts on its state; before the field is drawn, the resulting position and flash colours are
// handed to the skin. Positions exist in board and field coordinates, each worked out from the
// other on demand, with NaN or a stamp of -1 marking a stale one. Hooks and state changes that
// return false end the step at once, because the unit may already be gone.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Raised before it is handed out, so the first unit gets 1 and 0 means that none was made yet.
uint64_t unit_serials = 0;

// States in which a unit is drawn and its skin runs.
bool Shown(int32_t state) {
    return state == kUnitActive || state == kUnitDying;
}

platform::Plane GroundPlane(float h) {
    // Three points at the same height span the horizontal plane: for h = 5 they are (0,5,0),
    // (1,5,0) and (0,5,1).
    return platform::PlaneFromPoints({0, h, 0}, {1, h, 0}, {0, h, 1});
}

}  // namespace

uint64_t LastUnitSerial() {
    return unit_serials;
}

// [SECTION] PlanarVector

void PlanarVector::MakePolar() {
    // Converts only when the polar form is stale. x = 3 and z = 4 give length 5 and an angle of
    // about 0.927 radians; afterwards both forms are valid.
    if (validity_ != kCartesian) return;
    if (std::isnan(x_) || std::isnan(z_)) {
        angle_ = length_ = kNaN;
    } else if (x_ == 0 && z_ == 0) {
        // A zero vector has no direction, so its angle is NaN while its length is a true 0.
        // MakeCartesian accepts this pair and returns to (0, 0).
        angle_ = kNaN;
        length_ = 0;
    } else {
        angle_ = std::atan2(z_, x_);
        length_ = std::hypot(x_, z_);
    }
    validity_ = kBoth;
}

void PlanarVector::MakeCartesian() {
    if (validity_ != kPolar) return;
    // Only a NaN length makes the components NaN. A NaN angle with any other length counts as no
    // direction and gives zero.
    if (std::isnan(length_)) {
        x_ = z_ = kNaN;
    } else if (length_ == 0 || std::isnan(angle_)) {
        x_ = z_ = 0;
    } else {
        x_ = length_ * std::cos(angle_);
        z_ = length_ * std::sin(angle_);
    }
    validity_ = kBoth;
}

float PlanarVector::Angle() {
    MakePolar();
    return angle_;
}

float PlanarVector::Length() {
    MakePolar();
    return length_;
}

float PlanarVector::X() {
    MakeCartesian();
    return x_;
}

float PlanarVector::Z() {
    MakeCartesian();
    return z_;
}

void PlanarVector::SetX(float x) {
    // The other component must be brought up to date first, or it would be lost when the polar
    // form is declared stale below.
    MakeCartesian();
    if (x == x_) return;
    x_ = x;
    validity_ = kCartesian;
}

void PlanarVector::SetZ(float z) {
    MakeCartesian();
    if (z == z_) return;
    z_ = z;
    validity_ = kCartesian;
}

void PlanarVector::SetPolar(float angle, float length) {
    angle_ = angle;
    length_ = length;
    validity_ = kPolar;
}

void PlanarVector::Scale(float factor) {
    if (factor == 1) return;
    // Scaling the length keeps the direction: (3, 4) times 0.5 has length 2.5 and reads back as
    // (1.5, 2).
    MakePolar();
    length_ *= factor;
    validity_ = kPolar;
}

// [SECTION] Construction

UNIT::UNIT(BATTLESYSTEM* owner) : BattleTask(owner) {
    serial = ++unit_serials;
    // The unit's reference to itself, which Remove gives up.
    selfRef = this;
    groundPlane = GroundPlane(0);
}

UNIT::UNIT(BATTLESYSTEM* owner, const UnitCreateParams& p, UnitParameters* life,
           std::ostream& errors)
    : UNIT(owner) {
    // Needed before MakeSkin, which reads the skin's kind and sizes from it.
    race = p.race;
    params = life;
    flashDuration = GetBtConfig(1, 0);
    blinkInterval = GetBtConfig(2, 0);
    // May throw. As the delegated constructor has already finished, the destructor then runs for
    // this unit, so it must cope with a half-built one.
    MakeSkin(errors);
    // NaN stands for "not given" here and in the ground point below.
    scale = std::isnan(p.scale) ? race->defaultScale : p.scale;
    if (std::isnan(p.groundPoint.y)) {
        // Placed by field position: the NaN makes GetPosition derive the board point. A field
        // point (120, 0, 40) with the camera looking at (100, 0, 0) becomes (20, 0, 40).
        position = {kNaN, kNaN, kNaN};
        fieldPosition = p.position;
        fieldOffset = battle && battle->camera ? battle->camera->GetLookAt() : Vec3{};
        GetPosition();
    } else {
        fieldPosition = {kNaN, kNaN, kNaN};
        // Placed by board point: the stamp forces GetFieldPosition to compute the field point from
        // it.
        fieldStamp = -1;
        position = p.groundPoint;
        GetFieldPosition();
    }
    // Both history entries start at the current place, so the first steps show no jump from the
    // origin.
    previousPosition = olderPosition = position;
    if (skin) {
        skin->SetScale(scale);
        // Kinds outside 0-31 have no render bit (and no undefined shift).
        skin->SetRenderNumber(static_cast<int32_t>(RaceKindBit()));
        NamedId motion = p.startMotion;
        if (race->skinType == 1 && motion.IsUsable(false))
            skin->PlayMotion(motion, &p.motionParams);
        if (battle) skin->Attach(&battle->scheduler);
    }
    // Without a battle the unit is neither scheduled nor listed, and nothing steps or draws it.
    if (battle) {
        Attach(&battle->scheduler);
        SetPhaseEnable(kPhaseNotify, true);
        SetPhaseEnable(kPhasePreField, true);
        SetPhaseEnable(kPhaseUpdate, true);
        SetPhaseEnable(kPhaseUnfogged, true);
        SetPhasePriority(kPhasePreField, -100);
        SetPhasePriority(kPhaseUpdate, -99000);
        battle->AddUnit(this);
    }
}

void UNIT::MakeSkin(std::ostream& errors) {
    const float quad[2] = {race->skinWidth, race->skinDepth};
    switch (race->skinType) {
        case 1: {
            const std::string name = SubstituteInt(GetBtText(1), race->skinParameter, 1023);
            skin = BOARDSKIN::Create(battle, &skinListener, name.c_str(), errors);
            break;
        }
        case 2: {
            // A cell of 36 by 36 texels whose corner the race gives, drawn without texture
            // reduction.
            const float uv[2] = {36.0f, 36.0f};
            skin = TEXTURESKIN::Create(battle, &skinListener, "effect\\status_01", uv, quad,
                                       static_cast<float>(race->skinParameter),
                                       static_cast<float>(race->skinV), 0, errors);
            break;
        }
        case 3: {
            const std::string name = SubstituteInt("BTBOARD%1d", race->skinParameter, 255);
            // The negative width selects the whole texture.
            const float uv[2] = {-1.0f, -1.0f};
            skin =
                TEXTURESKIN::Create(battle, &skinListener, name.c_str(), uv, quad, 0, 0, 2, errors);
            break;
        }
        default:
            // Having no skin is allowed and leaves before the failure check below; the other
            // methods therefore test the pointer.
            return;
    }
    // The create function has written its report.
    if (!skin) throw &errors;
}

UNIT::~UNIT() noexcept(false) {
    state = kUnitRemoved;
    // Destroyed with references left: a constructor failed after the unit joined its
    // battle's list, which must not keep pointing at it.
    if (refCount > 0 && battle) {
        std::vector<UNIT*>& list = battle->units;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    // Both tasks leave the scheduler before anything they use is freed.
    Detach();
    if (skin) skin->Detach();
    SafeDelete(skin);
    body.reset();
    sourceShape.reset();
    // Still here only when a constructor failed after making them: their references to
    // this unit are not given back to an object being destroyed.
    if (death) death->held = false;
    if (shadow) shadow->held = false;
    SafeDelete(death);
    SafeDelete(shadow);
    hits.clear();
    previousHits.clear();
}

bool UNIT::Affects(const UNIT& other) const {
    // One-directional: this race's mask is tested against the other's kind, so the reverse call
    // may answer differently.
    return race && (race->collisionMask & other.RaceKindBit()) != 0;
}

// [SECTION] Positions

Vec3 UNIT::GetPosition() {
    // A NaN height marks a board position not worked out yet; it comes from the field position and
    // the last known offset.
    if (std::isnan(position.y)) {
        position = fieldPosition - fieldOffset;
        fieldStamp = -1;
    }
    return position;
}

Vec3 UNIT::GetFieldPosition() {
    if (!battle) return fieldPosition;
    const int64_t draws = battle->counters.draws;
    // The field point is kept for one draw and computed again once the draw count changes or a
    // setter has put the stamp to -1.
    if (fieldStamp != draws) {
        battle->BoardToField(&fieldPosition, GetPosition(), groundHeight);
        // GetPosition in the call above must have run first: it fills in `position`, and it can
        // reset the stamp that is set below.
        fieldOffset = fieldPosition - position;
        fieldStamp = draws;
    }
    return fieldPosition;
}

bool UNIT::SetPosition(const Vec3& p) {
    // An unset position is never taken as equal, so the first real point gets stored.
    if (p == position && !std::isnan(position.y)) return true;
    // The height passed in is ignored: (10, 7, 20) on ground height 0 is stored as (10, 0, 20).
    position = {p.x, groundHeight, p.z};
    fieldStamp = -1;
    // The cached area tests and the body belong to the old place.
    inViewValid = outsideValid = false;
    bodyMoved = true;
    return true;
}

bool UNIT::MoveTo(const Vec3& board_point) {
    return SetPosition(board_point);
}

bool UNIT::MoveToFieldPoint(const Vec3& field_point) {
    if (!battle) return false;
    Vec3 board;
    battle->FieldToBoard(&board, field_point, groundHeight);
    // Goes through MoveTo like the screen variant, so both end in the same checks and resets.
    return MoveTo(board);
}

bool UNIT::MoveToScreenPoint(const Vec3& screen_point) {
    if (!battle) return false;
    Vec3 board;
    battle->ScreenToBoardPlane(&board, screen_point, groundPlane);
    return MoveTo(board);
}

void UNIT::SetGroundHeight(float h) {
    if (h == groundHeight) return;
    groundHeight = h;
    // The plane has to follow the height, because screen points are projected onto it.
    groundPlane = GroundPlane(h);
    fieldStamp = -1;
}

void UNIT::SetScale(float value) {
    if (value == scale) return;
    scale = value;
    if (skin) skin->SetScale(value);
    // The shape was made for the old scale, so it is dropped and the body marked for rebuilding.
    sourceShape.reset();
    bodyDirty = true;
}

void UNIT::SetTurnThreshold(float value) {
    // NaN selects the default of 5, and the lower bound keeps the threshold above zero.
    turnThreshold = std::isnan(value) ? 5.0f : std::max(value, 1.1920929e-7f);
}

bool UNIT::IsInViewArea() {
    if (!inViewValid) {
        // A unit without a body is not in view, and the test below counts it as outside the stage.
        // Both answers hold until their flags are cleared, as SetPosition does.
        inViewCache = body && battle && battle->camera && body->Hit(battle->camera->viewBox);
        inViewValid = true;
    }
    return inViewCache;
}

bool UNIT::IsOutsideStageArea() {
    if (!outsideValid) {
        // Without a camera there is no stage area to leave.
        outsideCache = !body || (battle && battle->camera && !body->Hit(battle->camera->stageBox));
        outsideValid = true;
    }
    return outsideCache;
}

// [SECTION] Step

bool UNIT::OnUpdate(BattleStepRecord* step) {
    if (state == kUnitStarting) {
        UpdateStarting(step);
        return true;
    }
    // A new unit does nothing here until something calls Activate; the state switch has no case
    // for it.
    if (state == kUnitNew) {
        UpdateByState(step);
        return true;
    }
    // Called for its effect: it settles a position still marked with NaN before the step uses it.
    GetPosition();
    const double dt = step->step;
    // With the units' group off, timers, hits and movement rest, but the state update at the end
    // still runs.
    if (step->groups[1]) {
        for (double* timer : {&blinkTime, &flashTime, &blinkStepTime})
            if (*timer > 0) *timer = std::max(*timer - dt, 0.0);
        // Remove may destroy the unit, so its result is returned straight away and no member is
        // touched after it.
        if (death && death->Advance(dt) >= UNIT_DEAD::kDone && OnFadeOutDone(step)) return Remove();
        if (skin) {
            const float f = skin->GetLean();
            // The lean falls back by 5 a second without crossing zero: 1.0 becomes 0.9 after 0.02
            // s, and -0.05 ends at zero.
            if (f != 0)
                skin->SetLean(
                    std::copysign(std::max(std::fabs(f) - 5.0f * static_cast<float>(dt), 0.0f), f));
        }
        bool result = true;
        // False ends the step, with `result` as the answer to the scheduler.
        if (!ProcessHitRecords(step, &result)) return result;
        // Taken before any movement, so that the turn below measures the whole step, including
        // moves made by the hooks.
        const float x0 = GetPosition().x;
        UnitMove move;
        move.from = move.to = GetPosition();
        if (!PreUpdate(step, &move)) return move.result;
        // Zero or NaN means no velocity; a target PreUpdate set directly is then left as it is.
        if (move.velocity.Length() != 0 && !std::isnan(move.velocity.Length())) {
            // Turns the speed into this step's distance: 100 a second over 0.02 s moves the unit
            // by 2.
            move.velocity.Scale(static_cast<float>(dt));
            move.to.x += move.velocity.X();
            move.to.z += move.velocity.Z();
            move.moved = true;
        }
        // ConstrainMove can change the target or refuse the move by returning false.
        if (move.moved && ConstrainMove(&move)) MoveTo(move.to);
        result = true;
        if (!UpdateBehaviour(step, &result)) return result;
        if (autoTurn && skin && dt > 0) {
            const double dx = GetPosition().x - x0;
            // The speed decides, not the distance: 0.2 in 0.02 s is 10 a second, above a threshold
            // of 5, and adds 0.2 to the lean. That outweighs the 0.1 taken off above, so the lean
            // grows while the unit keeps moving.
            if (std::fabs(dx) / dt > turnThreshold) {
                const float d = dx < 0 ? -1.0f : 1.0f;
                skin->SetLean(skin->GetLean() + 10.0f * static_cast<float>(dt) * d);
            }
        }
    }
    // The state is read again, since the update may have killed the unit; a removal returns false
    // and stops before that.
    if (UpdateByState(step) && state == kUnitActive) OnIdle(step);
    return true;
}

bool UNIT::PreUpdate(BattleStepRecord*, UnitMove*) {
    return true;
}

bool UNIT::UpdateBehaviour(BattleStepRecord*, bool*) {
    return true;
}

bool UNIT::ConstrainMove(UnitMove*) {
    return true;
}

bool UNIT::UpdateByState(BattleStepRecord* step) {
    switch (state) {
        case kUnitStarting:
            return UpdateStarting(step);
        case kUnitActive:
            return UpdateActive(step);
        case kUnitDying:
            return UpdateDying(step);
        case kUnitRemoved:
            return Remove();
        default:
            return true;
    }
}

bool UNIT::UpdateStarting(BattleStepRecord*) {
    Activate();
    return true;
}

bool UNIT::OnIdle(BattleStepRecord*) {
    // Harmless every step, as Stand does nothing while a motion is running.
    Stand();
    return true;
}

bool UNIT::SpecialAction(const ScriptValueBase&, const ScriptValueBase&, const ScriptValueBase&,
                         const ScriptValueBase&) {
    return true;
}

// [SECTION] Drawing

bool UNIT::OnPreField() {
    // The history moves on before the skin test, so units without a skin have it too.
    olderPosition = previousPosition;
    previousPosition = GetPosition();
    if (!skin) return true;
    // Each kind of skin says which coordinates it wants; a texture skin lies in the board plane
    // and takes the board point.
    const Vec3 at = skin->UsesFieldPosition() ? GetFieldPosition() : GetPosition();
    skin->SetPosition(at.x, at.y, at.z);
    // The flash wins over blinking. It sets blinkPhase so that one of the branches below restores
    // the white colour once it is over.
    if (flashTime > 0) {
        skin->SetAlpha(255);
        skin->SetColor(0xFFFF0000u);
        blinkStepTime = blinkInterval;
        blinkPhase = true;
    } else if (blinkTime > 0) {
        if (blinkStepTime <= 0) {
            blinkStepTime = blinkInterval;
            // Each interval switches between nearly transparent (32) and opaque (255).
            blinkPhase = !blinkPhase;
            skin->SetAlpha(blinkPhase ? 32 : 255);
            skin->SetColor(0xFFFFFFFFu);
        }
    } else if (blinkPhase) {
        // Runs once after the effects end; the cleared flag keeps later draws from setting the
        // colour again.
        blinkPhase = false;
        blinkStepTime = 0;
        skin->SetAlpha(255);
        skin->SetColor(0xFFFFFFFFu);
    }
    return true;
}

bool UNIT::OnUnfogged() {
    if (!BattleShowHitShapes) return true;
    // Without the depth test the shapes stay visible through whatever was drawn before them.
    RenderStateGuard z_test(platform::kRsZEnable, 0);
    RenderStateGuard z_write(platform::kRsZWriteEnable, 0);
    RenderStateGuard blend(platform::kRsAlphaBlendEnable, 1);
    RenderStateGuard source(platform::kRsSrcBlend, platform::kBlendSrcAlpha);
    RenderStateGuard target(platform::kRsDestBlend, platform::kBlendInvSrcAlpha);
    DrawBody();
    return true;
}

void UNIT::DrawBody() {
    if (body && hittable) body->DrawDebug();
}

// [SECTION] States

bool UNIT::SetGroupB(bool on) {
    Task::SetGroupB(on);
    if (skin) skin->SetGroupB(on);
    return true;
}

bool UNIT::OnNotify(int32_t event, int32_t) {
    if (event == kNotifyBattleEnding) {
        // Remove leaves the skin to the destructor, which may run much later if others still hold
        // the unit, so it goes here.
        if (skin) skin->Detach();
        SafeDelete(skin);
        Remove();
        // Units touching each other hold each other through their records: the contacts go
        // too, or both would outlive the battle for good.
        hits.clear();
        previousHits.clear();
    }
    return true;
}

void UNIT::ApplyStateToTask() {
    // Through the unit's own SetGroupB, so the skin's draw group follows: a computer unit
    // switches its skin off while it waits, and only this turns it on again.
    SetGroupB(Shown(state));
}

void UNIT::ApplyStateToSkin() {
    if (skin) skin->SetGroupA(Shown(state));
}

bool UNIT::Activate() {
    // A dying or removed unit cannot be brought back; the call simply succeeds.
    if (state != kUnitNew && state != kUnitStarting) return true;
    // The state comes first, because both calls after it read it.
    SetState(kUnitActive);
    ApplyStateToTask();
    ApplyStateToSkin();
    return OnActivated();
}

bool UNIT::Kill(UNIT* attacker, bool forced) {
    if (state == kUnitDying || state == kUnitRemoved) return true;
    // With no attacker and no force there is no dying stage: the unit is removed at once and the
    // answer is false.
    if (!attacker && !forced) return Remove();
    SetState(kUnitDying);
    ApplyStateToTask();
    ApplyStateToSkin();
    return DeathStage(attacker, forced);
}

bool UNIT::Remove() {
    SetState(kUnitRemoved);
    ApplyStateToTask();
    ApplyStateToSkin();
    SafeDelete(death);
    SafeDelete(shadow);
    // The last thing: this may have been the last reference.
    UNIT* self = selfRef;
    // Cleared before the release, so that a repeated Remove has nothing left to give back.
    selfRef = nullptr;
    SafeRelease(self);
    return false;
}

bool UNIT::EndBy(int32_t mode, UNIT* attacker) {
    switch (mode) {
        case kEndActivate:
            return Activate();
        case kEndKill:
            return Kill(attacker, false);
        case kEndRemove:
            // A unit already dying is not killed twice. If Kill returns false the unit may be
            // gone, so Remove must not be called on it.
            if (state < kUnitDying && !Kill(attacker, false)) return false;
            return Remove();
        default:
            return true;
    }
}

bool UNIT::KeepWhileAlive(int32_t mode) {
    // True means the unit stays. With life 0 and kEndKill, EndBy calls Kill without an attacker,
    // which removes the unit and gives false. The other keep tests work the same way.
    return GetLife() > 0 || EndBy(mode, nullptr);
}

bool UNIT::KeepWhileInStageArea(int32_t mode) {
    return !IsOutsideStageArea() || EndBy(mode, nullptr);
}

bool UNIT::KeepWhileBeforeLine(int32_t mode) {
    // Without a camera there is no line to cross, so the unit is kept.
    if (!battle || !battle->camera) return true;
    return GetPosition().z <= battle->camera->stage12[1] || EndBy(mode, nullptr);
}

bool UNIT::KeepWhileAnimating(int32_t mode) {
    return !skin || skin->IsAnimating() || EndBy(mode, nullptr);
}

int32_t UNIT::GetAttackPower() {
    return race ? race->attackPower : 0;
}

const EffectRecord* UNIT::GetHitMarkEffect() {
    // The first mark found is remembered; while there is none, each call looks again.
    if (hitMarkEffect) return hitMarkEffect;
    const int32_t kind = RaceKind();
    // Attacks on the player's side show the player's hit mark (a stand-in player has none).
    if ((kind == 2 || kind == 3 || kind == 4) && battle)
        if (const auto* player = dynamic_cast<const PlayerUnit*>(battle->player))
            hitMarkEffect = player->attacks.hitMark;
    return hitMarkEffect;
}

int32_t UNIT::GetLife() {
    return params ? params->GetLife() : 0;
}

// [SECTION] Skin operations

bool UNIT::SetSkinDefinition(const SkinDefinition& definition, const SkinMotionParams* p) {
    if (!skin) return true;
    // Without parameters the definition plays once.
    return skin->ApplyDefinition(definition, p ? p : &kPlayOnceMotionParams);
}

bool UNIT::PlayMotion(NamedId id, const SkinMotionParams* p) {
    return skin ? skin->PlayMotion(id, p) : true;
}

bool UNIT::QueueMotion(const std::vector<NamedId>& list, const SkinMotionParams* p) {
    return skin ? skin->QueueMotion(list, p) : true;
}

bool UNIT::Stand() {
    return PlayMotionIfIdle(NamedId(kNamedIdStand, -1), &kDefaultMotionParams);
}

bool UNIT::SetSkinDefinitionIfIdle(const SkinDefinition& definition, const SkinMotionParams* p) {
    if (skin && !skin->IsAnimating()) SetSkinDefinition(definition, p);
    return true;
}

bool UNIT::PlayMotionIfIdle(NamedId id, const SkinMotionParams* p) {
    if (skin && !skin->IsAnimating()) PlayMotion(id, p);
    return true;
}

bool UNIT::QueueMotionIfIdle(const std::vector<NamedId>& list, const SkinMotionParams* p) {
    if (skin && !skin->IsAnimating()) QueueMotion(list, p);
    return true;
}

// [SECTION] CharacterUnit

CharacterUnit::CharacterUnit(BATTLESYSTEM* owner, const UnitCreateParams& p,
                             const UnitParameters& initial, std::ostream& errors)
    : UNIT(owner, p, &parameters, errors) {
    // The base constructor only stores the address of `parameters` and must not read through it,
    // because the starting life arrives here, after it has finished.
    parameters.life = initial.life;
    parameters.Apply(false);
    maxLife = race->maxLife;
}
