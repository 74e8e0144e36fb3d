// The player's unit on a real battle with tables written by our writer and input fed through
// the action map: steering within the board, burst gates and volleys, the close attack's
// cooldown, losing life, death and the continue, score and points, the hi-scores, and the
// latches of a pause. The player's voice requests are logged by the test's player (the
// voices themselves are tested on their own); items and effect units are not built yet:
// their calls show as reports.
#include "battle/units/player_unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "battle/flow/result_screen.h"
#include "battle/stage/action_map.h"
#include "battle/stage/battle_camera.h"
#include "battle/units/attack.h"
#include "battle/units/unit_creation.h"
#include "foundation/log.h"
#include "tests/battle_units/recording_display.h"
#include "tests/battle_units/unit_fixture.h"

namespace {

using battle_units_test::RecordingSkin;
using platform::Vec3;

constexpr double kStep = 1.0 / 64;
// Keys bound to the virtual buttons.
constexpr uint8_t kUp = 200, kDown = 208, kLeft = 203, kRight = 205, kShot = 44, kSlash = 45,
                  kSpecial = 46;

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The player with each voice it asks for written to the log.
class VoiceLoggingPlayer final : public PlayerUnit {
  public:
    using PlayerUnit::PlayerUnit;
    bool PlayVoice(int32_t voice, const double* delay) override {
        LogPrintf("voice %d asked for", voice);
        return PlayerUnit::PlayVoice(voice, delay);
    }
};

class PlayerUnitTest : public battle_units_test::UnitFixture {
  protected:
    void SetUp() override {
        UnitFixture::SetUp();
        // The volleys are counted by the factory's reports: the effect unit classes stay out.
        for (size_t i = 0; i < std::size(kEffectClasses); ++i)
            effectClasses[i] = SetEffectUnitClassForTests(kEffectClasses[i], {});
        // BtConfig: 7 speed 8, 8 firing speed 4, 11 blink after a continue 0.5, 13 face hold 1.
        std::string config;
        const float values[14] = {0, 0, 0, 0, 0, 0, 0, 8, 4, 0, 0, 0.5f, 0, 1};
        for (float v : values) config += "row value=" + std::to_string(v) + "\n";
        battle_units_test::WriteTable("BtConfig.dat", "config", config);
        battle_units_test::WriteTable(
            "BtRace.dat", "race",
            "row id=1 life=5 kind=1 hits=0x200 body=1 radius=1 scale=1 slash_race=50 "
            "bomb_effect=40 hitmark_effect=20 first_attack=1000 death_mode=1 fade=0.25\n"
            "row id=50 life=1 attack=2 kind=2 hits=0x20 body=1 radius=2 scale=1 "
            "slash_interval=0.25 name=\"sl\"\n");
        battle_units_test::WriteTable("BtEffect.dat", "effect",
                                      "row id=20 life=1\n"
                                      "row id=40 life=1\n"
                                      "row id=1000 life=1 key=0.125\n"
                                      "row id=1001 life=1 key=0.125 motion=even\n"
                                      "row id=1002 life=1 key=0.125 motion=odd\n");
        battle->state = kBattlePlaying;
        ActionMap& map = *battle->actionMap;
        const std::pair<int32_t, uint8_t> bindings[] = {{kButtonUp, kUp},
                                                        {kButtonDown, kDown},
                                                        {kButtonLeft, kLeft},
                                                        {kButtonRight, kRight},
                                                        {kButtonNormalAttack, kShot},
                                                        {kButtonCloseAttack, kSlash},
                                                        {kButtonSpecialMove, kSpecial}};
        for (auto [button, key] : bindings) map.Bind(button, key, kInputKeyboard);
        // The buttons are latched at the battle's start until they have been seen up.
        Keys({});
        battle->actionMap->Poll();
        const float visible[4] = {-10, -10, 10, 10};
        std::copy(std::begin(visible), std::end(visible), battle->camera->visible);
        // The manager outlives battles: hi-scores of an earlier test must not count here.
        battle->owner->ResetForTests();
        PlayerData& d = battle->owner->data();
        d.life = 3;
        d.maxLife = 5;
        d.bombs = 2;
        d.points = 7;
        d.scoreTotal = 100;
        battle->playerDisplay = &display;
        UnitCreateParams p;
        p.race = FindRace(battle->stage.unitKind);
        ASSERT_NE(p.race, nullptr);
        p.groundPoint = {0, 0, 0};
        std::ostringstream errors;
        player = Keep(new VoiceLoggingPlayer(battle, p, battle->owner->data(), errors));
        EXPECT_EQ(errors.str(), "");
        skin = new RecordingSkin(&player->skinListener);
        player->skin = skin;
        ResetLogState();
    }
    void TearDown() override {
        for (size_t i = 0; i < std::size(kEffectClasses); ++i)
            SetEffectUnitClassForTests(kEffectClasses[i], effectClasses[i]);
        UnitFixture::TearDown();
    }

    // One step with these keys down: the action map is polled, then every unit steps with
    // the unit, lifetime and control groups on.
    void Frame(std::initializer_list<uint8_t> keys) {
        Keys(keys);
        battle->actionMap->Poll();
        BattleStepRecord step;
        step.step = kStep;
        step.groups[1] = step.groups[3] = step.groups[4] = 1;
        battle->CollideUnits(&step);
        const std::vector<UNIT*> list = battle->units;
        for (UNIT* u : list) u->OnUpdate(&step);
    }

    int32_t Attacks() const {
        int32_t n = 0;
        for (UNIT* u : battle->units)
            if (u->IsClass(kUnitClassAttack) && u->state == kUnitActive) ++n;
        return n;
    }

    static constexpr int32_t kEffectClasses[] = {kUnitClassEffect, kUnitClassEffectExtendedView,
                                                 kUnitClassEffectNoBody};
    EffectUnitClass effectClasses[std::size(kEffectClasses)];
    RecordingDisplay display;
    PlayerUnit* player = nullptr;
    RecordingSkin* skin = nullptr;
};

TEST_F(PlayerUnitTest, ConstructionTakesTheManagersRecord) {
    EXPECT_EQ(player->state, kUnitActive);
    EXPECT_EQ(player->GetLife(), 3);
    EXPECT_EQ(player->GetMaxLife(), 5);
    EXPECT_EQ(player->data.points, 0) << "points start at 0 each battle";
    EXPECT_EQ(player->data.scoreTotal, 100);
    EXPECT_EQ(player->gates.size(), 1u) << "one gate per interval";
    EXPECT_FLOAT_EQ(player->moveSpeed, 8);
    EXPECT_DOUBLE_EQ(player->invulnerableDuration, 0.5);
    EXPECT_EQ(display.life, 3);
    EXPECT_EQ(display.charge, 2);
    EXPECT_EQ(display.level, 1);
    EXPECT_EQ(display.hiScore, 100);

    // The battle's end hands the record back to the manager.
    player->data.scoreTotal = 900;
    player->OnNotify(kNotifyBattleEnding, 0);
    EXPECT_EQ(battle->owner->data().scoreTotal, 900);
    EXPECT_EQ(player->state, kUnitRemoved);
}

TEST_F(PlayerUnitTest, CreateTakesTheStagesPlayerRace) {
    const float at[3] = {1, kUnset, 2};
    std::ostringstream errors;
    PLAYERUNIT* made = PLAYERUNIT::Create(battle, at, kUnset, errors);
    ASSERT_NE(made, nullptr) << errors.str();
    Keep(made);
    EXPECT_EQ(errors.str(), "");
    EXPECT_EQ(made->race, FindRace(battle->stage.unitKind));
    EXPECT_EQ(made->state, kUnitActive);

    battle->stage.unitKind = 9;
    EXPECT_EQ(PLAYERUNIT::Create(battle, at, kUnset, errors), nullptr);
    EXPECT_EQ(errors.str(),
              "PLAYERUNIT::Create error. The race information not existing was required. "
              "(Race:9) \n");
}

TEST_F(PlayerUnitTest, SteeringWithinTheBoard) {
    struct Case {
        const char* name;
        std::initializer_list<uint8_t> keys;
        float dx, dz;  // per step, in units of speed x step
    } cases[] = {
        {"up", {kUp}, 0, 1},
        {"down", {kDown}, 0, -1},
        {"left", {kLeft}, -1, 0},
        {"right and up", {kRight, kUp}, 1, 1},
        {"up and down cancel", {kUp, kDown}, 0, 0},
        {"nothing", {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player->MoveTo({0, 0, 0});
        Frame(c.keys);
        const float d = 8 * static_cast<float>(kStep);
        EXPECT_NEAR(player->GetPosition().x, c.dx * d, 1e-6f);
        EXPECT_NEAR(player->GetPosition().z, c.dz * d, 1e-6f);
    }
    // Held long enough, the unit stops at the visible area's edge.
    for (int i = 0; i < 200; ++i) Frame({kRight, kDown});
    EXPECT_FLOAT_EQ(player->GetPosition().x, 10);
    EXPECT_FLOAT_EQ(player->GetPosition().z, -10);
}

TEST_F(PlayerUnitTest, VolleysFireInBurstsOfThree) {
    struct Case {
        const char* name;
        int held_steps;  // the shot key is down for this many steps, then up
        std::vector<int> volleys;
    } cases[] = {
        {"held: three at once and one interval apart, then every interval", 40, {1, 9, 17, 25, 33}},
        {"released after the first shot: the burst completes", 1, {1, 9, 17}},
        {"never pressed", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player->gates.begin()->second = ShotBurstGate{};
        player->volleyCount = 0;
        std::vector<int> fired;
        for (int i = 1; i <= 40; ++i) {
            const int before = player->volleyCount;
            if (i <= c.held_steps) {
                Frame({kShot});
            } else {
                Frame({});
            }
            if (player->volleyCount != before) fired.push_back(i);
        }
        EXPECT_EQ(fired, c.volleys);
    }
    EXPECT_EQ(battle->sounds->fixedPools.count(1), 1u) << "every volley asks for sound 1";
    // Each volley spawns its effect units; the first of a press also asks for voice 8.
    const std::string log = vorn_test::ReadLog();
    EXPECT_EQ(Count(log, "voice 8 "), 2u) << log;
    EXPECT_GT(Count(log, "(Effect:1000)"), 0u);
}

TEST_F(PlayerUnitTest, VolleyRecordsAlternateByTheirBits) {
    struct Case {
        uint8_t flags;
        bool even, odd;
    } cases[] = {{0x00, true, true}, {0x10, true, false}, {0x20, false, true}, {0x30, true, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(SpawnsInVolley(c.flags, 0), c.even) << int(c.flags);
        EXPECT_EQ(SpawnsInVolley(c.flags, 3), c.odd) << int(c.flags);
    }
    // In play: the even record on volleys 0 and 2, the odd one on volley 1.
    for (int i = 0; i < 17; ++i) Frame({kShot});
    const std::string log = vorn_test::ReadLog();
    EXPECT_EQ(Count(log, "(Effect:1000)"), 3u);
    EXPECT_EQ(Count(log, "(Effect:1001)"), 2u);
    EXPECT_EQ(Count(log, "(Effect:1002)"), 1u);
}

TEST_F(PlayerUnitTest, CloseAttackNeedsAFreshPressAndItsCooldown) {
    skin->motionLength = 0.5;  // cooldown 0.45 after a swing with a skin
    Frame({kSlash});
    EXPECT_EQ(Attacks(), 1);
    EXPECT_DOUBLE_EQ(player->closeCooldown, 0.45);
    for (int i = 0; i < 10; ++i) Frame({kSlash});
    EXPECT_EQ(Attacks(), 1) << "held: no second swing";
    Frame({});
    Frame({kSlash});
    EXPECT_EQ(Attacks(), 1) << "a fresh press within the cooldown";
    // The swing lasts the rest of the motion (0.45 s), as long as the cooldown.
    for (int i = 0; i < 22; ++i) Frame({});
    EXPECT_EQ(Attacks(), 0);
    Frame({kSlash});
    EXPECT_EQ(Attacks(), 1);
    // While the cooldown runs, volleys advance but nothing leaves.
    const int before = player->volleyCount;
    Frame({kShot});
    EXPECT_EQ(player->volleyCount, before);
}

TEST_F(PlayerUnitTest, LosingLife) {
    RaceRecord enemy_race = battle_units_test::Race(5, 0, 1);
    UnitCreateParams p;
    p.race = &enemy_race;
    p.groundPoint = {40, 0, 40};
    std::ostringstream errors;
    UNIT* enemy = Keep(new CharacterUnit(battle, p, UnitParameters{}, errors));
    struct Case {
        const char* name;
        int32_t life, points, to;
        bool charmed, forced;
        int32_t life_after, points_after;
        const char* voices;  // in order
    } cases[] = {
        // Items cannot be made yet: the points stay (only items made are taken off).
        {"a hit with points", 3, 5, 2, false, false, 2, 5, "5 "},
        {"a hit down to one", 2, 0, 1, false, false, 1, 0, "6 5 "},
        {"the last life takes the points", 1, 5, 0, false, false, 0, 0, "7 5 "},
        {"charmed: nothing changes", 3, 5, 2, true, false, 3, 5, ""},
        {"charmed but forced", 3, 0, 2, true, true, 2, 0, "5 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player->Revive(false);
        player->data.life = c.life;
        player->data.points = c.points;
        BattleCharmed = c.charmed;
        ResetLogState();
        LogPrintf("%s", c.name);
        if (c.forced) {
            player->KillPlayer(c.to);
        } else {
            player->SetLife(c.to, enemy, nullptr);
        }
        BattleCharmed = false;
        EXPECT_EQ(player->GetLife(), c.life_after);
        EXPECT_EQ(display.life, c.life_after);
        EXPECT_EQ(player->data.points, c.points_after);
        std::string voices;
        const std::string log = vorn_test::ReadLog();
        for (size_t at = log.find("voice "); at != std::string::npos;
             at = log.find("voice ", at + 1))
            voices += log.substr(at + 6, log.find(' ', at + 6) - at - 6) + " ";
        EXPECT_EQ(voices, c.voices) << log;
        const bool hurt = c.life_after > 0 && c.life_after < c.life;
        // 9 to 11 items are thrown, never more than the points.
        EXPECT_EQ(Count(log, "ITEMUNIT::Create error."), hurt ? static_cast<size_t>(c.points) : 0u);
        EXPECT_EQ(player->state, c.life_after == 0 ? kUnitDying : kUnitActive);
        if (hurt) {
            EXPECT_EQ(display.face, 2);
        }
    }
}

TEST_F(PlayerUnitTest, DeathAndTheContinue) {
    player->data.attackLevel = 2;
    player->data.bombs = 3;
    const int32_t continues = player->data.continues;
    player->KillPlayer(0);
    EXPECT_EQ(player->state, kUnitDying);
    EXPECT_EQ(player->data.bombs, 0);
    EXPECT_EQ(display.life, 0);
    EXPECT_EQ(Count(vorn_test::ReadLog(), "(Race:182)"), 2u) << "the shot level drops as items";
    // The fade runs out; the unit stays for the continue.
    for (int i = 0; i < 32; ++i) Frame({});
    EXPECT_TRUE(player->fadeOutDone);
    EXPECT_EQ(player->state, kUnitDying);

    player->Revive();
    EXPECT_EQ(player->state, kUnitActive);
    EXPECT_FALSE(player->fadeOutDone);
    EXPECT_DOUBLE_EQ(player->blinkTime, 0.5);
    EXPECT_TRUE(player->IsInvulnerable()) << "blinking after the continue";
    EXPECT_EQ(player->data.continues, continues + 1);
    EXPECT_GT(player->GetLife(), 0);
    EXPECT_FLOAT_EQ(skin->size, 1.0f);
    EXPECT_EQ(display.face, 0);
}

TEST_F(PlayerUnitTest, DeathWithShotLevelZeroDropsNothing) {
    player->data.attackLevel = 0;
    player->KillPlayer(0);
    EXPECT_EQ(Count(vorn_test::ReadLog(), "ITEMUNIT"), 0u);
}

TEST_F(PlayerUnitTest, ScoreAndPoints) {
    struct Case {
        int32_t from, to;
        int32_t shown;
        float rate;
    } cases[] = {
        {100, -5, 0, 1.0f},
        {0, 1000, 1000, 1.0f},
        {0, 99000, 99000, 4.0f},
        {0, 99999999 + 0, 99999999, 10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        player->SetScore(c.from, true);
        player->data.stageScores[player->stageIndex] = c.from;
        EXPECT_TRUE(player->SetScore(c.to, false));
        EXPECT_EQ(player->data.scoreTotal, c.shown);
        EXPECT_EQ(display.score, c.shown);
        EXPECT_FLOAT_EQ(display.scoreRate, c.rate);
        EXPECT_EQ(player->data.stageScores[player->stageIndex], c.shown) << "by the difference";
    }
    EXPECT_FALSE(player->SetScore(99999999, false)) << "unchanged";
    EXPECT_TRUE(player->SetPoints(-1, false)) << "taken unsigned: the limit";
    EXPECT_EQ(player->data.points, 99999999);
    EXPECT_FALSE(player->SetPoints(99999999, false));
    EXPECT_TRUE(player->SetPoints(700, false));
    EXPECT_EQ(display.pointsTarget, 700);
}

TEST_F(PlayerUnitTest, HiScoresAreRecordedThroughTheManager) {
    player->SetScore(0, true);
    EXPECT_FALSE(player->IsHighScore()) << "an empty table takes no score of 0";
    player->SetScore(1, true);
    EXPECT_TRUE(player->IsHighScore()) << "not below the tenth entry";
    player->SetScore(5000, true);
    EXPECT_TRUE(player->IsHighScore());
    player->RecordHighScores(3);
    EXPECT_EQ(GetVar(17), 1) << "the total's rank + 1";
    const HiScoreEntry& best = battle->owner->GetHighScoreTable(battle->difficulty, -1).entries[0];
    EXPECT_EQ(best.score, 5000);
    EXPECT_EQ(best.item, 3);
    EXPECT_EQ(best.race, 1);
}

TEST_F(PlayerUnitTest, AttacksOnlyInPlayAndWhenEnabled) {
    struct Case {
        const char* name;
        int32_t battle_state;
        bool enabled;
        bool attacks;
    } cases[] = {
        {"in play", kBattlePlaying, true, true},
        {"disabled by a controller", kBattlePlaying, false, false},
        {"paused", kBattlePaused, true, false},
        {"player down", kBattlePlayerDown, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        battle->state = c.battle_state;
        player->attacksEnabled = c.enabled;
        player->closeCooldown = 0;
        for (UNIT* u : battle->units)
            if (u->IsClass(kUnitClassAttack)) u->Remove();
        const int32_t volleys = player->volleyCount;
        Frame({});
        Frame({kSlash});
        Frame({kShot});
        EXPECT_EQ(Attacks(), c.attacks ? 1 : 0);
        EXPECT_EQ(player->IsInvulnerable(), c.battle_state != kBattlePlaying);
        player->closeCooldown = 0;
        Frame({kShot});
        EXPECT_EQ(player->volleyCount != volleys, c.attacks);
    }
    // The debug chords set the shot level (LCtrl with 1 to 5), only with the debug switch.
    battle->state = kBattlePlaying;
    player->attacksEnabled = true;
    Frame({});
    Frame({29, 4});
    EXPECT_EQ(player->data.attackLevel, 0);
    BattleDebugSwitch = true;
    Frame({});
    Frame({29, 4});
    EXPECT_EQ(player->data.attackLevel, 2);
    EXPECT_EQ(display.level, 3);
    BattleDebugSwitch = false;
}

TEST_F(PlayerUnitTest, AsTheBattlesPlayer) {
    ++player->refCount;  // the battle's own reference, given back at its end
    battle->player = player;
    // The player's attacks show its hit mark; other kinds none.
    Frame({kSlash});
    UNIT* swing = battle->units.back();
    ASSERT_TRUE(swing->IsClass(kUnitClassAttack));
    ASSERT_NE(swing->GetHitMarkEffect(), nullptr);
    EXPECT_EQ(swing->GetHitMarkEffect()->id, 20);
    EXPECT_EQ(player->GetHitMarkEffect(), nullptr) << "kind 1";
    // A lost battle with a score that ranks opens the entry; the letters chosen there are
    // recorded with the score.
    player->SetScore(4000, true);
    battle->BeginHighScoreEntry(kResultLostBeforeBoss);
    ASSERT_EQ(battle->state, kBattleEntry);
    auto* entry = static_cast<HighScoreEntryScreen*>(battle->entryScreen);
    entry->active = false;
    entry->chosen = true;
    entry->chosenValue = 0x030201;
    double t = 1.0 / 60;
    battle->Update(&t);
    EXPECT_EQ(battle->state, kBattleFinished);
    EXPECT_EQ(battle->result, kResultLostBeforeBoss);
    EXPECT_EQ(GetVar(17), 1);
    const HiScoreEntry& best = battle->owner->GetHighScoreTable(battle->difficulty, -1).entries[0];
    EXPECT_EQ(best.score, 4000);
    EXPECT_EQ(best.item, 0x030201);
}

TEST_F(PlayerUnitTest, APauseAndAControlChangeNeedFreshPresses) {
    player->data.bombs = 2;
    Frame({kSpecial});
    EXPECT_EQ(Count(vorn_test::ReadLog(), "(Effect:40)"), 0u) << "latched at construction";
    Frame({});
    Frame({kSpecial});
    EXPECT_EQ(Count(vorn_test::ReadLog(), "(Effect:40)"), 1u) << "a fresh press sets it off";
    Frame({});
    Frame({kSpecial});
    player->OnNotify(kNotifyPauseChanged, 1);
    player->OnNotify(kNotifyPauseChanged, 0);
    Frame({kSpecial});
    EXPECT_EQ(Count(vorn_test::ReadLog(), "(Effect:40)"), 2u) << "held through the pause";
    Frame({});
    BattleCounters::Advance(battle->counters.controlChanges);
    Frame({kSpecial});
    EXPECT_EQ(Count(vorn_test::ReadLog(), "(Effect:40)"), 2u) << "a control change latches too";
    EXPECT_EQ(player->data.bombs, 2) << "nothing spent while the effect units are missing";
}

TEST(PointDropAngles, EvenAtTheCentreAndBackTowardsItFarOut) {
    const std::vector<float> centre = PointDropAngles(0, 0, 10, 4);
    ASSERT_EQ(centre.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(centre[i], i * 1.5707964f, 1e-6f);
    EXPECT_TRUE(PointDropAngles(3, 3, 10, 0).empty());
    // Far to the right: most of the points fly left, towards the centre.
    for (float x : {5.0f, 10.0f}) {
        int inward = 0;
        const std::vector<float> far = PointDropAngles(x, 0, 10, 10);
        for (float a : far)
            if (std::sin(a) < 0) ++inward;
        EXPECT_GE(inward, x == 10.0f ? 7 : 5) << x;
    }
}

}  // namespace
