// The screens after a stage: the tally's timing under a step clock of our own, its skip, its
// question to the script and the battle's road from it to the hi-score entry; the entry
// driven by fed keys and the letters it records; the name-entry moves; the tally's numbers
// for inputs at the edges.
#include "battle/flow/result_screen.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>

#include "battle/flow/battle_hud.h"
#include "battle/stage/battle_tables.h"
#include "battle_fixture.h"
#include "tests/battle_hud/coded_sheets.h"
#include "tools/qdb/qdb_source.h"
#include "tools/qdb/qdb_writer.h"

namespace battle_test {
namespace {

constexpr uint8_t kKeyEnter = 28, kKeyUp = 200, kKeyDown = 208, kKeyLeft = 203, kKeyRight = 205,
                  kKeyShot = 44;

// A player whose values, ranking and recorded choice the test sets and reads.
class ScoringPlayer : public TestUnit {
  public:
    using TestUnit::TestUnit;
    bool IsHighScore() const override { return ranks; }
    void RecordHighScores(int32_t item) override { recorded = item; }
    // Indexes outside the seven values give 0, so a question about a value this player does not
    // have cannot read past the array.
    int32_t PlayerValue(int32_t index) const override {
        return index >= 0 && index < 7 ? values[index] : 0;
    }

    int32_t values[7] = {};  // life, max life, bombs, level, points, continues, score total
    bool ranks = true;
    int32_t recorded = -1;
};

// Taking the array by reference fixes its length at 28, so a list of another size does not
// compile. The function returns void because ASSERT_TRUE needs to return from it; on a parse error
// no table is written.
void WriteConfig(const float (&values)[28]) {
    std::string rows = std::string(".include \"") + VORN_TABLE_LAYOUTS + "/config.layout.txt\"\n";
    // One row for each value, in order, so a row's number is the index the game asks for.
    // to_string writes six decimals, which is enough for the 0.1 used here.
    for (float v : values) rows += "row " + std::to_string(v) + "\n";
    QdbSource source;
    std::string errors;
    ASSERT_TRUE(ParseQdbSource(rows, "config.txt", &source, &errors)) << errors;
    const std::vector<uint8_t> bytes = WriteQdb(source.file);
    vorn_test::WriteGameFile("data\\BtConfig.dat", std::string(bytes.begin(), bytes.end()));
    GetBtConfig(0xFFFFFFFFu, 0);  // forget the table read before
}

// BtConfig 14: 1 s wait; parts (full amount, longest time, multiplier): 1 (100, 2, 0.1),
// 2 (1000, 1, 10), 3 (10, 1, 1000), 4 (5, 1, 100); 27: 0.5 s before the question.
constexpr float kConfig[28] = {0, 0,   0, 0,    0,    0, 0,  0,  0, 0,    0, 0, 0,   0,
                               1, 100, 2, 0.1f, 1000, 1, 10, 10, 1, 1000, 5, 1, 100, 0.5f};

class ResultScreenTest : public BattleTest {
  protected:
    void SetUp() override {
        BattleTest::SetUp();
        MakeDevice();
        Keys({});
        WriteConfig(kConfig);
        using namespace coded_sheets;
        WriteCoded("status_01", 64, 64, kTagSheet);
        WriteCoded("status_05", 64, 64, kTagResult);
        WriteCoded("ranking01", 64, 64, kTagLetters);
    }
    void TearDown() override {
        BattleTest::TearDown();
        // The table read in this test is forgotten as well, or a later test would go on working
        // with its values after the file is gone.
        GetBtConfig(0xFFFFFFFFu, 0);
    }

    // A battle in play with a scoring player: score total 5000, points 30, life 3, no bombs.
    BATTLESYSTEM* Playing(ScoringPlayer** out = nullptr) {
        BATTLESYSTEM* b = Begin();
        Frame();
        EndScript();  // "BattleStart"
        Frame();
        // The scoring player comes in only when the battle is already playing, and its values are
        // filled in before any tally begins. values[2] keeps its 0, which is why the fourth part
        // of the tally is empty.
        auto* player = StandInPlayer(b, new ScoringPlayer(b, 1, nullptr));
        player->values[6] = 5000;
        player->values[4] = 30;
        player->values[0] = 3;
        if (out) *out = player;
        return b;
    }

    // One step of `dt` with the tally's groups on.
    static void Step(ResultScreen& screen, double dt) {
        // The screen's update is called directly with a record made here, so a test moves the
        // tally's clock by exactly dt while the battle itself stands still. Without groups 1 and 4
        // the step would not count for the tally.
        BattleStepRecord step;
        step.step = dt;
        step.groups[1] = step.groups[4] = 1;
        screen.OnUpdate(&step);
    }
};

TEST_F(ResultScreenTest, TheTallyCountsEachPartOverItsDuration) {
    BATTLESYSTEM* b = Playing();
    ASSERT_EQ(b->BeginResultScreen(), kResultNone);
    ASSERT_EQ(b->state, kBattleResult);
    auto& tally = *static_cast<ResultScreen*>(b->resultScreen);
    EXPECT_FALSE(b->IsPlayOver()) << "not before the tally starts";

    // Two halves make up the 1 s wait, and reaching it exactly is enough to start. The parts are
    // worked out at that moment, which is why they are read only after the second step.
    Step(tally, 0.5);
    EXPECT_EQ(tally.tallyState, kTallyWaiting);
    Step(tally, 0.5);
    ASSERT_EQ(tally.tallyState, kTallyScore);
    EXPECT_TRUE(b->IsPlayOver());
    EXPECT_EQ(tally.panel.stageNumber, b->stage.stage);
    // Each part is a player value times its multiplier: 5000 * 0.1 = 500, 30 * 10 = 300, 3 * 1000
    // = 3000 and 0 * 100 = 0. The last running total is their sum, 3800.
    EXPECT_EQ(tally.parts[0], 500);
    EXPECT_EQ(tally.parts[1], 300);
    EXPECT_EQ(tally.parts[2], 3000);
    EXPECT_EQ(tally.parts[3], 0);
    EXPECT_EQ(tally.runningTotals[3], 3800);
    EXPECT_DOUBLE_EQ(tally.wait, 2.0) << "500 is past the full amount of 100";

    // The rows run in order on one clock, which starts again with each part. A part ends only when
    // its time has been passed, so the second row sits at exactly 2 s and still counts as part 1.
    // The total is the finished parts plus the number shown: 500 + 150 = 650 in the fourth row.
    struct Row {
        double dt;
        int32_t state, channel, shown, total;
    } rows[] = {
        {1.0, kTallyScore, kResultScorePart, 250, 250},  // half of part 1
        {1.0, kTallyScore, kResultScorePart, 500, 500},  // at its end (not yet past it)
        {0.01, kTallyPoints, kResultScorePart, 500, 500},
        {0.15, kTallyPoints, kResultPointsPart, 150, 650},  // 300 takes 0.2997 s
        {0.2, kTallyLife, kResultPointsPart, 300, 800},
        {0.5, kTallyLife, kResultLifePart, 1500, 2300},
        {0.6, kTallyCharge, kResultLifePart, 3000, 3800},
        {0.01, kTallyPause, kResultChargePart, 0, 3800},  // a part of 0 takes no time
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.shown);
        Step(tally, r.dt);
        EXPECT_EQ(tally.tallyState, r.state);
        EXPECT_EQ(tally.panel.CurrentValue(r.channel), r.shown);
        EXPECT_EQ(tally.panel.CurrentValue(kResultTotal), r.total);
    }
    EXPECT_GE(b->hud->GetHiScore(), 3800) << "the hi-score follows the total";

    // The pause, then the question to the script; word 9 is read once that has run.
    Step(tally, 0.4);
    EXPECT_EQ(tally.tallyState, kTallyPause);
    Step(tally, 0.2);
    ASSERT_EQ(tally.tallyState, kTallyQuestion);
    Step(tally, 0.01);
    EXPECT_EQ(tally.tallyState, kTallyQuestion) << "the label has not run yet";
    // The question waits in the script queue, so it takes a whole frame of the battle to start it;
    // the steps given to the screen alone could never do so.
    Frame();
    ASSERT_FALSE(started.empty());
    EXPECT_EQ(started.back().label, "BattleIsNameEntry");
    EXPECT_EQ(GetVar(9), 1) << "set before the label runs";
    // The script's "no" replaces the 1 set beforehand. Had the label left the word alone, the
    // answer would have been yes.
    ScriptVariables().words()[9] = 0;
    EndScript();
    Frame();
    EXPECT_EQ(tally.tallyState, kTallyAnswered);
    EXPECT_FALSE(tally.nameEntryAnswer);
    double t = 1.0 / 60;
    // Only the update, since a draw would end the finished battle before its state and result are
    // read.
    UpdateBattle(t);
    EXPECT_EQ(b->state, kBattleFinished) << "answered no: cleared without an entry";
    EXPECT_EQ(b->result, kResultCleared);
}

TEST_F(ResultScreenTest, APressDuringTheCountSkipsAndAHeldOneDoesNot) {
    BATTLESYSTEM* b = Playing();
    b->actionMap->Bind(kButtonNormalAttack, kKeyShot, kInputKeyboard);
    b->actionMap->Poll();  // seen up once: the new binding's latch opens
    b->BeginResultScreen();
    auto& tally = *static_cast<ResultScreen*>(b->resultScreen);
    // The button is already on when the tally begins. The skip wants a new press, so this one must
    // be ignored until it has been released.
    Keys({kKeyShot});
    b->actionMap->Poll();
    ASSERT_TRUE(b->actionMap->IsOn(kButtonNormalAttack));
    Step(tally, 1.0);
    Step(tally, 0.01);
    EXPECT_EQ(tally.tallyState, kTallyScore) << "held since before the tally: no skip";
    EXPECT_LT(tally.time, 1);
    Keys({});
    // A step with no key down is needed here for the tally to see the release; only then does the
    // next key count as pressed.
    Step(tally, 0.01);
    Keys({kKeyEnter});
    // Each later part completes in a step of its own.
    for (int32_t state : {kTallyPoints, kTallyLife, kTallyCharge, kTallyPause}) {
        Step(tally, 0.01);
        EXPECT_EQ(tally.tallyState, state);
    }
    // Skipping shortens the time alone: all the parts are still added in full.
    EXPECT_EQ(tally.panel.CurrentValue(kResultTotal), 3800);
}

TEST_F(ResultScreenTest, ZeroPartsAndNoPlayer) {
    // A score total of 0 with multiplier 0.1: part 1 is 0 and takes no time.
    ScoringPlayer* player = nullptr;
    BATTLESYSTEM* b = Playing(&player);
    player->values[6] = 0;
    b->BeginResultScreen();
    auto& tally = *static_cast<ResultScreen*>(b->resultScreen);
    Step(tally, 1.0);
    EXPECT_EQ(tally.parts[0], 0);
    EXPECT_EQ(tally.wait, 0);
    // With a duration of 0, any time above 0 is past the end, so the smallest step moves on to the
    // next part.
    Step(tally, 0.01);
    EXPECT_EQ(tally.tallyState, kTallyPoints);
    EndBattle(0);

    b = Playing();
    PLAYERUNIT* unit = b->player;
    // The battle's pointer is cleared before the unit is released, so the battle never holds a
    // pointer to a unit that may be gone. The tally must then cope without a player and finds 0
    // for each part.
    b->player = nullptr;
    unit->Release();
    b->BeginResultScreen();
    auto& alone = *static_cast<ResultScreen*>(b->resultScreen);
    Step(alone, 1.0);
    for (int32_t k = 0; k < kTallyParts; ++k) EXPECT_EQ(alone.parts[k], 0);
}

TEST_F(ResultScreenTest, WithoutItsPicturesTheTallyGoesStraightToTheQuestion) {
    // This removes the pictures SetUp wrote, but also the stage, the race table and the config.
    // Those three are written again, so that the pictures are the only thing the battle lacks.
    vorn_test::ClearGameDir();
    WriteStage(".field \"\"\nzone z=0 speed=4\nzone z=100 speed=4\n");
    WriteTable("BtRace.dat", "race", kPlayerRaces);
    WriteConfig(kConfig);
    BATTLESYSTEM* b = Playing();
    ASSERT_NE(b, nullptr);
    b->BeginResultScreen();
    auto& tally = *static_cast<ResultScreen*>(b->resultScreen);
    Step(tally, 1.0);
    EXPECT_EQ(tally.tallyState, kTallyPause);
    EXPECT_EQ(tally.parts[0], 0) << "no bonus";
}

// Each frame one key set; the letters scroll for 0.1 s, so a letter move is followed by
// frames without keys.
TEST_F(ResultScreenTest, TheEntryTakesThreeLettersFromFedKeysAndRecordsThem) {
    ScoringPlayer* player = nullptr;
    BATTLESYSTEM* b = Playing(&player);
    const std::pair<int32_t, uint8_t> bindings[] = {{kButtonUp, kKeyUp},
                                                    {kButtonDown, kKeyDown},
                                                    {kButtonLeft, kKeyLeft},
                                                    {kButtonRight, kKeyRight}};
    for (auto [button, key] : bindings) b->actionMap->Bind(button, key, kInputKeyboard);
    b->BeginResultScreen();
    auto* tally = static_cast<ResultScreen*>(b->resultScreen);
    // The tally is put straight into its answered state with a yes, so the next frame opens the
    // entry without any counting. That frame also replaces the screen, and tally must not be used
    // after it.
    tally->tallyState = kTallyAnswered;
    tally->nameEntryAnswer = true;
    Frame();
    ASSERT_EQ(b->state, kBattleEntry);
    EXPECT_EQ(b->resultScreen, nullptr) << "the entry replaces the tally";
    auto* entry = static_cast<HighScoreEntryScreen*>(b->entryScreen);
    ASSERT_TRUE(entry->active);

    // One frame with the key down and then eight without: the release makes the next call a new
    // press, and the wait lets the letter finish scrolling before another move is asked of it.
    const auto press = [this](std::initializer_list<uint8_t> keys) {
        Keys(keys);
        Frame();
        Keys({});
        for (int i = 0; i < 8; ++i) Frame();
    };
    press({kKeyDown});   // A -> B
    press({kKeyEnter});  // on to the second slot
    press({kKeyDown});
    press({kKeyDown});  // A -> C
    press({kKeyRight});
    press({kKeyUp});  // A -> blank
    // Left and then right bring the cursor back to the third slot, which shows that moving it
    // changes no letter.
    press({kKeyLeft});
    press({kKeyRight});
    EXPECT_EQ(entry->panel.cursor, 2);
    press({kKeyEnter});  // onto the end mark
    EXPECT_EQ(entry->panel.cursor, kNameEndMark);
    Keys({kKeyEnter});
    double t = 1.0 / 60;
    UpdateBattle(t);
    EXPECT_TRUE(entry->chosen);
    // One byte for each letter, the first slot lowest, with blank as 0, A as 1, B as 2 and C as 3.
    // B, C and blank give 2 + 3 * 256 = 770.
    EXPECT_EQ(entry->chosenValue, 2 | 3 << 8);
    // The choice and its recording take two updates: the first marks it as chosen, and the second
    // passes it to the player and finishes the battle.
    UpdateBattle(t);
    EXPECT_EQ(player->recorded, 2 | 3 << 8);
    EXPECT_EQ(b->state, kBattleFinished);
    EXPECT_EQ(b->result, kResultClearedWithEntry);
    DrawBattle(nullptr, false, true);
    EXPECT_EQ(GetVar(9), kResultClearedWithEntry);
}

TEST_F(ResultScreenTest, AnEntryIsOnlyMadeForARankingScoreWithItsSheet) {
    struct Case {
        bool ranks, sheet, boss;
        int32_t code, state, result;
    } cases[] = {
        {false, true, false, kResultClearedWithEntry, kBattleFinished, kResultClearedWithEntry},
        {true, true, false, kResultLostBeforeBoss, kBattleEntry, kResultNone},
        // A sheet that cannot load: the screen stays inactive and the battle finishes next
        // update with the code (3 becoming 4 after the boss), recording nothing.
        {true, false, true, kResultLostBeforeBoss, kBattleFinished, kResultLostAfterBoss},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The sheet stays deleted for any case that follows, so the case without it has to be the
        // last in the table.
        if (!c.sheet) vorn_test::RemoveFile(vorn_test::GameDir() + "bmp/effect/ranking01.png");
        ScoringPlayer* player = nullptr;
        BATTLESYSTEM* b = Playing(&player);
        player->ranks = c.ranks;
        b->bossReached = c.boss;
        b->BeginHighScoreEntry(c.code);
        if (!c.sheet) {
            EXPECT_EQ(b->state, kBattleEntry);
            double t = 1.0 / 60;
            UpdateBattle(t);  // an update alone: the draw would end the battle
        }
        EXPECT_EQ(b->state, c.state);
        EXPECT_EQ(b->result, c.result);
        // No case gets as far as a chosen name, so the player's -1 must survive in all three, even
        // where the entry screen is open.
        EXPECT_EQ(player->recorded, -1);
        EndBattle(0);
    }
}

TEST(NameEntryMovesTest, CursorConfirmAndBack) {
    // Back removes the letter before the cursor, or the one under it at slot 0, and closes the gap
    // with a blank at the end: {5, 7, 9} with the cursor at 2 loses the 7 and becomes {5, 9, 0}
    // with the cursor at 1. It is refused only when there is nothing to remove.
    struct Case {
        const char* name;
        uint8_t letters[3];
        int32_t cursor;
        bool (NameEntryPanel::*move)();
        bool accepted;
        uint8_t after[3];
        int32_t cursor_after;
        bool confirmed;
    } cases[] = {
        {"back at 0 with nothing", {0, 0, 0}, 0, &NameEntryPanel::Back, false, {0, 0, 0}, 0, false},
        {"back at 2", {5, 7, 9}, 2, &NameEntryPanel::Back, true, {5, 9, 0}, 1, false},
        {"back at 0 shifts", {5, 7, 9}, 0, &NameEntryPanel::Back, true, {7, 9, 0}, 0, false},
        {"back on the end mark", {5, 7, 9}, 3, &NameEntryPanel::Back, true, {5, 7, 0}, 2, false},
        {"left at 0", {1, 1, 1}, 0, &NameEntryPanel::CursorLeft, false, {1, 1, 1}, 0, false},
        {"left", {1, 1, 1}, 2, &NameEntryPanel::CursorLeft, true, {1, 1, 1}, 1, false},
        {"right on the end mark",
         {1, 1, 1},
         3,
         &NameEntryPanel::CursorRight,
         false,
         {1, 1, 1},
         3,
         false},
        {"confirm moves on", {1, 1, 1}, 1, &NameEntryPanel::Confirm, true, {1, 1, 1}, 2, false},
        {"confirm on the end mark",
         {1, 1, 1},
         3,
         &NameEntryPanel::Confirm,
         true,
         {1, 1, 1},
         3,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NameEntryPanel panel;
        // The shown and target letters start equal, so no scroll is under way. They are compared
        // separately afterwards because Back has to move both together.
        for (int k = 0; k < 3; ++k) panel.shownLetters[k] = panel.targetLetters[k] = c.letters[k];
        panel.cursor = c.cursor;
        EXPECT_EQ((panel.*c.move)(), c.accepted);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(panel.targetLetters[k], c.after[k]) << k;
            EXPECT_EQ(panel.shownLetters[k], c.after[k]) << k;
        }
        EXPECT_EQ(panel.cursor, c.cursor_after);
        EXPECT_EQ(panel.confirmed, c.confirmed);
    }
    NameEntryPanel panel;
    panel.cursor = 3;
    panel.confirmed = true;
    // The choice was made on the end mark, position 3, and holds only while the cursor stays
    // there.
    EXPECT_TRUE(panel.CursorLeft());
    EXPECT_FALSE(panel.confirmed) << "moving away takes the choice back";
}

TEST(TallyNumbersTest, BonusesAndDurationsAreDefinedAtTheEdges) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // The product is rounded, 1.5 * 3 = 4.5 giving 5, and held within the range of int32_t. The
    // limits matter because converting a float outside that range, or NaN, to an integer is
    // undefined in C++; NaN is given the value 0.
    struct Case {
        float multiplier;
        int32_t value, bonus;
    } bonuses[] = {{0.1f, 0, 0},         {1.5f, 3, 5},         {0.1f, 5000, 500},
                   {kNaN, 10, 0},        {kInf, 1, INT32_MAX}, {1e30f, 99999999, INT32_MAX},
                   {-kInf, 1, INT32_MIN}};
    for (const Case& c : bonuses) EXPECT_EQ(TallyBonus(c.multiplier, c.value), c.bonus) << c.value;
    // Half a point or less takes no time, and from the full amount on the duration stays at its
    // longest, so 1e9 takes no longer than 100.
    EXPECT_EQ(TallyPartDuration(0.5, 100, 2), 0);
    EXPECT_EQ(TallyPartDuration(0, 100, 2), 0);
    EXPECT_EQ(TallyPartDuration(100, 100, 2), 2);
    EXPECT_EQ(TallyPartDuration(1e9, 100, 2), 2);
    // The scale runs from half a point to the full amount: (50.25 - 0.5) / (100 - 0.5) = 0.5, and
    // half of the longest time of 2 s is 1 s.
    EXPECT_NEAR(TallyPartDuration(50.25, 100, 2), 1.0, 1e-6);
}

}  // namespace
}  // namespace battle_test
