/*
 * Runs scripts on the adventure mode as InstallAdvModeWithoutScene sets it up and follows one
 * thread from its start to the end of the program, where the mode is popped, the ended handler
 * fires and the texts have gone to the log.
 */
#include "shell/app/adv_mode_host.h"

#include "shell/app/frame_driver.h"
#include "shell/modes/game_mode.h"
#include "tests/shell/script_fixture.h"

namespace {

class AdvModeHostTest : public ScriptTest {
  protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ResetGameMode();
        // Handlers are process-wide, so the previous one is kept and put back in TearDown for
        // later tests.
        saved_ = SetGameModeHandler(kGameModeAdventure, {});
        InstallAdvModeWithoutScene();
        SetLastThreadEndedHandler([this] { ++ended_; });
    }
    void TearDown() override {
        SetLastThreadEndedHandler(nullptr);
        SetGameModeHandler(kGameModeAdventure, saved_);
        ResetGameMode();
        ScriptTest::TearDown();
    }
    GameModeHandler saved_;
    int ended_ = 0;
};

TEST_F(AdvModeHostTest, ThreadsPushAndPopTheModeAndTheLastEndEndsTheProgram) {
    Write("called", ".label \"top\"\n text \"inner\"\n end\n");
    ASSERT_TRUE(Start(
        "start", ".label \"top\"\n callfile \"called\", \"top\"\n text \"outer\"\n end\n", "top"));
    EXPECT_EQ(GameMode, kGameModeAdventure);
    // Entering the mode pushes the one it replaces, which the thread's end pops again.
    EXPECT_EQ(GameModeStack, (std::deque<int>{9}));
    RunScripts(0.01);  // runs into the called file, which shows its text and goes on to its end
    EXPECT_EQ(ended_, 1);
    EXPECT_TRUE(machine().threads().empty());
    EXPECT_EQ(GameMode, kGameModeIdle);
    EXPECT_TRUE(GameModeStack.empty());
    EXPECT_TRUE(LogHas("ShowText: no message window, text not shown. \"inner\""));
    EXPECT_TRUE(LogHas("text not shown. \"outer\""));
    EXPECT_TRUE(LogHas("Adventure scene: not available"));
}

}  // namespace
