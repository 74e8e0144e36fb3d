// The factories of the battle's units: the player's, every computer-controlled unit of the
// stage or of a controller, a replacement enemy and a pick-up item. A factory finds the
// race, chooses the class, fills the constructor's parameters and runs the constructor in
// one guarded region: whatever the constructor throws becomes a report in the caller's
// error stream and a null result, so a failed unit never stops its caller by an exception.
// The caller logs the stream line by line.
//
// The classes join the factories through one table (unit_factories.cpp): a class that is
// not built yet has no constructor there, and a factory that chooses it reports so and
// gives null.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "battle/stage/stage_data.h"  // UnitSpawnRequest
#include "battle/stage/unit_parameters.h"
#include "battle/units/unit.h"
#include "battle/units/unit_create_params.h"

struct BATTLESYSTEM;
struct RaceRecord;

// Race kinds of the computer-controlled classes (with kRaceKindItem).
inline bool IsArtificialRaceKind(int32_t kind) {
    return (kind >= 5 && kind <= 8) || kind == 15;
}

// What one constructor of a computer-controlled class receives.
struct UnitConstruction {
    BATTLESYSTEM* battle;
    const UnitCreateParams& params;
    const UnitParameters& life;  // the starting life
    const UnitSpawnRequest& request;
    std::ostream& errors;
};
using UnitMaker = UNIT* (*)(const UnitConstruction& construction);

// The constructor of class T in the table's form.
template <typename T>
UNIT* MakeUnitOf(const UnitConstruction& c) {
    return new T(c.battle, c.params, c.life, c.request, c.errors);
}

// The class ARTIFICIALUNIT::Create builds for a race: by the race kind, then the flags
// (the boss bit wins over the leader bit). kUnitClassUnit: the kind has no class.
int32_t ChooseArtificialClass(const RaceRecord& race);
// Whether a class can be built today (its constructor is in the table). The player's
// class counts once its factory is joined.
bool IsUnitClassAvailable(int32_t class_id);
// The class's name as its reports give it ("ENEMYUNIT", "LeaderArtificialUnit", ...).
const char* UnitClassName(int32_t class_id);
// Replaces a class's constructor (null takes it out); the previous one. For tests, which
// build stand-in classes.
UnitMaker SetUnitMakerForTests(int32_t class_id, UnitMaker maker);

// The parameters every factory starts from: the race, the scale and the position rule (a
// numeric y is the exact start point; a NaN y stands the unit on the ground at (x, 0, z)),
// the start motion STAND with the default play parameters.
UnitCreateParams MakeUnitCreateParams(const RaceRecord* race, const float* position, float scale);

// "<kind>::Create error. The race information not existing was required. (Race:<id>) ".
void ReportMissingRace(const char* kind, int32_t race_id, std::ostream& errors);

// Runs `make` (which allocates and constructs) in one guarded region: its result, or null
// after the exception's report ("(<field>) " names the unit).
template <typename Make>
auto ConstructUnitGuarded(const char* kind, const std::string& field, std::ostream& errors,
                          Make make) -> decltype(make()) {
    try {
        return make();
    } catch (...) {
        ReportCreateException(kind, field, errors);
        return nullptr;
    }
}

// ARTIFICIALUNIT::Create: a computer-controlled unit of the request's race (the request's
// pointer, else looked up by id), of the class the race chooses, with the race's life (at
// least 1). Null after a report for a missing race (or one of id 0), a class not built
// yet, or a failed construction; null without a report for a kind without a class.
UNIT* CreateArtificialUnit(BATTLESYSTEM* battle, const UnitSpawnRequest& request,
                           std::ostream& errors);
// ENEMYUNIT::Create: an enemy of the given race that replaces another; its life is the
// race's times `life_factor`, rounded half up, at least 1 and at most the race's life.
UNIT* CreateEnemyUnit(BATTLESYSTEM* battle, const UnitSpawnRequest& request, const RaceRecord* race,
                      float life_factor, std::ostream& errors);
// ITEMUNIT::Create: a pick-up item of the race, thrown out when `scatter` is set (towards
// `angle` within `spread`, radians, at `speed`); its life is the race's when above 0, else 1.
UNIT* CreateItemUnit(BATTLESYSTEM* battle, int32_t race_id, const float* position, bool scatter,
                     float angle, float spread, float speed, std::ostream& errors);
// PLAYERUNIT::Create as the battle reaches it: the player's unit of the battle's player race
// at `position` with `scale`.
PLAYERUNIT* CreatePlayerUnit(BATTLESYSTEM* battle, const float* position, float scale,
                             std::ostream& errors);
