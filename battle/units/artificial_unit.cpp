// Index of this file:
// [SECTION] ArtificialUnitBase
// [SECTION] Controller stack
// [SECTION] ScalePulse
// [SECTION] ARTIFICIALUNIT and LeaderArtificialUnit
#include "battle/units/artificial_unit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "battle/stage/battle_camera.h"
#include "battle/stage/battle_records.h"
#include "battle/stage/battle_system.h"
#include "battle/stage/battle_tables.h"
#include "battle/units/blob_shadow.h"
#include "battle/units/player_unit.h"
#include "battle/units/unit_creation.h"
#include "battle/units/unit_factories.h"
#include "foundation/log.h"
#include "foundation/sound_effect.h"
#include "foundation/time_random.h"

using platform::Vec3;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr double kTwoPi = 6.283185307179586;

// Shared by every waiting unit: the far corner of the visible area is worked out once per
// battle frame, not once per unit.
int64_t g_seen_draws = -1;
// Stays NaN until UpdateStarting first projects the corner. UpdateStarting tests only whether z is
// NaN: a number makes a unit wait for its line, NaN sends it to the stage area test instead.
Vec3 g_far_corner{kNaN, kNaN, kNaN};

bool IsPlayerSideKind(int32_t kind) {
    return kind >= 1 && kind <= 4;
}

}  // namespace

void LogUnitErrors(const std::string& text) {
    if (text.empty()) return;
    LogLines(text.c_str());
    LogPrintf("%s", "");
}

// [SECTION] ArtificialUnitBase

ArtificialUnitBase::ArtificialUnitBase(BATTLESYSTEM* owner, const UnitCreateParams& p,
                                       const UnitParameters& initial, const UnitSpawnRequest& spawn,
                                       std::ostream& errors)
    : CharacterUnit(owner, p, initial, errors),
      request(spawn),
      spawnPoint{spawn.position[0], spawn.position[1], spawn.position[2]},
      startOffset(spawn.startValue),
      target{kNaN, kNaN, kNaN} {
    SetPhasePriority(kPhaseNotify, 50);
    // Must be set before Start, which does nothing once the state is past kUnitStarting.
    state = kUnitStarting;
    group = spawn.startCounter;
    skinOption = spawn.startFlag;
    death = new UNIT_DEAD(this, errors);
    // The skin takes the request's option now, but its update phase stays off until Start turns it
    // on.
    if (skin) {
        skin->SetOption(skinOption);
        skin->SetGroupA(false);
        skin->SetGroupB(false);
        skin->SetPhaseEnable(kPhaseUpdate, false);
    }
    // The cached corner is process-wide and keyed only by a draw count, which another battle can
    // reach again. Resetting the key makes the next waiting unit project the corner afresh.
    g_seen_draws = -1;
    // NaN means no wait. Within this constructor the virtual call reaches
    // ArtificialUnitBase::Start and not a derived override, so ARTIFICIALUNIT has to hand out its
    // shadow in its own constructor.
    if (std::isnan(startOffset)) {
        Start(false, false);
    } else {
        SetPhaseEnable(kPhasePreField, false);
        SetPhaseEnable(kPhaseUnfogged, false);
    }
    // Number 0 means no controller. One pushed onto a unit that still waits does not run yet,
    // because UpdateBehaviour requires kUnitActive.
    if (spawn.controllerNumber != 0)
        PushController(spawn.controllerNumber, &spawn.controllerArguments);
}

// The controllers were created with a pointer to this unit, so they are deleted while its base
// parts still exist.
ArtificialUnitBase::~ArtificialUnitBase() noexcept(false) {
    ClearControllers();
}

bool ArtificialUnitBase::OnNotify(int32_t event, int32_t value) {
    if (event == kNotifyBattleEnding) ClearControllers();
    return UNIT::OnNotify(event, value);
}

bool ArtificialUnitBase::Remove() {
    ClearControllers();
    return UNIT::Remove();
}

// Covers a quarter of the remaining distance per step: from x = 0 towards 8 the unit stands at 2,
// then 3.5, then 4.625. Only the target's x is tested for NaN, so code that clears the target must
// clear x.
bool ArtificialUnitBase::PreUpdate(BattleStepRecord* step, UnitMove*) {
    if (!step->groups[1] || state != kUnitActive || std::isnan(target.x)) return true;
    const Vec3 at = GetPosition();
    if (at == target) return true;
    // The qualified call matters: this class's SetPosition would set the target to the new point
    // and end the approach after one step.
    UNIT::SetPosition({at.x + (target.x - at.x) * 0.25f, at.y + (target.y - at.y) * 0.25f,
                       at.z + (target.z - at.z) * 0.25f});
    return true;
}

// Works over several steps. The first call with a camera and a projectable corner only sets
// waitForLine; later calls compare the camera with the unit's line until it is passed.
bool ArtificialUnitBase::UpdateStarting(BattleStepRecord*) {
    if (state > kUnitStarting) return true;
    if (waitForLine) {
        // With a spawn z of 100 and an offset of -20, the unit starts once the camera's reference
        // point has passed z = 80.
        if (battle && battle->camera &&
            spawnPoint.z + startOffset < battle->camera->GetReferencePoint().z)
            Start(true, true);
        return true;
    }
    if (battle && battle->camera) {
        if (static_cast<int64_t>(battle->counters.draws) != g_seen_draws) {
            g_seen_draws = battle->counters.draws;
            const float* v = battle->camera->visible;
            battle->BoardToFieldPoint(&g_far_corner, {v[2], 0, v[3]});
        }
        if (!std::isnan(g_far_corner.z)) {
            waitForLine = true;
            return true;
        }
    }
    // Reached without a camera or a usable corner. The unit starts where it stands, without moving
    // to its spawn depth, and one outside the stage area tries again next step.
    if (!IsOutsideStageArea()) Start(false, true);
    return true;
}

bool ArtificialUnitBase::SetPosition(const Vec3& board_point) {
    UNIT::SetPosition(board_point);
    // Pins the target to the stored position, otherwise PreUpdate would pull the unit back towards
    // its old target.
    target = position;
    return true;
}

bool ArtificialUnitBase::Start(bool move_to_spawn, bool apply_groups) {
    if (state > kUnitStarting) return true;
    if (skin) skin->SetPhaseEnable(kPhaseUpdate, true);
    SetPhaseEnable(kPhasePreField, true);
    SetPhaseEnable(kPhaseUnfogged, true);
    if (move_to_spawn && battle) {
        // A spawn stood on the ground has no height of its own (NaN y), and a NaN point
        // projects to nowhere: it is seen at the unit's ground height.
        Vec3 field = spawnPoint, board;
        if (std::isnan(field.y)) field.y = groundHeight;
        battle->FieldToBoard(&board, field, groundHeight);
        // Only the depth comes from the projection; x is taken unchanged from the spawn point.
        MoveTo({spawnPoint.x, 0, board.z});
    }
    if (apply_groups) ApplyStateToTask();
    ApplyStateToSkin();
    // The calls above may already have carried the unit past starting; activation must not run
    // twice.
    if (state > kUnitStarting) return true;
    SetState(kUnitActive);
    ApplyStateToTask();
    ApplyStateToSkin();
    return OnActivated();
}

// [SECTION] Controller stack

bool ArtificialUnitBase::UpdateBehaviour(BattleStepRecord* step, bool* result) {
    if (!step->groups[1] || state != kUnitActive) return true;
    DropEmptyControllers();
    if (controllers.empty()) return true;
    const Vec3 at = GetPosition();
    // Starts as the current position, so an exact comparison after Run shows whether the
    // controller moved the unit.
    float moved[3] = {at.x, at.y, at.z};
    switch (controllers.back()->Run(step->step, true, moved)) {
        case kControllerContinue:
            break;
        case kControllerRemoveUnit:
            // Remove empties the stack, so the controller that just ran no longer exists and
            // nothing may use it after this call.
            Remove();
            *result = false;
            return false;
        case kControllerEnded:
            // An ending controller's last move is kept before it is popped.
            if (moved[0] != at.x || moved[1] != at.y || moved[2] != at.z)
                MoveTo({moved[0], moved[1], moved[2]});
            return PopController();
        default:
            return true;
    }
    // Only a moved position is stored: storing an unchanged one would also reset the target
    // that the pass may just have set.
    if (moved[0] != at.x || moved[1] != at.y || moved[2] != at.z)
        MoveTo({moved[0], moved[1], moved[2]});
    return true;
}

bool ArtificialUnitBase::PopController() {
    // With two entries the lower one resumes next step. A single entry stays and is run again,
    // even after it reported its end.
    if (controllers.size() >= 2) controllers.pop_back();
    return true;
}

void ArtificialUnitBase::ClearControllers() {
    while (!controllers.empty()) controllers.pop_back();
}

// UpdateBehaviour calls through the top entry without a null test, so empty ones must go first.
// Empty entries lower down stay until they reach the top.
void ArtificialUnitBase::DropEmptyControllers() {
    while (!controllers.empty() && !controllers.back()) controllers.pop_back();
}

bool ArtificialUnitBase::PushController(int32_t number, const std::vector<ScriptValue>* arguments) {
    if (!battle || !battle->controllers) {
        LogPrintf(
            "ArtificialUnitBase: no controller programs in this battle; controller %d not run.",
            number);
        return false;
    }
    std::unique_ptr<CONTROLLER> controller(
        CONTROLLER::Create(battle->controllers.get(), this, number, arguments));
    if (!controller) return false;
    // The entry below pauses until this one is popped. Growing the vector moves only the owning
    // pointers, so existing controllers keep their addresses.
    controllers.push_back(std::move(controller));
    return true;
}

CONTROLLER* ArtificialUnitBase::TopController() const {
    for (auto it = controllers.rbegin(); it != controllers.rend(); ++it)
        if (*it) return it->get();
    return nullptr;
}

// [SECTION] ScalePulse

void ScalePulse::Raise(UNIT* to, float by) {
    // Restoring first keeps raises from adding up: a unit of scale 1.0 raised by 0.5 and then by
    // 0.25 ends at 1.25, not 1.75. A null unit therefore just ends the current raise.
    Restore();
    unit = to;
    if (!unit) return;
    savedScale = unit->scale;
    if (savedScale + by != unit->scale) unit->SetScale(savedScale + by);
    amount = by;
}

void ScalePulse::Restore() {
    if (!unit) return;
    if (!std::isnan(savedScale)) unit->SetScale(savedScale);
    amount = savedScale;
    savedScale = 1.0f;
    // Makes a second Restore do nothing.
    unit = nullptr;
}

void ScalePulse::Assign(const ScalePulse& other) {
    Restore();
    elapsed = other.elapsed;
    length = other.length;
    speed = other.speed;
    stage = other.stage;
    // The raise is applied anew instead of copied, so savedScale comes from the unit's scale at
    // this moment.
    if (other.unit) Raise(other.unit, other.amount);
}

// [SECTION] ARTIFICIALUNIT and LeaderArtificialUnit

ARTIFICIALUNIT::ARTIFICIALUNIT(BATTLESYSTEM* owner, const UnitCreateParams& p,
                               const UnitParameters& initial, const UnitSpawnRequest& spawn,
                               std::ostream& errors)
    : ArtificialUnitBase(owner, p, initial, spawn, errors) {
    // Drop kind 2, for example, gives race 181; a kind outside 1 to 4 leaves 0 and so the
    // pick-ups.
    if (spawn.dropKind >= 1 && spawn.dropKind <= 4) dropRace = 179 + spawn.dropKind;
    // A unit that started in the base's construction did not pass through this Start.
    if (state == kUnitActive) GiveShadow();
}

void ARTIFICIALUNIT::GiveShadow() {
    if (!shadow && battle && race && !(race->flags & kRaceNoShadow))
        shadow = new BlobShadow(battle, this, true);
}

bool ARTIFICIALUNIT::Start(bool move_to_spawn, bool apply_groups) {
    // Tested before the base call, which moves the state on; a repeated Start gives no shadow.
    if (state <= kUnitStarting) GiveShadow();
    return ArtificialUnitBase::Start(move_to_spawn, apply_groups);
}

namespace {

// Where a ray from `from` along the unit vector `d` (x-z plane) first meets the circle, or
// false when it misses or starts behind it.
bool RayMeetsCircle(const Vec3& from, const Vec3& d, const Vec3& centre, float radius, Vec3* out) {
    // Solves t² + 2bt + c = 0 for the distance t, which holds only because d has length 1. From z
    // = -5 along +z towards a circle of radius 2 at the origin, b = -5 and c = 21, so t = 5 - 2 =
    // 3 and the hit is at z = -2.
    const double fx = from.x - centre.x, fz = from.z - centre.z;
    const double b = fx * d.x + fz * d.z;
    const double c = fx * fx + fz * fz - static_cast<double>(radius) * radius;
    const double disc = b * b - c;
    if (disc < 0) return false;
    double t = -b - std::sqrt(disc);
    // A negative near root means the ray starts inside the circle or beyond it. Inside, the far
    // root gives the exit point; beyond, that root is negative too.
    if (t < 0) t = -b + std::sqrt(disc);
    if (t < 0) return false;
    *out = {static_cast<float>(from.x + d.x * t), centre.y, static_cast<float>(from.z + d.z * t)};
    return true;
}

}  // namespace

bool ARTIFICIALUNIT::ShowHitMark(BattleStepRecord*, const UnitHit& hit) {
    UNIT* attacker = hit.other;
    if (IsInvulnerable() || !attacker) return false;
    const EffectRecord* mark = attacker->GetHitMarkEffect();
    const int32_t kind = attacker->RaceKind();
    if (!mark || (kind != 2 && kind != 3)) return false;
    const Vec3 now = attacker->GetPosition(), before = attacker->previousPosition;
    Vec3 d{now.x - before.x, 0, now.z - before.z};
    const float length = std::sqrt(d.x * d.x + d.z * d.z);
    // An attacker that has hardly moved gives no direction, and dividing by its length would be
    // meaningless, so the ray runs along +z.
    if (std::isnan(length) || length <= 1.1920929e-7f) {
        d = {0, 0, 1};
    } else {
        d = {d.x / length, 0, d.z / length};
    }
    const Vec3 own = GetPosition();
    // The bodies are tested by their bounding circles: the shapes have no ray query.
    Vec3 impact;
    const Vec3 from = attacker->body ? attacker->body->GetBoundingCircle(false).centre : now;
    bool met = false;
    if (body) {
        const CircleShape& circle = body->GetBoundingCircle(false);
        met = RayMeetsCircle(from, d, circle.centre, circle.radius, &impact);
    }
    // Without a hit the mark goes 2.5 from the centre, along the direction from the attacker to
    // this unit: for an attacker at z = 0 and a unit centred at z = 10, at z = 12.5.
    if (!met) {
        const Vec3 centre = body ? body->GetBoundingCircle(false).centre : own;
        const float a = std::atan2(own.x - now.x, own.z - now.z);
        impact = {centre.x + 2.5f * std::sin(a), centre.y, centre.z + 2.5f * std::cos(a)};
    }
    // The record belongs to the attacker, so offsets and sizes are changed on a copy. The offset
    // is relative to this unit's position.
    EffectRecord copy = *mark;
    copy.offset[0] = impact.x - own.x;
    copy.offset[1] = impact.y - own.y;
    copy.offset[2] = impact.z - own.z;
    const float s = attacker->pooledRace ? attacker->pooledRace->hitMarkScale
                                         : (attacker->race ? attacker->race->hitMarkScale : 1.0f);
    for (float& size : copy.sizes) size *= s;
    // Speed and extra time grow less than size: a mark scale of 2 doubles the sizes but multiplies
    // these by 1.5.
    copy.speed *= s * 0.75f;
    copy.extraTime *= s * 0.75f;
    std::ostringstream errors;
    const bool shown = SpawnEffectUnit(this, &copy, errors, true, nullptr);
    LogUnitErrors(errors.str());
    return shown;
}

bool ARTIFICIALUNIT::DeathStage(UNIT* attacker, bool forced) {
    PLAYERUNIT* player = battle ? battle->player : nullptr;
    if (player) player->PlayVoice(4, nullptr);
    // A death caused by another side leaves the reward pending; clearing the flag first limits
    // payment to once.
    if (rewardPending && (forced || (attacker && IsPlayerSideKind(attacker->RaceKind())))) {
        rewardPending = false;
        std::ostringstream errors;
        const int32_t kind = RaceKind();
        auto* payee = dynamic_cast<PlayerUnit*>(player);
        // These conditions guard the score alone. The drops below do not depend on the player's
        // state or on this unit's kind.
        if (payee && payee->GetState() == kUnitActive && race->score > 0 && kind >= 5 &&
            kind <= 11) {
            const int32_t s = battle->ScaleScore(race->score);
            payee->SetScore(payee->data.scoreTotal + s, false);
            if (const EffectRecord* popup = payee->attacks.score) {
                EffectRecord copy = *popup;
                copy.trailRate = s;  // the popup reads its number from this word
                if (race->flags & (kRaceBoss | kRaceLeader))
                    for (float& size : copy.sizes) size *= 1.5f;
                SpawnEffectUnit(this, &copy, errors, true, nullptr);
            }
        }
        const Vec3 at = GetPosition();
        const float ground[3] = {at.x, groundHeight, at.z};
        // A drop race replaces the pick-ups. Its controller number is derived from the race, so
        // race 181 runs controller 1810.
        if (dropRace != 0) {
            UnitSpawnRequest drop;
            drop.raceId = dropRace;
            std::copy(ground, ground + 3, drop.position);
            drop.controllerNumber = dropRace * 10;
            CreateArtificialUnit(battle, drop, errors);
        } else {
            for (int32_t i = 0; i < race->dropCount; ++i)
                CreateItemUnit(battle, 183, ground, false, static_cast<float>(RandomReal(kTwoPi)),
                               race->scatter * scale, 1.0f, errors);
        }
        LogUnitErrors(errors.str());
    }
    return UNIT::DeathStage(attacker, forced);
}

bool LeaderArtificialUnit::DeathStage(UNIT* attacker, bool forced) {
    if (battle) battle->RemoveUnitsOfKinds(kFollowerKinds, false);
    // Stops the sounds before the base stage runs, so the player's voice started there is not cut
    // off by this call.
    SoundEffectPlayer_StopAll();
    return ARTIFICIALUNIT::DeathStage(attacker, forced);
}
