// The bosses: ENEMYUNIT shows its life on the boss gauge, cannot be hurt (and hurts nobody)
// before the battle's boss phase, and ends the stage when it is beaten. EnemyUnitRace20 adds
// four attack patterns that its controller starts; EnemyUnitRace26 switches to a second
// program once its life falls below a threshold and otherwise keeps returning to its main
// program.
//
// The stage ends on one path only: a boss that was killed (its death stage ran, it was not
// replaced) starts the result screen when it is finally removed, once. A boss that leaves the
// area, whose controller removes it, or that goes with the battle's teardown beats nobody.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <ostream>

#include "battle/units/artificial_unit.h"

class ENEMYUNIT : public ARTIFICIALUNIT {
  public:
    // Shows the gauge at the starting life.
    ENEMYUNIT(BATTLESYSTEM* owner, const UnitCreateParams& params, const UnitParameters& initial,
              const UnitSpawnRequest& request, std::ostream& errors);

    // The replacement boss (the controller command that replaces a boss builds it).
    static UNIT* Create(BATTLESYSTEM* battle, const UnitSpawnRequest& request,
                        const RaceRecord* race, float life_factor, std::ostream& errors);

    bool IsClass(int32_t id) const override { return id == kUnitClassEnemy; }
    bool IsKindOfStatic(int32_t id) const override {
        return ARTIFICIALUNIT::IsKindOfStatic(id) || id == kUnitClassEnemy;
    }

    // The race's power during the boss phase, 0 before.
    int32_t GetAttackPower() override;
    bool IsInvulnerable() override;
    // The gauge follows every change; true in every case.
    bool ChangeLife(int32_t value, bool* died, UNIT* attacker, bool* changed,
                    bool force_death) override;
    bool OnNotify(int32_t event, int32_t value) override;
    bool Remove() override;
    // Unless replaced: the fight is won (followers go, gauge to 0, sounds stop, voice 3).
    bool DeathStage(UNIT* attacker, bool forced) override;

    // The gauge value: life x 1000 / maximum life within 1..1000 while starting or active,
    // 0 from the death on.
    int32_t Gauge();

    // Set by the replacement command: this boss's death does not end the fight.
    bool replaced = false;
    // The death stage ran unreplaced: the removal that follows ends the stage.
    bool beaten = false;
    bool resultStarted = false;
    bool battleEnding = false;

  private:
    void ShowGauge(double rate, int32_t value, bool immediate);
};

class EnemyUnitRace26 : public ENEMYUNIT {
  public:
    EnemyUnitRace26(BATTLESYSTEM* owner, const UnitCreateParams& params,
                    const UnitParameters& initial, const UnitSpawnRequest& request,
                    std::ostream& errors);

    bool IsClass(int32_t id) const override { return id == kUnitClassEnemyRace26; }
    bool IsKindOfStatic(int32_t id) const override {
        return ENEMYUNIT::IsKindOfStatic(id) || id == kUnitClassEnemyRace26;
    }

    bool UpdateBehaviour(BattleStepRecord* step, bool* result) override;
    // Back to the main program whenever another one ends.
    bool PopController() override;

    int32_t mainController = 0;
    bool phaseArmed = true;
    float phaseThreshold = 0;  // the life fraction below which the second program runs
};

class EnemyUnitRace20 : public ENEMYUNIT {
  public:
    EnemyUnitRace20(BATTLESYSTEM* owner, const UnitCreateParams& params,
                    const UnitParameters& initial, const UnitSpawnRequest& request,
                    std::ostream& errors);
    ~EnemyUnitRace20() noexcept(false) override;

    bool IsClass(int32_t id) const override { return id == kUnitClassEnemyRace20; }
    bool IsKindOfStatic(int32_t id) const override {
        return ENEMYUNIT::IsKindOfStatic(id) || id == kUnitClassEnemyRace20;
    }

    // Starts attack pattern `a` (1..4); `b` is pattern 3's flight speed.
    bool SpecialAction(const ScriptValueBase& a, const ScriptValueBase& b, const ScriptValueBase& c,
                       const ScriptValueBase& d) override;
    bool IsBusy() override { return pattern != 0; }
    bool UpdateBehaviour(BattleStepRecord* step, bool* result) override;
    bool OnNotify(int32_t event, int32_t value) override;

    int32_t pattern = 0;  // 0 none, 1..4 running
    double eventTime = 0;
    ScalePulse pulse;
    double remainingTime = 0, switchTimer = 0, dropTimer = 0;
    bool screenDimmed = false;

  private:
    void StepFans(double dt);
    void StepGrowth(double dt);
    void StepDarkness(double dt);
    // Records 9200/9201 fired as fans: angles first, first + 10, ... up to last (degrees).
    void FireFan(int32_t record, int32_t first, int32_t last, std::ostream& errors);
    void UndimScreen();
};
