// The unit factories on a real battle: the class each race chooses, the position rule and
// the starting lives, every report a factory writes (missing races, classes not built yet,
// each kind of exception a constructor lets escape), effect groups with the expansion list,
// trim limits, the effect state's placement and pools, and the battle creating its stage
// units through them. Stand-in classes take the places of the classes that are not built.
#include "battle/units/unit_factories.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "battle/stage/battle_tables.h"
#include "battle/units/unit_creation.h"
#include "tests/battle_flow/battle_fixture.h"

namespace {

using platform::Vec3;

// Marks a value as not given. As y in a request it asks for the ground height.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

using battle_test::WriteTable;

// How a stand-in's constructor ends.
enum class Ending { kNone, kStream, kBadAlloc, kStd, kString, kChars, kOther };

// What the stand-in constructors saw, and how the next one ends.
struct Seen {
    // Raised before a constructor gets the chance to throw, so failed constructions count too.
    // Units that serve as owners are also counted, which is why a test may set it back to 0.
    int32_t count = 0;
    UnitCreateParams params;
    int32_t life = 0;
    UnitSpawnRequest request;
    Ending ending = Ending::kNone;
    int32_t launches = 0;
};
Seen seen;

// Called from the constructor bodies after the base class is built, so a throw here makes the
// language destroy that base and the finished members. The tests use this to check what a failed
// unit leaves behind.
void EndConstruction(std::ostream& errors) {
    switch (seen.ending) {
        case Ending::kNone:
            return;
        case Ending::kStream:
            // Throwing the address of the error stream says that the report has already been
            // written. The factory then has to return null without adding a line of its own.
            errors << "STANDIN::Create error. Its own report. \n";
            throw &errors;
        case Ending::kBadAlloc:
            throw std::bad_alloc();
        case Ending::kStd:
            throw std::runtime_error("broken");
        case Ending::kString:
            throw std::string("a text");
        case Ending::kChars:
            throw "chars";
        case Ending::kOther:
            // An int matches none of the typed handlers, so it reaches the handler for unknown
            // exceptions, which has no text to quote.
            throw 7;
    }
}

// A computer-controlled class: remembers its construction, then ends as told (after the
// base has joined the battle).
class StandIn : public CharacterUnit {
  public:
    // Records its arguments before it may throw, so even a failed construction can be examined.
    // The parameters and the request are copied because they need not outlive the call.
    StandIn(BATTLESYSTEM* b, const UnitCreateParams& p, const UnitParameters& life,
            const UnitSpawnRequest& request, std::ostream& errors)
        : CharacterUnit(b, p, life, errors) {
        ++seen.count;
        seen.params = p;
        seen.life = life.GetLife();
        seen.request = request;
        EndConstruction(errors);
        ++alive;  // a constructor that throws never runs the destructor
    }
    ~StandIn() override { --alive; }

    static inline int32_t alive = 0;
};

// An effect unit class: owns its block and race record and gives them back.
class StandInEffect : public UNIT {
  public:
    // The base is initialised first and reads the race through c.race, before race_ takes over the
    // handle. By the time the body runs both handles belong to the unit, so an exception from
    // EndConstruction destroys them and gives the blocks back. The base gets just the address of
    // life_, which is constructed after it, so the value is set in the body.
    explicit StandInEffect(const EffectUnitConstruction& c)
        : UNIT(c.owner->battle, Params(c), &life_, c.errors),
          state_(std::move(c.state)),
          race_(std::move(c.race)) {
        life_.SetLife(c.record.life);
        ++seen.count;
        EndConstruction(c.errors);
    }
    static UnitCreateParams Params(const EffectUnitConstruction& c) {
        UnitCreateParams p;
        // A borrowed pointer. It stays valid because the unit takes over the handle that owns the
        // record.
        p.race = c.race.get();
        p.groundPoint = {0, 0, 0};
        return p;
    }
    static UNIT* Make(const EffectUnitConstruction& c) { return new StandInEffect(c); }
    // Counts the start and reports success, since the raised count is above zero.
    static bool Launch(UNIT*) { return ++seen.launches > 0; }

    EffectState* state() { return state_.get(); }

  private:
    UnitParameters life_;
    EffectStateHandle state_;
    EffectRaceHandle race_;
};

// The order matters: builtMakers uses the same indices to remember what each class had before.
constexpr int32_t kStandInClasses[] = {kUnitClassArtificial,  kUnitClassLeader,
                                       kUnitClassEnemy,       kUnitClassEnemyRace20,
                                       kUnitClassEnemyRace26, kUnitClassItem};

// Runs parallel to builtEffectClasses in the same way.
constexpr int32_t kEffectClasses[] = {kUnitClassEffect, kUnitClassEffectExtendedView,
                                      kUnitClassEffectNoBody};

// The races and effects of the tests: "Ln" kind 5 of life 7, "Bs" a boss of kind 6, a
// kind-11 attack race, an item of life 0 and a record of id 0.
const char kRaces[] =
    "row id=0 life=5 kind=5 body=1 radius=1 name=\"Zr\"\n"
    "row id=10 life=7 kind=5 body=1 radius=1 scale=1 name=\"Ln\"\n"
    "row id=11 life=0 kind=5 body=1 radius=1 scale=1 name=\"Lz\"\n"
    "row id=26 flags=boss life=600 kind=6 body=1 radius=1 scale=1 name=\"Bs\"\n"
    "row id=40 life=7 kind=11 body=1 radius=1 scale=1 name=\"At\"\n"
    "row id=183 life=0 kind=12 body=1 radius=1 scale=1 name=\"It\"\n";
// Singles 1 and 2; group 50 = [1, 60, 60, 999, 50], 60 = [2, 50], 51 = [50]; group 70 names
// only missing ids, 52 only itself; single 80 with a limit of 2; 90 without a body, 91 homing.
const char kEffects[] =
    "row id=1 life=3 kind=5\n"
    "row id=2 life=4 kind=5\n"
    "row id=50 life=-1 attack=1 kind=60 hits=60 controller=999\n"
    "row id=51 life=-1 attack=50\n"
    "row id=52 life=-1 attack=52\n"
    "row id=60 life=-1 attack=2 kind=50\n"
    "row id=70 life=-1 attack=998 kind=997\n"
    "row id=80 limit=2 life=5 kind=5\n"
    "row id=90 life=1 kind=4\n"
    "row id=91 life=1 kind=5 homing=0.5\n";

class UnitFactoriesTest : public battle_test::BattleTest {
  protected:
    void SetUp() override {
        // The base fixture comes first. The loaded tables are then dropped before the files are
        // replaced, so that lookups work with the rows written here.
        BattleTest::SetUp();
        Forget();
        // The player's races go in front of the test's own, because Begin also creates a player
        // and that needs race 1.
        WriteTable("BtRace.dat", "race", std::string(battle_test::kPlayerRaces) + kRaces);
        WriteTable("BtEffect.dat", "effect", kEffects);
        seen = Seen{};
        // Setting a maker returns the one it replaces. The old makers are kept and go back in
        // TearDown, as the registry outlives this test.
        for (size_t i = 0; i < std::size(kStandInClasses); ++i)
            builtMakers[i] = SetUnitMakerForTests(kStandInClasses[i], &MakeUnitOf<StandIn>);
        // The plain effect unit is a stand-in; the other two classes are left out.
        for (size_t i = 0; i < std::size(kEffectClasses); ++i)
            builtEffectClasses[i] = SetEffectUnitClassForTests(kEffectClasses[i], {});
        SetEffectUnitClassForTests(kUnitClassEffect,
                                   {&StandInEffect::Make, &StandInEffect::Launch});
        // The map is shared by the whole process. The tests count waiting blocks, so none may be
        // left from an earlier test.
        EffectResourceMap::Instance().Clear();
    }
    void TearDown() override {
        // The battle ends first, because its effect units still hold blocks that return to the map
        // when they are destroyed. Clearing the map comes after that, and the base fixture goes
        // last.
        ShutdownBattle();
        for (size_t i = 0; i < std::size(kStandInClasses); ++i)
            SetUnitMakerForTests(kStandInClasses[i], builtMakers[i]);
        for (size_t i = 0; i < std::size(kEffectClasses); ++i)
            SetEffectUnitClassForTests(kEffectClasses[i], builtEffectClasses[i]);
        EffectResourceMap::Instance().Clear();
        Forget();
        BattleTest::TearDown();
    }
    static void Forget() {
        GetBtRaceTable().Forget();
        GetBtEffectTable().Forget();
    }

    // The point is always x 3 and z 4, so the expected positions are easy to tell apart from
    // defaults. With y left at 0 the point is exact, with NaN the unit is put on the ground.
    UnitSpawnRequest Request(int32_t race, float y = 0) {
        const float xyz[3] = {3, y, 4};
        return UnitSpawnRequest(race, xyz, kNaN, kNaN, false, 0, 0, 0);
    }

    // A unit of race 10 that effects are spawned at.
    UNIT* Owner() {
        std::ostringstream errors;
        UNIT* owner = CreateArtificialUnit(battle, Request(10), errors);
        EXPECT_NE(owner, nullptr) << errors.str();
        return owner;
    }

    BATTLESYSTEM* battle = nullptr;
    // A member and not a local, because units hold a pointer to it until TearDown ends the battle.
    RaceRecord enemyRace;
    // The classes' own constructors, put back after the test.
    UnitMaker builtMakers[std::size(kStandInClasses)] = {};
    EffectUnitClass builtEffectClasses[std::size(kEffectClasses)];
};

TEST(UnitClassChoice, ByRaceKindAndFlags) {
    const uint8_t boss = kRaceBoss, leader = kRaceLeader, both = kRaceBoss | kRaceLeader;
    // Kinds 5 to 8 and 15 are characters, and their flags decide: boss goes before leader, and
    // neither gives the artificial class. Ids 20 and 26 have classes of their own, but just for
    // bosses, so a leader with id 20 is still a leader. Kind 12 is an item whatever its flags and
    // id. The remaining kinds give the plain unit, even with flags set.
    const struct {
        int32_t kind;
        uint8_t flags;
        int32_t id;
        int32_t expected;
    } cases[] = {
        {5, 0, 10, kUnitClassArtificial},     {6, 0, 10, kUnitClassArtificial},
        {7, 0, 10, kUnitClassArtificial},     {8, 0, 10, kUnitClassArtificial},
        {15, 0, 10, kUnitClassArtificial},    {5, leader, 10, kUnitClassLeader},
        {8, leader, 20, kUnitClassLeader},    {6, boss, 10, kUnitClassEnemy},
        {6, boss, 20, kUnitClassEnemyRace20}, {7, boss, 26, kUnitClassEnemyRace26},
        {15, both, 10, kUnitClassEnemy},      {15, both, 26, kUnitClassEnemyRace26},
        {12, 0, 183, kUnitClassItem},         {12, both, 20, kUnitClassItem},
        {9, 0, 10, kUnitClassUnit},           {10, boss, 10, kUnitClassUnit},
        {11, 0, 10, kUnitClassUnit},          {13, 0, 10, kUnitClassUnit},
        {14, leader, 10, kUnitClassUnit},     {4, 0, 10, kUnitClassUnit},
        {16, 0, 10, kUnitClassUnit},          {-1, 0, 10, kUnitClassUnit},
    };
    for (const auto& c : cases) {
        RaceRecord race;
        race.kind = c.kind;
        race.flags = c.flags;
        race.id = c.id;
        EXPECT_EQ(ChooseArtificialClass(race), c.expected)
            << "kind " << c.kind << " flags " << int{c.flags} << " id " << c.id;
    }
}

TEST(UnitClassChoice, EffectClassByKindAndHoming) {
    // Kind 4 is decided first, so homing has no say there. For kind 5 homing must be greater than
    // 0: zero, a negative value and NaN, for which the comparison is false, give the plain effect
    // class.
    const struct {
        int32_t kind;
        float homing;
        int32_t expected;
    } cases[] = {
        {4, 0, kUnitClassEffectNoBody},
        {4, 1, kUnitClassEffectNoBody},
        {5, 0.5f, kUnitClassEffectExtendedView},
        {5, 0, kUnitClassEffect},
        {5, -1, kUnitClassEffect},
        {5, kNaN, kUnitClassEffect},
    };
    for (const auto& c : cases) {
        EffectRecord record;
        record.unitKind = c.kind;
        record.homing = c.homing;
        EXPECT_EQ(ChooseEffectUnitClass(record), c.expected) << c.kind << " " << c.homing;
    }
}

TEST_F(UnitFactoriesTest, PositionRuleAndStartMotion) {
    battle = BeginWithoutPlayer();
    ASSERT_NE(battle, nullptr);
    std::ostringstream errors;
    // A NaN y stands the unit on the ground below (x, z).
    UNIT* ground = CreateArtificialUnit(battle, Request(10, kNaN), errors);
    ASSERT_NE(ground, nullptr) << errors.str();
    // One of the two points is used and the other is marked by NaN. Here the ground point holds
    // (3, 0, 4) and the exact position is not given.
    EXPECT_TRUE(std::isnan(seen.params.position.x));
    EXPECT_EQ(seen.params.groundPoint, (Vec3{3, 0, 4}));
    EXPECT_EQ(ground->GetPosition(), (Vec3{3, 0, 4}));
    EXPECT_EQ(seen.params.startMotion.id, kNamedIdStand);
    EXPECT_EQ(seen.params.startMotion.argument, -1);
    // An infinite limit lets the standing motion run until something replaces it.
    EXPECT_TRUE(std::isinf(seen.params.motionParams.timeLimit));
    // A y of 0 is the exact start point.
    ASSERT_NE(CreateArtificialUnit(battle, Request(10, 0), errors), nullptr);
    // The reverse case: the exact position is filled in and the ground point is NaN. A y of 0 must
    // not be taken for a missing one.
    EXPECT_EQ(seen.params.position, (Vec3{3, 0, 4}));
    EXPECT_TRUE(std::isnan(seen.params.groundPoint.y));
    // Compares addresses: the unit uses the table's own record, not a copy of it.
    EXPECT_EQ(seen.params.race, FindRace(10));
    EXPECT_EQ(errors.str(), "");
    EXPECT_EQ(battle->units.size(), 2u);
}

TEST_F(UnitFactoriesTest, StartingLives) {
    battle = BeginWithoutPlayer();
    ASSERT_NE(battle, nullptr);
    std::ostringstream errors;
    ASSERT_NE(CreateArtificialUnit(battle, Request(10), errors), nullptr);
    EXPECT_EQ(seen.life, 7);
    ASSERT_NE(CreateArtificialUnit(battle, Request(11), errors), nullptr);
    EXPECT_EQ(seen.life, 1) << "a race of life 0 starts with 1";

    RaceRecord& race = enemyRace;  // units keep their race: it outlives them
    // Starts from race 10 and then changes just the life in each round. The factory takes the race
    // from the pointer it is given, so the table's record stays as it is.
    race = *FindRace(10);
    // A factor below 1 scales the life, rounds it and keeps it at 1 or more: 7 x 0.5 is 3.5 and
    // gives 4, 7 x 0.01 is 0.07 and gives 1. A factor of 1 or more changes nothing, so 2 and
    // infinity leave 7 at 7, and the lives 0 and -3 pass through without the minimum. NaN and a
    // negative factor give 1.
    const struct {
        int32_t raceLife;
        float factor;
        int32_t expected;
    } enemy[] = {
        {7, 0.5f, 4},     {7, 0.01f, 1},
        {7, 2, 7},        {7, 1, 7},
        {0, 1, 0},        {-3, 1, -3},
        {7, kNaN, 1},     {7, -1, 1},
        {600, 0.5f, 300}, {7, std::numeric_limits<float>::infinity(), 7},
    };
    for (const auto& c : enemy) {
        race.maxLife = c.raceLife;
        ASSERT_NE(CreateEnemyUnit(battle, Request(10), &race, c.factor, errors), nullptr);
        EXPECT_EQ(seen.life, c.expected) << c.raceLife << " x " << c.factor;
    }

    // With y as NaN the item lies on the ground at (1, 0, 2). The four values after it, scatter,
    // angle, spread and speed, must arrive in the parameters unchanged and in their own fields.
    const float at[3] = {1, kNaN, 2};
    ASSERT_NE(CreateItemUnit(battle, 183, at, true, 0.5f, 1.5f, 9, errors), nullptr);
    EXPECT_EQ(seen.life, 1) << "an item of life 0 starts with 1";
    EXPECT_TRUE(seen.params.itemScatter);
    EXPECT_EQ(seen.params.itemAngle, 0.5f);
    EXPECT_EQ(seen.params.itemSpread, 1.5f);
    EXPECT_EQ(seen.params.itemSpeed, 9);
    EXPECT_EQ(seen.params.groundPoint, (Vec3{1, 0, 2}));
    // An item passes no scale of its own, which NaN expresses.
    EXPECT_TRUE(std::isnan(seen.params.scale));
    EXPECT_EQ(seen.request.raceId, 183);
    EXPECT_EQ(seen.request.controllerNumber, 0);
    EXPECT_EQ(errors.str(), "");
}

TEST_F(UnitFactoriesTest, MissingRacesAndClassesAreReported) {
    battle = Begin();
    ASSERT_NE(battle, nullptr);
    const float at[3] = {0, 0, 0};
    // `create` runs one factory call and `report` is the exact text it must leave. A race record
    // of id 0 counts as missing although the table has a row for it. A kind without a class
    // returns null with no text at all, so that caller has to report it.
    const struct {
        const char* what;
        std::function<UNIT*(std::ostream&)> create;
        std::string report;
    } cases[] = {
        {"unknown race",
         [&](std::ostream& e) { return CreateArtificialUnit(battle, Request(999), e); },
         "ARTIFICIALUNIT::Create error. The race information not existing was required. "
         "(Race:999) \n"},
        {"record of id 0",
         [&](std::ostream& e) { return CreateArtificialUnit(battle, Request(0), e); },
         "ARTIFICIALUNIT::Create error. The race information not existing was required. "
         "(Race:0) \n"},
        {"no enemy race",
         [&](std::ostream& e) { return CreateEnemyUnit(battle, Request(5), nullptr, 1, e); },
         "ENEMYUNIT::Create error. The race information not existing was required. (Race:5) \n"},
        {"unknown item",
         [&](std::ostream& e) { return CreateItemUnit(battle, 184, at, false, 0, 0, 0, e); },
         "ITEMUNIT::Create error. The race information not existing was required. (Race:184) \n"},
        {"kind without a class",
         [&](std::ostream& e) { return CreateArtificialUnit(battle, Request(40), e); }, ""},
        {"class not built",
         [&](std::ostream& e) {
             // The maker is removed inside the case, so the other cases still have it. TearDown
             // puts the real one back.
             SetUnitMakerForTests(kUnitClassEnemyRace26, nullptr);
             return CreateArtificialUnit(battle, Request(26), e);
         },
         "ARTIFICIALUNIT::Create error. The class EnemyUnitRace26 is not available yet. "
         "(Race:Bs) \n"},
    };
    for (const auto& c : cases) {
        // A new stream for each case, so the comparison covers the complete text and would show a
        // stray second line.
        std::ostringstream errors;
        EXPECT_EQ(c.create(errors), nullptr) << c.what;
        EXPECT_EQ(errors.str(), c.report) << c.what;
    }
    // The refusals came before any constructor ran, and the battle's list gained nothing.
    EXPECT_EQ(seen.count, 0);
    EXPECT_EQ(battle->units.size(), 1u) << "the player alone";

    // The player's class is built: the battle's player is one, made at the stage's start.
    EXPECT_TRUE(IsUnitClassAvailable(kUnitClassPlayer));
    ASSERT_NE(battle->player, nullptr);
    EXPECT_TRUE(battle->player->IsClass(kUnitClassPlayer));
    EXPECT_EQ(battle->player->race, FindRace(1));
    EXPECT_EQ(battle->units.front(), battle->player);
}

TEST_F(UnitFactoriesTest, EveryExceptionOfAConstructorIsReported) {
    battle = BeginWithoutPlayer();
    ASSERT_NE(battle, nullptr);
    const std::string head = "ARTIFICIALUNIT::Create error. The exception occurred. ";
    // Each row pairs a way to fail with its exact report. An exception that carries text has it
    // quoted after the race name, an int has nothing to quote, and a failed allocation gets an
    // extra sentence. The text of bad_alloc differs between standard libraries, so it is asked for
    // instead of written out.
    const struct {
        Ending ending;
        std::string report;
    } cases[] = {
        {Ending::kStream, "STANDIN::Create error. Its own report. \n"},
        {Ending::kBadAlloc,
         head + "Memory allocation went wrong. (Race:Ln) \"" + std::bad_alloc().what() + "\" \n"},
        {Ending::kStd, head + "(Race:Ln) \"broken\" \n"},
        {Ending::kString, head + "(Race:Ln) \"a text\" \n"},
        {Ending::kChars, head + "(Race:Ln) \"chars\" \n"},
        {Ending::kOther, head + "(Race:Ln) \n"},
    };
    for (const auto& c : cases) {
        seen.ending = c.ending;
        std::ostringstream errors;
        EXPECT_EQ(CreateArtificialUnit(battle, Request(10), errors), nullptr);
        EXPECT_EQ(errors.str(), c.report);
        // The half-built unit left its battle's list and scheduler.
        EXPECT_TRUE(battle->units.empty());
    }
    // Each factory names itself; the race field is the race's name.
    seen.ending = Ending::kOther;
    const float at[3] = {0, 0, 0};
    std::ostringstream errors;
    // Both calls append to the same stream, so this also checks that a factory does not clear what
    // was there before.
    EXPECT_EQ(CreateEnemyUnit(battle, Request(26), FindRace(26), 1, errors), nullptr);
    EXPECT_EQ(CreateItemUnit(battle, 183, at, false, 0, 0, 0, errors), nullptr);
    EXPECT_EQ(errors.str(),
              "ENEMYUNIT::Create error. The exception occurred. (Race:Bs) \n"
              "ITEMUNIT::Create error. The exception occurred. (Race:It) \n");
    EXPECT_TRUE(battle->units.empty());
}

TEST_F(UnitFactoriesTest, GroupsExpandEachOccurrenceAndNeverRecurse) {
    battle = BeginWithoutPlayer();
    ASSERT_NE(battle, nullptr);
    UNIT* owner = Owner();
    ASSERT_NE(owner, nullptr);
    // Leaves the owner out of the count, so the 6 at the end is the effects alone.
    seen.count = 0;
    // A unit placed in the list beforehand shows that the spawn replaces the contents and does not
    // append to them.
    std::vector<UNIT*> out = {owner};  // emptied first
    std::ostringstream errors;
    // 50 = [1, 60, 60, 999, 50], 60 = [2, 50]: 1, then 2 for each 60; 50 inside 60 and
    // inside itself contributes nothing; 999 is reported once, naming the group.
    ASSERT_TRUE(SpawnEffectUnit(owner, FindEffect(50), errors, true, &out));
    EXPECT_EQ(errors.str(), "EFFECTUNIT::Create error. Unknown effect ID. (Effect:50) \n");
    ASSERT_EQ(out.size(), 3u);
    std::vector<int32_t> lives;
    for (UNIT* unit : out) {
        lives.push_back(unit->GetLife());
        // The units come from records 1 and 2, yet carry 50. Whatever looks units up by effect id
        // therefore finds the members under the group that was asked for.
        EXPECT_EQ(unit->typeId, 50) << "every unit bears the spawned group's id";
    }
    // Record 1 has life 3 and record 2 has life 4, so the values show which members were made and
    // in which order. Group 60 appears twice and adds a 4 each time.
    EXPECT_EQ(lives, (std::vector<int32_t>{3, 4, 4}));
    EXPECT_EQ(seen.launches, 3);

    // 51 = [50]: the same tree one level down. A group that names only itself makes
    // nothing; one whose ids are all missing makes nothing and reports each.
    errors.str("");
    // Unlike the first call this one passes false, so the units are made but not started, and the
    // launch count stays at 3.
    EXPECT_TRUE(SpawnEffectUnit(owner, FindEffect(51), errors, false, &out));
    EXPECT_EQ(out.size(), 3u);
    EXPECT_EQ(errors.str(), "EFFECTUNIT::Create error. Unknown effect ID. (Effect:50) \n");
    errors.str("");
    // No error was written, yet the result is false, because success means that at least one unit
    // was made. The list is emptied in this case too.
    EXPECT_FALSE(SpawnEffectUnit(owner, FindEffect(52), errors, false, &out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(errors.str(), "");
    // Two missing ids give two identical lines, since the report names the group 70 and not the
    // ids 998 and 997.
    EXPECT_FALSE(SpawnEffectUnit(owner, FindEffect(70), errors, false, &out));
    EXPECT_EQ(errors.str(),
              "EFFECTUNIT::Create error. Unknown effect ID. (Effect:70) \n"
              "EFFECTUNIT::Create error. Unknown effect ID. (Effect:70) \n");
    // Three units from group 50 and three from 51. The two failed groups did not reach a
    // constructor.
    EXPECT_EQ(seen.count, 6);
    EXPECT_EQ(seen.launches, 3) << "only the first spawn started its units";
}

TEST_F(UnitFactoriesTest, TrimLimitRetiresTheOldest) {
    battle = BeginWithoutPlayer();
    ASSERT_NE(battle, nullptr);
    UNIT* owner = Owner();
    ASSERT_NE(owner, nullptr);
    // Keeps the units in the order they were made, because the limit acts on age.
    std::vector<UNIT*> made;
    for (int i = 0; i < 3; ++i) {
        std::vector<UNIT*> out;
        std::ostringstream errors;
        ASSERT_TRUE(SpawnEffectUnit(owner, FindEffect(80), errors, false, &out)) << errors.str();
        made.push_back(out.at(0));
    }
    // Record 80 allows two units. The third spawn goes over that, and the first one has its life
    // set to 0. It is not deleted on the spot, so reading it here is still valid.
    EXPECT_EQ(made[0]->GetLife(), 0);
    EXPECT_EQ(made[1]->GetLife(), 5);
    EXPECT_EQ(made[2]->GetLife(), 5);
    EXPECT_EQ(owner->GetLife(), 7) << "units of other ids are left alone";
}

TEST_F(UnitFactoriesTest, EffectClassesNotBuiltOrFailingGiveTheirBlocksBack) {
    battle = BeginWithoutPlayer();
    ASSERT_NE(battle, nullptr);
    UNIT* owner = Owner();
    ASSERT_NE(owner, nullptr);
    std::ostringstream errors;
    // The effect has a record but no class behind it. A null output list is allowed when the
    // caller does not need the units.
    EXPECT_FALSE(SpawnEffectUnit(owner, FindEffect(90), errors, true, nullptr));
    EXPECT_FALSE(SpawnEffectUnit(owner, FindEffect(91), errors, true, nullptr));
    // From here constructors throw, which tests the other way to lose a block: record 1 has a
    // class, and its unit fails when it already owns the handles.
    seen.ending = Ending::kStd;
    EXPECT_FALSE(SpawnEffectUnit(owner, FindEffect(1), errors, true, nullptr));
    // Without a record there is no id to name, so the report says 0.
    EXPECT_FALSE(SpawnEffectUnit(owner, nullptr, errors, true, nullptr));
    EXPECT_EQ(errors.str(),
              "EFFECTUNIT::Create error. The class EffectUnitNoBody is not available yet. "
              "(Effect:90) \n"
              "EFFECTUNIT::Create error. The class EffectUnitExtendedView is not available yet. "
              "(Effect:91) \n"
              "EFFECTUNIT::Create error. The exception occurred. (Effect:1) \"broken\" \n"
              "EFFECTUNIT::Create error. NULL was specified as the parameter. (Effect:0) \n");
    // The state block is taken before the class is looked up or the constructor runs. One waiting
    // block for each id shows that it came back by either route.
    for (int32_t id : {90, 91, 1}) EXPECT_EQ(EffectResourceMap::Instance().Waiting(id), 1u) << id;
    // The owner is the one unit left, so the failed effect has taken itself out of the battle's
    // list.
    EXPECT_EQ(battle->units.size(), 1u);
}

TEST(EffectStatePlacement, DirectionAndPositionByMotionFlags) {
    const Vec3 owner{10, 1, 20};
    const float n = kNaN;
    // Angles turn from +z towards +x, so 90 degrees, or 1.5707964 radians, is (1, 0, 0) and 0 is
    // (0, 0, 1). With 0x40 the vector (3, 4, 0) of length 5 is scaled by 3/5 to length 3. In the
    // first row the position is the owner plus the offset, with 0x04 the owner plus the direction,
    // and 0x80 takes the offset as it is, even beside 0x04. A NaN offset gives the origin.
    const struct {
        uint8_t flags;
        float d[3];
        float o[3];
        Vec3 direction;
        Vec3 position;
    } cases[] = {
        // Random direction within a spread of 0: the angle itself, radians.
        {0x08, {1.5707964f, 0, 0}, {1, 2, 3}, {1, 0, 0}, {11, 3, 23}},
        // A NaN second value: the first is an angle in degrees.
        {0x00, {90, n, 0}, {n, 0, 0}, {1, 0, 0}, {0, 0, 0}},
        {0x00, {0, n, 0}, {n, 0, 0}, {0, 0, 1}, {0, 0, 0}},
        // Speed first: rescaled to the first value's length; a zero vector stays.
        {0x40, {3, 4, 0}, {0, 0, 0}, {1.8f, 2.4f, 0}, {10, 1, 20}},
        {0x40, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {10, 1, 20}},
        // Plain values; the offset absolute, or the owner plus the direction.
        {0x80, {1, 2, 3}, {5, 6, 7}, {1, 2, 3}, {5, 6, 7}},
        {0x84, {1, 2, 3}, {5, 6, 7}, {1, 2, 3}, {5, 6, 7}},
        {0x04, {1, 2, 3}, {5, 6, 7}, {1, 2, 3}, {11, 3, 23}},
    };
    for (const auto& c : cases) {
        EffectRecord record;
        record.motionFlags = c.flags;
        std::copy(std::begin(c.d), std::end(c.d), record.direction);
        std::copy(std::begin(c.o), std::end(c.o), record.offset);
        // A new state for each case, so no direction or position is left over from the case
        // before.
        EffectState state;
        PlaceEffectState(record, owner, &state);
        for (int i = 0; i < 3; ++i) {
            const float got_d[3] = {state.direction.x, state.direction.y, state.direction.z};
            const float want_d[3] = {c.direction.x, c.direction.y, c.direction.z};
            const float got_p[3] = {state.position.x, state.position.y, state.position.z};
            const float want_p[3] = {c.position.x, c.position.y, c.position.z};
            // The tolerance is needed because the sine and cosine of a rounded pi/2 are not
            // exactly 1 and 0.
            EXPECT_NEAR(got_d[i], want_d[i], 1e-6) << "flags " << int{c.flags} << " axis " << i;
            EXPECT_NEAR(got_p[i], want_p[i], 1e-6) << "flags " << int{c.flags} << " axis " << i;
        }
    }
}

TEST(EffectResourceMapTest, BlocksAreFilledOnceAndReused) {
    EffectResourceMap& map = EffectResourceMap::Instance();
    // The map is a single shared object, so it is emptied to make the block below a new one and
    // the waiting count exact.
    map.Clear();
    EffectRecord record;
    record.id = 5;
    record.unitKind = 35;
    // Degrees in the record. The block holds radians, so pi is expected.
    record.spin = 180;
    record.typeId = 3;
    // Values outside a byte are clamped and not wrapped: -5 becomes 0, 300 becomes 255, and 128
    // and 0 stay. Packed together they give 0x00FF8000.
    const int32_t colour[4] = {-5, 300, 128, 0};
    std::copy(std::begin(colour), std::end(colour), record.colour);
    EffectStateHandle state = map.Acquire(record);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->effectId, 5);
    EXPECT_EQ(state->drawMask, 1u << 3);
    EXPECT_NEAR(state->spin, 3.1415926f, 1e-6);
    EXPECT_EQ(state->colour, 0x00FF8000u);
    EXPECT_EQ(state->typeId, 3);
    // Kept for comparing addresses. The next line gives the block back to the map, which does not
    // free it, so the second Acquire can return the same one.
    EffectState* first = state.get();
    state.reset();
    EXPECT_EQ(map.Waiting(5), 1u);
    EffectStateHandle again = map.Acquire(record);
    EXPECT_EQ(again.get(), first);
    EXPECT_EQ(map.Waiting(5), 0u);
    // The block goes back before the map is cleared, so that no handle is outstanding at that
    // point.
    again.reset();
    map.Clear();

    // An effect has no row in the race table, so a record is made up from the effect: id -1, the
    // effect's kind, no skin type and a scale of 1. Kind 35 gets no kind bit, which leaves the
    // mask at 0.
    EffectRaceHandle race = AcquireEffectRace(record);
    ASSERT_NE(race, nullptr);
    EXPECT_EQ(race->id, -1);
    EXPECT_EQ(race->kind, 35);
    EXPECT_EQ(race->KindBit(), 0u);
    EXPECT_EQ(race->skinType, 0);
    EXPECT_EQ(race->defaultScale, 1.0f);
}

TEST_F(UnitFactoriesTest, TheBattleCreatesItsStageUnitsThroughTheFactories) {
    // The first and third units give no y and so stand on the ground, the second has an exact
    // height of 2. With the player that makes four units.
    const char kStage[] =
        ".field \"\"\nzone z=0 speed=4\nplayer x=5 z=10\n"
        "unit 1 race=10 x=-30 z=60\nunit 1 race=10 x=30 y=2 z=60\nunit 2 race=26 x=0 z=90\n";
    WriteStage(kStage);
    battle = Begin();
    ASSERT_NE(battle, nullptr);
    // The player first, at the stage's start, then the stage's units in file order.
    ASSERT_EQ(battle->units.size(), 4u);
    EXPECT_EQ(battle->units[0], battle->player);
    // The stage's player line gives x 5 and z 10, and the height comes from the ground.
    EXPECT_EQ(battle->player->GetPosition(), (Vec3{5, 0, 10}));
    EXPECT_EQ(battle->units[3]->race, FindRace(26));
    EXPECT_EQ(battle->units[1]->GetPosition(), (Vec3{-30, 0, 60}));
    // The battle is ended before the next one begins, so the units of the first do not count in
    // the second.
    ShutdownBattle();

    // A class not built yet leaves its unit out with one line; the battle runs.
    SetUnitMakerForTests(kUnitClassEnemyRace26, nullptr);
    battle = Begin();
    ASSERT_NE(battle, nullptr);
    // One fewer than before: the player and both units of race 10 remain. A class that is not
    // available is tolerated here, unlike the failures tested next.
    EXPECT_EQ(battle->units.size(), 3u);
    // The shortfall is reported as a count for the stage, not as a line for each unit.
    EXPECT_NE(vorn_test::ReadLog().find(
                  "BATTLESYSTEM: the 1 units of the stage are not part of this build."),
              std::string::npos);
    ShutdownBattle();

    // A race without a record, or one whose kind has no class, fails the battle with a report
    // (the units made before are freed).
    const struct {
        // In the first entry the unit of race 10 is built before race 999 is found missing, so
        // there is something to free. In the second the factory returns null without a text, and
        // the battle writes the report itself.
        const char* entry;
        const char* report;
    } failing[] = {
        {"unit 1 race=10 x=0 z=60\nunit 1 race=999 x=0 z=60\n",
         "ARTIFICIALUNIT::Create error. The race information not existing was required. "
         "(Race:999) "},
        {"unit 1 race=40 x=0 z=60\n",
         "BATTLESYSTEM::Create error. The unit could not be created. (Race:40) "},
    };
    for (const auto& c : failing) {
        // The log is restarted for each case, so a report left by the previous one cannot make the
        // search succeed.
        ResetLogState();
        WriteStage(std::string(".field \"\"\nzone z=0 speed=4\n") + c.entry);
        EXPECT_FALSE(BeginBattle(0, 0, false)) << c.entry;
        EXPECT_EQ(StandIn::alive, 0) << "the units made before the failure are freed";
        EXPECT_NE(vorn_test::ReadLog().find(c.report), std::string::npos)
            << c.entry << vorn_test::ReadLog();
    }
    // Without the player's race the battle fails with the player's report, before any unit
    // of the stage is made.
    ResetLogState();
    WriteStage(".field \"\"\nzone z=0 speed=4\nunit 1 race=10 x=0 z=60\n");
    // Written again without the player's races, so record 1 is gone while race 10, which the stage
    // names, is still there. The failure is then the player's alone.
    WriteTable("BtRace.dat", "race", kRaces);
    EXPECT_FALSE(BeginBattle(0, 0, false));
    // The player is made before the units of the stage, so its failure leaves none of them behind.
    EXPECT_EQ(StandIn::alive, 0);
    EXPECT_NE(vorn_test::ReadLog().find("PLAYERUNIT::Create error. The race information not "
                                        "existing was required. (Race:1) "),
              std::string::npos)
        << vorn_test::ReadLog();
}

}  // namespace
