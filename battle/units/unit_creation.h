// Creation of effect units: the units that carry an attack or a special effect. An effect
// record is either one effect unit or a group of up to 13 other records, expanded in order
// (groups within groups too). Every unit made from one spawn bears the spawned record's id
// and counts against its limit of live units.
//
// An effect unit shares one EffectState block with the effect engine and is built with a
// race-shaped record made from its effect record, so that every unit routine can treat it
// like any other unit. Both come from program-wide recycling pools.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <ostream>
#include <vector>

#include "effects/attack_effects.h"  // EffectState, the block effects read
#include "foundation/script_value.h"
#include "platform/math/math.h"

struct EffectRecord;
struct RaceRecord;
class UNIT;

class EFFECTUNIT;

// The block as an effect unit shares it with its effect: it knows the unit's owner and, while
// a unit is bound to it, forwards the effect's calls to that unit (effect_unit.cpp); unbound
// it answers as the plain block.
struct UnitEffectState final : EffectState {
    float* TargetPosition(float out[3]) override;
    bool MoveTo(const EffectHitShape* shape) override;
    int32_t Follow(const EffectHitShape* shape, float out[3]) override;
    void Detach() override;

    UNIT* owner = nullptr;       // not held
    EFFECTUNIT* unit = nullptr;  // not held: the unit unbinds itself before it goes
};

// Handles that give their block or record back to its pool when they let go of it (a unit
// that holds one, whole or half-built, gives it back by being destroyed).
struct EffectStateReturn {
    void operator()(UnitEffectState* state) const;
};
struct EffectRaceReturn {
    void operator()(RaceRecord* race) const;
};
using EffectStateHandle = std::unique_ptr<UnitEffectState, EffectStateReturn>;
using EffectRaceHandle = std::unique_ptr<RaceRecord, EffectRaceReturn>;

// Effect id -> the blocks waiting to be used again. Emptied when the program ends.
class EffectResourceMap {
  public:
    static EffectResourceMap& Instance();
    ~EffectResourceMap();

    // A waiting block of the record's id, else a new one filled from the record; null when
    // memory runs out.
    EffectStateHandle Acquire(const EffectRecord& record);
    // Unbinds the block and revokes its weak handles; null is ignored.
    void GiveBack(UnitEffectState* state);
    size_t Waiting(int32_t effect_id) const;
    void Clear() { queues_.clear(); }

  private:
    std::map<int32_t, std::deque<std::unique_ptr<UnitEffectState>>> queues_;
};

// The race-shaped record of an effect unit (from the pool, or new; null when memory runs
// out): id -1, the effect's life, attack power, death effect, kind, collision mask, death
// fade and hit-mark scale, scale 1, no skin, no name.
EffectRaceHandle AcquireEffectRace(const EffectRecord& record);

// What the constructor of an effect unit class receives. It takes the block and the race
// record out of their handles (whatever it leaves goes back to the pools).
struct EffectUnitConstruction {
    UNIT* owner;
    const EffectRecord& record;
    EffectStateHandle& state;
    EffectRaceHandle& race;
    bool holdsOwner;  // the unit holds a counted reference to its owner
    const std::vector<ScriptValue>* arguments;
    std::ostream& errors;
};

// An effect unit class as the factory reaches it: its constructor and its start.
struct EffectUnitClass {
    UNIT* (*make)(const EffectUnitConstruction& construction) = nullptr;
    bool (*launch)(UNIT* unit) = nullptr;
};

// The class of a single record: kind 4 has no body, a positive homing value the extended
// view, others the plain effect unit.
int32_t ChooseEffectUnitClass(const EffectRecord& record);
bool IsEffectUnitClassAvailable(int32_t class_id);
// Replaces a class's entry; the previous one. For tests, which build stand-in classes.
EffectUnitClass SetEffectUnitClassForTests(int32_t class_id, EffectUnitClass entry);

// The direction and position of a new effect unit's block, from the record's motion flags
// and values and the owner's board position.
void PlaceEffectState(const EffectRecord& record, const platform::Vec3& owner_position,
                      EffectState* state);

// EFFECTUNIT::Create's arguments.
struct EffectUnitCreateArgs {
    UNIT* owner;
    const EffectRecord* record;
    std::ostream& errors;
    bool startNow;
    std::vector<UNIT*>* out;                    // optional: the units made are appended
    const std::vector<ScriptValue>* arguments;  // optional: for the first controller
    const EffectRecord* trim;                   // its id tags the units, its limit bounds them
    std::vector<int32_t>* groups;               // sorted: the groups being expanded (null: none)
};

// EFFECTUNIT::Create: the record's unit, or a group's units (a group already being expanded
// above contributes nothing; one done is taken off the list, so siblings that repeat it
// expand it each time). True when at least one unit was made.
bool CreateEffectUnits(const EffectUnitCreateArgs& args);

// Spawns the effect record as effect units at `owner`, with the record as its own trim
// record; `out` (when given) is emptied first and receives the units made. True when at
// least one unit was made; reports go to `errors`.
bool SpawnEffectUnit(UNIT* owner, const EffectRecord* record, std::ostream& errors, bool start_now,
                     std::vector<UNIT*>* out, const std::vector<ScriptValue>* arguments = nullptr);
