// The notice dialog after an unclean end: its three buttons, the emergency text, the
// support mail (clipboard and address), and that it leaves the last run's log alone.
#include "shell/dialogs/notice_dialog.h"
#include "platform/desktop/desktop.h"

#include <gtest/gtest.h>

#include "foundation/registry_settings.h"
#include "tests/shell/dialog_fixture.h"

namespace {

using platform::ui::Dialog;

class NoticeDialogTest : public DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        ASSERT_EQ(RegWriteDword("main", "SafetyQuit", 1), 1);
        // What the last run left: its log.
        vorn_test::WriteGameFile("vorn.log", "[Information]\r\nthe last run\r\n");
    }
};

TEST_F(NoticeDialogTest, StartAndQuitClearTheFlagAndEndTheDialog) {
    const std::pair<int, int> cases[] = {{kNoticeStart, kNoticeStart}, {kNoticeQuit, kNoticeQuit}};
    for (const auto& [button, result] : cases) {
        ASSERT_EQ(RegWriteDword("main", "SafetyQuit", 1), 1);
        Steps({Idle(), [button = button](Dialog& d) { d.UserClick(button); }});
        EXPECT_EQ(ShowNoticeDialog(), result);
        EXPECT_EQ(RegReadDword("main", "SafetyQuit"), 0u);
    }
    // Escape is the quit button, as the cancel command always was.
    ASSERT_EQ(RegWriteDword("main", "SafetyQuit", 1), 1);
    Steps({[](Dialog& d) { d.UserCancel(); }});
    EXPECT_EQ(ShowNoticeDialog(), kNoticeQuit);
    EXPECT_EQ(RegReadDword("main", "SafetyQuit"), 0u);
}

TEST_F(NoticeDialogTest, SupportMailCopiesLogAndSupportTextAndOpensTheAddress) {
    vorn_test::WriteGameFile("data/emergency.txt", Gb("上次没有正常结束。"));
    vorn_test::WriteGameFile("data/support.txt", Gb("请写下发生了什么。"));
    std::string shown;
    Steps({[&](Dialog& d) { shown = d.Text(1152); },
           [](Dialog& d) { d.UserClick(kNoticeSupportMail); },
           [](Dialog& d) {
               EXPECT_FALSE(d.Ended());  // it stays open
               d.UserClick(kNoticeStart);
           }});
    EXPECT_EQ(ShowNoticeDialog(), kNoticeStart);
    EXPECT_EQ(shown, Gb("上次没有正常结束。"));
    EXPECT_EQ(platform::ClipboardText(),
              "[Information]\r\nthe last run\r\n" + Gb("请写下发生了什么。"));
    EXPECT_EQ(opened, std::vector<std::string>{kSupportMailAddress});
    EXPECT_EQ(vorn_test::ReadLog(), "[Information]\r\nthe last run\r\n");  // untouched
}

TEST_F(NoticeDialogTest, MissingFilesLeaveTextAndClipboardAlone) {
    // No support text: the log alone.
    std::string shown = "unset";
    Steps({[&](Dialog& d) {
               shown = d.Text(1152);
               d.UserClick(kNoticeSupportMail);
           },
           Close(kNoticeQuit)});
    ShowNoticeDialog();
    EXPECT_EQ(shown, "");
    EXPECT_EQ(platform::ClipboardText(), "[Information]\r\nthe last run\r\n");

    // No log: nothing goes to the clipboard, the address still opens.
    vorn_test::RemoveFile(vorn_test::GameDir() + "vorn.log");
    platform::CopyToClipboard("kept");
    Steps({[](Dialog& d) { d.UserClick(kNoticeSupportMail); }, Close(kNoticeQuit)});
    ShowNoticeDialog();
    EXPECT_EQ(platform::ClipboardText(), "kept");
    EXPECT_EQ(opened.size(), 2u);
}

TEST_F(NoticeDialogTest, WithoutADisplayOrStepsItAnswersStart) {
    platform::ui::ClearTestSteps();
    EXPECT_EQ(ShowNoticeDialog(), kNoticeStart);
    EXPECT_EQ(RegReadDword("main", "SafetyQuit"), 0u);
}

TEST_F(NoticeDialogTest, LooksAsItsReference) {
    vorn_test::WriteGameFile(
        "data/emergency.txt",
        Gb("游戏上次没有正常结束。\r\n\r\n如果问题反复出现，请点击“发送技术支持邮件”，"
           "运行记录会复制到剪贴板。"));
    Steps({Idle(), Idle(), Close(kNoticeStart)});
    ShowNoticeDialog();
    EXPECT_TRUE(vorn_test::MatchesGolden(LastPicture(), Golden("notice")));
}

}  // namespace
