/*
 * Sends made-up messages straight to the main window procedure and reads the outcome from global
 * state: the frame flags, the typed key buffer, the menu tree and what reaches a hook. The fixture
 * clears the frame state, the mode and the buffer before each of its tests. Accelerators are
 * tested in two halves, first from key to command on a made-up window, then from command to effect
 * through Send. The last test needs no window and parses an input script.
 */
#include "shell/app/main_window.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/input/input_keys.h"
#include "platform/text/text.h"
#include "shell/app/frame_driver.h"
#include "shell/app/test_switches.h"
#include "shell/input/typed_key_buffer.h"
#include "shell/modes/game_mode.h"

using namespace platform;

namespace {

class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetFrameState();
        ResetGameMode();
        CheckTypedWord(nullptr);
    }
    void TearDown() override {
        // The hooks hold lambdas that refer to locals of the test body, so they must be gone
        // before the next test sends a message.
        GetMainWindowHooks() = MainWindowHooks{};
        ResetFrameState();
    }
    static intptr_t Send(uint32_t message, uintptr_t wparam, intptr_t lparam = 0) {
        return MainWndProc(nullptr, message, wparam, lparam);
    }
};

TEST_F(MainWindowTest, PauseHaltsAndSpaceStepsOnlyWhileHalted) {
    Send(kMsgKeyDown, kKeyPause);
    EXPECT_TRUE(Frame().HaltFlag);
    Send(kMsgKeyDown, kKeySpace);
    EXPECT_FALSE(Frame().HaltFlag);
    EXPECT_TRUE(Frame().StepRequest);

    // Space while running goes to the mode's handler.
    ResetFrameState();
    GameMode = kGameModeAdventure;
    std::vector<uint32_t> seen;
    GetMainWindowHooks().adventure_keys = [&](Window*, uint32_t m, uintptr_t, intptr_t) {
        seen.push_back(m);
        return intptr_t{0};
    };
    Send(kMsgKeyDown, kKeySpace);
    // The reset above cleared the request left by the first half, so a true here would come from
    // this key.
    EXPECT_FALSE(Frame().StepRequest);
    EXPECT_EQ(seen, std::vector<uint32_t>{kMsgKeyDown});
    // While halted the mode sees nothing.
    Frame().HaltFlag = true;
    Send(kMsgKeyDown, kKeyA);
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(MainWindowTest, TheActivatingClickIsSwallowedAndSizeMovesHalt) {
    int clicks = 0;
    GameMode = kGameModeAdventure;
    GetMainWindowHooks().adventure_keys = [&](Window*, uint32_t m, uintptr_t, intptr_t) {
        if (m == kMsgLButtonDown) ++clicks;
        return intptr_t{1};
    };
    // Activation by click arms a one-time swallow: the press that follows is dropped, and the
    // identical second one reaches the mode.
    Send(kMsgActivate, kActivateClick);
    Send(kMsgLButtonDown, kMouseLeft);
    EXPECT_EQ(clicks, 0);
    Send(kMsgLButtonDown, kMouseLeft);
    EXPECT_EQ(clicks, 1);
    Send(kMsgEnterSizeMove, 0);
    EXPECT_TRUE(Frame().HaltFlag);
    Send(kMsgExitSizeMove, 0);
    EXPECT_FALSE(Frame().HaltFlag);
}

TEST_F(MainWindowTest, TypedCharactersFillTheBufferAndShiftIToggleTheOverlay) {
    for (char c : std::string("MdYiLcBy")) Send(kMsgChar, static_cast<unsigned char>(c));
    EXPECT_TRUE(CheckTypedWord("mdyilcby"));

    size_t count = 0;
    const Accelerator* table = MainAccelerators(&count);
    auto* fake = reinterpret_cast<Window*>(0x10);
    std::vector<uintptr_t> commands;
    SetWindowProc(fake, [&](Window*, uint32_t m, uintptr_t w, intptr_t) {
        if (m == kMsgCommand) commands.push_back(w);
        return intptr_t{0};
    });
    // The modifiers are read from the upper 16 bits of lparam; a plain 0 means none is held.
    const intptr_t shift = intptr_t{kAccelShift} << 16;
    const intptr_t alt = intptr_t{kAccelAlt} << 16;
    EXPECT_TRUE(TranslateAccelerator(fake, table, count, {fake, kMsgKeyDown, kKeyI, shift}));
    EXPECT_FALSE(TranslateAccelerator(fake, table, count, {fake, kMsgKeyDown, kKeyI, 0}));
    EXPECT_TRUE(TranslateAccelerator(fake, table, count, {fake, kMsgSysKeyDown, kKeyReturn, alt}));
    EXPECT_TRUE(TranslateAccelerator(fake, table, count, {fake, kMsgSysKeyDown, kKeyF4, alt}));
    EXPECT_TRUE(TranslateAccelerator(fake, table, count, {fake, kMsgKeyDown, kKeyF3, 0}));
    EXPECT_FALSE(TranslateAccelerator(fake, table, count, {fake, kMsgKeyUp, kKeyF3, 0}));
    // The procedure refers to the local commands, so it is removed before that goes away.
    SetWindowProc(fake, nullptr);
    EXPECT_EQ(commands,
              (std::vector<uintptr_t>{kCmdFrameInfo, kCmdFullScreen, kCmdQuit, kCmdSkipMode}));

    Send(kMsgCommand, kCmdFrameInfo);
    EXPECT_TRUE(Frame().FrameInfoEnabled);
    Send(kMsgCommand, kCmdFrameInfo);
    EXPECT_FALSE(Frame().FrameInfoEnabled);
}

TEST_F(MainWindowTest, MenuStatesFollowTheModesAndPermissions) {
    bool skip = true;
    GetMainWindowHooks().skip_mode_on = [&] { return skip; };
    GetMenuPermissions().save = false;
    // The states are worked out when a popup is about to open, so the hook and the permission are
    // set before these messages.
    Send(kMsgInitMenuPopup, 0);
    Send(kMsgInitMenuPopup, 1);
    MenuBar& menu = MainMenu();
    ASSERT_EQ(menu.popups.size(), 3u);
    MenuItem& file = menu.popups[0];
    EXPECT_FALSE(file.items[0].grayed) << "load allowed";
    EXPECT_TRUE(file.items[1].grayed) << "save not allowed";
    EXPECT_TRUE(file.items[1].items.back().grayed) << "slot 20 never takes a save";
    EXPECT_EQ(Cp936ToUtf8(file.items[1].items.back().text), "ここには保存できません");
    MenuItem& skip_item = menu.popups[1].items[4];
    EXPECT_EQ(skip_item.id, kCmdSkipMode);
    EXPECT_TRUE(skip_item.checked);
    EXPECT_EQ(Cp936ToUtf8(skip_item.text), "快进模式(&M)\tF3");
    // The fixture does not reset the permissions, so the ban on saving would carry over to later
    // tests.
    GetMenuPermissions() = MenuPermissions{};
}

TEST(TestSwitchesTest, InputScriptsAreParsedAndBadLinesReported) {
    std::string errors;
    // The count in the errors includes the comment line, which makes "x key 1" the fifth. It fails
    // for want of a frame number, "5 jump" for an unknown action.
    const auto events = ParseTestInput(
        "# feed\n2 key 0x3D\n 3 keyup 61 # F3\n4 char hello\nx key 1\n5 jump\n6 quit\n", &errors);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].frame, 2u);
    EXPECT_EQ(events[0].action, "key");
    // Arguments stay text: 0x3D and 61 are the same number, but neither is converted here.
    EXPECT_EQ(events[0].args, std::vector<std::string>{"0x3D"});
    EXPECT_EQ(events[1].args, std::vector<std::string>{"61"});
    EXPECT_EQ(events[2].action, "char");
    EXPECT_EQ(events[3].action, "quit");
    EXPECT_EQ(errors, "line 5: x key 1\nline 6: 5 jump\n");
}

}  // namespace
