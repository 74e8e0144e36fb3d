// The variable viewer: "variable.txt" parsed into names and comments, the list's rows and
// their values, the edit prompt storing into the words, the refresh from label look-ups,
// and the typed word opening it once, only in a window.
#include <cstdio>
#include <string>
#include <vector>

#include "adv_fixture.h"
#include "platform/ui/list_panel.h"
#include "shell/adventure/adv_mode.h"
#include "shell/debug/variable_viewer.h"
#include "shell/input/typed_key_buffer.h"
#include "shell/settings/app_settings.h"

namespace {

// The names and comments are parallel lists: a name without a comment needs an empty text at its
// place, or later comments would move to the wrong names.
struct ParseCase {
    const char* what;
    std::string text;
    std::vector<std::string> names, comments;
};

// The cases pin down the order of scanning: skip to a whole token "var", then read one name at a
// time until "end" or the end of the text. "var2" does not start the list although it begins with
// the token. A comment starts at a slash, and further slashes and blanks before its text are
// dropped.
TEST(VariableListTest, ParsesNamesAndCommentsAfterTheVarToken) {
    const std::vector<ParseCase> cases = {
        {"names with and without comments",
         "var\r\nhp // life points\r\nmp\r\nend\r\n",
         {"hp", "mp"},
         {"life points", ""}},
        {"everything before the token is skipped",
         "anything hp var2\tvar\nscore\nend",
         {"score"},
         {""}},
        {"no token: no names", "hp\nmp\nend\n", {}, {}},
        {"\"var\" must be a whole token", "variable\nhp\nend", {}, {}},
        {"names after end are ignored", "var\na\nend\nb\n", {"a"}, {""}},
        {"comment lines between names are skipped",
         "var\n/ a heading\na\n// more\nb /x\nend",
         {"a", "b"},
         {"", "x"}},
        {"no end: up to the file's end", "var\n  first_1\t/\t \tc", {"first_1"}, {"c"}},
        {"a double-byte character is stepped over whole",
         "var\n\xC9\xFA\xC3\xFC life\n",
         {"life"},
         {""}},
        {"a comment keeps its GB2312 bytes",
         "var\nhp / \xC9\xFA\xC3\xFC\nend",
         {"hp"},
         {"\xC9\xFA\xC3\xFC"}},
        {"empty", "", {}, {}},
    };
    for (const ParseCase& c : cases) {
        const VariableList list =
            ParseVariableList({reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()});
        EXPECT_EQ(list.names, c.names) << c.what;
        EXPECT_EQ(list.comments, c.comments) << c.what;
    }
}

// Connects the adventure's links to the real viewer, so a typed word handled in Frame() opens the
// panel these tests then inspect.
class VariableViewerTest : public AdvTest {
  protected:
    void SetUp() override {
        AdvTest::SetUp();
        CheckTypedWord(nullptr);
        AdvLinks& l = Links();
        l.viewerOpen = VariableViewerOpen;
        l.refreshViewer = RefreshVariableViewerValues;
        l.createViewer = [] { OpenVariableViewer(nullptr); };
        l.checkTypedWord = [](const char* word) { return CheckTypedWord(word); };
        // The lambda reads the member at each call, so a test can switch to full screen after the
        // set-up is done.
        l.deviceWindowed = [this] { return windowed_; };
        Settings().VariableViewer = 1;
    }
    void TearDown() override {
        // Only one viewer can be open at a time. One left behind would make the next test's
        // OpenVariableViewer() return false.
        CloseVariableViewer();
        CheckTypedWord(nullptr);
        AdvTest::TearDown();
    }
    // Only fills the key buffer. The word is acted on in the next Frame(), so a test has to run
    // one before it looks for the viewer.
    static void Type(const char* word) {
        for (const char* p = word; *p; ++p) AppendTypedKey(*p);
    }
    // The viewer must be open, since the panel pointer is used unchecked. The five cells follow
    // the columns No., Name, Dec, Hex and Comment, which is why the tests read index 2 for the
    // decimal value and 3 for the hexadecimal one.
    static std::vector<std::string> Row(int row) {
        std::vector<std::string> cells;
        for (int c = 0; c < 5; ++c) cells.push_back(VariableViewerPanel()->Cell(row, c));
        return cells;
    }
    bool windowed_ = true;
};

// Row n shows script word n under the n-th name of the file. The hexadecimal column prints the 32
// bits of the word, so 120 appears as 00000078 and -2 as fffffffe.
TEST_F(VariableViewerTest, OpensWithARowPerNameAndTheValuesOfTheWords) {
    vorn_test::WriteGameFile("script/variable.txt", "var\nhp / life\nflags\nend\n");
    ScriptVariables().Store(0, 120);
    ScriptVariables().Store(1, -2);
    ASSERT_TRUE(OpenVariableViewer(nullptr));
    EXPECT_FALSE(OpenVariableViewer(nullptr)) << "one at a time";
    platform::ui::ListPanel* panel = VariableViewerPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->Title(), "Value List");
    std::vector<std::pair<std::string, int>> columns;
    for (const auto& c : panel->Columns()) columns.emplace_back(c.title, c.width);
    EXPECT_EQ(columns, (std::vector<std::pair<std::string, int>>{
                           {"No.", 0}, {"Name", 80}, {"Dec", 40}, {"Hex", 80}, {"Comment", 100}}));
    ASSERT_EQ(panel->RowCount(), 2);
    EXPECT_EQ(Row(0), (std::vector<std::string>{"0", "hp", "120", "00000078", "life"}));
    EXPECT_EQ(Row(1), (std::vector<std::string>{"1", "flags", "-2", "fffffffe", ""}));

    // The values follow the words at a refresh only.
    ScriptVariables().Store(0, 7);
    EXPECT_EQ(Row(0)[2], "120");
    RefreshVariableViewerValues();
    EXPECT_EQ(Row(0)[2], "7");
    EXPECT_EQ(Row(0)[3], "00000007");
}

// A missing file is not an error: the viewer opens with no rows. The file is written only after
// the first viewer is closed, so the three rows prove that it is read at each opening and not kept
// from before.
TEST_F(VariableViewerTest, AMissingFileGivesAnEmptyListAndReopeningReadsTheFileAgain) {
    ASSERT_TRUE(OpenVariableViewer(nullptr));
    EXPECT_EQ(VariableViewerPanel()->RowCount(), 0);
    VariableViewerPanel()->UserClose();
    EXPECT_FALSE(VariableViewerOpen());
    vorn_test::WriteGameFile("script/variable.txt", "var\na\nb\nc\nend\n");
    ASSERT_TRUE(OpenVariableViewer(nullptr));
    EXPECT_EQ(VariableViewerPanel()->RowCount(), 3);
}

// The row number is also the index of the word being edited. Cancelling the prompt must leave the
// word alone, and a refused text must do the same.
TEST_F(VariableViewerTest, TheEditPromptStoresASignedNumberAndRefusesOtherTexts) {
    vorn_test::WriteGameFile("script/variable.txt", "var\na\nb\nend\n");
    ScriptVariables().Store(1, 5);
    ASSERT_TRUE(OpenVariableViewer(nullptr));
    platform::ui::ListPanel* panel = VariableViewerPanel();
    panel->UserEdit(1);
    ASSERT_TRUE(panel->Asking());
    EXPECT_EQ(panel->AskText(), "5") << "the current value";
    panel->UserAnswer("-300");
    EXPECT_FALSE(panel->Asking());
    EXPECT_EQ(GetVar(1), -300) << "the script reads the new value";
    EXPECT_EQ(Row(1)[2], "-300") << "the list shows it at once";

    panel->UserEdit(1);
    panel->UserCancelAnswer();
    EXPECT_EQ(GetVar(1), -300);

    // The last two numbers do not fit a signed 32-bit word: 4294967296 would wrap to 0, and
    // -2147483649 is one below the smallest value. A number followed by other characters is
    // refused as a whole, while blanks around a number are accepted below.
    for (const char* bad : {"", "12x", "x", "4294967296", "-2147483649"}) {
        EXPECT_FALSE(StoreEditedVariable(1, bad)) << bad;
        EXPECT_EQ(GetVar(1), -300) << bad;
    }
    EXPECT_TRUE(StoreEditedVariable(1, " 2147483647 "));
    EXPECT_EQ(GetVar(1), 2147483647);
    EXPECT_TRUE(StoreEditedVariable(0, "-2147483648"));
    EXPECT_EQ(Row(0)[3], "80000000");
}

// Each part changes one condition at a time: the switch, the configured word, then the window. The
// viewer is closed before the full-screen part, as an open one would hide whether the word had
// been ignored.
TEST_F(VariableViewerTest, TheTypedWordOpensTheViewerOnceOnlyInAWindowAndWhenSwitchedOn) {
    Settings().VariableViewer = 0;
    Type("mdyilcby");
    Frame();
    EXPECT_FALSE(VariableViewerOpen()) << "off in the shipped settings";

    Settings().VariableViewer = 1;
    Settings().variableViewerWord = "peek";
    Type("mdyilcby");
    Frame();
    EXPECT_FALSE(VariableViewerOpen()) << "the setting's word only";
    Type("peek");
    Frame();
    EXPECT_TRUE(VariableViewerOpen());
    CloseVariableViewer();
    Settings().variableViewerWord = "mdyilcby";

    windowed_ = false;
    Type("mdyilcby");
    Frame();
    EXPECT_FALSE(VariableViewerOpen()) << "full screen";

    windowed_ = true;
    Type("mdyilcby");
    Frame();
    ASSERT_TRUE(VariableViewerOpen());
    platform::ui::ListPanel* first = VariableViewerPanel();
    Type("mdyilcby");
    Frame();
    // The same panel pointer shows that the viewer was neither closed nor built a second time.
    EXPECT_EQ(VariableViewerPanel(), first) << "a second word while open does nothing";
}

TEST_F(VariableViewerTest, AFoundLabelRefreshesTheViewerAndEmptiesTheSpeaker) {
    vorn_test::WriteGameFile("script/variable.txt", "var\na\nend\n");
    ASSERT_TRUE(OpenVariableViewer(nullptr));
    // Stored after the opening, so the row keeps showing 0 until something refreshes the list.
    ScriptVariables().Store(0, 42);
    std::snprintf(Adv().speakerName, sizeof Adv().speakerName, "%s", "x");
    AdvSceneHost host;
    // A position of -1 stands for a label that was not found: the call returns false and leaves
    // the values alone, but the speaker's name is emptied all the same. With position 12 the
    // refresh takes place.
    EXPECT_FALSE(host.RefreshVariableViewer("lost", -1));
    EXPECT_EQ(Adv().speakerName[0], '\0');
    EXPECT_EQ(Row(0)[2], "0") << "not for a label that was not found";
    EXPECT_TRUE(host.RefreshVariableViewer("top", 12));
    EXPECT_EQ(Row(0)[2], "42");
}

}  // namespace
