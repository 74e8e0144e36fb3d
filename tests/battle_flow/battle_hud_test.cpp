// The head-up display in a running battle: built for the unit kind of word 12, showing the
// values the run carries through its player, advanced by each frame, drawn in the status
// column, its boss gauge on the play area only in the boss phase.
#include <gtest/gtest.h>

#include <algorithm>

#include "battle/flow/battle_hud.h"
#include "battle/stage/player_data.h"
#include "battle_fixture.h"
#include "tests/battle_hud/coded_sheets.h"
#include "tests/support/pixel_test.h"

namespace battle_test {
namespace {

using namespace coded_sheets;

class BattleHudTest : public BattleTest {
  protected:
    void SetUp() override {
        BattleTest::SetUp();
        MakeDevice();
        WriteHudSheets();
    }

    vorn_test::Picture DrawFrame(BATTLESYSTEM* b) {
        D3DApp()->device->BeginScene();
        b->Draw(nullptr, false, true);
        D3DApp()->device->EndScene();
        return vorn_test::ReadRenderTarget(D3DApp()->device);
    }
};

TEST_F(BattleHudTest, TheBattleShowsItsHudInTheStatusColumn) {
    ScriptVariables().words()[12] = 2;
    BATTLESYSTEM* b = Begin();
    Frame();
    EndScript();
    Frame();
    ASSERT_NE(b->hud, nullptr);
    BattleHud& hud = *b->hud;
    EXPECT_EQ(hud.unitKind(), 2);
    // The battle's player shows the values the run carries.
    const PlayerData& data = GetPlayerDataManager().data();
    EXPECT_EQ(hud.CurrentValue(kHudLife), std::min(data.life, 5) * 100);
    EXPECT_EQ(hud.CurrentValue(kHudLevel), (data.attackLevel + 1) * 100);
    EXPECT_EQ(hud.GetScore(), data.scoreTotal);
    EXPECT_GE(hud.GetHiScore(), hud.GetScore());

    // One frame of 1/60 s counts 5000 / 60 points.
    hud.SetScore(0, true);
    hud.SetScore(6000, false);
    Frame();
    EXPECT_EQ(hud.CurrentValue(kHudScore), 83);

    // The column at the right of the board, at scale 1: the hi-score label and kind 2's body.
    hud.SetEnemyLife(1000, true);
    vorn_test::Picture shot = DrawFrame(b);
    Texel t = Decode(shot.Rgb(570, 20));
    EXPECT_EQ(t.tag, kTagSheet);
    EXPECT_EQ(t.x, 6u);
    EXPECT_EQ(t.y, 52u);
    t = Decode(shot.Rgb(570, 300));
    EXPECT_EQ(t.tag, kTagUnit);
    EXPECT_EQ(t.x, 10u);
    EXPECT_EQ(t.y, 48u + 164u);
    // No gauge before the boss phase; then its fill over the play area's top.
    const uint32_t before = shot.Rgb(200, 11);
    EXPECT_NE(Decode(before).tag, kTagSheet) << std::hex << before;
    b->bossPhase = true;
    shot = DrawFrame(b);
    t = Decode(shot.Rgb(200, 11));
    EXPECT_EQ(t.tag, kTagSheet);
    EXPECT_NEAR(static_cast<int>(t.y), 204, 1);

    EndBattle(0);
    EXPECT_EQ(BattleInstance(kInstanceGet, 0, 0, false), nullptr);
}

TEST_F(BattleHudTest, ABattleWithoutHudPicturesRunsWithAnEmptyColumn) {
    vorn_test::ClearGameDir();
    WriteStage(".field \"\"\nzone z=0 speed=4\nzone z=100 speed=4\n");
    WriteTable("BtRace.dat", "race", kPlayerRaces);
    BATTLESYSTEM* b = Begin();
    Frame();
    EndScript();
    Frame();
    ASSERT_NE(b->hud, nullptr);
    EXPECT_TRUE(b->hud->textures().empty());
    const vorn_test::Picture shot = DrawFrame(b);
    EXPECT_EQ(shot.Rgb(700, 300), 0u) << "nothing drawn in the column";
}

}  // namespace
}  // namespace battle_test
