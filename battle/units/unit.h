// UNIT: the base of every object that takes part in a battle as a body (the player's unit,
// enemies, items, projectiles, effect units). A unit is a task of its battle and reference
// counted: a new unit holds one count for itself and one for the battle's unit list.
//
// This header carries what the battle's core reaches of a unit: its identity fields, the
// reference count with the battle's clean-up flag, and the operations the battle calls while
// it steps, draws, scores and retires units. The unit classes derive from it and give the
// operations their behaviour; the battle core itself never creates a unit.
#pragma once

#include <cstdint>

#include "battle/stage/task_scheduler.h"
#include "foundation/object_lifetime.h"
#include "platform/math/math.h"

struct RaceRecord;

// The answers of the class tests.
enum UnitClassId : int32_t {
    kUnitClassUnit = 0,
    kUnitClassPlayer = 1,
    kUnitClassCharacter = 2,
    kUnitClassArtificialBase = 3,
    kUnitClassArtificial = 4,
    kUnitClassLeader = 5,
    kUnitClassEnemy = 6,
    kUnitClassEnemyRace20 = 7,
    kUnitClassEnemyRace26 = 8,
    kUnitClassItem = 9,
    kUnitClassOwned = 10,
    kUnitClassEffect = 11,
    kUnitClassEffectExtendedView = 12,
    kUnitClassEffectNoBody = 13,
    kUnitClassAttack = 14,
};

enum UnitState : int32_t {
    kUnitNew = 0,
    kUnitStarting = 1,
    kUnitActive = 2,
    kUnitDying = 3,
    kUnitRemoved = 4,
};

class UNIT : public BattleTask, public RefCounted {
  public:
    explicit UNIT(BATTLESYSTEM* owner) : BattleTask(owner) {}

    // The count is lowered; when it was 2 or less the owning battle's clean-up flag is set
    // first (the battle then drops removed units from its list). A unit whose battle is gone
    // touches nothing of it. At 0 the unit is deleted and 0 returned.
    int32_t Release() override;

    // The race kind (0-31 select a bit of the kind masks; others select none).
    int32_t RaceKind() const;
    // 1 << kind for kinds 0-31, else 0.
    uint32_t RaceKindBit() const;

    // Class tests: own id only / own id and those of all bases.
    virtual bool IsClass(int32_t id) const { return id == kUnitClassUnit; }
    virtual bool IsKindOf(int32_t id) const { return IsClass(id); }
    virtual bool IsKindOfStatic(int32_t id) const { return id == kUnitClassUnit; }

    // The battle's collision step: whether the unit takes part in this step, the pair test
    // (units of the collected list, i < j), then the hits of the step.
    virtual bool BeginHitFrame(bool first_collision) = 0;
    virtual bool CheckHit(UNIT* other) = 0;
    virtual bool AccumulateHits(BattleStepRecord* step) = 0;
    // Life and retirement.
    virtual bool SetLife(int32_t value, UNIT* attacker, int32_t* changed) = 0;
    virtual bool Kill(UNIT* attacker, bool forced) = 0;
    virtual bool Remove() = 0;
    // Positions: on the board, and in the field (cached per draw).
    virtual platform::Vec3 GetPosition() = 0;
    virtual platform::Vec3 GetFieldPosition() = 0;
    // Voices and the player's load level.
    virtual bool PlayVoice(int32_t voice, double* delay) = 0;
    virtual bool SetLoadLevel(int32_t level) = 0;

    uint64_t serial = 0;
    int32_t typeId = 0;  // the effect record id of an effect unit (its trim limit)
    const RaceRecord* race = nullptr;
    int32_t state = kUnitNew;
};

// The player's unit, as the battle core reaches it.
class PLAYERUNIT : public UNIT {
  public:
    using UNIT::UNIT;

    bool IsClass(int32_t id) const override { return id == kUnitClassPlayer; }
    bool IsKindOfStatic(int32_t id) const override {
        return id == kUnitClassUnit || id == kUnitClassPlayer;
    }

    // The life at once: its maximum (value 1 of the player data) or the given value.
    virtual bool KillPlayer(int32_t life) = 0;
    virtual int32_t MaxLife() const = 0;
    virtual void Revive() = 0;
    virtual bool IsHighScore() const = 0;
    virtual void RecordHighScores(int32_t item) = 0;
    // One of the player data's values (0 life ... 6 score total).
    virtual int32_t PlayerValue(int32_t index) const = 0;

    // Set when the death fade-out has finished, cleared by Revive.
    bool fadeOutDone = false;
};
