// The adventure update as a state machine on the test's clock: pages and the reader wait,
// the hidden window, auto pages (with and without a voice), timed pages, skipping, the skip
// and auto toggles, backlog scrolling with key repeat, the choice menu, the retry of command
// 28, the deferred restart, and what holds the script back.
#include <cstring>
#include <map>

#include "adv_fixture.h"
#include "foundation/direct_sound.h"
#include "platform/audio/audio.h"
#include "shell/sound/voices.h"
#include "tools/sound/wave_writer.h"

namespace {

// Two pages under one speaker. Command 1 takes the pushed name as its single argument; command 2
// without an argument closes a page and waits for the reader. The second number after cmd is the
// count of pushed arguments.
constexpr const char* kTwoPages = R"(
.label "top"
    push "苏月"
    cmd 1, 1
    pop
    text "早上好。"
    cmd 2, 0
    pop
    text "第二页。"
    cmd 2, 0
    pop
    end
)";

class AdvUpdateTest : public AdvTest {};

// Reduces a script path to its bare name, so "script/start.scr" gives "start". Without a separator
// find_last_of returns npos, and adding 1 wraps it to 0, which keeps the whole string; without a
// dot the second substr keeps everything too. The cut is at the first dot, not the last.
std::string RecordingBase(const char* file) {
    std::string s = file;
    s = s.substr(s.find_last_of("\\/") + 1);
    return s.substr(0, s.find('.'));
}

TEST_F(AdvUpdateTest, APageWaitsForTheReaderAndTheAdvanceEndsIt) {
    ASSERT_TRUE(Start("start", kTwoPages, "top"));
    Frame();
    EXPECT_TRUE(Adv().readerWait);
    EXPECT_TRUE(Adv().windowVisible);
    // The speaker is a page entry of its own, and the text gets a full-width space in front. Other
    // tests count on this: two entries mean a page with a speaker, one entry a page without.
    EXPECT_EQ(canvas_.PageTexts(), (std::vector<std::string>{"苏月", "　早上好。"}));
    // No input and no time limit: a reader wait must not run out by itself.
    Frames(30);
    EXPECT_TRUE(Adv().readerWait);
    EXPECT_EQ(canvas_.PageTexts().size(), 2u);

    // The advance ends the page, and the script shows the next one in the same frame; the
    // speaker stays until the next speaker command.
    Frame(0.016, Advance());
    EXPECT_TRUE(Adv().readerWait);
    EXPECT_EQ(canvas_.PageTexts(), (std::vector<std::string>{"苏月", "　第二页。"}));
    Frame(0.016, Advance());
    EXPECT_FALSE(ScriptRunning());
    // When the last thread ends, the page state goes back to "no page" and the window closes with
    // it.
    EXPECT_EQ(Adv().pageLineCounter, -1);
    EXPECT_FALSE(Adv().windowVisible);
}

TEST_F(AdvUpdateTest, FindingALabelByNameClearsTheSpeaker) {
    // Each script names a speaker, then reaches the page through a label found by name.
    const std::string page = R"(
.label "next"
    text "早上好。"
    cmd 2, 0
    pop
    end
)";
    struct Case {
        const char* name;
        const char* way;
    };
    // Each way is put in front of the page. The goto finds the label in the same file; the branch
    // pushes 0 as its selector and so takes the first label; in the third case the caller ends
    // before its own copy of the page, so the text can only come from the sub script.
    const Case cases[] = {
        {"a jump to a label", "goto \"next\""},
        {"a branch", "push 0\n push \"next\"\n cmd 23, 2\n pop"},
        {"a script started at a label", "callfile \"sub\", \"next\"\n end"},
    };
    const std::vector<uint8_t> sub = Assemble(page);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilds the fixture by hand so that no speaker, page or thread of the previous case is
        // left over. The framework's own TearDown then matches the last SetUp here.
        TearDown();
        SetUp();
        vorn_test::WriteGameFile("script/sub.scr", std::string(sub.begin(), sub.end()));
        const std::string script =
            ".label \"top\"\n push \"苏月\"\n cmd 1, 1\n pop\n " + std::string(c.way) + page;
        ASSERT_TRUE(Start("start", script, "top"));
        Frame();
        EXPECT_TRUE(Adv().readerWait);
        EXPECT_STREQ(Adv().speakerName, "");
        // One entry only: a speaker that had survived the label search would add a second.
        EXPECT_EQ(canvas_.PageTexts(), (std::vector<std::string>{"　早上好。"}));
    }
}

TEST_F(AdvUpdateTest, AClickOnTheHiddenWindowOnlyShowsIt) {
    ASSERT_TRUE(Start("start", kTwoPages, "top"));
    Frame();
    Frame(0.016, Hide());
    EXPECT_FALSE(Adv().windowVisible);
    // The advance is used up by bringing the window back, so it must not reach the reader wait;
    // the next one turns the page.
    Frame(0.016, Advance());
    EXPECT_TRUE(Adv().windowVisible);
    EXPECT_EQ(canvas_.PageTexts().size(), 2u);  // still the first page
    Frame(0.016, Advance());
    EXPECT_EQ(canvas_.PageTexts(), (std::vector<std::string>{"苏月", "　第二页。"}));
}

TEST_F(AdvUpdateTest, HidingFadesTheWindowUnlessEffectsAreOff) {
    ASSERT_TRUE(Start("start", kTwoPages, "top"));
    Frame();
    EXPECT_DOUBLE_EQ(MessageHiddenFraction(), 0);
    Frame(0.125, Hide());  // the fade starts at the end of this frame
    // The 0.125 s of this frame are not taken off the new timer, so the full 0.2 s remain and the
    // hidden fraction is still 0. With 0.1 s left it is 0.5, and with nothing left it is 1.
    EXPECT_FLOAT_EQ(Adv().windowFadeTimer, 0.2f);
    EXPECT_NEAR(MessageHiddenFraction(), 0, 1e-6);
    Frame(0.1);
    EXPECT_NEAR(MessageHiddenFraction(), 0.5, 1e-6);
    Frame(0.1);
    EXPECT_NEAR(MessageHiddenFraction(), 1, 1e-6);
    Frame(0.016, Hide());  // and back
    EXPECT_TRUE(Adv().windowVisible);
    // windowVisible changes at once while the drawn fraction starts from the hidden end and runs
    // from 1 down to 0.
    EXPECT_NEAR(MessageHiddenFraction(), 1, 1e-6);
    Frame(0.2);
    EXPECT_NEAR(MessageHiddenFraction(), 0, 1e-6);

    Settings().AdvEffectEnable = 0;
    Frame(0.016, Hide());
    EXPECT_FALSE(Adv().windowVisible);
    // Without effects no timer is started, and the fraction jumps straight to 1 in the frame of
    // the key press.
    EXPECT_EQ(Adv().windowFadeTimer, 0);
    EXPECT_DOUBLE_EQ(MessageHiddenFraction(), 1);
}

TEST_F(AdvUpdateTest, AnAutoPageEndsAfterItsPageTime) {
    Adv().autoMode = true;
    ASSERT_TRUE(Start("start", kTwoPages, "top"));
    Frame(0.1);
    // MsgAutoInterval + 1000, plus 50 per byte: the speaker (4) and the indented text (10).
    EXPECT_EQ(Adv().autoPageTime, 500 + 1000 + 50 * 14);
    // 500 + 1000 + 700 ms. The frame that sets the wait takes nothing off it, so the counter is
    // still full here.
    EXPECT_EQ(Adv().waitCounter, 2200u);
    // 21 frames take 2100 of the 2200 ms, so the first page must still be up; the 22nd uses the
    // last 100 ms and shows the second page in the same frame.
    Frames(21, 0.1);
    EXPECT_EQ(canvas_.PageTexts().size(), 2u);
    Frame(0.1);
    EXPECT_EQ(canvas_.PageTexts(), (std::vector<std::string>{"苏月", "　第二页。"}));
}

TEST_F(AdvUpdateTest, AutoModeSwitchedOnDuringAWaitWaitsTheAutoInterval) {
    ASSERT_TRUE(Start("start", kTwoPages, "top"));
    Frame(0.1);
    ToggleAutoMode();
    EXPECT_TRUE(Adv().autoMode);
    Frame(0.1);  // the reader wait becomes a wait of MsgAutoInterval
    EXPECT_FALSE(Adv().readerWait);
    // This wait is the plain interval of 500 ms, without the extra second and the time per byte
    // that a page begun in auto mode gets. Four frames leave 100 ms, and the fifth ends the page.
    EXPECT_EQ(Adv().waitCounter, 500u);
    Frames(4, 0.1);
    EXPECT_EQ(canvas_.PageTexts().size(), 2u);
    Frame(0.1);
    EXPECT_EQ(canvas_.PageTexts(), (std::vector<std::string>{"苏月", "　第二页。"}));
    // Any advance switches auto mode off.
    Frame(0.016, Advance());
    EXPECT_FALSE(Adv().autoMode);
}

TEST_F(AdvUpdateTest, ATimedPageEndsByItself) {
    ASSERT_TRUE(Start("start", R"(
.label "top"
    text "一"
    push 2
    cmd 2, 1
    pop
    text "二"
    cmd 2, 0
    pop
    end
)",
                      "top"));
    Frame(0.25);
    // The argument of command 2 is in seconds and the counter in milliseconds: 2 becomes 2000.
    // Seven frames of 250 ms take 1750, and the eighth ends the page.
    EXPECT_EQ(Adv().waitCounter, 2000u);
    Frames(7, 0.25);
    EXPECT_EQ(canvas_.PageTexts(), (std::vector<std::string>{"　一"}));
    Frame(0.25);
    EXPECT_EQ(canvas_.PageTexts(), (std::vector<std::string>{"　二"}));
    EXPECT_TRUE(Adv().readerWait);
    // The second page has no time argument, so it waits for the reader and leaves the counter at
    // 0.
    EXPECT_EQ(Adv().waitCounter, 0u);
}

TEST_F(AdvUpdateTest, HoldingControlSkipsWhileHeldAndTheSkipKeyForOneFrame) {
    ASSERT_TRUE(Start("start", R"(
.label "top"
    text "1"
    cmd 2, 0
    pop
    text "2"
    cmd 2, 0
    pop
    text "3"
    cmd 2, 0
    pop
    text "4"
    cmd 2, 0
    pop
    end
)",
                      "top"));
    Frame();
    AdvInputFrame ctrl;
    ctrl.skipHeld = true;
    // While skipping, each frame ends one page and shows the next, so the page number tells how
    // many frames skipped: one frame here leads from page 1 to page 2.
    Frame(0.016, ctrl);
    EXPECT_EQ(canvas_.PageTexts(), (std::vector<std::string>{"　2"}));
    EXPECT_TRUE(Adv().skipping);
    Frame(0.016, ctrl);
    EXPECT_EQ(canvas_.PageTexts(), (std::vector<std::string>{"　3"}));
    Frame();  // released: the page waits again
    EXPECT_FALSE(Adv().skipping);
    EXPECT_EQ(canvas_.PageTexts(), (std::vector<std::string>{"　3"}));
    AdvInputFrame key;
    // The key press counts for its own frame only, unlike the toggle of skip mode: page 4 appears
    // and then waits although no input follows.
    key.skipPressed = true;
    Frame(0.016, key);
    EXPECT_EQ(canvas_.PageTexts(), (std::vector<std::string>{"　4"}));
    Frame();
    EXPECT_EQ(canvas_.PageTexts(), (std::vector<std::string>{"　4"}));
}

TEST_F(AdvUpdateTest, SkipModeRunsOnlyOverPagesReadBefore) {
    // The pages read so far, as pairs of script name and page number counted from 0.
    std::set<std::pair<std::string, int32_t>> read;
    bool last_new = false;
    Links().markRead = [&](const char* file, int32_t page) {
        // insert().second is true only when the pair was not in the set yet, so the first showing
        // of a page reports it as new. The result is kept because lastMarkNew is asked later, when
        // skip mode is switched on. The path is reduced to its bare name to match the seeded pairs
        // below.
        last_new = read.insert({RecordingBase(file), page}).second;
        return last_new;
    };
    Links().lastMarkNew = [&] { return last_new; };
    const char* script = R"(
.label "top"
    text "1"
    cmd 2, 0
    pop
    text "2"
    cmd 2, 0
    pop
    text "3"
    cmd 2, 0
    pop
    end
)";
    // Pages 0 and 1, with the texts "1" and "2", count as read; page 2 with the text "3" does not.
    read.insert({"start", 0});
    read.insert({"start", 1});
    ASSERT_TRUE(Start("start", script, "top"));
    Frame();  // page 0: read before
    // Accepted because the page on screen was marked as read before; on a new page the same call
    // is refused, as shown further down.
    ToggleSkipMode();
    EXPECT_TRUE(Adv().skipMode);
    Frame();  // skips to page 1 (read before)
    EXPECT_TRUE(Adv().skipMode);
    // The new page is still shown before skipping stops, so the reader lands on the first unread
    // text and not on the page before it.
    Frame();  // page 2 is new: skipping stops there
    EXPECT_EQ(canvas_.PageTexts(), (std::vector<std::string>{"　3"}));
    EXPECT_FALSE(Adv().skipMode);
    ToggleSkipMode();  // an unread page: refused
    EXPECT_FALSE(Adv().skipMode);
    // With this setting, unread pages no longer stop the toggle from being accepted.
    Settings().MsgSkipUnseen = 1;
    ToggleSkipMode();
    EXPECT_TRUE(Adv().skipMode);
}

TEST_F(AdvUpdateTest, BacklogScrollingRepeatsAfterTheInitialDelay) {
    // The two counters show how many entries the update asked the backlog to move.
    int back = 0, forward = 0;
    Links().backlogEmpty = [] { return false; };
    Links().backlogScrollBack = [&] { ++back; };
    Links().backlogScrollForward = [&] { ++forward; };
    ASSERT_TRUE(Start("start", kTwoPages, "top"));
    Frame();
    AdvInputFrame held;
    held.backHeld = true;
    // The delay runs from the first move to the second, the interval between all later ones. Both
    // are multiples of the frame time, so the repeats fall exactly on a frame.
    held.keyRepeatDelay = 0.5;
    held.keyRepeatInterval = 0.25;
    std::vector<int> counts;
    for (int i = 0; i < 7; ++i) {
        Frame(0.125, held);
        counts.push_back(back);
    }
    // The first frame moves at once. Four frames of 0.125 s make up the 0.5 s delay, so the fifth
    // frame moves again; two more make up the 0.25 s interval, so the seventh moves a third time.
    EXPECT_EQ(counts, (std::vector<int>{1, 1, 1, 1, 2, 2, 3}));
    // Released once the repeat time is over: the next input moves at once. The wheel moves
    // one entry a frame.
    Frames(2, 0.125);
    AdvInputFrame wheel;
    // One notch of the wheel towards the reader; a negative value scrolls forward to newer
    // entries.
    wheel.wheel = -120;
    Frame(0.016, wheel);
    Frame(0.016, wheel);
    EXPECT_EQ(forward, 2);
    // A scroll input in auto mode switches auto mode off.
    Adv().autoMode = true;
    Frame(0.016, wheel);
    EXPECT_FALSE(Adv().autoMode);
}

TEST_F(AdvUpdateTest, AChoiceBlocksTheScriptAndItsBranchFollows) {
    // Lives outside the loop so that the second round finds what the first one chose.
    std::map<int32_t, std::set<int32_t>> chosen;
    // With add false it only asks whether the option was chosen before; with add true it records
    // the option as well. The key is the ordinal of the choice and the value of the option.
    Links().choiceTestAndAdd = [&](const char*, int32_t ordinal, int32_t value, bool add) {
        if (chosen[ordinal].count(value)) return true;
        if (!add) return false;
        chosen[ordinal].insert(value);
        return true;
    };
    // Command 20 opens a menu from the pushed texts and leaves the chosen index in g[9]. Command
    // 23 takes that index as its selector: 1 picks the second label, "right".
    const char* script = R"(
.label "top"
    push "向左"
    push "向右"
    cmd 20, 2
    pop
    push g[9]
    push "left"
    push "right"
    cmd 23, 3
    pop
    end
.label "left"
    text "左边。"
    cmd 2, 0
    pop
    end
.label "right"
    text "右边。"
    cmd 2, 0
    pop
    end
)";
    // The same script runs twice: first with nothing recorded, then with the second option already
    // chosen once.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(Start("start", script, "top"));
        Frame();
        ASSERT_EQ(LiveMenuWindows().size(), 1u);
        MenuWindow* menu = LiveMenuWindows()[0];
        EXPECT_EQ(GetFocusedMenu(), menu);
        ASSERT_EQ(menu->items.size(), 2u);
        EXPECT_EQ(menu->items[0]->text, Gb(" 向左 "));
        // White for an option not chosen before, the other colour once the record has it. This
        // fails in the second round if the decision was not recorded, or was recorded under
        // another ordinal.
        EXPECT_EQ(menu->items[1]->colour, round == 0 ? 0xFFFFFFFFu : 0xFF00C0FFu);
        // The menu holds the script: frames without a decision must neither close it nor run on to
        // the branch.
        Frames(5);
        EXPECT_TRUE(IsMenuWindowAlive(menu));

        DIApplication di;
        UpdateMenuWindowsWith(0.016, &di);  // nothing held: the input block clears
        di.keys[208] = 0x80;                // down
        UpdateMenuWindowsWith(0.016, &di);
        EXPECT_EQ(menu->selected, 1);
        // Makes the down key old and enter a fresh press. Keys count on the change from the
        // previous state to the current one, so a key set in both would not be a new press.
        std::memcpy(di.previousKeys, di.keys, sizeof di.keys);
        di.keys[208] = 0;
        di.keys[28] = 0x80;  // enter
        UpdateMenuWindowsWith(0.016, &di);
        EXPECT_FALSE(IsMenuWindowAlive(menu));
        // The decision writes the index to g[9] and the option's value to g[10]. For texts pushed
        // to command 20 both are the same. They are stored before the script goes on, since the
        // branch reads g[9] in the next frame.
        EXPECT_EQ(GetVar(9), 1);
        EXPECT_EQ(GetVar(10), 1);
        Frame();
        EXPECT_EQ(canvas_.PageTexts(), (std::vector<std::string>{"　右边。"}));
        Frame(0.016, Advance());
        EXPECT_FALSE(ScriptRunning());
        // Lets the menu code free the closed menu before the next round opens its own.
        UpdateMenuWindowsWith(0.016, nullptr);
    }
}

TEST_F(AdvUpdateTest, ACancellableChoiceRecordsNothingAndCancelsToMinusOne) {
    int recorded = 0;
    Links().choiceTestAndAdd = [&](const char*, int32_t, int32_t, bool add) {
        // Adds 1 only for calls that ask to record; plain questions leave the count alone.
        recorded += add;
        return false;
    };
    ASSERT_TRUE(Start("start", R"(
.label "top"
    push "是"
    push "否"
    cmd 21, 2
    pop
    end
)",
                      "top"));
    Frame();
    MenuWindow* menu = GetFocusedMenu();
    ASSERT_NE(menu, nullptr);
    // Command 21 opens a menu that may be cancelled. Notify returns 1 when it has acted on the
    // message, and -1 in both variables tells the script that nothing was chosen.
    EXPECT_EQ(menu->Notify(kMenuCancel, 0), 1);
    EXPECT_EQ(GetVar(9), -1);
    EXPECT_EQ(GetVar(10), -1);
    EXPECT_EQ(recorded, 0);

    // A cancel of a menu that cannot be cancelled does nothing; an index it does not have
    // is ignored.
    AddChoiceOption("a", 7, nullptr);
    MenuWindow* other = Adv().choiceMenu;
    ASSERT_NE(other, nullptr);
    Adv().choiceCancellable = false;
    EXPECT_EQ(other->Notify(kMenuCancel, 0), 0);
    // The menu has a single item, so only index 0 is valid; the refused messages must leave the
    // menu alive.
    EXPECT_EQ(other->Notify(kMenuDecide, 5), 0);
    EXPECT_TRUE(IsMenuWindowAlive(other));
    EXPECT_EQ(other->Notify(kMenuDecide, 0), 1);
    // g[10] gets the value given to AddChoiceOption, here 7, and not the index 0.
    EXPECT_EQ(GetVar(10), 7);
}

TEST_F(AdvUpdateTest, OptionsBuiltByCommand22AreShownByAnEmptyCommand20) {
    ASSERT_TRUE(Start("start", R"(
.label "top"
    push "甲"
    push 10
    cmd 22, 2
    pop
    push "*乙"
    push 20
    push "说明"
    cmd 22, 3
    pop
    cmd 20, 0
    pop
    end
)",
                      "top"));
    Frame();
    MenuWindow* menu = GetFocusedMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->items.size(), 2u);
    // The star marks the option selected at the start and is taken off the text. Command 22 only
    // builds the menu, and command 20 without arguments opens what was built.
    EXPECT_EQ(menu->selected, 1);
    EXPECT_EQ(menu->items[1]->text, Gb(" 乙 "));
    EXPECT_EQ(menu->items[1]->value, 20);
    EXPECT_EQ(menu->items[1]->balloon, Gb("说明"));
    EXPECT_EQ(menu->height, 48);
}

TEST_F(AdvUpdateTest, Command28WaitsForTheTransition) {
    scene_.background = true;
    ASSERT_TRUE(Start("start", R"(
.label "top"
    push 0
    push 5
    cmd 27, 2
    pop
    cmd 28, 0
    pop
    text "后"
    cmd 2, 0
    pop
    end
)",
                      "top"));
    Frame(0.1);
    // Command 27 takes the time in tenths of a second: 5 becomes 0.5 s.
    EXPECT_DOUBLE_EQ(Adv().transition.duration, 0.5);
    // One second is twice the transition's time, so the timer is long at 0, yet command 28 still
    // holds the script: it looks at the duration, which the update does not clear.
    Frames(10, 0.1);
    EXPECT_TRUE(canvas_.PageTexts().empty());
    EXPECT_EQ(Adv().transition.timer, 0);
    Adv().transition.duration = 0;  // what the draw does when the timer has run out
    Frame(0.1);
    EXPECT_EQ(canvas_.PageTexts(), (std::vector<std::string>{"　后"}));
}

TEST_F(AdvUpdateTest, TheRestartWaitsUntilTheCommandHasReturned) {
    int restarts = 0;
    // The handler clears the script threads, which must not happen while a thread is still inside
    // a command. That is why the request is only noted and carried out after the command.
    SetRestartHandler([&] {
        ++restarts;
        // Only the restart command has run by now, so the deferred call came before any later
        // command.
        EXPECT_TRUE(host_.commands.size() == 1);
        CScript::Instance().ClearScript();
    });
    ASSERT_TRUE(Start("start", R"(
.label "top"
    push 53
    cmd 0, 1
    pop
    text "never"
    end
)",
                      "top"));
    Frame();
    EXPECT_EQ(restarts, 1);
    EXPECT_FALSE(ScriptRunning());
    EXPECT_TRUE(canvas_.PageTexts().empty());
}

TEST_F(AdvUpdateTest, MarginFadesCrossFadesAndMenusHoldTheScript) {
    ASSERT_TRUE(Start("start", kTwoPages, "top"));
    Adv().marginTimer = 1.0;
    // Three frames take 0.9 of the 1.0 s, so the script has not started its first page. The next
    // 0.2 s use up the rest, and the page comes in that same frame.
    Frames(3, 0.3);
    EXPECT_FALSE(Adv().readerWait);
    Frame(0.2);
    EXPECT_TRUE(Adv().readerWait);

    Frame(0.016, Advance());
    EXPECT_EQ(canvas_.PageTexts().size(), 2u);
    // Takes the reader wait away by hand so that the running fade alone holds the script. If it
    // did not, the script would run to its end.
    Adv().readerWait = false;
    Adv().fadesRunning = 1;
    Frames(3);
    EXPECT_EQ(canvas_.PageTexts(), (std::vector<std::string>{"苏月", "　第二页。"}));
    EXPECT_TRUE(ScriptRunning());
    Adv().fadesRunning = 0;
    // The fade is over, so from here the open message box is the only thing in the way.
    MenuWindow* box = ShowSystemMessageBox(kMenuAuto, 300, "x", 1, nullptr);
    Frames(3);
    EXPECT_TRUE(ScriptRunning());
    box->flags |= kMenuHidden;  // a hidden menu does not hold the script
    Frame();
    // With nothing left to hold it, the script runs past the second page and ends.
    EXPECT_FALSE(ScriptRunning());
}

TEST_F(AdvUpdateTest, SkippingZeroesTheSceneTimers) {
    Adv().shakeTimer = 1;
    Adv().marginTimer = 1;
    Adv().transition.timer = 1;
    // A normal frame takes its own time off each timer: 1 - 0.25 leaves 0.75.
    Frame(0.25);
    EXPECT_DOUBLE_EQ(Adv().shakeTimer, 0.75);
    EXPECT_DOUBLE_EQ(Adv().marginTimer, 0.75);
    AdvInputFrame ctrl;
    ctrl.skipHeld = true;
    // A skipped frame of only 0.016 s clears the timers entirely instead of counting them down.
    Frame(0.016, ctrl);
    EXPECT_EQ(Adv().shakeTimer, 0);
    EXPECT_EQ(Adv().marginTimer, 0);
    EXPECT_EQ(Adv().transition.timer, 0);
    // With skipping disabled nothing skips and skip mode is switched off.
    Adv().skipDisabled = true;
    Adv().skipMode = true;
    Frame(0.016, ctrl);
    EXPECT_FALSE(Adv().skipping);
    EXPECT_FALSE(Adv().skipMode);
}

}  // namespace

namespace {

// Plays a real wave file through the sound device, but with pulled output: sound advances only
// when Mix renders it, not with the time passed to Frame. The tests can so decide exactly when a
// voice ends.
class AdvVoiceTest : public AdvTest {
  protected:
    void SetUp() override {
        AdvTest::SetUp();
        // Chosen before the device is created, and undone only after it is destroyed.
        platform::SetAudioPulledOutput(true);
        ASSERT_EQ(DirectSound_Create(nullptr, nullptr), kSoundOk);
        LoadVoiceSettings();
        // 0.3 s of sound.
        std::vector<int16_t> samples(13230, 2000);
        vorn_test::WriteGameFile(
            "voice/Sy0001.wav",
            BuildWave(platform::MakePcmFormat(1, 44100, 16), SampleBytes(samples)));
    }
    void TearDown() override {
        // The voice goes first, while the device it plays on still exists.
        StopVoice();
        DirectSound_Destroy();
        platform::SetAudioPulledOutput(false);
        AdvTest::TearDown();
    }
    // Renders ms milliseconds and throws the samples away. At 44100 Hz a millisecond is 44.1
    // frames, hence 441 / 10, multiplied first to keep the fraction: 400 ms give 17640 frames. The
    // buffer is twice as long because each frame holds a left and a right sample.
    void Mix(uint32_t ms) {
        std::vector<int16_t> out(ms * 441 / 10 * 2);
        GetDirectSound()->device->Render(out.data(), ms * 441 / 10);
    }
};

// Command 18 starts the voice named by its argument; only the first page has one.
constexpr const char* kVoicedPages = R"(
.label "top"
    push "Sy0001.wav"
    cmd 18, 1
    pop
    text "一"
    cmd 2, 0
    pop
    text "二"
    cmd 2, 0
    pop
    end
)";

TEST_F(AdvVoiceTest, AnAutoPageWaitsForItsVoice) {
    Adv().autoMode = true;
    ASSERT_TRUE(Start("start", kVoicedPages, "top"));
    Frame(0.1);
    ASSERT_TRUE(VoicePlaying());
    // A voiced page waits the plain interval, with nothing added for the length of its text, since
    // the voice sets the pace.
    EXPECT_EQ(Adv().waitCounter, Settings().MsgAutoInterval);
    Frames(20, 0.1);  // the voice is not mixed yet: the wait does not count down
    EXPECT_EQ(Adv().waitCounter, Settings().MsgAutoInterval);
    // More than the 300 ms of the file, so the voice has played out.
    Mix(400);
    EXPECT_FALSE(VoicePlaying());
    Frames(4, 0.1);  // the voice is released, then 500 ms count down
    EXPECT_EQ(canvas_.PageTexts(), (std::vector<std::string>{"　一"}));
    Frame(0.1);
    EXPECT_EQ(canvas_.PageTexts(), (std::vector<std::string>{"　二"}));
}

TEST_F(AdvVoiceTest, WithoutAutoModeTheVoiceIsNotWaitedFor) {
    ASSERT_TRUE(Start("start", kVoicedPages, "top"));
    Frame(0.1);
    ASSERT_TRUE(VoicePlaying());
    // Nothing is mixed in this test, so the voice never ends by itself. It is still playing after
    // the page turn because the advance left it alone.
    Frame(0.016, Advance());
    EXPECT_EQ(canvas_.PageTexts(), (std::vector<std::string>{"　二"}));
    EXPECT_TRUE(VoicePlaying());
    Frame(0.016, Advance());
    ASSERT_FALSE(ScriptRunning());
    // "VoiceSkip" stops a voice that still plays when the page ends.
    ASSERT_TRUE(Start("start", kVoicedPages, "top"));
    Frame(0.1);
    // Set while the page is already up: the setting is looked at when the page ends, not when the
    // voice starts.
    Settings().VoiceSkip = 1;
    Frame(0.016, Advance());
    EXPECT_FALSE(VoicePlaying());
}

}  // namespace
