// The front end: the modes and their teardown, every kind of failed start turned into its
// report, word 9, and the battle's device state block.
#include "battle/flow/battle_front_end.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "battle_fixture.h"

namespace battle_test {
namespace {

class BattleFrontEndTest : public BattleTest {};

// Each factory fails in its own way, yet the outcome must be the same: false, -1 in word 9, no
// instance, no mode, and a log that closes with one common line. Only the line before it varies:
// an exception with text gets that text in quotes, the thrown int gets no quotes at all.
TEST_F(BattleFrontEndTest, EveryFailedStartIsReportedAndLeavesMinusOne) {
    struct Case {
        BattleFactory factory;
        const char* first_line;
    } cases[] = {
        {[](int, int, bool, std::ostream&) -> BATTLESYSTEM* { throw std::runtime_error("x"); },
         "BATTLESYSTEM::Initialize error. The exception occurred. (StageNo:3) \"x\" "},
        {[](int, int, bool, std::ostream&) -> BATTLESYSTEM* { throw std::bad_alloc(); },
         "BATTLESYSTEM::Initialize error. The exception occurred. Memory allocation went wrong. "
         "(StageNo:3) \"std::bad_alloc\" "},
        {[](int, int, bool, std::ostream&) -> BATTLESYSTEM* { throw std::string("text"); },
         "BATTLESYSTEM::Initialize error. The exception occurred. (StageNo:3) \"text\" "},
        {[](int, int, bool, std::ostream&) -> BATTLESYSTEM* {
             // The cast gives the thrown null the type const char*; a bare nullptr would be thrown
             // as std::nullptr_t and miss a handler for strings. The report must cope with the
             // null and print empty quotes.
             throw static_cast<const char*>(nullptr);
         },
         "BATTLESYSTEM::Initialize error. The exception occurred. (StageNo:3) \"\" "},
        {[](int, int, bool, std::ostream&) -> BATTLESYSTEM* { throw 42; },
         "BATTLESYSTEM::Initialize error. The exception occurred. (StageNo:3) "},
        {[](int, int, bool, std::ostream& errors) -> BATTLESYSTEM* {
             // The factory fills the error stream and throws its address, which means the report
             // is already written: the log must carry this text alone, without a StageNo line.
             errors << "OWN::Create error. Its own report. \n";
             throw &errors;
         },
         "OWN::Create error. Its own report. "},
        {[](int, int, bool, std::ostream&) -> BATTLESYSTEM* { return nullptr; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first_line);
        // The log is compared as a whole below, so text left by the previous case would fail this
        // one.
        ResetLogState();
        SetBattleFactoryForTests(c.factory);
        GameMode = kGameModeAdventure;
        // Stage 3 is the number the expected lines show as StageNo:3.
        EXPECT_FALSE(BeginBattle(3, 0, false));
        EXPECT_EQ(GetVar(9), -1);
        EXPECT_EQ(BattleInstance(kInstanceGet, 0, 0, false), nullptr);
        EXPECT_TRUE(ActiveBattleModes().empty());
        EXPECT_EQ(GameMode, kGameModeAdventure);
        // An empty first_line drops its line break too, so a factory that returns null leaves just
        // the closing line.
        EXPECT_EQ(vorn_test::ReadLog(),
                  std::string(c.first_line) + (*c.first_line ? "\r\n" : "") +
                      "BATTLESYSTEM::Initialize error. Battle start processing error !\r\n\r\n");
    }
}

TEST_F(BattleFrontEndTest, WithoutABattleTheFrameAndTheEndDoNothing) {
    // 7 differs from both results passed below, so a stored zero would show.
    ScriptVariables().words()[9] = 7;
    double step = 0.01;
    EXPECT_FALSE(UpdateBattle(step));
    EXPECT_FALSE(DrawBattle(nullptr, true, true));
    EndBattle(0);
    EXPECT_EQ(GetVar(9), 7) << "a zero result is not stored";
    EndBattle(2);
    EXPECT_EQ(GetVar(9), 2);
    EXPECT_FALSE(AddCameraQuake(1, 1, 1, nullptr, 0, 0));
    EXPECT_FALSE(SetBattleEffectFade(0.5f, 0));
    // TearDown makes this call after every test, so it has to work with nothing running.
    ShutdownBattle();
    EXPECT_TRUE(ActiveBattleModes().empty());
}

TEST_F(BattleFrontEndTest, ABattleGetsTheFramesAndEndsWithItsResult) {
    BATTLESYSTEM* b = Begin();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(GetVar(9), 0);
    double t = 1.0 / 60;
    // Called directly because Frame drops the return values and skips both calls outside the
    // battle mode.
    EXPECT_TRUE(UpdateBattle(t));
    EXPECT_TRUE(DrawBattle(nullptr, false, true));
    b->SetResult(kResultCleared);
    // SetResult alone does not end the battle. The draw that follows still returns true, stores
    // the result in word 9 and removes the instance, so the next draw returns false.
    EXPECT_TRUE(DrawBattle(nullptr, false, true));
    EXPECT_EQ(BattleInstance(kInstanceGet, 0, 0, false), nullptr);
    EXPECT_EQ(GetVar(9), kResultCleared);
    EXPECT_FALSE(DrawBattle(nullptr, false, true));
    // A second BeginBattle replaces a running battle.
    Begin();
    BATTLESYSTEM* second = Begin();
    EXPECT_EQ(BattleInstance(kInstanceGet, 0, 0, false), second);
    EXPECT_EQ(ActiveBattleModes(), std::vector<int>{kBattleModeBattle});
}

TEST_F(BattleFrontEndTest, ModesAreKeptOnceInActivationOrder) {
    ActivateBattleMode(kBattleModeShowRank);
    ActivateBattleMode(kBattleModeUnitSelector);
    ActivateBattleMode(kBattleModeShowRank);
    // The repeated activation neither adds an entry nor moves the first one to the end, which
    // would give 2, 1.
    EXPECT_EQ(ActiveBattleModes(), (std::vector<int>{1, 2}));
    ActivateBattleMode(-1);
    EXPECT_TRUE(ActiveBattleModes().empty());
}

TEST_F(BattleFrontEndTest, TheStateBlockAcrossADeviceReset) {
    MakeDevice();
    platform::GfxDevice* device = D3DApp()->device;
    // Unlike the 800 x 600 defaults, so reading the viewport back tells whether the block was
    // applied.
    const platform::Viewport small{10, 10, 100, 100, 0, 1};
    // Without a battle: released when lost, recorded again after the reset, no defaults.
    ASSERT_NE(ApplyBattleStateBlock(true), nullptr);
    SetBattleDeviceLost(true);
    EXPECT_EQ(ApplyBattleStateBlock(true) != nullptr, true) << "create-only records it anew";
    // Lost a second time so that no block exists when the reset comes and the reset itself has to
    // record one.
    SetBattleDeviceLost(true);
    device->SetViewport(&small);
    SetBattleDeviceLost(false);
    platform::Viewport now;
    device->GetViewport(&now);
    EXPECT_EQ(now.x, 10u) << "the reset records but applies nothing";
    // Applying sets the battle's defaults.
    ApplyBattleStateBlock(false);
    device->GetViewport(&now);
    EXPECT_EQ(now.width, 800u);
    EXPECT_EQ(now.height, 600u);
    // With a battle: the loss marks it, its next update applies the block again.
    BATTLESYSTEM* b = Begin();
    SetBattleDeviceLost(true);
    EXPECT_TRUE(b->recapture);
    SetBattleDeviceLost(false);
    EXPECT_FALSE(b->recapture);
    ReleaseBattleStateBlock();
    // Set by hand with the block released, so the update has to manage without a reset before it.
    // Frame reaches the update because no frame has run since Begin and the battle mode is still
    // on top.
    b->recapture = true;
    Frame();
    EXPECT_FALSE(b->recapture);
}

}  // namespace
}  // namespace battle_test
