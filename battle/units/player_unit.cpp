// The player's unit: construction, steering and bounds, the attacks (burst gates, volleys,
// the close attack and the special move), life changes with the dropped points, death and
// the continue, the counters and the hi-scores.
//
// Index of this file:
// [SECTION] Helpers
// [SECTION] Burst gates and drop angles
// [SECTION] Construction
// [SECTION] Steering
// [SECTION] Attacks
// [SECTION] Life and death
// [SECTION] Counters and display
// [SECTION] Neighbours not built yet
#include "battle/units/player_unit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "battle/stage/battle_camera.h"
#include "battle/stage/battle_records.h"
#include "battle/stage/battle_sound.h"
#include "battle/stage/battle_system.h"
#include "battle/stage/battle_tables.h"
#include "battle/stage/curves.h"
#include "battle/stage/player_display.h"
#include "battle/units/attack.h"
#include "battle/units/blob_shadow.h"
#include "battle/units/unit_create_params.h"
#include "battle/units/unit_creation.h"
#include "battle/units/unit_factories.h"
#include "foundation/log.h"
#include "foundation/object_lifetime.h"
#include "foundation/time_random.h"
#include "platform/math/math.h"
#include "shell/script/game_variables.h"  // word 17: the rank of the total

using platform::Vec3;

namespace {

constexpr char kKind[] = "PLAYERUNIT";
constexpr float kPi = 3.14159265f;
constexpr float kCentre = 1.1920929e-7f;  // a player this close to the centre is at it
constexpr int32_t kPointItemRace = 183;
constexpr int32_t kLevelItemRace = 182;
constexpr uint32_t kBulletKinds = 0x700;  // race kinds 8, 9 and 10
constexpr int32_t kShownLifeLimit = 5;
constexpr int32_t kPlayerLifeLimit = 5;

float Clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

// The player's distance from the board's centre in half widths, and the half width.
struct BoardReach {
    float r = 0, w = 0;
};

// Without a camera, or with a visible width that is zero or NaN, r stays 0 and the callers treat
// the player as standing at the centre. With x visible from -4 to 4 and the player at (2, 0), w is
// 4 and r is 0.5.
BoardReach Reach(BATTLESYSTEM* battle, const Vec3& at) {
    BoardReach reach;
    if (battle && battle->camera)
        reach.w = (battle->camera->visible[2] - battle->camera->visible[0]) * 0.5f;
    reach.r = reach.w > 0 ? std::hypot(at.x, at.z) / reach.w : 0;
    return reach;
}

}  // namespace

// [SECTION] Burst gates and drop angles

bool ShotBurstGate::Advance(bool pressed) {
    // `count` is 0 when idle, else the number of the burst's last shot, 1 to 3. The caller sets
    // `timer` to the interval after a shot and runs it down, and the next shot is due once it
    // reaches 0. So a short tap still gives three shots, and a held button starts the next burst
    // one interval after the third.
    fired = false;
    first = false;
    if (count == 0) {
        if (pressed) {
            count = 1;
            first = !held;
            held = true;
            fired = true;
        } else {
            held = false;
        }
    } else if (timer <= 0) {
        if (count < 3) {
            // A burst always completes its three shots.
            ++count;
            fired = true;
        } else if (pressed) {
            count = 1;
            first = !held;
            held = true;
            fired = true;
        } else {
            timer = 0;
            count = 0;
        }
    }
    // This also happens in mid-burst, so letting go and pressing again before the third shot makes
    // the next burst count as a new press.
    if (!pressed) held = false;
    return fired;
}

bool SpawnsInVolley(uint8_t flags, int32_t count) {
    constexpr uint8_t kEven = 0x10, kOdd = 0x20;
    // Effects with neither bit leave in every volley. One with only 0x10 leaves in volleys 0, 2, 4
    // and so on, one with only 0x20 in the odd ones.
    if ((flags & (kEven | kOdd)) == 0) return true;
    return (count & 1) ? (flags & kOdd) != 0 : (flags & kEven) != 0;
}

std::vector<float> PointDropAngles(float x, float z, float half_width, int32_t n) {
    std::vector<float> angles;
    if (n <= 0) return angles;
    const float r = half_width > 0 ? std::hypot(x, z) / half_width : 0;
    // At the centre no direction is outward, so the angles are spread evenly: n = 4 gives 0, a
    // quarter, a half and three quarters of a turn.
    if (r <= kCentre) {
        for (int32_t i = 0; i < n; ++i) angles.push_back(2 * kPi * static_cast<float>(i) / n);
        return angles;
    }
    // Angles are measured from +z towards +x, so this is the direction from the centre out to the
    // player. The curves' values are added to it.
    float base = std::atan2(x, z);
    if (base < 0) base += 2 * kPi;
    BezierCurve a, b;
    a.Set(0, 0, 0, kPi * r, 0.5, kPi, 100);
    b.Set(1, 2 * kPi, 1, 2 * kPi - kPi * r, 0.5, kPi, 100);
    for (int32_t i = 0; i < n; ++i) {
        // u is the middle of the i-th of n equal slices of 0 to 1: n = 2 gives 0.25 and 0.75, one
        // for each curve.
        double u = static_cast<double>(i) / n + 0.5 / n;
        u -= std::floor(u);
        angles.push_back(base + static_cast<float>(u < 0.5 ? a.Evaluate(u) : b.Evaluate(u)));
    }
    return angles;
}

// [SECTION] Construction

PLAYERUNIT* PLAYERUNIT::Create(BATTLESYSTEM* battle, const float* position, float scale,
                               std::ostream& errors) {
    const int32_t race_id = battle ? battle->stage.unitKind : 0;
    const RaceRecord* race = FindRace(race_id);
    if (!battle || !race || race->id == 0) {
        ReportMissingRace(kKind, race_id, errors);
        return nullptr;
    }
    const UnitCreateParams p = MakeUnitCreateParams(race, position, scale);
    PlayerDataManager* manager = battle->owner ? battle->owner : &GetPlayerDataManager();
    return ConstructUnitGuarded(
        kKind, ErrorFieldInt("Race", race_id, true), errors,
        [&]() -> PLAYERUNIT* { return new PlayerUnit(battle, p, manager->data(), errors); });
}

PlayerUnit::PlayerUnit(BATTLESYSTEM* owner, const UnitCreateParams& p, PlayerData& manager_data,
                       std::ostream& errors)
    : PLAYERUNIT(owner, p, &data, errors), attacks(p.race, errors), managerData(&manager_data) {
    // The clamp keeps the index valid for `data.stageScores`, which SetScore uses without a
    // further check.
    if (battle) stageIndex = std::clamp(battle->stage.stage, 0, kStageScoreCount - 1);
    moveSpeed = GetBtConfig(7, 1.0f);
    faceHoldTime = GetBtConfig(13, 0);
    invulnerableDuration = GetBtConfig(11, 0);
    SetPhasePriority(kPhaseNotify, 100);
    // There is one gate for each interval key. UpdateBehaviour walks the gates and not the attack
    // entries, so a key added to the table later would never fire.
    for (const auto& entry : attacks.entries) gates[entry.first];
    // The unit plays on its own copy of the manager's data. Points and this stage's score are set
    // to zero after the copy, which would otherwise overwrite them.
    data.CopyFrom(manager_data);
    data.points = 0;
    data.stageScores[stageIndex] = 0;
    data.Apply(false);
    maxLife = kPlayerLifeLimit;
    GiveBlobShadow(this);
    death = new UNIT_DEAD(this, errors);
    ShowAll(1, true);
    if (state == kUnitNew || state == kUnitStarting) Activate();
    SetPhasePriority(kPhaseUpdate, -100);
}

PlayerUnit::~PlayerUnit() noexcept(false) = default;

bool PlayerUnit::PlayOver() const {
    return !battle || battle->IsPlayOver();
}

bool PlayerUnit::InPlay() const {
    return battle && battle->state == kBattlePlaying;
}

bool PlayerUnit::OnUpdate(BattleStepRecord* step) {
    StepVoicesAndFace(step);
    return PLAYERUNIT::OnUpdate(step);
}

bool PlayerUnit::OnNotify(int32_t event, int32_t value) {
    // Hands the counters played on the unit's own copy back to the manager before the base class
    // handles the event.
    if (event == kNotifyBattleEnding && managerData) {
        managerData->CopyFrom(data);
        managerData->Apply(false);
    } else if (event == kNotifyPauseChanged) {
        // Both buttons need a fresh press after a pause.
        closeHeld = true;
        specialLatch = true;
    }
    return PLAYERUNIT::OnNotify(event, value);
}

void PlayerUnit::LogErrors(const std::ostringstream& errors) {
    if (errors.str().empty()) return;
    LogLines(errors.str().c_str());
    LogPrintf("%s", "");
}

// [SECTION] Steering

bool PlayerUnit::PreUpdate(BattleStepRecord* step, UnitMove* move) {
    if (!step->groups[1] || !step->groups[4] || state != kUnitActive || !battle ||
        !battle->actionMap)
        return true;
    ActionMap& map = *battle->actionMap;
    const bool up = map.IsOn(kButtonUp), down = map.IsOn(kButtonDown);
    const bool left = map.IsOn(kButtonLeft), right = map.IsOn(kButtonRight);
    // Opposite buttons cancel out and leave the axis as it came in. Each axis gets the full speed,
    // so a diagonal velocity is about 1.41 times `moveSpeed` long.
    if (up != down) move->velocity.SetZ(up ? moveSpeed : -moveSpeed);
    if (left != right) {
        move->velocity.SetX(left ? -moveSpeed : moveSpeed);
        if (skin) {
            // Right without up, or left with up, leans one way, and the other combinations lean
            // the other way. The rate is multiplied by the step: a step of 0.1 changes the lean by
            // 1.
            const float d = (right && !up) || (left && up) ? 10.0f : -10.0f;
            skin->SetLean(skin->GetLean() + d * static_cast<float>(step->step));
        }
    }
    return true;
}

bool PlayerUnit::ConstrainMove(UnitMove* move) {
    if (battle && battle->camera) {
        // An area not measured yet (NaN) bounds nothing.
        const float* v = battle->camera->visible;
        // The negated comparisons also catch NaN, for which a plain `v[0] > v[2]` would be false.
        // They keep std::clamp from getting a lower bound above the upper one, which is undefined.
        if (!(v[0] <= v[2]) || !(v[1] <= v[3])) return true;
        move->to.x = std::clamp(move->to.x, v[0], v[2]);
        move->to.z = std::clamp(move->to.z, v[1], v[3]);
    }
    return true;
}

// [SECTION] Attacks

void PlayerUnit::ApplyFiringSpeed() {
    // Called when the speed timer has run out or its delay is zero, so the speed follows the
    // `firing` state of that moment.
    moveSpeed = firing ? GetBtConfig(8, 0) : GetBtConfig(7, 0);
}

// Timers run before the test for a playable state, so cooldowns go on while the player cannot
// attack. The close attack comes before the volleys because the cooldown it sets already holds
// back their shots in the same step.
bool PlayerUnit::UpdateBehaviour(BattleStepRecord* step, bool*) {
    if (!step->groups[1] || !step->groups[3] || !battle) return true;
    const double dt = step->step;
    // Only gates in a burst count down. An idle gate ignores its timer and fires as soon as the
    // button is pressed.
    for (auto& entry : gates)
        if (entry.second.count != 0) entry.second.timer -= dt;
    closeCooldown = std::max(closeCooldown - dt, 0.0);
    if (battle->counters.controlChanges != controlCountSeen) {
        controlCountSeen = battle->counters.controlChanges;
        // A special button already held when control changes does nothing until it has been let go
        // once.
        specialLatch = true;
    }
    // Outside play the speed returns at once. Because `firing` is cleared here, the delayed return
    // further down is skipped.
    if (firing && !InPlay()) {
        firing = false;
        speedTimer = 0;
        moveSpeed = GetBtConfig(7, 0);
    }
    if (speedTimer > 0) {
        speedTimer -= dt;
        if (speedTimer <= 0) {
            speedTimer = 0;
            ApplyFiringSpeed();
        }
    }
    if (!step->groups[4] || state != kUnitActive || PlayOver() || !InPlay() || !battle->actionMap) {
        firingHeld = false;
        if (firing) {
            firing = false;
            // With a positive delay the speed stays as it is for now, and the countdown above
            // restores it in a later step.
            speedTimer = GetBtConfig(9, 0);
            if (speedTimer <= 0) {
                speedTimer = 0;
                moveSpeed = GetBtConfig(7, 0);
            }
        }
        return true;
    }
    ActionMap& map = *battle->actionMap;
    if (!attacksEnabled)
        for (int32_t b : {kButtonNormalAttack, kButtonCloseAttack, kButtonSpecialMove})
            map.Reset(b);
    if (BattleDebugSwitch)
        for (int32_t level = 0; level < kAttackLevels; ++level)
            if (levelChords[level].Pressed()) SetShotLevel(level, false);
    const bool close = map.IsOn(kButtonCloseAttack);
    const bool normal = map.IsOn(kButtonNormalAttack);
    const bool special = map.IsOn(kButtonSpecialMove);
    std::ostringstream errors;

    // The close attack.
    if (!close) {
        // Only letting go clears the latch, so holding the button gives one close attack, even
        // after the cooldown has ended.
        closeHeld = false;
    } else if (attacks.slashRace && !closeHeld && closeCooldown <= 0) {
        // Set before the spawn, so the race's interval applies even when no attack unit could be
        // made.
        closeCooldown = attacks.slashRace->slashInterval;
        closeHeld = true;
        if (SpawnAttack(this, GetPosition(), attacks.slashRace, errors)) {
            if (skin) {
                PlayMotion(NamedId(kNamedIdAttack, -1), &kPlayOnceMotionParams);
                // Replaces the race's interval by nine tenths of the current motion: a length of
                // 0.5 gives a cooldown of 0.45. It must follow PlayMotion, so that the length is
                // read after the attack motion was asked for.
                closeCooldown = 0.9 * skin->GetMotionLength();
            }
            PlayVoice(9, nullptr);
        }
    }

    // Volleys: every gate runs; shots leave only once the close attack has cooled down.
    bool any_fired = false, new_press = false;
    for (auto& [interval, gate] : gates) {
        if (!gate.Advance(normal)) continue;
        const std::vector<const EffectRecord*>& list =
            attacks.GetLists(interval).level[std::clamp(data.attackLevel, 0, kAttackLevels - 1)];
        // At a level without effects for this key the timer is left alone, and the gate runs
        // through its burst without shooting.
        if (list.empty()) continue;
        // Set before the cooldown test, so a shot held back by the close attack still uses up its
        // place in the burst and is not made up for later.
        gate.timer = interval;
        if (closeCooldown > 0) continue;
        for (const EffectRecord* record : list)
            if (SpawnsInVolley(record->motionFlags, volleyCount))
                SpawnEffectUnit(this, record, errors, true, nullptr);
        any_fired = true;
        new_press = new_press || gate.first;
    }
    if (any_fired) {
        if (battle->sounds) battle->sounds->Play(1, false);
        if (new_press) PlayVoice(8, nullptr);
        // Counts once per step however many gates fired, so all effects of a step are picked by
        // the same even or odd number.
        ++volleyCount;
    }
    // Begins with an actual shot and then lasts until the button is let go, so the firing speed
    // does not switch back and forth between shots.
    firingHeld = firingHeld ? normal : normal && any_fired;
    if (firingHeld != firing) {
        firing = firingHeld;
        speedTimer = firing ? GetBtConfig(10, 0) : GetBtConfig(9, 0);
        if (speedTimer <= 0) {
            speedTimer = 0;
            ApplyFiringSpeed();
        }
    }

    // The special move.
    if (!special) {
        specialLatch = false;
    } else if (battle->runningSpecials < 1 && data.bombs != 0 && attacks.bomb && !specialLatch) {
        specialLatch = true;
        // The charge is taken in FireSpecial, so a failed spawn costs none. The latch is set in
        // either case, and another try needs a fresh press.
        if (SpawnEffectUnit(this, attacks.bomb, errors, true, nullptr)) FireSpecial(errors);
    }
    LogErrors(errors);
    return true;
}

void PlayerUnit::FireSpecial(std::ostream& errors) {
    std::vector<Vec3> spots;
    // Works on a copy of the list, because removing units while walking the battle's own list
    // could invalidate the loop.
    const std::vector<UNIT*> list = battle->units;
    for (UNIT* u : list) {
        if (u == this || (u->RaceKindBit() & kBulletKinds) == 0 || u->state == kUnitRemoved)
            continue;
        // Bullets outside the stage area are removed as well but leave no point item.
        if (!u->IsOutsideStageArea()) spots.push_back(u->GetPosition());
        u->Remove();
    }
    for (const Vec3& at : spots)
        CreatePlayerDropItem(battle, kPointItemRace, at, false, 0, 0, 0, errors);
    battle->CollectItems();
    // The larger value is kept, so a collection time already running for longer is not cut short.
    battle->collectTimer = std::max(battle->collectTimer, 0.25);
    SetLoadLevel(data.bombs - 1, false);
    PlayVoice(10, nullptr);
}

// [SECTION] Life and death

bool PlayerUnit::IsInvulnerable() {
    return specialShield || invulnerable || blinkTime > 0 || !InPlay();
}

bool PlayerUnit::SetLife(int32_t value, UNIT* attacker, bool* changed) {
    return DamagePlayer(value, false, attacker, changed);
}

bool PlayerUnit::ChangeLife(int32_t value, bool* died, UNIT* attacker, bool* changed,
                            bool force_death) {
    return ChangeLifeEx(value, false, died, attacker, changed, force_death);
}

// Like KillPlayer, lets ChangeLifeEx change the counter and then acts on its `died` flag by
// calling Kill. ChangeLife only reports the death and leaves the killing to its caller.
bool PlayerUnit::DamagePlayer(int32_t life, bool immediate, UNIT* attacker, bool* changed) {
    bool died = false;
    ChangeLifeEx(life, immediate, &died, attacker, changed, false);
    return died ? Kill(attacker, false) : true;
}

bool PlayerUnit::KillPlayer(int32_t life) {
    bool died = false;
    ChangeLifeEx(life, true, &died, nullptr, nullptr, true);
    return died ? Kill(nullptr, true) : true;
}

bool PlayerUnit::ChangeLifeEx(int32_t life, bool immediate, bool* died_out, UNIT* attacker,
                              bool* changed_out, bool forced) {
    // Taken before the base class changes the value, since both the charm's undo and the test for
    // a loss need the earlier life.
    const int32_t old = GetLife();
    if (BattleCharmed && !forced) life = std::max(life, 1);
    bool died = false, changed = false;
    UNIT::ChangeLife(life, &died, attacker, &changed, forced);
    if (died_out) *died_out = died;
    if (changed_out) *changed_out = changed;
    if (!changed) return true;
    PlayerDisplay* display = Display();
    if (display) display->SetLifeRate(1);
    if (BattleCharmed && !forced) {
        // The debug charm undoes every change it did not force.
        data.SetLife(old);
        if (died_out) *died_out = false;
    }
    if (display) display->SetLife(std::min(GetLife(), kShownLifeLimit), false);
    // Read again because the charm may have put the old value back. Then `now` equals `old` and
    // neither a loss nor a gain is handled below.
    const int32_t now = GetLife();
    // Points drop only for a loss caused by an attacker or by force. A plain lowering of the life
    // just updates the display.
    if ((attacker || forced) && now < old) {
        if (data.points > 0 && now <= 0) {
            SetPoints(0, false);
        } else if (data.points > 0) {
            const int32_t n = std::min(data.points, 9 + RandomInt(3));
            std::ostringstream errors;
            const int32_t created = DropPoints(n, errors);
            LogErrors(errors);
            // Only items that were really created are paid for: with 20 points and 9 items made,
            // 11 remain. A fatal loss takes the other branch, which clears the points without
            // dropping any.
            SetPoints(data.points - created, false);
        }
        if (now == 0) PlayVoice(7, nullptr);
        if (now == 1) PlayVoice(6, nullptr);
        PlayVoice(5, nullptr);
        SetFace(2, immediate);
    }
    if (now > old && now <= 0) SetFace(0, false);
    return true;
}

int32_t PlayerUnit::DropPoints(int32_t n, std::ostream& errors) {
    const Vec3 at = GetPosition();
    const BoardReach reach = Reach(battle, at);
    // Grows from 0.5 at the centre to 1 at one half width. In the corners r can exceed 1, and the
    // clamp holds the value at 1.
    const float strength = Clamp01((reach.r + 1) * 0.5f);
    int32_t created = 0;
    for (float angle : PointDropAngles(at.x, at.z, reach.w, n))
        if (CreatePlayerDropItem(battle, kPointItemRace, {at.x, groundHeight, at.z}, true, angle,
                                 0.17453292f, strength, errors))
            ++created;
    return created;
}

void PlayerUnit::DropShotLevel(std::ostream& errors) {
    const int32_t n = data.attackLevel;
    if (n <= 0) return;
    const Vec3 at = GetPosition();
    const BoardReach reach = Reach(battle, at);
    float spread = 2 * kPi;
    // The fan narrows with the distance from the centre: a full circle at the centre, 210 degrees
    // at r = 0.5 and 60 degrees from r = 1 on, where the lower limit holds.
    if (reach.r > kCentre) spread = std::max(kPi / 3, 2 * kPi - (5 * kPi / 3) * reach.r);
    // Points from the player back to the centre, the opposite of the base direction in
    // PointDropAngles, so near the edge the items fly inwards.
    const float angle = std::atan2(-at.x, -at.z);
    const float strength = Clamp01((reach.r + 1) * 0.5f);
    for (int32_t i = 0; i < n; ++i)
        CreatePlayerDropItem(battle, kLevelItemRace, {at.x, groundHeight, at.z}, true, angle,
                             spread, strength, errors);
}

bool PlayerUnit::DeathStage(UNIT* attacker, bool forced) {
    std::ostringstream errors;
    DropShotLevel(errors);
    LogErrors(errors);
    // Cleared before ShowAll so that the display gets the empty count. The attack level has
    // already been turned into items and is not changed here.
    data.bombs = 0;
    ShowAll(1.5f, false);
    return PLAYERUNIT::DeathStage(attacker, forced);
}

bool PlayerUnit::OnFadeOutDone(BattleStepRecord*) {
    fadeOutDone = true;
    return !keepAfterFadeOut;
}

void PlayerUnit::Revive(bool reposition) {
    (void)reposition;  // (the stage's start line comes with the stage settings)
    if (death) death->Reset();
    if (skin) {
        skin->PlayMotion(NamedId(kNamedIdStand, -1), &kDefaultMotionParams);
        skin->SetSize(1.0f);
        skin->SetRenderNumber(static_cast<int32_t>(RaceKindBit()));
    }
    // IsInvulnerable holds while this is above 0, so the player cannot be hurt right after a
    // continue.
    blinkTime = invulnerableDuration;
    invulnerable = false;
    fadeOutDone = false;
    keepAfterFadeOut = true;
    SetState(kUnitStarting);
    PlayerDataManager* manager = battle && battle->owner ? battle->owner : &GetPlayerDataManager();
    // Gets the unit's own data to work on, so it has to come before ShowAll, which shows those
    // counters.
    manager->Continue(stageIndex, &data, false);
    ShowAll(2, true);
    SetFace(0, false);
    // Both lists are emptied before Activate, so nothing gathered before the death carries over
    // into the new life.
    hits.clear();
    previousHits.clear();
    Activate();
}

// [SECTION] Counters and display

int32_t PlayerUnit::BestTotal() const {
    PlayerDataManager* manager = battle && battle->owner ? battle->owner : &GetPlayerDataManager();
    return manager->GetHighScoreTable(battle ? battle->difficulty : 0, kHiScoreTotalKey)
        .entries[0]
        .score;
}

void PlayerUnit::ShowAll(float rate, bool immediate) {
    PlayerDisplay* display = Display();
    if (!display) return;
    display->SetLifeRate(rate);
    display->SetLife(std::min(GetLife(), kShownLifeLimit), immediate);
    display->SetChargeRate(1);
    display->SetCharge(data.bombs, immediate);
    display->SetLevelRate(1);
    // Levels are counted from 0 in the data but shown from 1, so level 4 appears as 5.
    display->SetLevel(data.attackLevel + 1, immediate);
    display->SetPointsRate(rate);
    display->SetScoreRate(rate);
    display->SetHiScoreRate(rate);
    ShowCounters(immediate);
}

void PlayerUnit::ShowCounters(bool immediate) {
    PlayerDisplay* display = Display();
    if (!display) return;
    display->SetPoints(data.points, immediate);
    display->SetScore(data.scoreTotal, immediate);
    // Once the running total passes the stored best, the player's own score is shown as the
    // hi-score too.
    display->SetHiScore(std::max(data.scoreTotal, BestTotal()), immediate);
}

bool PlayerUnit::SetScore(int32_t value, bool immediate) {
    value = std::clamp(value, 0, kPlayerCounterLimit);
    if (value == data.scoreTotal) return false;
    int32_t& stage_score = data.stageScores[stageIndex];
    // The stage's score moves by the same difference as the total: going from 500 to 800 adds 300.
    // This must happen before `scoreTotal` is overwritten, which would make the difference 0.
    stage_score = std::clamp(stage_score + (value - data.scoreTotal), 0, kPlayerCounterLimit);
    data.scoreTotal = value;
    if (PlayerDisplay* display = Display()) {
        const int32_t hi = std::max(BestTotal(), value);
        const auto speed_for = [](int32_t shown, int32_t target) {
            return 1.0f +
                   (std::fabs(static_cast<float>(shown) - static_cast<float>(target)) - 1000.0f) *
                       3.0f / 98000.0f;
        };
        // Both counters run at the faster of their two speeds. A gap of up to 1000 gives 1, a gap
        // of 99000 gives 4, and from 295000 on the limit of 10 holds.
        const float speed = std::clamp(
            std::max(speed_for(display->GetScore(), value), speed_for(display->GetHiScore(), hi)),
            1.0f, 10.0f);
        display->SetScoreRate(speed);
        display->SetHiScoreRate(speed);
        display->SetScore(value, immediate);
        display->SetHiScore(hi, immediate);
    }
    return true;
}

bool PlayerUnit::IsHighScore() const {
    PlayerDataManager* manager = battle && battle->owner ? battle->owner : &GetPlayerDataManager();
    const int32_t tenth =
        manager->GetTenthEntry(battle ? battle->difficulty : 0, kHiScoreTotalKey).score;
    // A tie with the tenth entry counts, but a total of 0 does not, even when the tenth entry is 0
    // as well.
    return data.scoreTotal >= 1 && data.scoreTotal >= tenth;
}

void PlayerUnit::RecordHighScores(int32_t item) {
    PlayerDataManager* manager = battle && battle->owner ? battle->owner : &GetPlayerDataManager();
    HiScoreEntry entry;
    entry.race = race ? race->id : 0;
    entry.score = data.scoreTotal;
    entry.item = item;
    const int32_t rank = manager->RecordRunScores(entry, battle ? battle->difficulty : 0, data);
    // Ranks count from 0 and a negative one means no place, so the script variable gets 1 for the
    // best place and 0 for none.
    const int32_t word = rank >= 0 ? rank + 1 : 0;
    SetVar(17, &word);
}

// [SECTION] Items

UNIT* CreatePlayerDropItem(BATTLESYSTEM* battle, int32_t race_id, const Vec3& at, bool scatter,
                           float angle, float spread, float speed, std::ostream& errors) {
    const float position[3] = {at.x, at.y, at.z};
    return CreateItemUnit(battle, race_id, position, scatter, angle, spread, speed, errors);
}
