/*
 * Checks that a scope remembers the global game mode on its first valid Enter and puts it back on
 * Leave or destruction.
 */
#include "battle/stage/game_mode_scope.h"

#include <gtest/gtest.h>

#include "shell/modes/game_mode.h"

namespace {

TEST(GameModeScopeTest, EnterSavesLeaveRestores) {
    GameMode = kGameModeAdventure;
    {
        GameModeScope scope;
        EXPECT_FALSE(scope.Enter(kGameModeIdle)) << "9 is no mode to enter";
        EXPECT_EQ(GameMode, kGameModeAdventure);
        EXPECT_TRUE(scope.Enter(kGameModeBattle));
        EXPECT_EQ(GameMode, kGameModeBattle);
        GameMode = kGameModeTitle;
        EXPECT_FALSE(scope.Enter(kGameModeBattle)) << "a second Enter keeps the first mode";
        EXPECT_EQ(scope.saved, kGameModeAdventure);
        scope.Leave();
        EXPECT_EQ(GameMode, kGameModeAdventure);
        GameMode = kGameModeTitle;
        scope.Leave();
        EXPECT_EQ(GameMode, kGameModeTitle) << "leaving an empty scope changes nothing";
        // The mode is title now, so the destructor must bring back title; a leftover of the first
        // entry would bring back adventure.
        EXPECT_TRUE(scope.Enter(kGameModeBattle));
    }
    EXPECT_EQ(GameMode, kGameModeTitle) << "the destructor leaves";
}

}  // namespace
