/*
 * Chooses a class for a race and builds the unit through a table of constructors. The artificial,
 * enemy and item factories follow one path: make sure of the race, work out the parameters and the
 * starting life, then let Construct find the maker and run it in the guarded region. Parameters
 * and life are temporaries of the factory that the constructor sees by reference, so they are gone
 * once the factory returns. The player is outside the table and has its own Create.
 */
#include "battle/units/unit_factories.h"

#include <algorithm>
#include <cmath>

#include "battle/stage/battle_records.h"
#include "battle/stage/battle_system.h"
#include "battle/stage/battle_tables.h"
#include "battle/units/enemy_unit.h"
#include "battle/units/item_unit.h"
#include "foundation/numeric_utils.h"
#include "foundation/object_lifetime.h"

namespace {

// The prefix names the factory in a report, not the class: a boss that fails in
// CreateArtificialUnit is reported under ARTIFICIALUNIT.
constexpr char kArtificialKind[] = "ARTIFICIALUNIT";
constexpr char kEnemyKind[] = "ENEMYUNIT";
constexpr char kItemKind[] = "ITEMUNIT";
constexpr char kPlayerKind[] = "PLAYERUNIT";

struct UnitClassEntry {
    int32_t id;
    const char* name;
    UnitMaker make;
};

// The classes the factories build. A class joins by naming its constructor here
// (`MakeUnitOf<ENEMYUNIT>`); until then a factory that chooses it reports and gives null.
UnitClassEntry g_classes[] = {
    {kUnitClassArtificial, "ARTIFICIALUNIT", &MakeUnitOf<ARTIFICIALUNIT>},
    {kUnitClassLeader, "LeaderArtificialUnit", &MakeUnitOf<LeaderArtificialUnit>},
    {kUnitClassEnemy, "ENEMYUNIT", &MakeUnitOf<ENEMYUNIT>},
    {kUnitClassEnemyRace20, "EnemyUnitRace20", &MakeUnitOf<EnemyUnitRace20>},
    {kUnitClassEnemyRace26, "EnemyUnitRace26", &MakeUnitOf<EnemyUnitRace26>},
    {kUnitClassItem, "ITEMUNIT", &MakeUnitOf<ITEMUNIT>},
};

UnitClassEntry* Entry(int32_t class_id) {
    for (UnitClassEntry& entry : g_classes)
        if (entry.id == class_id) return &entry;
    return nullptr;
}

std::string RaceNameField(const RaceRecord& race) {
    return ErrorFieldString("Race", race.nameCode, true);
}

// The table's constructor of the class in one guarded region, or the report of a class
// that is not built yet.
UNIT* Construct(const char* kind, int32_t class_id, const UnitConstruction& c) {
    // The race is dereferenced for the report's field, so the factories turn a null race away
    // before they come here.
    const UnitClassEntry* entry = Entry(class_id);
    const std::string field = RaceNameField(*c.params.race);
    if (!entry || !entry->make) {
        c.errors << kind << kCreateError << "The class " << UnitClassName(class_id)
                 << " is not available yet. " << field << '\n';
        return nullptr;
    }
    return ConstructUnitGuarded(kind, field, c.errors, [&] { return entry->make(c); });
}

// The race, or null after the missing-race report (no record, or one of id 0).
const RaceRecord* UsableRace(const char* kind, int32_t race_id, const RaceRecord* race,
                             std::ostream& errors) {
    // A record of id 0 counts as missing even when the request itself carries it.
    if (race && race->id != 0) return race;
    ReportMissingRace(kind, race_id, errors);
    return nullptr;
}

UnitParameters StartingLife(int32_t life) {
    UnitParameters parameters;
    parameters.SetLife(life);
    return parameters;
}

}  // namespace

int32_t ChooseArtificialClass(const RaceRecord& race) {
    // The item kind is settled before any flag is read, then kinds other than 5 to 8 and 15 drop
    // out. Races 20 and 26 get their own classes only with the boss bit; without it, race 20 is a
    // leader or a plain artificial unit.
    if (race.kind == kRaceKindItem) return kUnitClassItem;
    if (!IsArtificialRaceKind(race.kind)) return kUnitClassUnit;
    if (race.flags & kRaceBoss) {
        if (race.id == 20) return kUnitClassEnemyRace20;
        if (race.id == 26) return kUnitClassEnemyRace26;
        return kUnitClassEnemy;
    }
    return (race.flags & kRaceLeader) ? kUnitClassLeader : kUnitClassArtificial;
}

bool IsUnitClassAvailable(int32_t class_id) {
    if (class_id == kUnitClassPlayer) return true;
    const UnitClassEntry* entry = Entry(class_id);
    return entry && entry->make;
}

const char* UnitClassName(int32_t class_id) {
    if (class_id == kUnitClassPlayer) return kPlayerKind;
    const UnitClassEntry* entry = Entry(class_id);
    return entry ? entry->name : "UNIT";
}

// A null result means either an unknown id or an entry that had no constructor. The table is
// program-wide, so a test has to put the previous maker back.
UnitMaker SetUnitMakerForTests(int32_t class_id, UnitMaker maker) {
    UnitClassEntry* entry = Entry(class_id);
    if (!entry) return nullptr;
    const UnitMaker previous = entry->make;
    entry->make = maker;
    return previous;
}

UnitCreateParams MakeUnitCreateParams(const RaceRecord* race, const float* position, float scale) {
    UnitCreateParams p;
    p.race = race;
    p.scale = scale;
    // Only y decides: (3, NaN, 7) fills groundPoint with (3, 0, 7), while (3, 1.5, 7) fills
    // position. The point not chosen keeps its NaNs, which mark it as unused.
    if (std::isnan(position[1])) {
        p.groundPoint = {position[0], 0, position[2]};
    } else {
        p.position = {position[0], position[1], position[2]};
    }
    p.startMotion = NamedId(kNamedIdStand, -1);
    p.motionParams = kDefaultMotionParams;
    return p;
}

void ReportMissingRace(const char* kind, int32_t race_id, std::ostream& errors) {
    errors << kind << kCreateError << "The race information not existing was required. "
           << ErrorFieldInt("Race", race_id, true) << '\n';
}

UNIT* CreateArtificialUnit(BATTLESYSTEM* battle, const UnitSpawnRequest& request,
                           std::ostream& errors) {
    const RaceRecord* race =
        UsableRace(kArtificialKind, request.raceId,
                   request.race ? request.race : FindRace(request.raceId), errors);
    if (!race) return nullptr;
    const int32_t class_id = ChooseArtificialClass(*race);
    // A race kind without a class is no error here, so nothing is written.
    if (class_id == kUnitClassUnit) return nullptr;
    const UnitCreateParams params = MakeUnitCreateParams(race, request.position, request.scale);
    const UnitParameters life = StartingLife(race->maxLife >= 1 ? race->maxLife : 1);
    return Construct(kArtificialKind, class_id, {battle, params, life, request, errors});
}

UNIT* CreateEnemyUnit(BATTLESYSTEM* battle, const UnitSpawnRequest& request, const RaceRecord* race,
                      float life_factor, std::ostream& errors) {
    if (!race) {
        // The caller always names the race; without one there is nothing to build.
        ReportMissingRace(kEnemyKind, request.raceId, errors);
        return nullptr;
    }
    // At least 1, then at most the race's life (so a race of life 0 or less keeps it); a
    // factor that is not a number gives 1 (std::max keeps its first argument then).
    const double scaled = std::max(
        1.0, static_cast<double>(RoundHalfUp(static_cast<float>(race->maxLife) * life_factor)));
    // Race life 101 and factor 0.5 give 50.5, rounded to 51; life 10 and factor 0.01 give 0.1,
    // rounded to 0 and raised to 1. The comparison comes before the cast, so only a value below
    // the race's life is ever cast.
    const int32_t life = scaled >= race->maxLife ? race->maxLife : static_cast<int32_t>(scaled);
    const UnitCreateParams params = MakeUnitCreateParams(race, request.position, request.scale);
    // The class is fixed: unlike in CreateArtificialUnit, a boss of race 20 or 26 also becomes a
    // plain ENEMYUNIT here.
    return Construct(kEnemyKind, kUnitClassEnemy,
                     {battle, params, StartingLife(life), request, errors});
}

UNIT* CreateItemUnit(BATTLESYSTEM* battle, int32_t race_id, const float* position, bool scatter,
                     float angle, float spread, float speed, std::ostream& errors) {
    const RaceRecord* race = UsableRace(kItemKind, race_id, FindRace(race_id), errors);
    if (!race) return nullptr;
    // The table's constructors take a request, so one is made up from the race id and the
    // position; its other fields keep their defaults.
    UnitSpawnRequest request;
    request.raceId = race_id;
    std::copy(position, position + 3, request.position);
    UnitCreateParams params = MakeUnitCreateParams(race, position, UnitCreateParams::kUnset);
    params.itemScatter = scatter;
    params.itemAngle = angle;
    params.itemSpread = spread;
    params.itemSpeed = speed;
    const UnitParameters life = StartingLife(race->maxLife > 0 ? race->maxLife : 1);
    return Construct(kItemKind, kUnitClassItem, {battle, params, life, request, errors});
}

PLAYERUNIT* CreatePlayerUnit(BATTLESYSTEM* battle, const float* position, float scale,
                             std::ostream& errors) {
    return PLAYERUNIT::Create(battle, position, scale, errors);
}
