// Index of this file:
// [SECTION] ENEMYUNIT
// [SECTION] EnemyUnitRace26
// [SECTION] EnemyUnitRace20
#include "battle/units/enemy_unit.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "battle/stage/battle_records.h"
#include "battle/stage/battle_sound.h"
#include "battle/stage/battle_system.h"
#include "battle/stage/battle_tables.h"
#include "battle/stage/view_director.h"
#include "battle/units/attack.h"
#include "battle/units/unit_creation.h"
#include "battle/units/unit_factories.h"
#include "foundation/sound_effect.h"
#include "foundation/time_random.h"

using platform::Vec3;

namespace {

// Dimming and undimming both use this channel, so the fade back to 1.0 cancels the darkening that
// pattern 4 set up.
constexpr int32_t kDimChannel = 6;
constexpr double kDegrees = 3.14159265358979323846 / 180.0;

bool MotionEnded(SKIN* skin) {
    return !skin->IsAnimating();
}

// The time of the playing animation's first event when that event is of kind 1, else 0.
double FirstShotEvent(SKIN* skin) {
    // Only the first event counts. A result of 0 means no shot, because StepFans returns before
    // firing while eventTime is not above 0.
    const SkinEventList& events = skin->animation().events;
    return !events.empty() && events.front().kind == 1 ? events.front().time : 0.0;
}

}  // namespace

// [SECTION] ENEMYUNIT

ENEMYUNIT::ENEMYUNIT(BATTLESYSTEM* owner, const UnitCreateParams& p, const UnitParameters& initial,
                     const UnitSpawnRequest& spawn, std::ostream& errors)
    : ARTIFICIALUNIT(owner, p, initial, spawn, errors) {
    if (battle && !battle->IsPlayOver() && battle->bossGauge)
        battle->bossGauge->SetEnemyLife(Gauge(), true);
}

UNIT* ENEMYUNIT::Create(BATTLESYSTEM* battle, const UnitSpawnRequest& request,
                        const RaceRecord* race, float life_factor, std::ostream& errors) {
    return CreateEnemyUnit(battle, request, race, life_factor, errors);
}

int32_t ENEMYUNIT::Gauge() {
    // The lower bound of 1 keeps a sliver on the gauge for a boss that is still alive: life 1 of
    // 5000 is 0 permille but shows as 1.
    if (state != kUnitStarting && state != kUnitActive) return 0;
    // LifePermille is defined for a race of maximum life 0 too.
    return std::clamp(LifePermille(), 1, 1000);
}

void ENEMYUNIT::ShowGauge(double rate, int32_t value, bool immediate) {
    if (!battle || battle->IsPlayOver() || !battle->bossGauge) return;
    battle->bossGauge->SetEnemyLifeRate(rate);
    battle->bossGauge->SetEnemyLife(value, immediate);
}

int32_t ENEMYUNIT::GetAttackPower() {
    return battle && battle->bossPhase ? ARTIFICIALUNIT::GetAttackPower() : 0;
}

bool ENEMYUNIT::IsInvulnerable() {
    return !battle || !battle->bossPhase || ARTIFICIALUNIT::IsInvulnerable();
}

bool ENEMYUNIT::ChangeLife(int32_t value, bool* died, UNIT* attacker, bool* changed,
                           bool force_death) {
    bool did = false;
    // The base call reports into a local because the caller's pointer may be null. The gauge is
    // read only afterwards, so it shows the life and state the change left behind.
    ARTIFICIALUNIT::ChangeLife(value, died, attacker, &did, force_death);
    if (changed) *changed = did;
    if (did) ShowGauge(1, Gauge(), false);
    return true;
}

bool ENEMYUNIT::OnNotify(int32_t event, int32_t value) {
    // A boss still dying when the battle goes was beaten, but the stage is over already.
    if (event == kNotifyBattleEnding) battleEnding = true;
    // The flag is set before the base class sees the event, so a removal that follows from it no
    // longer starts the result screen.
    return ARTIFICIALUNIT::OnNotify(event, value);
}

bool ENEMYUNIT::Remove() {
    if (beaten && !replaced && !resultStarted && !battleEnding && battle) {
        // Marked before the call, so a second Remove cannot start the result screen again.
        resultStarted = true;
        battle->BeginResultScreen();
    }
    return ARTIFICIALUNIT::Remove();
}

bool ENEMYUNIT::DeathStage(UNIT* attacker, bool forced) {
    // A replaced boss skips this whole block and goes straight to the base death stage. Since
    // beaten then stays false, its removal does not start the result screen either.
    if (!replaced && battle) {
        beaten = true;
        battle->bossAlive = false;
        battle->RemoveUnitsOfKinds(kFollowerKinds, false);
        ShowGauge(2, 0, false);
        // The sounds are stopped before the voice starts; the other way round the voice would be
        // cut off with them.
        SoundEffectPlayer_StopAll();
        if (battle->player) battle->player->PlayVoice(3, nullptr);
    }
    return ARTIFICIALUNIT::DeathStage(attacker, forced);
}

// [SECTION] EnemyUnitRace26

EnemyUnitRace26::EnemyUnitRace26(BATTLESYSTEM* owner, const UnitCreateParams& p,
                                 const UnitParameters& initial, const UnitSpawnRequest& spawn,
                                 std::ostream& errors)
    : ENEMYUNIT(owner, p, initial, spawn, errors),
      mainController(spawn.controllerNumber),
      phaseThreshold(GetBtConfig(6, 0)) {}

bool EnemyUnitRace26::UpdateBehaviour(BattleStepRecord* step, bool* result) {
    const int32_t max_life = GetMaxLife();
    // A race of maximum life 0 or less has no fraction to fall below.
    if (phaseArmed && max_life > 0 &&
        static_cast<float>(GetLife()) / static_cast<float>(max_life) < phaseThreshold) {
        // Disarmed on the first crossing, so the switch happens once even if life rises and falls
        // again. With a threshold of 0.5, life 500 of 1000 does not trigger it but 499 does. A
        // race id of 26 then gets program 261, alone on the emptied stack.
        phaseArmed = false;
        ClearControllers();
        PushController(race->id * 10 + 1);
    }
    return ENEMYUNIT::UpdateBehaviour(step, result);
}

bool EnemyUnitRace26::PopController() {
    DropEmptyControllers();
    // A main program already on top is left as it is. Anything else is cleared and the main
    // program is pushed anew; with a main number of 0 the stack simply stays empty.
    if (!controllers.empty() && controllers.back()->HasNumber(mainController)) return true;
    ClearControllers();
    if (mainController != 0) PushController(mainController);
    return true;
}

// [SECTION] EnemyUnitRace20

EnemyUnitRace20::EnemyUnitRace20(BATTLESYSTEM* owner, const UnitCreateParams& p,
                                 const UnitParameters& initial, const UnitSpawnRequest& spawn,
                                 std::ostream& errors)
    : ENEMYUNIT(owner, p, initial, spawn, errors) {}

EnemyUnitRace20::~EnemyUnitRace20() noexcept(false) {
    UndimScreen();
    pulse.Restore();
}

void EnemyUnitRace20::UndimScreen() {
    // The flag makes repeated calls harmless: the end of pattern 4, the battle's ending and the
    // destructor can all come here, and only the first after a dimming fades the screen back.
    if (!screenDimmed) return;
    screenDimmed = false;
    if (battle && battle->director) battle->director->FadeTo(kDimChannel, 1.0f, 0);
}

bool EnemyUnitRace20::OnNotify(int32_t event, int32_t value) {
    if (event == kNotifyBattleEnding && screenDimmed) {
        pulse.Restore();
        UndimScreen();
    }
    return ENEMYUNIT::OnNotify(event, value);
}

bool EnemyUnitRace20::SpecialAction(const ScriptValueBase& a, const ScriptValueBase& b,
                                    const ScriptValueBase&, const ScriptValueBase&) {
    // Without a skin that can animate, the request is accepted but no pattern starts, so IsBusy
    // stays as it was.
    if (!skin || skin->IsStatic()) return true;
    const auto play = [&](const char* motion) {
        return skin->PlayMotion(NamedId(motion), &kPlayOnceMotionParams);
    };
    switch (a.AsInt()) {
        case 1:
            // Cleared first, so a motion that fails to start leaves no shot pending from an
            // earlier run.
            eventTime = 0;
            if (play("ATTACK000")) {
                eventTime = FirstShotEvent(skin);
                pattern = 1;
            }
            break;
        case 2: {
            std::ostringstream errors;
            // Looked up before the motion starts: a missing race is logged and leaves the switch
            // with the pattern unchanged.
            const RaceRecord* swing = FindRace(210);
            if (!swing) {
                ReportMissingRace("EnemyUnitRace20", 210, errors);
                LogUnitErrors(errors.str());
                break;
            }
            if (play("ATTACK000")) {
                SpawnAttack(this, GetPosition(), swing, errors);
                if (battle && battle->sounds) battle->sounds->PlayUnitSound("sc001", false);
            }
            LogUnitErrors(errors.str());
            pattern = 2;
            break;
        }
        case 3:
            pulse.Restore();
            if (play("ATTACK100")) {
                pulse.elapsed = 0;
                // Read after the motion has started, so it is the length of ATTACK100, over which
                // StepGrowth spreads the growth.
                pulse.length = skin->GetMotionLength();
                pulse.speed = b.AsFloat();
                pulse.stage = 0;
                pattern = 3;
            }
            break;
        case 4:
            remainingTime = switchTimer = dropTimer = 0;
            if (play("ATTACK200")) {
                remainingTime = 5.0;
                // Both timers wait for the opening motion. If it lasts 1.2 s, the motion switch
                // and the first drop come at 1.2 s, leaving 3.8 s of the 5 for further drops.
                switchTimer = dropTimer = skin->GetMotionLength();
                pattern = 4;
                if (!screenDimmed && battle && battle->director) {
                    battle->director->FadeTo(kDimChannel, 0.5f, 0);
                    screenDimmed = true;
                }
                if (battle && battle->sounds) battle->sounds->PlayUnitSound("sc002", false);
            }
            break;
        default:
            break;
    }
    return true;
}

void EnemyUnitRace20::FireFan(int32_t record_id, int32_t first, int32_t last,
                              std::ostream& errors) {
    const EffectRecord* record = FindEffect(record_id);
    if (!record) return;  // a missing record skips its fan
    // The direction is rewritten for every shot, so this works on a copy and leaves the table's
    // record untouched.
    EffectRecord copy = *record;
    // The last angle is included: 45 to 315 gives 28 shots. Angle 0 points along +z and 180 along
    // -z, so that fan leaves a gap of 90 degrees centred on +z.
    for (int32_t degrees = first; degrees <= last; degrees += 10) {
        const double angle = degrees * kDegrees;
        copy.direction[0] = static_cast<float>(std::sin(angle));
        copy.direction[1] = 0;
        copy.direction[2] = static_cast<float>(std::cos(angle));
        SpawnEffectUnit(this, &copy, errors, true, nullptr);
    }
}

void EnemyUnitRace20::StepFans(double dt) {
    const bool ended = MotionEnded(skin);
    if (ended) pattern = 0;
    if (eventTime <= 0) return;
    eventTime -= dt;
    // The end of the motion forces a pending shot out early. It has to, because pattern is already
    // 0 by then and this method will not be called for it again.
    if (eventTime > 0 && !ended) return;
    eventTime = 0;
    std::ostringstream errors;
    FireFan(9200, 45, 315, errors);
    // The second fan is shifted by 5 degrees, so its shots (50, 60, ...) fly midway between those
    // of the first (45, 55, ...).
    if (battle && battle->difficulty >= 0) FireFan(9201, 50, 310, errors);
    LogUnitErrors(errors.str());
}

void EnemyUnitRace20::StepGrowth(double dt) {
    if (pulse.stage == 0) {
        pulse.elapsed += dt;
        // Growth is linear: at 0.5 s of a 2 s motion the value raised is 0.75. A length of 0 fails
        // this test at once, so the division is never reached with it.
        if (pulse.elapsed < pulse.length) {
            pulse.Raise(this, static_cast<float>(3.0 * pulse.elapsed / pulse.length));
            return;
        }
        // Set to exactly 3, since the last step usually overshoots the length. Moving to stage 1
        // makes the fans fire once, and the flight begins within this same step.
        pulse.Raise(this, 3.0f);
        pulse.stage = 1;
        if (battle && battle->sounds) battle->sounds->PlayUnitSound("sc001", false);
        std::ostringstream errors;
        FireFan(9200, 30, 330, errors);
        if (battle && battle->difficulty >= 0) FireFan(9201, 35, 325, errors);
        LogUnitErrors(errors.str());
    }
    Vec3 at = GetPosition();
    // The speed must be positive for z to fall to the limits below. At speed 20, a boss starting
    // at z 12 takes 3.1 s to reach -50, reappears at 30 and needs another 0.9 s to come back to
    // 12.
    at.z -= static_cast<float>(pulse.speed * dt);
    if (pulse.stage == 1 && at.z <= -50) {
        at.z = 30;
        MoveTo(at);
        pulse.Restore();
        pulse.stage = 2;
        return;
    }
    if (pulse.stage == 2 && at.z <= 12) {
        // Pinned to 12 so that the overshoot of the last step does not shift the resting place.
        at.z = 12;
        MoveTo(at);
        PlayMotion(NamedId(kNamedIdStand, -1), &kDefaultMotionParams);
        pulse.Restore();
        pattern = 0;
        return;
    }
    MoveTo(at);
}

void EnemyUnitRace20::StepDarkness(double dt) {
    // The guard lets the timer cross 0 only once, so ATTACK210 is started a single time and not
    // restarted on each step.
    if (switchTimer > 0) {
        switchTimer -= dt;
        if (switchTimer <= 0) PlayMotion(NamedId("ATTACK210"), &kDefaultMotionParams);
    }
    remainingTime -= dt;
    // Tested before the drops, so the step that ends the pattern releases nothing more.
    if (remainingTime <= 0) {
        PlayMotion(NamedId(kNamedIdStand, -1), &kDefaultMotionParams);
        pattern = 0;
        UndimScreen();
        return;
    }
    dropTimer -= dt;
    if (dropTimer > 0) return;
    std::ostringstream errors;
    if (const EffectRecord* record = FindEffect(9202)) {
        EffectRecord copy = *record;
        const int32_t n = 2 + RandomInt(2);
        for (int32_t i = 0; i < n; ++i) {
            copy.offset[0] = RandomBetween(-19.0f, 19.0f);
            copy.offset[1] = 0;
            copy.offset[2] = 10;
            // Started at once: the effect units' own not-yet-seen mark (which keeps one that
            // starts outside the area alive until it enters) comes with their class.
            SpawnEffectUnit(this, &copy, errors, true, nullptr);
        }
    }
    LogUnitErrors(errors.str());
    // Rearmed even when the record was not found, so the lookup is repeated after a pause and not
    // on every step.
    dropTimer = RandomBetween(0.3, 0.9);
}

bool EnemyUnitRace20::UpdateBehaviour(BattleStepRecord* step, bool* result) {
    // Patterns advance only while the boss is active and has a skin, which the step methods use
    // unchecked. The base behaviour runs either way.
    if (state == kUnitActive && skin) {
        const double dt = step->step;
        switch (pattern) {
            case 1:
                StepFans(dt);
                break;
            case 2:
                if (MotionEnded(skin)) pattern = 0;
                break;
            case 3:
                StepGrowth(dt);
                break;
            case 4:
                StepDarkness(dt);
                break;
            default:
                break;
        }
    }
    return ENEMYUNIT::UpdateBehaviour(step, result);
}
