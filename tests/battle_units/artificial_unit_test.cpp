// The controller-driven units on a real battle with tables and controller programs written
// by our writers: the class each race gets, the wait for the camera line, the controller
// stack, the approach to a target, the boss gate and gauge, the scale pulse, death stages
// with their score and drops, leaders, the race-26 phases, items taken by a test player,
// and the one path by which a boss ends the stage.
//
// Index of this file:
// [SECTION] Fixture
// [SECTION] Classes, start and controllers
// [SECTION] Boss gate, gauge and scale pulse
// [SECTION] Deaths and leaders
// [SECTION] Boss phases and the end of the stage
// [SECTION] Items
// [SECTION] Race-20 patterns
#include "battle/units/artificial_unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "battle/stage/battle_camera.h"
#include "battle/stage/boss_gauge.h"
#include "battle/units/enemy_unit.h"
#include "battle/units/item_unit.h"
#include "battle/units/player_unit.h"
#include "battle/units/unit_creation.h"
#include "battle/units/unit_factories.h"
#include "foundation/log.h"
#include "foundation/object_lifetime.h"
#include "tests/battle_units/recording_display.h"
#include "tests/battle_units/unit_fixture.h"
#include "tools/qcc/qcc_source.h"

namespace {

// [SECTION] Fixture

using platform::Vec3;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Races: 1 the player, 2 a player's shot, 10 a plain enemy, 11 a leader, 12 a follower, 13 an
// enemy dropping a special item, 20/26/30 bosses, 31 one with a death fade, 40 a boss of life
// 0, 180-183 the items.
constexpr char kRaces[] =
    "row id=1 life=5 kind=1 hits=0x1000 body=1 radius=1 scale=1\n"
    "row id=2 life=1 attack=3 kind=2 hits=0x60 body=1 radius=1 scale=1\n"
    "row id=10 life=10 attack=2 score=100 drops=2 scatter=3 kind=5 hits=0x6 body=1 radius=1 "
    "scale=1\n"
    "row id=11 flags=leader life=10 score=100 kind=5 hits=0x6 body=1 radius=1 scale=1\n"
    "row id=12 life=10 score=100 kind=8 hits=0x6 body=1 radius=1 scale=1\n"
    "row id=20 flags=boss life=10 attack=7 kind=6 hits=0x6 body=1 radius=1 scale=1\n"
    "row id=26 flags=boss life=10 attack=7 kind=6 hits=0x6 body=1 radius=1 scale=1\n"
    "row id=30 flags=boss life=5000 attack=7 score=500 kind=6 hits=0x6 body=1 radius=1 scale=1\n"
    "row id=31 flags=boss life=10 fade=0.5 death_mode=1 kind=6 hits=0x6 body=1 radius=1 "
    "scale=1\n"
    "row id=40 flags=boss life=0 attack=7 kind=6 hits=0x6 body=1 radius=1 scale=1\n"
    "row id=180 life=1 score=50 kind=12 hits=0x2 body=1 radius=1 scale=1\n"
    "row id=181 life=1 score=50 kind=12 hits=0x2 body=1 radius=1 scale=1\n"
    "row id=182 life=1 score=50 kind=12 hits=0x2 body=1 radius=1 scale=1\n"
    "row id=183 life=1 score=50 kind=12 hits=0x2 body=1 radius=1 scale=1\n";

// Programs: 100 waits for ever, 101 returns at once (END would remove the unit), 260 the
// race-26 boss's main program, 261 its second phase (returns after a quarter second), 1800..1831
// the items'.
constexpr char kPrograms[] =
    "function \"100\"\n  WAITIDLE\n  LOOP\n    WAIT 1.0\n  LOOPEND\nend\n"
    "function \"101\"\n  DECLARE \"x\", 0\nend\n"
    "function \"260\"\n  LOOP\n    WAIT 1.0\n  LOOPEND\nend\n"
    "function \"261\"\n  WAIT 0.25\nend\n"
    "function \"1800\"\n  LOOP\n    WAIT 1.0\n  LOOPEND\nend\n"
    "function \"1810\"\n  LOOP\n    WAIT 1.0\n  LOOPEND\nend\n"
    "function \"1820\"\n  LOOP\n    WAIT 1.0\n  LOOPEND\nend\n"
    "function \"1830\"\n  LOOP\n    WAIT 1.0\n  LOOPEND\nend\n"
    "function \"1831\"\n  LOOP\n    WAIT 1.0\n  LOOPEND\nend\n";

// Effect units as the boss's patterns spawn them: counted by record id (the effect classes
// are tested on their own).
std::map<int32_t, int32_t> g_spawned;

class CountedEffect : public UNIT {
  public:
    explicit CountedEffect(const EffectUnitConstruction& c)
        : UNIT(c.owner->battle, Params(c), &life_, c.errors), race_(std::move(c.race)) {
        life_.SetLife(1);
        ++g_spawned[c.record.id];
    }
    static UnitCreateParams Params(const EffectUnitConstruction& c) {
        UnitCreateParams p;
        p.race = c.race.get();
        p.groundPoint = {0, 0, 0};
        return p;
    }
    static UNIT* Make(const EffectUnitConstruction& c) { return new CountedEffect(c); }
    static bool Launch(UNIT*) { return true; }

  private:
    UnitParameters life_;
    EffectRaceHandle race_;
};

class RecordingGauge : public BossGauge {
  public:
    void SetEnemyLifeRate(double rate) override { this->rate = rate; }
    void SetEnemyLife(int32_t per_mille, bool immediate) override {
        value = per_mille;
        this->immediate = immediate;
        ++calls;
    }
    double rate = 0;
    int32_t value = -1;
    bool immediate = false;
    int32_t calls = 0;
};

class ArtificialUnitTest : public battle_units_test::UnitFixture {
  protected:
    void SetUp() override {
        UnitFixture::SetUp();
        battle_units_test::WriteTable("BtRace.dat", "race", kRaces);
        // BtConfig 6: the race-26 boss's second phase below half its life.
        battle_units_test::WriteTable(
            "BtConfig.dat", "config",
            "row value=0\nrow value=0\nrow value=0\nrow value=0\nrow value=0\nrow value=0\n"
            "row value=0.5\n");
        QccSource parsed;
        std::string errors;
        ASSERT_TRUE(ParseQccSource(std::string(".include \"controller_opcodes.txt\"\n") + kPrograms,
                                   VORN_QCC_TOOLS "/test.qcc.txt", &parsed, &errors))
            << errors;
        const std::vector<uint8_t> bytes = WriteQcc(parsed.program);
        vorn_test::WriteGameFile("data\\BtEnemy.dat", std::string(bytes.begin(), bytes.end()));
        battle_units_test::WriteTable(
            "BtEffect.dat", "effect",
            "row id=20 life=1\nrow id=9200 life=1\nrow id=9201 life=1\nrow id=9202 life=1\n");
        g_spawned.clear();
        builtEffect = SetEffectUnitClassForTests(kUnitClassEffect,
                                                 {&CountedEffect::Make, &CountedEffect::Launch});
        battle->controllers = std::make_unique<CONTROLLERMANAGER>(battle);
        battle->bossGauge = &gauge;
        battle->playerDisplay = &display;
        battle->state = kBattlePlaying;
        ResetLogState();
    }

    // A unit of the race through the factory, at (x, ground, z), started at once unless
    // `start` is a number; the test keeps a reference.
    template <typename T = ArtificialUnitBase>
    T* Make(int32_t race, int32_t controller = 0, float start = kNaN, int32_t drop = 0, float x = 0,
            float z = 0) {
        const float at[3] = {x, kNaN, z};
        UnitSpawnRequest request(race, at, kNaN, start, false, 0, controller, drop);
        std::ostringstream errors;
        UNIT* unit = CreateArtificialUnit(battle, request, errors);
        EXPECT_NE(unit, nullptr) << errors.str();
        auto* typed = dynamic_cast<T*>(unit);
        EXPECT_NE(typed, nullptr);
        return typed ? Keep(typed) : nullptr;
    }

    // A plain unit of the race (a shot of the player, a stand-in computer unit).
    CharacterUnit* Plain(int32_t race, float x = 50, float z = 50) {
        UnitCreateParams p;
        p.race = FindRace(race);
        p.groundPoint = {x, 0, z};
        UnitParameters life;
        life.SetLife(1);
        std::ostringstream errors;
        CharacterUnit* unit = Keep(new CharacterUnit(battle, p, life, errors));
        unit->Activate();
        return unit;
    }

    // The battle's player unit at (x, 0, z).
    PlayerUnit* Player(float x = 0, float z = 0) {
        battle->owner->ResetForTests();
        PlayerData& d = battle->owner->data();
        d.life = 3;
        d.maxLife = 5;
        d.scoreTotal = 0;
        UnitCreateParams p;
        p.race = FindRace(1);
        p.groundPoint = {x, 0, z};
        std::ostringstream errors;
        auto* player = new PlayerUnit(battle, p, battle->owner->data(), errors);
        EXPECT_EQ(errors.str(), "");
        battle->player = player;  // the battle's reference (the creation's)
        ++player->refCount;
        player->invulnerableDuration = 0;
        return player;
    }

    int32_t CountRace(int32_t race, int32_t state = kUnitActive) const {
        int32_t n = 0;
        for (UNIT* u : battle->units)
            if (u->race && u->race->id == race && u->state == state) ++n;
        return n;
    }

    void TearDown() override {
        UnitFixture::TearDown();
        SetEffectUnitClassForTests(kUnitClassEffect, builtEffect);
        EffectResourceMap::Instance().Clear();
    }

    RecordingGauge gauge;
    RecordingDisplay display;
    EffectUnitClass builtEffect;
};

// [SECTION] Classes, start and controllers

TEST_F(ArtificialUnitTest, EachRaceGetsItsClass) {
    struct Case {
        int32_t race, controller, classId;
        std::vector<int32_t> kinds;  // IsKindOf answers true for these only (of 0..14)
    } cases[] = {
        {10, 100, kUnitClassArtificial, {0, 2, 3, 4}},
        {11, 100, kUnitClassLeader, {0, 2, 3, 4, 5}},
        {30, 100, kUnitClassEnemy, {0, 2, 3, 4, 6}},
        {20, 100, kUnitClassEnemyRace20, {0, 2, 3, 4, 6, 7}},
        {26, 260, kUnitClassEnemyRace26, {0, 2, 3, 4, 6, 8}},
        {183, 0, kUnitClassItem, {0, 2, 3, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.race);
        ArtificialUnitBase* unit = Make(c.race, c.controller);
        ASSERT_NE(unit, nullptr);
        EXPECT_TRUE(unit->IsClass(c.classId));
        for (int32_t id = 0; id <= 14; ++id) {
            const bool expected = std::find(c.kinds.begin(), c.kinds.end(), id) != c.kinds.end();
            EXPECT_EQ(unit->IsKindOf(id), expected) << id;
        }
        EXPECT_EQ(unit->state, kUnitActive) << "a NaN start value starts at once";
        EXPECT_NE(unit->death, nullptr);
        ASSERT_EQ(unit->controllers.size(), 1u) << "item controllers default to race x 10";
        EXPECT_EQ(unit->TopController()->number(), c.controller != 0 ? c.controller : 1830);
    }
    const std::string log = vorn_test::ReadLog();
    EXPECT_EQ(log.find("::Create error"), std::string::npos) << log;
    EXPECT_EQ(log.find("not found"), std::string::npos) << log;
}

TEST_F(ArtificialUnitTest, WaitsUntilTheCameraLinePassesItsStart) {
    // Spawn z 100 plus start offset 20 is the line at 120: the reference z must pass it.
    struct Case {
        float referenceZ;
        int32_t state;
    } cases[] = {{100, kUnitStarting},
                 {119.9f, kUnitStarting},
                 {120, kUnitStarting},
                 {120.01f, kUnitActive},
                 {500, kUnitActive}};
    // Board and field seen alike, straight down, so a spawn point is seen somewhere.
    TransformSnapshot down;
    down.viewport = {0, 0, 560, 600, 0, 1};
    down.view = platform::MatrixLookAtLH({0, 480, -8}, {0, 0, 0}, {0, 1, 0});
    down.projection = platform::MatrixPerspectiveFovLH(0.5f, 560.0f / 600, 10, 4000);
    down.world = platform::MatrixIdentity();
    battle->boardView.Assign(down);
    battle->fieldView.Assign(down);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.referenceZ);
        ArtificialUnitBase* unit = Make(10, 100, 20, 0, 0, 100);
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->state, kUnitStarting);
        EXPECT_FALSE(unit->slots[kPhasePreField].enabled) << "hidden while it waits";
        unit->waitForLine = true;
        battle->camera->referencePoint = {0, 0, c.referenceZ};
        battle->camera->referenceFrame = battle->counters.frames;
        Step();
        EXPECT_EQ(unit->state, c.state);
        EXPECT_EQ(unit->slots[kPhasePreField].enabled, c.state == kUnitActive);
        // Started, it stands where its spawn (stood on the ground: no height of its own) is
        // seen.
        if (c.state == kUnitActive) {
            EXPECT_TRUE(std::isfinite(unit->GetPosition().z));
        }
        unit->Remove();
    }
    // Started through Activate: once, a later Start changes nothing.
    ArtificialUnitBase* unit = Make(10, 100, 20);
    EXPECT_TRUE(unit->Activate());
    EXPECT_EQ(unit->state, kUnitActive);
    unit->Kill(nullptr, true);
    EXPECT_TRUE(unit->Start(true, true));
    EXPECT_EQ(unit->state, kUnitRemoved);
}

TEST_F(ArtificialUnitTest, ControllerStackPopsAllButTheLast) {
    ArtificialUnitBase* unit = Make(10);
    ASSERT_TRUE(unit->controllers.empty());
    EXPECT_TRUE(unit->PopController()) << "an empty stack";
    for (size_t size : {1u, 2u, 3u}) {
        SCOPED_TRACE(size);
        unit->ClearControllers();
        for (size_t i = 0; i < size; ++i) ASSERT_TRUE(unit->PushController(100));
        EXPECT_TRUE(unit->PopController());
        EXPECT_EQ(unit->controllers.size(), size == 1 ? 1u : size - 1);
    }
    // A called program that ends is popped in the step it ends; the last one stays.
    unit->ClearControllers();
    ASSERT_TRUE(unit->PushController(100));
    ASSERT_TRUE(unit->PushController(101));
    Step();
    ASSERT_EQ(unit->controllers.size(), 1u);
    EXPECT_EQ(unit->TopController()->number(), 100);
    unit->ClearControllers();
    ASSERT_TRUE(unit->PushController(101));
    Step();
    EXPECT_EQ(unit->controllers.size(), 1u);
    // A missing program is logged and pushes nothing.
    EXPECT_FALSE(unit->PushController(999));
    EXPECT_NE(vorn_test::ReadLog().find("Function not found. (no:999)"), std::string::npos);
    // Removal and the battle's end empty the stack.
    unit->Remove();
    EXPECT_TRUE(unit->controllers.empty());
    ArtificialUnitBase* other = Make(10, 100);
    other->OnNotify(kNotifyBattleEnding, 0);
    EXPECT_TRUE(other->controllers.empty());
}

TEST_F(ArtificialUnitTest, ApproachesItsTargetByQuarterSteps) {
    ArtificialUnitBase* unit = Make(10, 100);
    EXPECT_TRUE(std::isnan(unit->target.x));
    unit->SetPosition({4, 0, 0});
    EXPECT_EQ(unit->target, (Vec3{4, 0, 0})) << "a placed unit stays where it was put";
    Step();
    EXPECT_EQ(unit->GetPosition(), (Vec3{4, 0, 0}));
    unit->target = {20, 0, -8};
    const float xs[] = {8, 11, 13.25f}, zs[] = {-2, -3.5f, -4.625f};
    for (int i = 0; i < 3; ++i) {
        Step();
        EXPECT_FLOAT_EQ(unit->GetPosition().x, xs[i]) << i;
        EXPECT_FLOAT_EQ(unit->GetPosition().z, zs[i]) << i;
    }
    EXPECT_EQ(unit->target, (Vec3{20, 0, -8})) << "the approach keeps the target";
}

// [SECTION] Boss gate, gauge and scale pulse

TEST_F(ArtificialUnitTest, BossIsGatedOnTheBossPhase) {
    PlayerUnit* player = Keep(Player(0, 0));
    ENEMYUNIT* boss = Make<ENEMYUNIT>(30, 100, kNaN, 0, 0, 0);
    CharacterUnit* shot = Plain(2, 0, 0);
    ASSERT_FALSE(battle->bossPhase);
    EXPECT_TRUE(boss->IsInvulnerable());
    EXPECT_EQ(boss->GetAttackPower(), 0);
    Step();
    EXPECT_EQ(boss->GetLife(), 5000) << "a hit before the boss phase does nothing";
    EXPECT_EQ(player->GetLife(), 3) << "and its contact does no damage";
    battle->bossPhase = true;
    EXPECT_FALSE(boss->IsInvulnerable());
    EXPECT_EQ(boss->GetAttackPower(), 7);
    shot->Remove();
    Plain(2, 0, 0);  // a new contact
    Step();
    EXPECT_EQ(boss->GetLife(), 4997);
}

TEST_F(ArtificialUnitTest, GaugeIsPerMilleWithinOneToAThousand) {
    struct Case {
        int32_t race, life, state, gauge;
    } cases[] = {
        {30, 5000, kUnitActive, 1000}, {30, 2500, kUnitActive, 500}, {30, 1, kUnitActive, 1},
        {30, 4999, kUnitActive, 999},  {30, 1, kUnitDying, 0},       {30, 1, kUnitStarting, 1},
        {40, 1, kUnitActive, 1000},    {40, 0, kUnitActive, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.race << " " << c.life << " " << c.state);
        ENEMYUNIT* boss = Make<ENEMYUNIT>(c.race, 100);
        boss->parameters.SetLife(c.life);
        boss->state = c.state;
        EXPECT_EQ(boss->Gauge(), c.gauge);
        boss->state = kUnitActive;
        boss->Remove();
    }
    // Shown at construction at once, then counted on every change of life.
    gauge = RecordingGauge{};
    ENEMYUNIT* boss = Make<ENEMYUNIT>(30, 100);
    EXPECT_EQ(gauge.value, 1000);
    EXPECT_TRUE(gauge.immediate);
    bool died = false, changed = false;
    EXPECT_TRUE(boss->ChangeLife(1, &died, nullptr, &changed, false));
    EXPECT_TRUE(changed);
    EXPECT_EQ(gauge.value, 1);
    EXPECT_DOUBLE_EQ(gauge.rate, 1);
    EXPECT_FALSE(gauge.immediate);
    const int32_t calls = gauge.calls;
    EXPECT_TRUE(boss->ChangeLife(1, &died, nullptr, &changed, false)) << "true in every case";
    EXPECT_FALSE(changed);
    EXPECT_EQ(gauge.calls, calls) << "an unchanged life shows nothing";
    // Once play is over the gauge is left alone.
    battle->state = kBattleFinished;
    boss->ChangeLife(500, &died, nullptr, &changed, false);
    EXPECT_EQ(gauge.calls, calls);
}

TEST_F(ArtificialUnitTest, ScalePulseRestoresWhatItRaised) {
    ArtificialUnitBase* a = Make(10);
    ArtificialUnitBase* b = Make(10);
    a->SetScale(2);
    b->SetScale(0.5f);
    ScalePulse pulse;
    pulse.Raise(a, 1.5f);
    EXPECT_FLOAT_EQ(a->scale, 3.5f);
    pulse.Raise(b, 1);
    EXPECT_FLOAT_EQ(a->scale, 2) << "raising another unit restores the first";
    EXPECT_FLOAT_EQ(b->scale, 1.5f);
    ScalePulse copy;
    copy.stage = 1;
    copy.Assign(pulse);
    EXPECT_EQ(copy.stage, 0);
    EXPECT_EQ(copy.unit, b);
    EXPECT_FLOAT_EQ(b->scale, 2.5f) << "the copy raises again from the raised 1.5";
    copy.Restore();
    EXPECT_FLOAT_EQ(b->scale, 1.5f);
    pulse.Restore();
    EXPECT_FLOAT_EQ(b->scale, 0.5f);
    EXPECT_EQ(pulse.unit, nullptr);
    pulse.Restore();  // nothing held: nothing changes
    EXPECT_FLOAT_EQ(b->scale, 0.5f);
}

// [SECTION] Deaths and leaders

TEST_F(ArtificialUnitTest, DeathPaysAndDropsOnlyForThePlayersSide) {
    PlayerUnit* player = Keep(Player(200, 200));
    CharacterUnit* shot = Plain(2);
    CharacterUnit* other = Plain(10);
    struct Case {
        const char* name;
        UNIT* attacker;
        bool forced;
        int32_t drop;
        bool pays;
        int32_t items, specials;
    } cases[] = {
        {"shot", shot, false, 0, true, 2, 0},
        {"forced", nullptr, true, 0, true, 2, 0},
        {"computer unit", other, false, 0, false, 0, 0},
        {"drop kind 2", shot, false, 2, true, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player->SetScore(0, true);
        battle->RemoveUnitsOfKinds(1u << kRaceKindItem, false);
        battle->RemoveDeadUnits();
        ARTIFICIALUNIT* unit = Make<ARTIFICIALUNIT>(10, 100, kNaN, c.drop, 7, 9);
        ASSERT_NE(unit, nullptr);
        unit->Kill(c.attacker, c.forced);
        EXPECT_EQ(unit->state, kUnitRemoved) << "no death fade: removed at once";
        const int32_t score = c.pays ? battle->ScaleScore(100) : 0;
        EXPECT_EQ(player->data.scoreTotal, score);
        EXPECT_EQ(CountRace(183), c.items);
        EXPECT_EQ(CountRace(181), c.specials);
        for (UNIT* u : battle->units) {
            if (!u->race || u->state != kUnitActive) continue;
            if (u->race->id == 181) {
                auto* dropped = static_cast<ArtificialUnitBase*>(u);
                EXPECT_EQ(dropped->TopController()->number(), 1810);
                EXPECT_FLOAT_EQ(u->GetPosition().x, 7);
            }
        }
        // The reward is paid once.
        unit->DeathStage(c.attacker, c.forced);
        EXPECT_EQ(player->data.scoreTotal, score);
        EXPECT_EQ(CountRace(183), c.items);
    }
    // The score popup record is missing from this player's table: nothing but the score.
    EXPECT_EQ(vorn_test::ReadLog().find("Function not found"), std::string::npos);
}

TEST_F(ArtificialUnitTest, LeaderRemovesItsFollowersBeforeItPays) {
    PlayerUnit* player = Keep(Player(200, 200));
    CharacterUnit* shot = Plain(2);
    LeaderArtificialUnit* leader = Make<LeaderArtificialUnit>(11, 100);
    ArtificialUnitBase* followers[] = {Make(12, 100), Make(12, 100)};
    ArtificialUnitBase* bystander = Make(10, 100);
    leader->Kill(shot, false);
    for (ArtificialUnitBase* f : followers) EXPECT_EQ(f->state, kUnitRemoved);
    EXPECT_EQ(bystander->state, kUnitActive);
    EXPECT_EQ(player->data.scoreTotal, battle->ScaleScore(100))
        << "followers removed, not killed: only the leader pays";
}

// [SECTION] Boss phases and the end of the stage

TEST_F(ArtificialUnitTest, Race26SwitchesToItsSecondProgramOnce) {
    auto* boss = Make<EnemyUnitRace26>(26, 260);
    ASSERT_NE(boss, nullptr);
    EXPECT_FLOAT_EQ(boss->phaseThreshold, 0.5f);
    const struct {
        int32_t life;
        int32_t top;
        bool armed;
    } steps[] = {{6, 260, true}, {5, 260, true}, {4, 261, false}};
    for (const auto& s : steps) {
        boss->parameters.SetLife(s.life);
        Step();
        EXPECT_EQ(boss->TopController()->number(), s.top) << s.life;
        EXPECT_EQ(boss->phaseArmed, s.armed) << s.life;
    }
    // When 261 returns the main program is back; a lower life does not switch again.
    boss->parameters.SetLife(3);
    int waited = 0;
    while (boss->TopController()->number() == 261 && waited < 100) {
        Step();
        ++waited;
    }
    EXPECT_EQ(waited, 15) << "a quarter second of 1/60 s steps";
    ASSERT_EQ(boss->controllers.size(), 1u);
    for (int i = 0; i < 20; ++i) Step();
    EXPECT_EQ(boss->TopController()->number(), 260);
    // The main program itself is never popped.
    EXPECT_TRUE(boss->PopController());
    EXPECT_EQ(boss->TopController()->number(), 260);
}

TEST_F(ArtificialUnitTest, OnlyABeatenBossEndsTheStage) {
    // How the boss goes, whether it is a replaced one, and whether the result screen (the
    // stage's end) starts.
    enum How { kKilled, kLeaves, kControllerRemoves, kTeardown, kRemovedTwice };
    struct Case {
        const char* name;
        How how;
        bool replaced;
        bool ends;
    } cases[] = {
        {"killed", kKilled, false, true},
        {"killed, then removed again", kRemovedTwice, false, true},
        {"replaced, then killed", kKilled, true, false},
        {"leaves the area", kLeaves, false, false},
        {"its controller removes it", kControllerRemoves, false, false},
        {"the battle ends first", kTeardown, false, false},
    };
    // Takes the started result screen off the battle; whether there was one.
    auto take_result_screen = [this] {
        const bool started = battle->resultScreen != nullptr;
        SafeRelease(battle->resultScreen);
        battle->state = kBattlePlaying;
        return started;
    };
    PlayerUnit* player = Keep(Player(200, 200));
    (void)player;
    CharacterUnit* shot = Plain(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        battle->result = kResultNone;
        battle->state = kBattlePlaying;
        battle->bossAlive = true;
        ENEMYUNIT* boss = Make<ENEMYUNIT>(30, 100);
        boss->replaced = c.replaced;
        switch (c.how) {
            case kKilled:
                boss->Kill(shot, false);
                break;
            case kRemovedTwice:
                boss->Kill(shot, false);
                EXPECT_TRUE(take_result_screen());
                boss->Remove();
                boss->UpdateByState(nullptr);
                EXPECT_FALSE(take_result_screen()) << "a second removal starts nothing";
                break;
            case kLeaves:
                boss->EndBy(kEndRemove, nullptr);
                break;
            case kControllerRemoves:
                boss->Remove();
                break;
            case kTeardown:
                boss->OnNotify(kNotifyBattleEnding, 0);
                break;
        }
        EXPECT_EQ(boss->state, kUnitRemoved);
        EXPECT_EQ(take_result_screen(), c.ends && c.how != kRemovedTwice);
        EXPECT_EQ(battle->result, kResultNone) << "the tally gives the result";
        if (c.how == kKilled && !c.replaced) {
            EXPECT_EQ(gauge.value, 0) << "the beaten boss empties its gauge";
            EXPECT_DOUBLE_EQ(gauge.rate, 2);
        }
        EXPECT_EQ(battle->bossAlive, c.how == kLeaves || c.how == kControllerRemoves ||
                                         c.how == kTeardown || c.replaced);
    }
}

TEST_F(ArtificialUnitTest, BeatenBossEndsTheStageWhenItsFadeEnds) {
    Keep(Player(200, 200));
    CharacterUnit* shot = Plain(2);
    ENEMYUNIT* boss = Make<ENEMYUNIT>(31, 100);
    ArtificialUnitBase* follower = Make(12, 100);
    boss->Kill(shot, false);
    EXPECT_EQ(boss->state, kUnitDying);
    EXPECT_FALSE(battle->bossAlive);
    EXPECT_EQ(follower->state, kUnitRemoved) << "the boss's followers go at its death";
    EXPECT_EQ(gauge.value, 0);
    for (int i = 0; i < 31; ++i) Step(1.0 / 64);  // 0.484 s of the 0.5 s fade
    EXPECT_EQ(boss->state, kUnitDying);
    EXPECT_EQ(battle->resultScreen, nullptr);
    for (int i = 0; i < 4; ++i) Step(1.0 / 64);
    EXPECT_EQ(boss->state, kUnitRemoved);
    EXPECT_NE(battle->resultScreen, nullptr) << "the tally starts";
    EXPECT_EQ(battle->state, kBattleResult);
}

// [SECTION] Items

TEST_F(ArtificialUnitTest, ItemsGiveTheirGiftToThePlayerOnly) {
    struct Case {
        int32_t race;
        int32_t before;  // the value the item adds to
        int32_t after;
        bool pays;  // the score: when the value was at its limit
        int32_t voice;
    } cases[] = {
        {180, 3, 4, false, 12}, {180, 5, 5, true, 12},  {181, 2, 3, false, 13},
        {181, 5, 5, true, 13},  {182, 2, 3, false, 11}, {182, 4, 4, true, 11},
        {183, 7, 8, false, 0},
    };
    PlayerUnit* player = Keep(Player(0, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.race << " from " << c.before);
        int32_t* value = c.race == 180   ? &player->data.life
                         : c.race == 181 ? &player->data.bombs
                         : c.race == 182 ? &player->data.attackLevel
                                         : &player->data.points;
        *value = c.before;
        player->SetScore(0, true);
        player->baseFace = 0;
        player->faceTimer = 0;
        ITEMUNIT* item = Make<ITEMUNIT>(c.race, 0, kNaN, 0, 0, 0);
        ASSERT_NE(item, nullptr);
        Step();  // the player's step touches it
        EXPECT_NE(item->state, kUnitActive);
        EXPECT_EQ(*value, c.after);
        EXPECT_EQ(player->data.scoreTotal, c.pays ? battle->ScaleScore(50) : 0);
        EXPECT_EQ(player->faceTimer > 0, c.voice != 0) << "face 1 for a while";
    }
    // Touched by a computer unit or killed by anything else: no gift.
    player->data.life = 3;
    player->MoveTo({100, 0, 100});
    ITEMUNIT* item = Make<ITEMUNIT>(180, 0, kNaN, 0, 40, 40);
    CharacterUnit* other = Plain(10, 40, 40);
    UnitHit touch(item);
    other->TouchItem(nullptr, touch);
    EXPECT_EQ(player->data.life, 3);
    EXPECT_EQ(item->state, kUnitRemoved);
}

TEST_F(ArtificialUnitTest, CollectingGivesPointItemsTheirCollectingProgram) {
    ITEMUNIT* running = Make<ITEMUNIT>(183, 0);
    ITEMUNIT* collecting = Make<ITEMUNIT>(183, 1831);
    ITEMUNIT* level = Make<ITEMUNIT>(182, 0);
    CONTROLLER* kept = collecting->TopController();
    battle->collectTimer = 1;
    battle->CollectItems();
    EXPECT_EQ(battle->collectTimer, 0);
    ASSERT_EQ(running->controllers.size(), 1u);
    EXPECT_EQ(running->TopController()->number(), 1831);
    EXPECT_EQ(collecting->TopController(), kept) << "one running it already keeps it";
    EXPECT_EQ(level->TopController()->number(), 1820) << "only point items are collected";
}

TEST_F(ArtificialUnitTest, PlayerDropsBecomeItems) {
    std::ostringstream errors;
    UNIT* item = CreatePlayerDropItem(battle, 182, {3, 0, 4}, true, 1.0f, 0.5f, 0.75f, errors);
    ASSERT_NE(item, nullptr) << errors.str();
    Keep(item);
    auto* typed = dynamic_cast<ITEMUNIT*>(item);
    ASSERT_NE(typed, nullptr);
    EXPECT_TRUE(typed->scatter);
    EXPECT_FLOAT_EQ(typed->angle, 1.0f);
    EXPECT_FLOAT_EQ(typed->spread, 0.5f);
    EXPECT_FLOAT_EQ(typed->strength, 0.75f);
    EXPECT_EQ(typed->request.raceId, 182) << "the request outlives the factory's copy";
    // Its program reads the throw; other units have none.
    bool flag = false;
    float values[3] = {};
    ASSERT_NE(typed->TopController(), nullptr);
    EXPECT_TRUE(typed->TopController()->host().ItemDrop(&flag, values));
    EXPECT_TRUE(flag);
    EXPECT_FLOAT_EQ(values[0], 1.0f);
    EXPECT_FLOAT_EQ(values[1], 0.5f);
    EXPECT_FLOAT_EQ(values[2], 0.75f);
    ArtificialUnitBase* enemy = Make(10, 100);
    EXPECT_FALSE(enemy->TopController()->host().ItemDrop(&flag, values));
    EXPECT_EQ(item->GetPosition(), (Vec3{3, 0, 4}));
}

// [SECTION] Race-20 patterns

TEST_F(ArtificialUnitTest, Race20PatternsRunToTheirEnds) {
    auto* boss = Make<EnemyUnitRace20>(20, 100, kNaN, 0, 0, 40);
    ASSERT_NE(boss, nullptr);
    auto* skin = new RecordingSkin(&boss->skinListener);
    boss->skin = skin;
    EXPECT_FALSE(boss->IsBusy());

    // Pattern 1 fires its fans once when its first event comes (here 0.4 s into a motion
    // that keeps playing), or at once when the motion has ended; fan B only at a difficulty
    // of 0 or more.
    Step();  // the idle unit stands: a motion plays
    ASSERT_TRUE(skin->IsAnimating());
    for (int32_t difficulty : {0, -1}) {
        SCOPED_TRACE(difficulty);
        g_spawned.clear();
        battle->difficulty = difficulty;
        boss->pattern = 1;
        boss->eventTime = 0.4;
        EXPECT_TRUE(boss->IsBusy());
        for (int i = 0; i < 25; ++i) Step(1.0 / 64);  // 0.390625 s
        EXPECT_TRUE(g_spawned.empty());
        Step(1.0 / 64);
        EXPECT_EQ(g_spawned[9200], 28) << "45, 55, ..., 315 degrees";
        EXPECT_EQ(g_spawned[9201], difficulty >= 0 ? 27 : 0) << "50, 60, ..., 310 degrees";
        for (int i = 0; i < 64; ++i) Step(1.0 / 64);
        EXPECT_EQ(g_spawned[9200], 28) << "once";
        EXPECT_EQ(boss->pattern, 1) << "until the motion ends";
    }
    battle->difficulty = 0;
    g_spawned.clear();
    skin->QueueMotion({});  // the motion ends
    ASSERT_FALSE(skin->IsAnimating());
    boss->eventTime = 0.4;
    Step(1.0 / 64);
    EXPECT_EQ(boss->pattern, 0);
    EXPECT_EQ(g_spawned[9200], 28) << "the motion ended first";
    g_spawned.clear();
    skin->QueueMotion({});
    boss->pattern = 1;
    boss->eventTime = 0;  // no event of kind 1 first: no fans
    Step();
    EXPECT_EQ(boss->pattern, 0);
    EXPECT_TRUE(g_spawned.empty());

    // Pattern 3: grows for the motion's length, fires, flies out past z -50, comes back from
    // z 30 and stops at z 12 at its own scale.
    battle->difficulty = 0;
    g_spawned.clear();
    const float scale = boss->scale;
    boss->pattern = 3;
    boss->pulse.length = 0.25;
    boss->pulse.speed = 600;
    Step(0.125);
    EXPECT_FLOAT_EQ(boss->scale, scale + 1.5f) << "half-way: half of the 3 added";
    Step(0.125);
    EXPECT_EQ(boss->pulse.stage, 1);
    EXPECT_FLOAT_EQ(boss->scale, scale + 3);
    EXPECT_EQ(g_spawned[9200], 31) << "30, 40, ..., 330 degrees";
    EXPECT_EQ(g_spawned[9201], 30) << "35, 45, ..., 325 degrees";
    const float z0 = boss->GetPosition().z;
    EXPECT_FLOAT_EQ(z0, 40 - 600 * 0.125f) << "the flight starts in the step stage 1 begins";
    int guard = 0;
    while (boss->pattern == 3 && guard++ < 100) {
        if (boss->pulse.stage == 2) {
            EXPECT_FLOAT_EQ(boss->scale, scale);
        }
        Step(1.0 / 64);
    }
    EXPECT_EQ(boss->pattern, 0);
    EXPECT_FLOAT_EQ(boss->GetPosition().z, 12);
    EXPECT_FLOAT_EQ(boss->scale, scale);

    // Pattern 4: drops units while it runs, switches the motion, and after 5 s brings the
    // dimmed screen back.
    g_spawned.clear();
    boss->pattern = 4;
    boss->remainingTime = 5;
    boss->switchTimer = 1;
    boss->dropTimer = 0.5;
    boss->screenDimmed = true;
    for (int i = 0; i < 5 * 64 - 1; ++i) Step(1.0 / 64);
    EXPECT_EQ(boss->pattern, 4);
    EXPECT_GE(g_spawned[9202], 2 * 6) << "a drop at 0.5 s, then at least every 0.9 s";
    EXPECT_LE(g_spawned[9202], 3 * 16);
    Step(1.0 / 64);
    EXPECT_EQ(boss->pattern, 0);
    EXPECT_FALSE(boss->screenDimmed);

    // Patterns start only on a skin that can play.
    boss->skin = nullptr;
    delete skin;
    const ScriptValueBase one(1), speed(2.0f);
    EXPECT_TRUE(boss->SpecialAction(one, speed, one, one));
    EXPECT_EQ(boss->pattern, 0);
}

}  // namespace
