#include "battle/flow/battle_front_end.h"

#include <gtest/gtest.h>

#include "foundation/log.h"
#include "shell/modes/game_mode.h"
#include "shell/script/game_variables.h"
#include "tests/support/test_env.h"

namespace {

class BattleFrontEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        vorn_test::ClearGameDir();
        ResetLogState();
        ResetGameMode();
        ScriptVariables().words().assign(20, 7);
    }
};

TEST_F(BattleFrontEndTest, ABattleThatCannotBeCreatedLeavesMinusOneInWordNineAndAReport) {
    GameMode = kGameModeAdventure;
    EXPECT_FALSE(BeginBattle(3, 0, false));
    EXPECT_EQ(GetVar(9), -1);
    EXPECT_EQ(BattleInstance(kInstanceGet, 0, 0, false), nullptr);
    EXPECT_TRUE(ActiveBattleModes().empty()) << "the battle mode is not activated";
    EXPECT_EQ(GameMode, kGameModeAdventure) << "the mode is not switched";
    const std::string log = vorn_test::ReadLog();
    EXPECT_NE(log.find("BATTLESYSTEM::Initialize error. The exception occurred. (StageNo:3) \""),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("\" \r\nBATTLESYSTEM::Initialize error. Battle start processing error !"
                       "\r\n\r\n"),
              std::string::npos)
        << log;
}

TEST_F(BattleFrontEndTest, WithoutABattleTheFrameAndTheEndDoNothing) {
    double step = 0.01;
    EXPECT_FALSE(UpdateBattle(step));
    EXPECT_FALSE(DrawBattle(nullptr, true, true));
    EndBattle(0);
    EXPECT_EQ(GetVar(9), 7) << "a zero result is not stored";
    EndBattle(2);
    EXPECT_EQ(GetVar(9), 2);
    SetBattleDeviceLost(true);
    SetBattleDeviceLost(false);
    ShutdownBattle();
    EXPECT_TRUE(ActiveBattleModes().empty());
}

TEST_F(BattleFrontEndTest, ModesAreKeptOnceInActivationOrder) {
    ActivateBattleMode(kBattleModeShowRank);
    ActivateBattleMode(kBattleModeUnitSelector);
    ActivateBattleMode(kBattleModeShowRank);
    EXPECT_EQ(ActiveBattleModes(), (std::vector<int>{1, 2}));
    ActivateBattleMode(-1);
    EXPECT_TRUE(ActiveBattleModes().empty());
}

TEST_F(BattleFrontEndTest, ScreensThatCannotBeCreatedAreLogged) {
    EXPECT_FALSE(BeginUnitSelect());
    EXPECT_FALSE(BeginShowRank());
    const std::string log = vorn_test::ReadLog();
    EXPECT_NE(log.find("UnitSelector begin error.\r\n"), std::string::npos);
    EXPECT_NE(log.find("ShowRank begin error.\r\n"), std::string::npos);
}

}  // namespace
