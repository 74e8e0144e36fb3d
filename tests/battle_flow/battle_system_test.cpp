// BATTLESYSTEM: construction and teardown, the update's state machine with the frame times
// given by the test and the script labels recorded by the bridge, the debug chords and typed
// words, and the services of units and effects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "battle/stage/player_data.h"
#include "battle/stage/view_director.h"
#include "battle/units/effect_unit.h"
#include "battle_fixture.h"
#include "effects/ball_ring_effect.h"
#include "effects/special_moves.h"
#include "platform/input/input_keys.h"
#include "tools/qdb/qdb_writer.h"

namespace battle_test {
namespace {

// These are raw keyboard scan codes in the form Keys takes. A chord in the tests below is simply
// several of them held in the same frame.
constexpr uint8_t kLCtrl = 29, kLShift = 42, kHome = 199, kEnd = 207, kKeyS = 31, kKeyA = 30,
                  kKeyB = 48, kKeyL = 38, kKeyF = 33, kLeft = platform::kKeyLeft;

// A task that counts its steps and records the step times and groups it is given.
struct StepProbe : BattleTask {
    // The probe switches on its own update and notify phases before it attaches itself. A test
    // therefore only has to create one, and the battle's next frame already reaches it.
    explicit StepProbe(BATTLESYSTEM* owner) : BattleTask(owner) {
        SetPhaseEnable(kPhaseUpdate, true);
        SetPhaseEnable(kPhaseNotify, true);
        AttachToOwner();
    }
    bool OnUpdate(BattleStepRecord* step) override {
        // The step times pile up over a frame, one entry for each fixed step, while the groups are
        // overwritten and show the last step alone. The groups are copied out of the record, so
        // they can be read after the step has ended.
        steps.push_back(step->step);
        groups.assign(step->groups, step->groups + kStepGroupCount);
        return true;
    }
    bool OnNotify(int32_t event, int32_t value) override {
        // Packs both numbers into one so that a list of notes compares in one line: event 2 with
        // value 1 becomes 21, and event 2 with value 0 becomes 20. This stays unambiguous only
        // while the value is a single digit.
        notes.push_back(event * 10 + value);
        return true;
    }
    std::vector<double> steps;
    std::vector<uint8_t> groups;
    std::vector<int32_t> notes;
};

class BattleSystemTest : public BattleTest {
  protected:
    // Begins the battle and runs the "BattleStart" script to its end: the battle is playing.
    BATTLESYSTEM* Playing(int stage = 0) {
        // Both frames are needed. The first hands control to the script and leaves the battle
        // waiting; EndScript only marks the script as over, and it takes the second frame for the
        // battle to take control back and begin playing.
        BATTLESYSTEM* b = Begin(stage, false);
        Frame();  // the queue starts "BattleStart": not in control
        EndScript();
        Frame();  // back in control: playing
        EXPECT_EQ(b->state, kBattlePlaying);
        return b;
    }
};

TEST_F(BattleSystemTest, ConstructionWritesTheWordsAndQueuesBattleStart) {
    // The three words are written before Begin because construction reads or overwrites them: word
    // 12 picks the race, word 16 becomes BattleDebugSwitch, and the 99 in word 17 shows that the
    // word is really reset to 0 and was not 0 already.
    ScriptVariables().words()[12] = 7;  // no race of the player's: 1
    ScriptVariables().words()[16] = 1;  // the debug switch
    ScriptVariables().words()[17] = 99;
    BATTLESYSTEM* b = Begin(-4, false);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->stage.stage, 0) << "a negative stage is 0";
    EXPECT_EQ(b->stage.baseName, "test01");
    EXPECT_NE(b->stage.eventFilePath.find("data\\test01.ved"), std::string::npos)
        << b->stage.eventFilePath;
    EXPECT_NE(b->stage.fieldName.find("mesh\\map\\test01.x"), std::string::npos);
    EXPECT_NE(b->stage.collisionPath.find("mesh\\map\\test01way.x"), std::string::npos);
    EXPECT_EQ(b->stage.unitKind, 1);
    EXPECT_TRUE(BattleDebugSwitch);
    EXPECT_EQ(GetVar(9), 0);
    // In word 14, -1 stands for "no answer yet"; the player-down test below relies on the same
    // value to notice a script that left no answer.
    EXPECT_EQ(GetVar(14), -1);
    EXPECT_EQ(GetVar(17), 0);
    EXPECT_EQ(GetVar(18), 0);
    EXPECT_EQ(GameMode, kGameModeBattle);
    EXPECT_EQ(cursor, 1);
    EXPECT_EQ(b->debugText.lineHeight, 12);
    EXPECT_EQ(ActiveBattleModes(), std::vector<int>{kBattleModeBattle});
    // An exact comparison of doubles is right here, since both sides come from the same division
    // and nothing has been accumulated.
    EXPECT_EQ(b->stepTimer.step, 1.0 / 60);

    Frame();
    // This check must be fatal, because the lines after it index started[0].
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].label, "BattleStart");
    EXPECT_EQ(started[0].file, "") << "no script ran: the default file is empty";
    EXPECT_EQ(draw_flags, std::vector<bool>{false}) << "the battle picture stops showing";
    EXPECT_FALSE(b->inControl);

    EXPECT_EQ(vorn_test::ReadLog().find(" is not part of this build"), std::string::npos)
        << "every member is built";
    ASSERT_NE(b->player, nullptr) << "the player unit of word 12's race";
    EXPECT_EQ(b->player->race, FindRace(1));
    // The player is in the unit list like any other unit, and nothing else is there at the start.
    // Tests that need the list to themselves have to replace the player first.
    EXPECT_EQ(b->units, std::vector<UNIT*>{b->player});
    EXPECT_NE(b->textureSkins, nullptr) << "the skin registry is built";
    EXPECT_NE(b->sounds, nullptr) << "the sound manager is built";
    EXPECT_NE(b->actionMap, nullptr);
    EXPECT_NE(b->controllers, nullptr) << "the controller manager is built";

    EndBattle(0);
    EXPECT_EQ(GameMode, kGameModeAdventure) << "the saved mode comes back";
    EXPECT_EQ(GetVar(9), 0);
}

TEST_F(BattleSystemTest, ThePlayerDataFollowTheBeginMode) {
    // Without a difficulty table a new run and a continue take the built-in values (life 1
    // of 5); values carried on keep their points.
    struct Case {
        int stage, begin_mode, life;
        int32_t points, continues, life_after;
    } cases[] = {
        {1, 0, 3, 0, 0, 1},   // mode 0 at stage 1: a new run
        {2, 0, 3, 77, 4, 3},  // mode 0 later: carried on
        {5, 1, 3, 0, 0, 1},   // mode 1: always a new run
        {2, 2, 3, 77, 4, 3},  // other modes: carried on
        {2, 2, 0, 0, 5, 1},   // no life left: a continue first
    };
    // The manager is shared and outlives each battle, so every case resets it and then seeds
    // points 77 and continues 4. Getting 77 and 4 back means the values were carried on. In the
    // last case life 0 spends a continue: the count goes from 4 to 5, the points drop to 0 and
    // life comes back as 1.
    PlayerDataManager& manager = GetPlayerDataManager();
    for (const Case& c : cases) {
        manager.ResetForTests();
        manager.Initialize(nullptr, false);
        manager.data().points = 77;
        manager.data().continues = 4;
        manager.data().life = c.life;
        ASSERT_TRUE(BeginBattle(c.stage, c.begin_mode, true)) << vorn_test::ReadLog();
        EXPECT_EQ(manager.data().points, c.points) << c.stage << "/" << c.begin_mode;
        EXPECT_EQ(manager.data().continues, c.continues) << c.stage << "/" << c.begin_mode;
        EXPECT_EQ(manager.data().life, c.life_after) << c.stage << "/" << c.begin_mode;
        EndBattle(0);
    }
}

TEST_F(BattleSystemTest, StagesAndTheirBaseNames) {
    // Only stage 2 gets a file of its own. With the test flag the same stage number loads "test01"
    // instead, yet word 18 still receives 2: the word follows the number asked for, not the file
    // used. Stage 0 uses "test01" without the flag.
    WriteStage(".field \"\"\n", "vesk_map2");
    struct Case {
        int stage;
        bool test;
        const char* base;
        int word18;
    } cases[] = {{2, false, "vesk_map2", 2}, {2, true, "test01", 2}, {0, false, "test01", 0}};
    for (const Case& c : cases) {
        BATTLESYSTEM* b = Begin(c.stage, c.test);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->stage.baseName, c.base);
        EXPECT_EQ(GetVar(18), c.word18);
        EndBattle(0);
    }
}

TEST_F(BattleSystemTest, TheBoardFitsTheWindow) {
    struct Case {
        uint32_t w, h;
        float left, top, scale;
    } cases[] = {{1024, 600, 112, 0, 1}, {800, 600, 0, 0, 1}, {1600, 1000, 0, 0, 2}};
    for (const Case& c : cases) {
        // The window size has to be set before Begin, as no frame runs before the rectangles are
        // read: they are the ones laid out at construction.
        screen_width = c.w;
        screen_height = c.h;
        BATTLESYSTEM* b = Begin();
        // The board keeps its 800 by 600 shape, so the tighter side decides the scale. For 1024 by
        // 600 that is min(1.28, 1) = 1, leaving 224 pixels of width, 112 on each side; the play
        // area then spans 112 to 672 and the status area 672 to 912.
        const float s = std::min(c.w / 800.0f, c.h / 600.0f);
        EXPECT_FLOAT_EQ(b->boardRect[0], (c.w - 800 * s) / 2);
        // A left of 0 in the table gives no fixed number to check; the play area is then compared
        // with the board's own left edge.
        EXPECT_FLOAT_EQ(b->playRect[0], c.left > 0 ? c.left : b->boardRect[0]);
        EXPECT_FLOAT_EQ(b->playRect[2] - b->playRect[0], 560 * s);
        EXPECT_FLOAT_EQ(b->statusRect[0], b->playRect[2]);
        EXPECT_FLOAT_EQ(b->statusRect[2], b->boardRect[0] + 800 * s);
        EXPECT_FLOAT_EQ(b->boardRect[3] - b->boardRect[1], 600 * s);
        EndBattle(0);
    }
}

TEST_F(BattleSystemTest, AFieldNameThatLeavesTheMapFolderIsNotUsed) {
    // The backslashes are escaped twice, once for C++ and once for the stage source, so the name
    // the battle sees is ..\..\secret, as the log line below shows. The battle still starts, with
    // the field of its base name in place of the refused one.
    WriteStage(".field \"..\\\\..\\\\secret\"\n");
    BATTLESYSTEM* b = Begin();
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b->stage.fieldName.find("mesh\\map\\test01.x"), std::string::npos)
        << b->stage.fieldName;
    EXPECT_NE(vorn_test::ReadLog().find("BATTLESYSTEM::Field load error. The field name "
                                        "\"..\\..\\secret\" is not a plain file name"),
              std::string::npos)
        << vorn_test::ReadLog();
}

TEST_F(BattleSystemTest, ABrokenStageFailsTheStartWithItsReport) {
    // The three sources fail at different depths: no file at all, a file cut short, and a count of
    // 2 with only one zone behind it, which is reported as entry 1 because entries count from 0.
    struct Case {
        const char* source;  // null: no file
        const char* line;
    } cases[] = {
        {nullptr, "BATTLESYSTEM::Event load error. Can't load event file. (StageNo:3) "},
        {".field \"\"\n.cut 8\n",
         "BATTLESYSTEM::Event load error. Invalid event file size. (n) (StageNo:3) "},
        {".field \"\"\n.count 2\nzone z=1\n",
         "BATTLESYSTEM::Event load error. Invalid event file size. (e:1) (StageNo:3) "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Both resets belong inside the loop. A stage file left by an earlier case would hide the
        // missing-file error, and an old log could satisfy the search with a previous case's
        // report.
        vorn_test::ClearGameDir();
        ResetLogState();
        if (c.source) WriteStage(c.source, "vesk_map3");
        // A failed start must leave no trace but word 9 at -1: the game mode is the one from
        // before, and no battle mode stays registered.
        const int mode = GameMode;
        EXPECT_FALSE(BeginBattle(3, 0, false));
        EXPECT_EQ(GetVar(9), -1);
        EXPECT_EQ(GameMode, mode);
        EXPECT_TRUE(ActiveBattleModes().empty());
        const std::string log = vorn_test::ReadLog();
        EXPECT_NE(
            log.find(std::string(c.line) +
                     "\r\nBATTLESYSTEM::Initialize error. Battle start processing error !\r\n\r\n"),
            std::string::npos)
            << log;
    }
}

// [SECTION] The fixed steps

TEST_F(BattleSystemTest, FixedStepsFromTheFrameTime) {
    BATTLESYSTEM* b = Playing();
    auto* probe = new StepProbe(b);
    struct Case {
        double frame;
        std::vector<double> steps;
    } cases[] = {
        {0.1, std::vector<double>(6, 1.0 / 60)},  // nothing banked before: whole steps
        {0.001, {0.0}},                           // less than a step: one step of length 0
        {1.0 / 60, {1.0 / 60}},
        {0.0, {0.0}},
    };
    // Playing has already run two frames through the timer, so it is configured again to begin the
    // table with nothing banked. The cases then run in order on one timer, and what one frame
    // leaves over is still there for the next.
    b->stepTimer.Configure(60);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        probe->steps.clear();
        Frame(c.frame);
        // The count is checked fatally before the loop, which indexes both lists by the expected
        // size. A frame of 0.1 s gives 0.1 * 60 = 6 steps.
        ASSERT_EQ(probe->steps.size(), c.steps.size());
        for (size_t i = 0; i < c.steps.size(); ++i) EXPECT_NEAR(probe->steps[i], c.steps[i], 1e-12);
    }
}

TEST_F(BattleSystemTest, StepGroupsFollowTheStateAndTheConditions) {
    BATTLESYSTEM* b = Playing();
    // Groups 1, 2 and 4 need all of these: a playing or result state, control, and battle mode.
    // Group 3 needs the state and control but not battle mode. A hold stops 1, 3 and 4 and leaves
    // 2 running. Group 0 stays on in every row here.
    struct Case {
        int32_t state;
        bool in_control, mode_battle;
        int32_t holds;
        std::vector<uint8_t> groups;
    } cases[] = {
        {kBattlePlaying, true, true, 0, {1, 1, 1, 1, 1}},
        {kBattlePlaying, true, true, 1, {1, 0, 1, 0, 0}},  // a special effect: effects run on
        {kBattlePlaying, true, false, 0, {1, 0, 0, 1, 0}},
        {kBattlePlaying, false, true, 0, {1, 0, 0, 0, 0}},
        {kBattleResult, true, true, 0, {1, 1, 1, 1, 1}},
        {kBattleBuilt, true, true, 0, {1, 0, 0, 0, 0}},
        {kBattlePaused, true, true, 0, {1, 0, 0, 0, 0}},
        {kBattlePlayerDown, true, true, 0, {1, 0, 0, 0, 0}},
        {kBattleEntry, true, true, 0, {1, 0, 0, 0, 0}},
        {kBattleFinished, true, true, 0, {1, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The fields are set by hand and StepGroups is called directly, because a frame in between
        // could move the state on before the groups are read.
        b->state = c.state;
        b->inControl = c.in_control;
        b->stepHolds = c.holds;
        uint8_t groups[kStepGroupCount];
        b->StepGroups(c.mode_battle, groups);
        EXPECT_EQ(std::vector<uint8_t>(groups, groups + kStepGroupCount), c.groups)
            << c.state << " " << c.in_control << c.mode_battle << c.holds;
    }
    b->drawState = 0;
    b->state = kBattlePlaying;
    uint8_t groups[kStepGroupCount];
    b->StepGroups(true, groups);
    EXPECT_EQ(groups[0], 0) << "group 0 waits for something to be drawn";
}

TEST_F(BattleSystemTest, ControlPassesToQueuedScriptsAndBack) {
    BATTLESYSTEM* b = Begin();
    // The probe has to be in place before the first frame, since that is when the battle loses
    // control and sends the pause note 21.
    auto* probe = new StepProbe(b);
    Frame();
    EXPECT_EQ(b->state, kBattleBuilt) << "BattleStart runs: not yet in control";
    EXPECT_EQ(probe->notes, std::vector<int32_t>{21}) << "pause changed: paused";
    // An unchanged counter over the next frame shows that the battle's update was skipped
    // altogether, not merely that it ended in the same state.
    const uint32_t changes = b->counters.controlChanges;
    Frame();  // the script still runs (the game mode is 1): the battle is not updated
    EXPECT_EQ(b->counters.controlChanges, changes);
    EndScript();
    Frame();
    EXPECT_EQ(b->state, kBattlePlaying);
    EXPECT_TRUE(b->inControl);
    EXPECT_EQ(probe->notes, (std::vector<int32_t>{21, 20}));
    EXPECT_FALSE(b->playerStartPending);

    // A label the script does not have: the hook is dropped and the battle stays in control.
    missing_labels.insert("BattleBoss");
    auto hook = std::make_unique<ScriptCallHook>("BattleBoss", nullptr);
    // The queue takes ownership of the hook. One frame is enough for the whole trip: the label is
    // tried, which the bridge records in started even though it is missing, and control is back by
    // the end of that frame.
    b->scriptCalls->Push(std::move(hook));
    Frame();
    EXPECT_TRUE(b->inControl);
    EXPECT_EQ(started.back().label, "BattleBoss");
}

// [SECTION] Player down and the continue

TEST_F(BattleSystemTest, ThePlayerDownAsksZakoLoseAndFollowsItsAnswer) {
    // Two things decide the outcome once the script is over: word 14 and whether the player is
    // still faded out. Only the answer 0 with the player still down revives him and goes on
    // playing; the other rows finish the battle as lost.
    struct Case {
        int32_t answer;     // word 14 when the script ends
        bool fade_cleared;  // the player was revived meanwhile
        int32_t state, result;
        bool logged;
    } cases[] = {
        {0, false, kBattlePlaying, kResultNone, false},  // continue
        {1, false, kBattleFinished, kResultLostBeforeBoss, false},
        {0, true, kBattleFinished, kResultLostBeforeBoss, false},   // entry first, in one if/else
        {-1, false, kBattleFinished, kResultLostBeforeBoss, true},  // no answer: lost, logged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        ResetLogState();
        started.clear();
        BATTLESYSTEM* b = Playing();
        std::vector<std::string> journal;
        auto* player = StandInPlayer(b, new TestUnit(b, 1, &journal));
        player->name = "p";
        // A finished fade-out is what the battle takes as the player being down, so the next frame
        // leaves the playing state without any damage being dealt.
        player->fadeOutDone = true;
        Frame();
        EXPECT_EQ(b->state, kBattlePlayerDown);
        Frame();  // the queue starts "ZakoLose"
        ASSERT_FALSE(started.empty());
        EXPECT_EQ(started.back().label, "ZakoLose");
        EXPECT_NE(started.back().file.find("script\\Battle.scr"), std::string::npos)
            << started.back().file;
        EXPECT_EQ(GetVar(14), -1) << "set before the script starts";
        // The answer is written while the script counts as running, after the battle has preset -1
        // and before EndScript lets the battle read it. Written earlier, it would be overwritten
        // by the preset.
        ScriptVariables().words()[14] = c.answer;
        if (c.fade_cleared) player->fadeOutDone = false;
        EndScript();
        // UpdateBattle is used in place of Frame because drawing a finished battle ends it; state
        // and result could then no longer be read through b.
        double t = 1.0 / 60;
        UpdateBattle(t);
        EXPECT_EQ(b->state, c.state);
        EXPECT_EQ(b->result, c.result);
        if (c.answer == 0 && !c.fade_cleared) {
            EXPECT_EQ(journal.back(), "p: revive");
        }
        EXPECT_EQ(vorn_test::ReadLog().find("\"ZakoLose\" left word 14 at -1") != std::string::npos,
                  c.logged);
        EndBattle(0);
    }
}

// The player the battle created steps with the battle: the action map it polls steers it,
// and it stops when the key is let go.
TEST_F(BattleSystemTest, ItsOwnPlayerSteersByTheActionMap) {
    BATTLESYSTEM* b = Playing();
    ASSERT_NE(b->player, nullptr);
    // The binding is made with the battle already running, and the frame without keys after it
    // matters: a button counts as pressed only once it has been seen up.
    b->actionMap->Bind(kButtonLeft, kLeft, kInputKeyboard);
    Keys({});
    Frame();  // the buttons latched at the start are seen up
    const float x0 = b->player->GetPosition().x;
    Keys({kLeft});
    for (int i = 0; i < 10; ++i) Frame();
    const float x1 = b->player->GetPosition().x;
    EXPECT_LT(x1, x0);
    Keys({});
    // The position is compared exactly, so even a single step of drift after the key is let go
    // would fail.
    Frame();
    Frame();
    EXPECT_EQ(b->player->GetPosition().x, x1);
    EXPECT_EQ(b->state, kBattlePlaying);
}

TEST_F(BattleSystemTest, WithoutAPlayerTheBattleIsLost) {
    BATTLESYSTEM* b = Playing();
    Frame();
    EXPECT_EQ(b->result, kResultNone) << "the battle runs with its player";
    // The template argument has to be spelled out, since no unit type can be deduced from a null
    // pointer.
    StandInPlayer<PLAYERUNIT>(b, nullptr);
    b->bossReached = true;
    double t = 1.0 / 60;
    UpdateBattle(t);
    EXPECT_EQ(b->state, kBattleFinished);
    EXPECT_EQ(b->result, kResultLostAfterBoss);
    // From this draw on b must not be used: the battle is gone, which the null instance confirms,
    // and its result lives on only in word 9.
    DrawBattle(nullptr, false, true);
    EXPECT_EQ(BattleInstance(kInstanceGet, 0, 0, false), nullptr) << "the draw ended it";
    EXPECT_EQ(GetVar(9), kResultLostAfterBoss);
}

// [SECTION] Debug chords and typed words

TEST_F(BattleSystemTest, ClearCodes) {
    // Word 0 must be 0 for code 2. Stage 5 needs word 15 set as well, while stage 6 gives 2
    // without it; the other rows give 1.
    struct Case {
        int stage, word15, word0, code;
    } cases[] = {{5, 1, 0, 2}, {5, 0, 0, 1}, {5, 1, 1, 1},
                 {6, 0, 0, 2}, {1, 1, 0, 1}, {0, 0, 0, 1}};
    BATTLESYSTEM* b = Begin();
    for (const Case& c : cases) {
        // One battle serves every case, since ClearCode works from the present stage number and
        // words each time it is called.
        b->stage.stage = c.stage;
        ScriptVariables().words()[15] = c.word15;
        ScriptVariables().words()[0] = c.word0;
        EXPECT_EQ(b->ClearCode(), c.code) << c.stage << c.word15 << c.word0;
    }
}

TEST_F(BattleSystemTest, ChordsNeedTheDebugSwitchTypedWordsThePause) {
    struct Case {
        const char* name;
        bool debug_switch;
        int32_t state;
        std::initializer_list<uint8_t> keys;
        const char* word;
        int32_t result;
    } cases[] = {
        {"clear chord, switch off", false, kBattlePlaying, {kLShift, kHome}, nullptr, kResultNone},
        {"clear chord", true, kBattlePlaying, {kLShift, kHome}, nullptr, kResultCleared},
        {"defeat chord", true, kBattlePlaying, {kLShift, kEnd}, nullptr, kResultLostBeforeBoss},
        {"typed squareup while paused", false, kBattlePaused, {}, "squareup", kResultCleared},
        {"typed defeat while paused", false, kBattlePaused, {}, "defeat", kResultLostBeforeBoss},
        {"typed squareup while playing", true, kBattlePlaying, {}, "squareup", kResultNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The switch goes into word 16 before Playing, because the battle copies it at
        // construction; changing the word afterwards would come too late for this battle.
        ScriptVariables().words()[16] = c.debug_switch ? 1 : 0;
        BATTLESYSTEM* b = Playing();
        b->state = c.state;
        // A chord fires on the change from up to down, so one frame without keys must pass before
        // the keys go down. Without it, keys counted as held since the start would not fire.
        Keys({});
        Frame();  // the chords see their keys up first
        Keys(c.keys);
        typed.clear();
        if (c.word) typed.insert(c.word);
        double t = 1.0 / 60;
        // Only the update runs, so that a case which finishes the battle can still have its result
        // read before EndBattle.
        UpdateBattle(t);
        EXPECT_EQ(b->result, c.result);
        EndBattle(0);
    }
}

// The special-move words set off a move (or the ball ring) of their type at the player,
// whatever the player's race (the test races have none): the first plain record of the type
// plays, only while paused, and one move at a time.
TEST_F(BattleSystemTest, TypedWordsSetOffEachSpecialMove) {
    // Records 41 and 45 share type 19, so "thunder" must give 41, the first of them. Record 30 is
    // of a type that none of the words asks for and must not appear.
    WriteTable("BtEffect.dat", "effect",
               "row id=30 life=1 kind=14 type=35\n"
               "row id=41 limit=1 life=1 kind=4 type=19 extra_time=2\n"
               "row id=42 limit=1 life=1 kind=4 type=20 extra_time=2\n"
               "row id=43 limit=1 life=1 kind=4 type=47 extra_time=2\n"
               "row id=44 limit=1 life=1 kind=4 type=48 extra_time=2\n"
               "row id=45 limit=1 life=1 kind=4 type=19 extra_time=2\n"
               "row id=46 limit=1 life=1 kind=4 type=52 extra_time=2\n");
    const auto moves = [](BATTLESYSTEM* b) {
        std::vector<std::pair<int32_t, int32_t>> out;  // record, move type
        // Every effect unit in the list is reported, with 52 standing for the ball ring and 0 for
        // an effect that is neither, so an unexpected extra effect breaks the comparison too.
        for (UNIT* u : b->units)
            if (auto* e = dynamic_cast<EFFECTUNIT*>(u)) {
                auto* move = dynamic_cast<SpecialMoveEffect*>(e->effect);
                const bool ring = dynamic_cast<BallRingEffect*>(e->effect) != nullptr;
                out.push_back({e->record->id, move ? move->row.type : ring ? 52 : 0});
            }
        return out;
    };
    struct Case {
        const char* word;
        int32_t state;
        std::vector<std::pair<int32_t, int32_t>> moves;
    } cases[] = {
        {"thunder", kBattlePaused, {{41, 19}}},  {"iceburst", kBattlePaused, {{42, 20}}},
        {"monsters", kBattlePaused, {{43, 47}}}, {"horde", kBattlePaused, {{44, 48}}},
        {"thunder", kBattlePlaying, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        BATTLESYSTEM* b = Playing();
        b->state = c.state;
        typed = {c.word};
        Frame();
        EXPECT_EQ(moves(b), c.moves);
        EXPECT_EQ(b->runningSpecials, static_cast<int32_t>(c.moves.size()));
        if (!c.moves.empty()) {
            // "horde" is typed while a move is still running. The list must stay as it was, also
            // in the case where the running move is "horde" itself, and each refusal logs the
            // message looked for after the loop.
            typed = {"horde"};
            Frame();
            EXPECT_EQ(moves(b), c.moves) << "a second move waits for the first";
        }
        EndBattle(0);
    }
    EXPECT_NE(vorn_test::ReadLog().find("a special move is running; move 48 waits"),
              std::string::npos);

    // The table is replaced before the new battle starts and holds no record of type 19. The word
    // is still understood, but it leads to a log line and no unit.
    WriteTable("BtEffect.dat", "effect", "row id=30 life=1 kind=14 type=35\n");
    BATTLESYSTEM* b = Playing();
    b->state = kBattlePaused;
    typed = {"thunder"};
    Frame();
    EXPECT_EQ(moves(b), (std::vector<std::pair<int32_t, int32_t>>{}));
    EXPECT_NE(vorn_test::ReadLog().find("no effect record of special move 19."), std::string::npos);
}

TEST_F(BattleSystemTest, ThePauseButtonPausesAndDimsOnItsPress) {
    // The pause is the action map's button 8, here bound by the key table.
    QdbFile table;
    // Builds one table row of three 32-bit numbers, lowest byte first: 8 becomes 08 00 00 00. The
    // row ties button 8 to the P key.
    for (int32_t v : {8, 0, static_cast<int32_t>(platform::kKeyP)})
        for (int i = 0; i < 4; ++i) table.payload.push_back(static_cast<uint8_t>(v >> (8 * i)));
    const std::vector<uint8_t> bytes = WriteQdb(table);
    // The string is built from a pair of iterators because the bytes contain zeros, at which a C
    // string would end.
    vorn_test::WriteGameFile("data\\BtKeyConfig.dat", std::string(bytes.begin(), bytes.end()));
    Keys({platform::kKeyP});  // held while the battle starts: no pause until pressed again
    BATTLESYSTEM* b = Playing();
    // The value is read through the battle at each call, so the lambda follows the fade as it
    // changes from frame to frame.
    const auto pause_fade = [b] { return b->director->channels[kFadePause].current; };
    struct Case {
        const char* name;
        bool held;
        int32_t state;
        float fade;
    } cases[] = {
        {"held from the start", true, kBattlePlaying, 1.0f},
        {"released", false, kBattlePlaying, 1.0f},
        {"pressed", true, kBattlePaused, 0.5f},
        {"still held", true, kBattlePaused, 0.5f},
        {"released while paused", false, kBattlePaused, 0.5f},
        {"pressed again", true, kBattlePlaying, 1.0f},
    };
    // The rows form one sequence and cannot be reordered: each starts from the state the last one
    // left. The pause flips only on a row whose key was up in the row before, which is why
    // "released while paused" changes nothing and "pressed again" resumes.
    for (const Case& c : cases) {
        Keys(c.held ? std::initializer_list<uint8_t>{platform::kKeyP}
                    : std::initializer_list<uint8_t>{});
        Frame();
        EXPECT_EQ(b->state, c.state) << c.name;
        EXPECT_FLOAT_EQ(pause_fade(), c.fade) << c.name;
    }
    Keys({});
    Frame();
    Keys({platform::kKeyP});
    Frame();
    ASSERT_EQ(b->state, kBattlePaused);
    // The state is forced from paused to player down with P still held. The dimming follows the
    // state and goes at once, while pauseHeld follows the key and stays set.
    b->state = kBattlePlayerDown;
    Frame();
    EXPECT_FLOAT_EQ(pause_fade(), 1.0f) << "out of play the field is not dimmed";
    EXPECT_TRUE(b->pauseHeld);
}

TEST_F(BattleSystemTest, ADefeatAfterTheBossIsAFour) {
    ScriptVariables().words()[16] = 1;
    BATTLESYSTEM* b = Playing();
    // This flag alone separates the outcome from the defeat chord in the table above, where the
    // same keys give kResultLostBeforeBoss.
    b->bossReached = true;
    Keys({});
    Frame();
    Keys({kLShift, kEnd});
    double t = 1.0 / 60;
    UpdateBattle(t);
    EXPECT_EQ(b->result, kResultLostAfterBoss);
    DrawBattle(nullptr, false, true);
    EXPECT_EQ(GetVar(9), kResultLostAfterBoss);
    EXPECT_EQ(GameMode, kGameModeAdventure);
}

TEST_F(BattleSystemTest, ToggleAndPlayerChords) {
    ScriptVariables().words()[16] = 1;
    BATTLESYSTEM* b = Playing();
    std::vector<std::string> journal;
    auto* player = StandInPlayer(b, new TestUnit(b, 1, &journal));
    player->name = "p";
    struct Case {
        std::initializer_list<uint8_t> keys;
        const char* note;  // the player's, or null
    } cases[] = {
        {{kLCtrl, kKeyB}, nullptr},
        {{kLCtrl, kKeyL}, "p: player life 5"},
        {{kLShift, kKeyL}, "p: player life 0"},
        {{kLCtrl, kKeyF}, "p: load 5"},
    };
    for (const Case& c : cases) {
        // The keys are released for a frame so that the next chord is a new press, and the journal
        // is cleared only after that frame, leaving nothing in it but what the chord causes.
        Keys({});
        Frame();
        journal.clear();
        Keys(c.keys);
        Frame();
        if (c.note)
            EXPECT_EQ(journal, std::vector<std::string>{c.note});
        else
            EXPECT_TRUE(BattleShowHitShapes);
        Frame();  // held: no second press
        EXPECT_EQ(journal.size(), c.note ? 1u : 0u);
    }
    // The check inside the loop comes before the held frame. Had that frame toggled the flag a
    // second time, it would be false here.
    EXPECT_TRUE(BattleShowHitShapes) << "a held chord toggles once";
}

TEST_F(BattleSystemTest, TheTimeChordsScaleTheFrame) {
    ScriptVariables().words()[16] = 1;
    BATTLESYSTEM* b = Playing();
    struct Case {
        std::initializer_list<uint8_t> keys;
        double factor;
    } cases[] = {
        {{}, 1}, {{kLCtrl, kKeyS}, 10}, {{kLCtrl, kKeyA}, 30}, {{kLCtrl, kKeyS, kKeyA}, 300}};
    for (const Case& c : cases) {
        // No release is needed between cases: these chords act for as long as they are held. The
        // factors multiply each other, 10 * 30 = 300, but do not build up over frames, or the
        // second chord would give 300 and not 30.
        Keys(c.keys);
        Frame(0.001);
        EXPECT_DOUBLE_EQ(b->frameTime, 0.001 * c.factor);
    }
}

// [SECTION] Units and services

TEST_F(BattleSystemTest, ScaleScore) {
    BATTLESYSTEM* b = Begin();
    // The scaled score is cut down to a multiple of 10: 250 * 1.5 = 375 gives 370. Positive points
    // never score less than 10, so 5 * 0.5 = 2.5 still gives 10, while zero and negative points
    // give 0. A product too large for the type stops at 2147483640.
    struct Case {
        int32_t points;
        float factor;
        int32_t score;
    } cases[] = {{1, 1.0f, 10},
                 {250, 1.5f, 370},
                 {0, 1.0f, 0},
                 {-5, 1.0f, 0},
                 {99, 1.0f, 90},
                 {5, 0.5f, 10},
                 {INT32_MAX, 1e30f, INT32_MAX / 10 * 10}};
    for (const Case& c : cases) {
        b->difficultyFactor = c.factor;
        EXPECT_EQ(b->ScaleScore(c.points), c.score) << c.points;
    }
}

// Each unit holds its own reference, as a new unit does, and the battle's list one more;
// the test gives up the units' own references once the battles are gone.
class UnitServicesTest : public BattleSystemTest {
  protected:
    void TearDown() override {
        // The battle goes first, so that its list gives up its references while the units still
        // exist. The loop then releases the last ones.
        ShutdownBattle();
        for (TestUnit* u : own) u->Release();
        BattleSystemTest::TearDown();
    }
    TestUnit* Add(BATTLESYSTEM* b, const std::string& name, int32_t kind, int32_t type = 0) {
        auto* u = new TestUnit(b, kind, &journal);
        u->name = name;
        u->typeId = type;
        b->AddUnit(u);
        // From here the unit has two references, its own and the list's. The pointer kept in own
        // is what TearDown releases later, so a unit must leave own as soon as a test gives that
        // reference up itself.
        own.push_back(u);
        return u;
    }
    // Gives up the unit's own reference now.
    void Drop(TestUnit* u) {
        // Taken out of own before the release, or TearDown would release the unit a second time.
        // The unit must still be in own: erasing the end iterator is undefined.
        own.erase(std::find(own.begin(), own.end(), u));
        u->Release();
    }
    std::vector<std::string> journal;
    std::vector<TestUnit*> own;
};

TEST_F(UnitServicesTest, RemoveUnitsOfKinds) {
    BATTLESYSTEM* b = Begin();
    // The mask 0xF00 has bits 8 to 11, so 7 and 12 lie just outside it and 8 and 11 are its two
    // ends. Kinds -1 and 40 must not be turned into a shift by that amount, which is undefined for
    // a 32-bit value.
    for (int32_t kind : {7, 8, 11, 12, -1, 40}) Add(b, "k" + std::to_string(kind), kind);
    b->RemoveUnitsOfKinds(0xF00, true);
    EXPECT_EQ(journal, (std::vector<std::string>{"k8: kill", "k11: kill"}));
    journal.clear();
    // k8 and k11 answer again, so killing them did not take them off the list. The flag chooses
    // between kill and remove.
    b->RemoveUnitsOfKinds(0xFFFFFFFFu, false);
    EXPECT_EQ(journal,
              (std::vector<std::string>{"k7: remove", "k8: remove", "k11: remove", "k12: remove"}))
        << "kinds outside 0-31 have no bit";
}

TEST_F(UnitServicesTest, TrimUnitsOfType) {
    // The oldest units retire first, and the unit to keep counts towards the maximum. With a
    // maximum of 2 and u0 kept, one place is left for the newest, u4, so u1 to u3 get life 0.
    struct Case {
        uint32_t maximum;
        int keep;  // index of the unit to keep, -1 none
        std::vector<std::string> journal;
    } cases[] = {
        {2, 4, {"u0: life 0", "u1: life 0", "u2: life 0"}},
        {2, 0, {"u1: life 0", "u2: life 0", "u3: life 0"}},
        {5, -1, {}},
        {0, -1, {}},  // no limit: nothing retires
        {1, -1, {"u0: life 0", "u1: life 0", "u2: life 0", "u3: life 0"}},
    };
    for (const Case& c : cases) {
        BATTLESYSTEM* b = Begin();
        std::vector<TestUnit*> units;
        // A unit of another type sits at the head of the list; it must neither be counted nor
        // retired, and its name appears in none of the journals.
        Add(b, "other", 5, 7);
        for (int i = 0; i < 5; ++i) units.push_back(Add(b, "u" + std::to_string(i), 10, 9202));
        journal.clear();
        b->TrimUnitsOfType(9202, c.maximum,
                           c.keep >= 0 ? units[static_cast<size_t>(c.keep)] : nullptr);
        EXPECT_EQ(journal, c.journal) << c.maximum << " " << c.keep;
        b->TrimUnitsOfType(404, 0, nullptr);
        EndBattle(0);
    }
}

TEST_F(UnitServicesTest, TheListCollidesPairsAndDropsDeadUnits) {
    // A player off the list, before the first step: the list holds the test's units alone.
    BATTLESYSTEM* b = Begin();
    StandInPlayer(b, new TestUnit(b, 1, nullptr));
    Frame();
    EndScript();
    Frame();
    TestUnit* a = Add(b, "a", 5);
    TestUnit* out = Add(b, "x", 5);
    // Such a unit still gets its begin call but neither a hit nor the accumulate call, so a and c
    // are the only pair left of three units.
    out->takesPart = false;
    Add(b, "c", 5);
    journal.clear();
    BattleStepRecord step;
    b->CollideUnits(&step);
    EXPECT_EQ(journal, (std::vector<std::string>{"a: begin!", "x: begin!", "c: begin!", "a: hit c",
                                                 "a: accumulate", "c: accumulate"}));
    journal.clear();
    b->CollideUnits(&step);
    EXPECT_EQ(journal[0], "a: begin") << "the first collision flag is given once";

    // Units only the list holds are dropped at the next update; the others stay.
    EXPECT_EQ(a->refCount, 2);
    Drop(a);  // its own reference: the list's is the last one
    // Releasing the unit only raises this flag. The list itself changes in the next update, which
    // keeps a release in the middle of a walk over the units from altering the list.
    EXPECT_TRUE(b->unitCleanUp);
    Frame();
    EXPECT_EQ(b->units.size(), 2u);
    EXPECT_FALSE(b->unitCleanUp);
    b->AddUnit(nullptr);
    EXPECT_EQ(b->units.size(), 2u);
}

TEST_F(UnitServicesTest, AUnitThatOutlivesItsBattleLeavesItAlone) {
    BATTLESYSTEM* b = Begin();
    TestUnit* kept = Add(b, "kept", 5);
    // Three references now: the unit's own, the list's and this one. Ending the battle takes away
    // just the list's, which leaves the 2 checked below.
    ++kept->refCount;  // held by someone else as well
    TestUnit* plain = Add(b, "plain", 5);
    Drop(plain);  // the list holds the last reference
    EndBattle(0);
    // The battle clears these pointers in units that live on, so that their later deletion does
    // not reach into a battle that is gone.
    EXPECT_EQ(kept->battle, nullptr);
    EXPECT_EQ(kept->scheduler, nullptr);
    EXPECT_EQ(kept->refCount, 2);
    kept->Release();
    // The test releases kept down to 0 itself, so TearDown must no longer find it here.
    own.clear();
    EXPECT_EQ(kept->Release(), 0) << "the last release deletes it, touching no battle";
}

TEST_F(BattleSystemTest, CountersSkipMinusOne) {
    // Two steps below the top of the range. The second Advance would reach 0xFFFFFFFF, which is -1
    // when read as signed, and goes to 0 instead.
    uint32_t c = 0xFFFFFFFDu;
    BattleCounters::Advance(c);
    EXPECT_EQ(c, 0xFFFFFFFEu);
    BattleCounters::Advance(c);
    EXPECT_EQ(c, 0u);
}

TEST_F(BattleSystemTest, ConversionsBetweenBoardFieldAndScreen) {
    MakeDevice();
    BATTLESYSTEM* b = Begin();
    // Both views: a camera above the board looking down at its centre.
    D3DApplication* app = D3DApp();
    // The camera stands slightly off the vertical, at z = -1, because a view straight down would
    // be parallel to the up vector and leave the look-at matrix undefined.
    D3D_SetLookAt({0, 100, -1}, {0, 0, 0}, {0, 1, 0});
    D3D_SetPerspective(0.7853982f, 800.0f / 600.0f, 1.0f, 1000.0f);
    app->SetTransform(platform::kTransformWorld, platform::MatrixIdentity());
    const platform::Viewport viewport{0, 0, 800, 600, 0, 1};
    app->device->SetViewport(&viewport);
    // Capture comes after the transforms and the viewport, as it takes what is set at that moment.
    // Both views take the same camera, so board and field coincide and (10, 0, 20) must map to
    // itself.
    b->boardView.Capture();
    b->fieldView.Capture();
    const platform::Vec3 board{10, 0, 20};
    platform::Vec3 field, back, screen, picked;
    b->BoardToField(&field, board, 0.0f);
    EXPECT_NEAR(field.x, 10, 1e-3);
    EXPECT_NEAR(field.z, 20, 1e-3);
    b->FieldToBoard(&back, field, 0.0f);
    EXPECT_NEAR(back.x, 10, 1e-3);
    EXPECT_NEAR(back.z, 20, 1e-3);
    b->BoardToFieldPoint(&picked, board);
    EXPECT_NEAR(picked.x, 10, 1e-2);
    EXPECT_NEAR(picked.z, 20, 1e-2);
    // A round trip: the point is projected to the screen and then picked back from there, so the
    // expected values are simply those of board.
    b->boardView.Project(&screen, board);
    b->ScreenToBoard(&picked, screen, 0.0f);
    EXPECT_NEAR(picked.x, 10, 1e-2);
    b->ScreenToField(&picked, screen, 0.0f);
    EXPECT_NEAR(picked.z, 20, 1e-2);
    b->ScreenToBoardPlane(&picked, screen, platform::Plane{0, 1, 0, 0});
    EXPECT_NEAR(picked.x, 10, 1e-2);
    // A view ray parallel to the plane misses: unset.
    b->ScreenToBoardPlane(&picked, screen, platform::Plane{0, 0, 0, 1});
    EXPECT_TRUE(std::isnan(picked.x));
}

}  // namespace
}  // namespace battle_test
