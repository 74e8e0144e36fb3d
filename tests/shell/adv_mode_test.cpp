// The adventure mode in the program: scripts entering and leaving mode 1 on the mode stack,
// the end of the last thread, the reset, the mode's window messages, the input bindings read
// from the settings and the reader's input taken from the input object.
#include "shell/adventure/adv_mode.h"

#include <cstring>

#include "adv_fixture.h"
#include "foundation/registry_settings.h"
#include "platform/input/input_keys.h"
#include "shell/modes/game_mode.h"

namespace {

class AdvModeTest : public AdvTest {
  protected:
    void SetUp() override {
        AdvTest::SetUp();
        SetScriptHost(&scene_host_);
        ResetGameMode();
        Links().endProgram = [this] { ++program_ends_; };
    }
    void TearDown() override {
        ResetGameMode();
        AdvTest::TearDown();
    }
    AdvSceneHost scene_host_;
    int program_ends_ = 0;
};

TEST_F(AdvModeTest, ThreadsPushAndPopTheModeAndTheLastEndsTheProgram) {
    const char* waits = ".label \"top\"\n text \"x\"\n cmd 2, 0\n pop\n end\n";
    ASSERT_TRUE(StartScript(vorn_test::GamePath("script/a.scr").c_str(), "top") ==
                false);  // no file yet
    ASSERT_TRUE(Start("a", waits, "top"));
    EXPECT_EQ(GameMode, kGameModeAdventure);
    ASSERT_TRUE(Start("b", waits, "top"));
    EXPECT_EQ(GameModeStack.size(), 2u);
    Frame();
    Frame(0.016, Advance());  // b ends: one mode popped, a goes on in mode 1
    EXPECT_EQ(GameMode, kGameModeAdventure);
    EXPECT_EQ(CScript::Instance().threads().size(), 1u);
    EXPECT_EQ(program_ends_, 0);
    Frame(0.016, Advance());
    EXPECT_TRUE(CScript::Instance().threads().empty());
    EXPECT_EQ(GameMode, kGameModeIdle);
    EXPECT_EQ(program_ends_, 1);
    EXPECT_FALSE(Adv().windowVisible);
    // Without a thread there is no file to start from.
    EXPECT_FALSE(StartScript(nullptr, "top"));
}

TEST_F(AdvModeTest, TheResetReturnsToTheStartState) {
    ASSERT_TRUE(Start("a", ".label \"top\"\n text \"x\"\n cmd 2, 0\n pop\n end\n", "top"));
    Frame();
    Adv().skipMode = Adv().skipDisabled = Adv().backlogFrozen = true;
    Adv().fadesRunning = 2;
    Adv().baseBlendMode = 5;
    std::snprintf(Adv().speakerName, sizeof Adv().speakerName, "x");
    ShowSystemMessageBox(kMenuAuto, 10, "m", 1, nullptr);
    ScriptVariables().Store(3, 99);
    ResetAdv();
    EXPECT_TRUE(CScript::Instance().threads().empty());
    EXPECT_EQ(GameMode, kGameModeIdle);
    EXPECT_TRUE(GameModeStack.empty());
    EXPECT_TRUE(LiveMenuWindows().empty());
    EXPECT_FALSE(Adv().skipMode || Adv().skipDisabled || Adv().backlogFrozen || Adv().readerWait);
    EXPECT_EQ(Adv().fadesRunning, 0);
    EXPECT_EQ(Adv().baseBlendMode, 1);
    EXPECT_EQ(Adv().pageLineCounter, -1);
    EXPECT_STREQ(Adv().speakerName, "");
    EXPECT_TRUE(scene_.Called("release"));
}

TEST_F(AdvModeTest, TheResetForgetsTheChoiceMenuBeingBuilt) {
    AddChoiceOption("a", 1, nullptr);
    MenuWindow* before = Adv().choiceMenu;
    ASSERT_NE(before, nullptr);
    ResetAdv();
    EXPECT_EQ(Adv().choiceMenu, nullptr);
    // Destroyed menus are freed in the next frame, and a new menu may take the address.
    UpdateMenuWindows(0.016);
    MenuWindow* box = ShowSystemMessageBox(kMenuAuto, 10, "m", 1, nullptr);
    ASSERT_NE(box, nullptr);
    AddChoiceOption("b", 2, nullptr);
    ASSERT_NE(Adv().choiceMenu, nullptr);
    EXPECT_NE(Adv().choiceMenu, box);
    EXPECT_EQ(box->items.size(), 1u);
    EXPECT_EQ(Adv().choiceMenu->items.size(), 1u);
}

TEST_F(AdvModeTest, WindowMessagesOfTheMode) {
    using namespace platform;
    bool movie = true;
    int destroyed = 0, cursor = -1;
    Links().moviePlaying = [&] { return movie; };
    Links().destroyMovies = [&] { ++destroyed; };
    Links().setCursorType = [&](int32_t cell) { cursor = cell; };
    EXPECT_EQ(HandleAdvKey(nullptr, kMsgKeyDown, kKeyA, 0), 0);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(HandleAdvKey(nullptr, kMsgKeyDown, kKeyEscape, 0), 0);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(HandleAdvKey(nullptr, kMsgMouseMove, 0, 0), 0);
    EXPECT_EQ(cursor, 0);
    movie = false;
    EXPECT_EQ(HandleAdvKey(nullptr, kMsgMouseMove, 0, 0), 0);
    EXPECT_EQ(cursor, 1);
    EXPECT_EQ(HandleAdvKey(nullptr, kMsgChar, 'a', 0), 1);
}

TEST_F(AdvModeTest, BindingsComeFromTheSettingsOnceTheyCanBeRead) {
    EXPECT_EQ(LoadKeyCustom(4), 44u);
    EXPECT_EQ(LoadKeyCustom(6), 46u);
    EXPECT_EQ(LoadPadCustom(4), 0);  // no pad: the defaults
    EXPECT_EQ(LoadPadCustom(0), -1);
    const uint32_t keys[8] = {17, 31, 30, 32, 57, 1, 42, 28};
    ASSERT_TRUE(
        RegWriteValue(kSubkeyCustom, kKeyCustomValue, platform::kRegBinary, keys, sizeof keys));
    EXPECT_EQ(LoadKeyCustom(4), 57u);
    // Kept once read: a later change is seen after the bindings are read again.
    const uint32_t other[8] = {};
    RegWriteValue(kSubkeyCustom, kKeyCustomValue, platform::kRegBinary, other, sizeof other);
    EXPECT_EQ(LoadKeyCustom(4), 57u);
    ResetInputBindings();
    EXPECT_EQ(LoadKeyCustom(4), 0u);
    // A value of the wrong size is not a table.
    ResetInputBindings();
    RegWriteValue(kSubkeyCustom, kKeyCustomValue, platform::kRegBinary, keys, 12);
    EXPECT_EQ(LoadKeyCustom(5), 45u);
}

TEST_F(AdvModeTest, TheReadersInputFromTheInputObject) {
    using namespace platform;
    DIApplication di;
    di.keyRepeatDelay = 0.25;
    auto frame = [&](std::initializer_list<int> keys) {
        std::memcpy(di.previousKeys, di.keys, sizeof di.keys);
        std::memset(di.keys, 0, sizeof di.keys);
        for (int k : keys) di.keys[k] = 0x80;
        return ReadAdvInput(&di);
    };
    AdvInputFrame f = frame({kKeyZ});
    EXPECT_TRUE(f.advancePressed);
    EXPECT_DOUBLE_EQ(f.keyRepeatDelay, 0.25);
    EXPECT_FALSE(frame({kKeyZ}).advancePressed);  // held, not pressed again
    f = frame({kKeyLControl, kKeyUp, kKeyX});
    EXPECT_TRUE(f.skipHeld);
    EXPECT_TRUE(f.backHeld);
    EXPECT_TRUE(f.hidePressed);
    EXPECT_TRUE(frame({kKeyC}).skipPressed);
    EXPECT_TRUE(frame({kKeyNext}).forwardHeld);
    di.mouseState.buttons[1] = 0x80;
    EXPECT_TRUE(frame({}).rightClick);
    EXPECT_FALSE(ReadAdvInput(nullptr).advancePressed);
}

}  // namespace
