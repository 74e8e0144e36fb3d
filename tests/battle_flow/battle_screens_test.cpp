// The unit selector and the rank screen as battle-side modes: what they take from the script
// words, their fade-in and the control it withholds, their inputs (held inputs wait for a
// release, the mouse acts on its release), the words they write and their closing in the
// draw; the menu moves; the ranking rows and the ranking board over the title.
#include "battle/flow/battle_screens.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "battle/flow/ranking_board.h"
#include "battle/stage/player_data.h"
#include "battle_fixture.h"
#include "shell/modes/title_hooks.h"
#include "tests/battle_hud/coded_sheets.h"
#include "tests/support/pixel_test.h"

namespace battle_test {
namespace {

constexpr uint8_t kKeyEnter = 28, kKeyEscape = 1, kKeyLeft = 203, kKeyRight = 205, kKeyUp = 200;

class BattleScreensTest : public BattleTest {
  protected:
    void SetUp() override {
        BattleTest::SetUp();
        Keys({});
    }
    void TearDown() override {
        RemoveAllTitleHooks();
        BattleTest::TearDown();
    }

    static void Word(uint32_t index, int32_t value) { ScriptVariables().words()[index] = value; }

    // Runs the fade-in script to its end, so that the screen is in control from the next
    // frame on.
    void PassFadeIn() {
        Frame();
        ASSERT_FALSE(started.empty());
        EXPECT_EQ(started.back().label, "BtlFadein");
        EndScript();
        Frame();
    }

    void Mouse(int32_t button, bool down) {
        GetDIApplication()->mouseState.buttons[button] = down ? 0x80 : 0;
    }

    static void BindDirections(BattleScreen& screen) {
        screen.actionMap.Bind(kButtonLeft, kKeyLeft, kInputKeyboard);
        screen.actionMap.Bind(kButtonRight, kKeyRight, kInputKeyboard);
        screen.actionMap.Bind(kButtonUp, kKeyUp, kInputKeyboard);
    }
};

TEST_F(BattleScreensTest, TheSelectorStartsFromTheWords) {
    struct Case {
        int32_t word15, word2, word12;
        int32_t highest, kind;
    } cases[] = {
        {1, 9, 3, 4, 3},                   // word 2 limited to 4
        {1, 1, 1, 2, 1},                   // ... and to at least 2
        {1, 3, 3, 3, 3}, {0, 4, 4, 2, 2},  // word 15 clear: two kinds; kind 4 lowered to 2
        {0, 0, 9, 2, 1},                   // a kind outside 1..4 starts on 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word12);
        Word(15, c.word15);
        Word(2, c.word2);
        Word(12, c.word12);
        Word(13, 1);
        Word(17, 5);
        Word(9, 7);
        ASSERT_TRUE(BeginUnitSelect());
        UnitSelector* s = UnitSelectorInstance(kInstanceGet);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->panel.highestKind, c.highest);
        EXPECT_EQ(s->panel.selectedUnit, c.kind);
        EXPECT_EQ(s->panel.difficulty, 1);
        EXPECT_EQ(GetVar(17), 0);
        EXPECT_EQ(GetVar(9), 0);
        EXPECT_EQ(GameMode, kGameModeBattle);
        EXPECT_EQ(ActiveBattleModes(), std::vector<int>{kBattleModeUnitSelector});
        ActivateBattleMode(-1);
        EXPECT_EQ(GameMode, kGameModeAdventure) << "the mode from before comes back";
    }
}

TEST_F(BattleScreensTest, SelectorMovesRunFourOneTwoThreeAndStopAtTheEnds) {
    struct Case {
        int32_t highest, from;
        bool left;
        bool accepted;
        int32_t to;
    } cases[] = {
        {4, 4, true, false, 4},  {4, 1, true, true, 4},   {4, 3, true, true, 2},
        {4, 3, false, false, 3}, {4, 4, false, true, 1},  {4, 1, false, true, 2},
        {2, 1, true, false, 1},  {2, 2, false, false, 2}, {3, 2, false, true, 3},
        {3, 3, true, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.highest << " " << c.from << " " << c.left);
        SelectorPanel panel;
        panel.highestKind = c.highest;
        panel.selectedUnit = c.from;
        panel.movedMark = 1;
        EXPECT_EQ(c.left ? panel.KindLeft() : panel.KindRight(), c.accepted);
        EXPECT_EQ(panel.selectedUnit, c.to);
        EXPECT_EQ(panel.movedMark, c.accepted ? 0 : 1);
    }
    // Difficulties -1..1; a move restarts the pulse, the tick runs it on.
    SelectorPanel panel;
    panel.difficulty = 0;
    panel.Tick(0.5);
    EXPECT_DOUBLE_EQ(panel.timer, 0.5);
    EXPECT_TRUE(panel.DifficultyUp());
    EXPECT_EQ(panel.difficulty, -1);
    EXPECT_EQ(panel.timer, 0);
    EXPECT_FALSE(panel.DifficultyUp());
    EXPECT_TRUE(panel.DifficultyDown());
    EXPECT_TRUE(panel.DifficultyDown());
    EXPECT_FALSE(panel.DifficultyDown());
    EXPECT_EQ(panel.difficulty, 1);
    panel.movedMark = 1;
    panel.Tick(0.5);
    EXPECT_EQ(panel.timer, 0) << "no pulse while the moved mark is set";
}

TEST_F(BattleScreensTest, TheSelectorConfirmsOrCancelsOnlyOnAFreshPress) {
    for (const bool confirm : {true, false}) {
        SCOPED_TRACE(confirm);
        Word(12, 1);
        Word(13, 0);
        Word(15, 1);
        Word(2, 4);
        Keys({kKeyEnter, kKeyEscape});  // held while the screen opens
        ASSERT_TRUE(BeginUnitSelect());
        UnitSelector* s = UnitSelectorInstance(kInstanceGet);
        BindDirections(*s);
        Frame();
        EXPECT_FALSE(s->inControl) << "the fade-in script runs first";
        EndScript();
        Frame();
        EXPECT_TRUE(s->inControl);
        EXPECT_EQ(cursor, 0);
        EXPECT_EQ(s->result, 0) << "held keys wait for a release";
        Keys({kKeyLeft});
        Frame();
        EXPECT_EQ(s->panel.selectedUnit, 4);
        Keys({kKeyUp});
        Frame();
        EXPECT_EQ(s->panel.difficulty, -1);
        Keys({confirm ? kKeyEnter : kKeyEscape});
        double t = 1.0 / 60;
        UpdateBattle(t);
        EXPECT_EQ(s->result, confirm ? kScreenConfirmed : kScreenCancelled);
        EXPECT_TRUE(DrawBattle(nullptr, false, true));
        EXPECT_EQ(UnitSelectorInstance(kInstanceGet), nullptr) << "closed by its draw";
        EXPECT_EQ(GetVar(9), confirm ? 1 : 3);
        EXPECT_EQ(GetVar(12), confirm ? 4 : 1);
        EXPECT_EQ(GetVar(13), confirm ? -1 : 0);
        EXPECT_EQ(GameMode, kGameModeAdventure);
        Keys({});
    }
}

TEST_F(BattleScreensTest, TheRankScreenHighlightsTheLastRankAndClosesOnAMouseRelease) {
    struct Case {
        int32_t word17;
        int32_t row;
    } cases[] = {{0, -1}, {3, 2}, {10, 9}, {99, 98}, {INT_MIN, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word17);
        Word(17, c.word17);
        ASSERT_TRUE(BeginShowRank());
        ShowRank* r = ShowRankInstance(kInstanceGet);
        // Compared with the rows only: a rank beyond the table highlights nothing and
        // reads nothing (the panel's draw tests cover the pixels).
        EXPECT_EQ(r->panel.highlightedRow, c.row);
        EXPECT_EQ(r->panel.rows.size(), static_cast<size_t>(kRankingRows));
        ActivateBattleMode(-1);
    }

    Word(17, 2);
    ASSERT_TRUE(BeginShowRank());
    ShowRank* r = ShowRankInstance(kInstanceGet);
    PassFadeIn();
    EXPECT_GT(r->panel.timer, 0) << "the highlight pulses";
    Mouse(0, true);
    Frame();
    ASSERT_EQ(ShowRankInstance(kInstanceGet), r) << "a press does not close";
    Mouse(0, false);
    Frame();
    EXPECT_EQ(ShowRankInstance(kInstanceGet), nullptr);
    EXPECT_EQ(GetVar(9), 1);
    EXPECT_EQ(GetVar(17), 0);
}

TEST_F(BattleScreensTest, OnlyTheSelectorGetsTheFramesAndABattleReplacesBoth) {
    ASSERT_TRUE(BeginShowRank());
    ASSERT_TRUE(BeginUnitSelect());
    ShowRank* r = ShowRankInstance(kInstanceGet);
    UnitSelector* s = UnitSelectorInstance(kInstanceGet);
    PassFadeIn();
    EXPECT_TRUE(s->inControl);
    EXPECT_FALSE(r->inControl) << "the rank screen is not updated";
    EXPECT_EQ(ActiveBattleModes(),
              (std::vector<int>{kBattleModeShowRank, kBattleModeUnitSelector}));
    Begin();
    EXPECT_EQ(UnitSelectorInstance(kInstanceGet), nullptr);
    EXPECT_EQ(ShowRankInstance(kInstanceGet), nullptr);
    EXPECT_EQ(ActiveBattleModes(), std::vector<int>{kBattleModeBattle});
}

TEST_F(BattleScreensTest, TheSelectorDrawsItsPanelInTheViewOnBlack) {
    MakeDevice();
    using namespace coded_sheets;
    WriteCoded("selection00", 800, 600, kTagSelectBack);
    WriteCoded("selection01", 64, 64, kTagFigures);
    WriteCoded("selection02a", 64, 64, kTagItems);
    // The adventure scene's view at half size, in the top left quarter.
    GetBattleShellLinks().viewRect = [](float* rect) {
        rect[0] = rect[1] = 0;
        rect[2] = 400;
        rect[3] = 300;
        return true;
    };
    Word(15, 0);
    ASSERT_TRUE(BeginUnitSelect());
    D3DApp()->device->BeginScene();
    bool closed = true;
    EXPECT_TRUE(UnitSelectorInstance(kInstanceGet)->Draw(nullptr, &closed));
    D3DApp()->device->EndScene();
    EXPECT_FALSE(closed);
    const vorn_test::Picture shot = vorn_test::ReadRenderTarget(D3DApp()->device);
    // Above the figures the background shows texel (600, 10) at (300, 5).
    const Texel t = Decode(shot.Rgb(300, 5));
    EXPECT_EQ(t.tag, kTagSelectBack);
    EXPECT_NEAR(t.x, 600, 2);
    EXPECT_NEAR(t.y, 10, 2);
    EXPECT_EQ(shot.Rgb(600, 450), 0u) << "outside the view the target is cleared to black";
}

// [SECTION] Ranking rows and board

std::vector<HiScoreEntry> Entries(int32_t count) {
    std::vector<HiScoreEntry> entries;
    for (int32_t i = 0; i < count; ++i) entries.push_back({i + 1, 1000 - 10 * i, 0x010203 + i});
    return entries;
}

TEST(RankingRowsTest, RowsForEmptyShortAndFullTables) {
    struct Case {
        int32_t entries;
        int32_t filled;
    } cases[] = {{0, 0}, {7, 7}, {10, 10}, {11, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        const std::vector<HiScoreEntry> entries = Entries(c.entries);
        RankingPanel panel;
        FillRankingRowsFrom(panel, entries);
        ASSERT_EQ(panel.rows.size(), static_cast<size_t>(kRankingRows));
        for (int32_t i = 0; i < kRankingRows; ++i) {
            const RankingRow& row = panel.rows[static_cast<size_t>(i)];
            if (i < c.filled) {
                EXPECT_EQ(row.race, i + 1);
                EXPECT_EQ(row.score, 1000 - 10 * i);
                EXPECT_EQ(row.value, 0x010203 + i);
            } else {
                EXPECT_EQ(row.race, 0);
                EXPECT_EQ(row.score, 0);
                EXPECT_EQ(row.value, 0);
            }
        }
    }
    // A score below 1 is an empty row, whatever its race and letters.
    const HiScoreEntry zero[] = {{3, 0, 0x414141}, {2, -5, 7}};
    RankingPanel panel;
    FillRankingRowsFrom(panel, zero);
    EXPECT_EQ(panel.rows[0].race, 0);
    EXPECT_EQ(panel.rows[1].value, 0);
}

TEST_F(BattleScreensTest, TheBoardShowsTheTotalsOfWord13AndGoesAfterSelection1000) {
    MakeDevice();
    for (const char* name : {"ranking00", "ranking01", "ranking02"})
        coded_sheets::WriteCoded(name, 16, 16, coded_sheets::kTagRankBack);
    Word(13, 1);
    GetPlayerDataManager().InsertHighScore({2, 777777, 0x030201}, 1, kHiScoreTotalKey, false);
    // A hook pushed before the board (the field backdrop on the title) goes on hearing the
    // title under it, and first: it draws behind the board.
    static std::string heard;
    heard.clear();
    TitleHook* behind = AddTitleHook(
        [](TitleHook*, int32_t event, intptr_t, double, void*) -> int32_t {
            // "+": the board was still there when this hook heard the event.
            if (event != kTitleHookCreate)
                heard += std::to_string(event) + (RankingBoardPanel() ? "+ " : " ");
            return 1;
        },
        nullptr);
    ASSERT_TRUE(ShowRankingBoard(INT32_MIN));
    RankingPanel* panel = RankingBoardPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->difficulty, 1);
    EXPECT_EQ(panel->rows[0].score, 777777);
    EXPECT_EQ(panel->rows[0].value, 0x030201);
    // A second call refills the same board.
    ASSERT_TRUE(ShowRankingBoard(0));
    EXPECT_EQ(RankingBoardPanel(), panel);
    EXPECT_EQ(panel->difficulty, 0);

    EXPECT_EQ(SendTitleHookEvent(kTitleHookBeforeDraw, 0, 0), 1) << "the title draws after it";
    SendTitleHookEvent(kTitleHookClock, 0, 0.25);
    Word(9, 3);
    SendTitleHookEvent(kTitleHookScript, 0, 0);
    EXPECT_NE(RankingBoardTitleHook(), nullptr);
    Word(9, 1000);
    SendTitleHookEvent(kTitleHookScript, 0, 0);
    EXPECT_EQ(RankingBoardTitleHook(), nullptr);
    EXPECT_EQ(RankingBoardPanel(), nullptr);
    // The hook behind heard every event, before the board (the last one too, that removed
    // the board), and stays.
    EXPECT_EQ(heard, "7+ 2+ 6+ 6+ ");
    EXPECT_EQ(CurrentTitleHook(), behind);
    RemoveTitleHook(behind);
}

TEST_F(BattleScreensTest, ABoardWithoutPicturesIsNotShownButItsHookStays) {
    ASSERT_TRUE(ShowRankingBoard(0));
    EXPECT_EQ(RankingBoardPanel(), nullptr);
    EXPECT_NE(RankingBoardTitleHook(), nullptr);
    EXPECT_EQ(SendTitleHookEvent(kTitleHookBeforeDraw, 0, 0), 1);
}

}  // namespace
}  // namespace battle_test
