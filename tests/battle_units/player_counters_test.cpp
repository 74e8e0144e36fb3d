// The player's counters and portrait on a real battle: limits taken as unsigned, unchanged
// values answered false, what the head-up display is told (rates, targets, immediacy) and
// that nothing is told once play is over; the portrait's temporary faces, its timer and the
// dying rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "battle/stage/player_data.h"
#include "battle/stage/player_display.h"
#include "battle/units/unit.h"
#include "tests/battle_flow/battle_fixture.h"
#include "tests/battle_units/recording_display.h"

namespace {

// The player's unit as the battle core knows it, on the test's player data.
class Player : public PLAYERUNIT {
  public:
    explicit Player(BATTLESYSTEM* b, UnitParameters* record) : PLAYERUNIT(b) {
        params = record;
        state = kUnitActive;
    }
    bool KillPlayer(int32_t) override { return true; }
    int32_t MaxLife() const override { return 5; }
    void Revive() override {}
    bool IsHighScore() const override { return false; }
    void RecordHighScores(int32_t) override {}
    int32_t PlayerValue(int32_t) const override { return 0; }
};

class PlayerCountersTest : public battle_test::BattleTest {
  protected:
    void SetUp() override {
        BattleTest::SetUp();
        battle = Begin();
        ASSERT_NE(battle, nullptr);
        battle->playerDisplay = &display;
        player = new Player(battle, &data);
    }
    void TearDown() override {
        player->Release();
        ShutdownBattle();
        BattleTest::TearDown();
    }

    void Step(double dt, bool units = true) {
        BattleStepRecord step;
        step.step = dt;
        step.groups[1] = units ? 1 : 0;
        player->StepVoicesAndFace(&step);
    }

    BATTLESYSTEM* battle = nullptr;
    RecordingDisplay display;
    PlayerData data;
    Player* player = nullptr;
};

using Calls = std::vector<std::string>;

TEST_F(PlayerCountersTest, CountersAreCutToTheirLimitsAndShown) {
    enum Counter { kLoad, kShot, kPoints };
    struct Case {
        const char* name;
        Counter counter;
        int32_t stored, value;
        bool immediate;
        bool changed;
        int32_t after;
        Calls calls;
    } cases[] = {
        {"stock", kLoad, 0, 3, false, true, 3, {"charge rate 1", "charge 3"}},
        {"stock above 5", kLoad, 0, 9, true, true, 5, {"charge rate 1", "charge 5 at once"}},
        {"negative stock is the limit",
         kLoad,
         0,
         -1,
         false,
         true,
         5,
         {"charge rate 1", "charge 5"}},
        {"same stock", kLoad, 4, 4, false, false, 4, {}},
        {"level shows one more", kShot, 0, 2, false, true, 2, {"level rate 1", "level 3"}},
        {"level above 4", kShot, 1, 9, false, true, 4, {"level rate 1", "level 5"}},
        {"same level after the cut", kShot, 4, 7, false, false, 4, {}},
        {"points 700 from the target count at 2",
         kPoints,
         0,
         700,
         false,
         true,
         700,
         {"points rate 2", "points 700"}},
        {"small changes count slower than 1",
         kPoints,
         0,
         40,
         true,
         true,
         40,
         {"points rate 0.9", "points 40 at once"}},
        {"negative points are the limit",
         kPoints,
         5,
         -3,
         false,
         true,
         99999999,
         {"points rate 1.667e+05", "points 99999999"}},
        {"same points", kPoints, 12, 12, false, false, 12, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        display.pointsTarget = 0;
        int32_t* field = c.counter == kLoad   ? &data.bombs
                         : c.counter == kShot ? &data.attackLevel
                                              : &data.points;
        *field = c.stored;
        const bool changed = c.counter == kLoad   ? player->SetLoadLevel(c.value, c.immediate)
                             : c.counter == kShot ? player->SetShotLevel(c.value, c.immediate)
                                                  : player->SetPoints(c.value, c.immediate);
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(*field, c.after);
        EXPECT_EQ(display.Take(), c.calls);
    }

    // Once play is over the values still change, the display is left alone.
    battle->state = kBattleFinished;
    ASSERT_TRUE(battle->IsPlayOver());
    EXPECT_TRUE(player->SetLoadLevel(1, false));
    EXPECT_TRUE(player->SetPoints(3, false));
    EXPECT_EQ(data.bombs, 1);
    EXPECT_EQ(display.Take(), Calls{});
    battle->state = kBattlePlaying;

    // Without a display, or with a life record that is not player data.
    battle->playerDisplay = nullptr;
    EXPECT_TRUE(player->SetShotLevel(0, false));
    UnitParameters plain;
    player->params = &plain;
    EXPECT_FALSE(player->SetLoadLevel(2, false));
    EXPECT_FALSE(player->SetPoints(2, false));
    player->params = nullptr;
    EXPECT_FALSE(player->SetShotLevel(2, false));
}

TEST_F(PlayerCountersTest, TemporaryFacesReturnToTheBaseFace) {
    player->faceHoldTime = 0.5;
    player->SetFace(1, false);
    EXPECT_EQ(display.Take(), (Calls{"face rate 1", "face 1"}));
    EXPECT_EQ(player->baseFace, 1);

    player->SetFace(3, true);
    EXPECT_EQ(display.Take(), (Calls{"face rate 1", "face 3"}));
    EXPECT_EQ(player->baseFace, 1) << "a temporary face keeps the base face";
    Step(0.3, false);
    EXPECT_EQ(player->faceTimer, 2.220446e-16) << "the timer runs only with the units' group";
    Step(0.3);
    EXPECT_EQ(display.Take(), Calls{});
    Step(0.3);
    EXPECT_EQ(display.Take(), (Calls{"face rate 1", "face 1"}));
    EXPECT_EQ(player->faceTimer, 0);

    // Face 2 shows at once.
    player->SetFace(2, true);
    EXPECT_EQ(display.Take(), (Calls{"face rate 1", "face 2 at once"}));

    // Dying: a running temporary face ends with face 2 as the base; otherwise nothing.
    player->state = kUnitDying;
    player->SetFace(3, true);
    EXPECT_EQ(display.Take(), (Calls{"face rate 1", "face 2 at once"}));
    EXPECT_EQ(player->baseFace, 2);
    EXPECT_EQ(player->faceTimer, 0);
    player->SetFace(3, true);
    player->SetFace(1, false);
    EXPECT_EQ(display.Take(), Calls{});
    EXPECT_EQ(player->baseFace, 2);
}

TEST_F(PlayerCountersTest, TheFaceHoldTimeComesFromTheTablesWhenFirstNeeded) {
    // No tables in the test's tree: the fallback 0 ends the face at the next step.
    ASSERT_TRUE(std::isnan(player->faceHoldTime));
    player->SetFace(4, true);
    display.Take();
    Step(1.0 / 60);
    EXPECT_EQ(player->faceHoldTime, 0);
    EXPECT_EQ(display.Take(), (Calls{"face rate 1", "face 0"}));

    // The battle's own voice path: no sound device here, so nothing plays, and a null
    // delay is simply "now".
    EXPECT_FALSE(player->PlayVoice(5, nullptr));
    const double later = 1;
    EXPECT_TRUE(player->PlayVoice(5, &later));
    EXPECT_EQ(player->voices.queue.size(), 1u);
}

}  // namespace
