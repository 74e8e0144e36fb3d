// Input conditions read against a DIApplication whose states the tests set: single bindings
// of every device (aliases, polarity, the halt rule, stick thresholds, codes out of range),
// the chord latch, any-of lists, the polled list and the edge records.
#include "battle/stage/input_condition.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/di_application.h"
#include "platform/input/input.h"
#include "platform/input/input_keys.h"

namespace {

using namespace platform;  // key codes

// Conditions read the one global input application directly, so writing to its key, pad and mouse
// states takes effect at the next IsOn, with no device involved.
class InputConditionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(DIApplication_Create(nullptr), kInputOk);
        di = GetDIApplication();
        di->padRangeMin = -1000;
        di->padRangeMax = 1000;
    }
    void TearDown() override {
        // The query may capture a local variable of the test by reference, so it is removed before
        // anything can call it again.
        SetInputHaltedQuery(nullptr);
        DIApplication_Destroy();
    }
    // DirectInput marks a pressed key by the high bit of its byte, hence 0x80 and not 1.
    void Hold(uint8_t key, bool down = true) { di->keys[key] = down ? 0x80 : 0; }

    DIApplication* di = nullptr;
};

InputBinding Key(int32_t code, bool active_high = true) {
    return InputBinding(code, kInputKeyboard, active_high);
}

TEST_F(InputConditionTest, BindingsReadTheirDevice) {
    struct Case {
        const char* name;
        InputBinding binding;
        std::function<void(DIApplication&)> input;
        bool on;
    };
    // The list is captured by value because the returned function runs long after the argument is
    // gone.
    const auto keys = [](std::vector<uint8_t> held) {
        return [held](DIApplication& d) {
            for (uint8_t k : held) d.keys[k] = 0x80;
        };
    };
    const auto none = [](DIApplication&) {};
    const auto stick = [](int32_t x, int32_t y) {
        return [x, y](DIApplication& d) {
            d.padState.x = x;
            d.padState.y = y;
        };
    };
    // Codes outside a device's range and unknown devices are off before polarity is applied;
    // otherwise an active-low binding without a key would be on for good. With a range of 1000 the
    // stick's border lies between 833 and 834, and up and left are the negative directions.
    const Case cases[] = {
        {"key held", Key(kKeyZ), keys({kKeyZ}), true},
        {"key up", Key(kKeyZ), none, false},
        {"another key", Key(kKeyZ), keys({kKeyX}), false},
        {"left Shift by right Shift", Key(kKeyLShift), keys({kKeyRShift}), true},
        {"right Ctrl by left Ctrl", Key(kKeyRControl), keys({kKeyLControl}), true},
        {"Enter by keypad Enter", Key(kKeyReturn), keys({kKeyNumpadEnter}), true},
        {"digit 5 by keypad 5", Key(kKey5), keys({kKeyNumpad5}), true},
        {"keypad 5 by digit 5", Key(kKeyNumpad5), keys({kKey5}), true},
        {"digit 5 not by keypad 6", Key(kKey5), keys({kKeyNumpad6}), false},
        {"active low, key up", Key(kKeyZ, false), none, true},
        {"active low, key held", Key(kKeyZ, false), keys({kKeyZ}), false},
        {"key code 256", Key(256), none, false},
        {"key code 256, active low", Key(256, false), none, false},
        {"unassigned, active low", Key(-1, false), none, false},
        {"pad button", InputBinding(3, kInputPad),
         [](DIApplication& d) { d.padState.buttons[3] = 0x80; }, true},
        {"pad button up", InputBinding(3, kInputPad), none, false},
        {"pad button 128", InputBinding(128, kInputPad), none, false},
        {"stick up at -834", InputBinding(kPadAxisUp, kInputPad), stick(0, -834), true},
        {"stick up at -833", InputBinding(kPadAxisUp, kInputPad), stick(0, -833), false},
        {"stick down at 834", InputBinding(kPadAxisDown, kInputPad), stick(0, 834), true},
        {"stick left at -834", InputBinding(kPadAxisLeft, kInputPad), stick(-834, 0), true},
        {"stick left by y", InputBinding(kPadAxisLeft, kInputPad), stick(0, -1000), false},
        {"stick right at 834", InputBinding(kPadAxisRight, kInputPad), stick(834, 0), true},
        {"stick right at 833", InputBinding(kPadAxisRight, kInputPad), stick(833, 0), false},
        {"stick centred, no range", InputBinding(kPadAxisUp, kInputPad),
         [](DIApplication& d) { d.padRangeMax = 0; }, false},
        {"pad code between directions", InputBinding(0x50000, kInputPad), stick(-1000, -1000),
         false},
        {"mouse button", InputBinding(1, kInputMouse),
         [](DIApplication& d) { d.mouseState.buttons[1] = 0x80; }, true},
        {"mouse button 8", InputBinding(8, kInputMouse), none, false},
        {"unknown device", InputBinding(1, 3, false), none, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new application for each case drops the keys held by the one before. The pointer must
        // be fetched again, since the old object is destroyed.
        DIApplication_Destroy();
        ASSERT_EQ(DIApplication_Create(nullptr), kInputOk);
        di = GetDIApplication();
        // Set before the case's input runs, so that the case without a range can put it back to 0.
        di->padRangeMax = 1000;
        c.input(*di);
        InputBinding binding = c.binding;
        EXPECT_EQ(binding.IsOn(), c.on);
    }
}

TEST_F(InputConditionTest, SpaceIsUpWhileTheProgramIsHalted) {
    bool halted = true;
    // The flag is captured by reference and the query is asked at each IsOn, so changing the flag
    // below is enough to end the halt.
    SetInputHaltedQuery([&halted] { return halted; });
    Hold(kKeySpace);
    Hold(kKeyZ);
    InputBinding space = Key(kKeySpace), z = Key(kKeyZ), space_low = Key(kKeySpace, false);
    EXPECT_FALSE(space.IsOn());
    // Space is physically held, but the halt makes it count as up, and an active-low binding is on
    // for a key that is up.
    EXPECT_TRUE(space_low.IsOn()) << "the polarity applies to what the halt leaves";
    EXPECT_TRUE(z.IsOn()) << "only Space is held back";
    halted = false;
    EXPECT_TRUE(space.IsOn());
}

TEST_F(InputConditionTest, ChordHeldFromBeforeAResetWaitsForARelease) {
    // A new or reset chord is latched: it stays off, even with its keys held, until an IsOn call
    // finds a member off. From then on it is on whenever its members are on together.
    InputChord chord(Key(kKeyLControl), Key(-1), Key(kKeyF1));
    EXPECT_EQ(chord.members.size(), 2u) << "unassigned bindings are not kept";
    Hold(kKeyLControl);
    Hold(kKeyF1);
    EXPECT_FALSE(chord.IsOn()) << "a new chord is latched";
    chord.Reset();
    EXPECT_FALSE(chord.IsOn());
    Hold(kKeyF1, false);
    // This call does more than check: it sees F1 up and opens the latch. Without a call between
    // release and press, the chord would miss the release and stay off.
    EXPECT_FALSE(chord.IsOn());
    Hold(kKeyF1);
    EXPECT_TRUE(chord.IsOn()) << "pressed again after a release";
    EXPECT_TRUE(chord.IsOn()) << "stays on while held";
    // Right Ctrl goes down before left Ctrl comes up, so there is no moment at which the member is
    // off.
    Hold(kKeyRControl);
    Hold(kKeyLControl, false);
    EXPECT_TRUE(chord.IsOn()) << "right Ctrl stands for left Ctrl";
    chord.Reset();
    EXPECT_FALSE(chord.IsOn()) << "a reset while held holds it off again";
    Hold(kKeyRControl, false);
    EXPECT_FALSE(chord.IsOn()) << "the member found off is tested first";
    // Ctrl was the member last found off. Its return alone must not turn the chord on while F1 is
    // up.
    Hold(kKeyLControl);
    Hold(kKeyF1, false);
    EXPECT_FALSE(chord.IsOn()) << "the others are still tested when it comes back on";
    Hold(kKeyF1);
    EXPECT_TRUE(chord.IsOn());

    InputChord copy = chord;
    EXPECT_TRUE(copy.IsOn()) << "a copy keeps the latch";
    // With no members there is none that could be off, so an empty chord needs its own rule to
    // stay off.
    InputChord empty;
    EXPECT_FALSE(empty.IsAssigned());
    EXPECT_FALSE(empty.IsOn());
}

TEST_F(InputConditionTest, AnyOfIsOnWhileAnyChordIs) {
    InputAnyOf any;
    EXPECT_FALSE(any.IsOn());
    any.chords.emplace_back(Key(kKeyZ));
    any.chords.emplace_back(InputBinding(0, kInputPad));
    // The call also opens the latches, so it must reach both chords. If it skipped the pad chord,
    // the check of the pad button further down would fail.
    EXPECT_FALSE(any.IsOn()) << "both seen off";
    Hold(kKeyZ);
    EXPECT_TRUE(any.IsOn());
    di->padState.buttons[0] = 0x80;
    Hold(kKeyZ, false);
    EXPECT_TRUE(any.IsOn()) << "the pad chord";
    di->padState.buttons[0] = 0;
    EXPECT_FALSE(any.IsOn());
    Hold(kKeyZ);
    any.Reset();
    EXPECT_FALSE(any.IsOn()) << "the reset reaches every chord";
}

TEST_F(InputConditionTest, PolledListKeepsLatchesAndResetsOncePerPoll) {
    KeyConfigBase base;
    InputChord watched(Key(kKeyA), Key(kKeyB));
    InputChord dropped(Key(kKeyA));
    base.Register(&watched);
    // A second registration of the same address is ignored, so three calls leave two entries.
    base.Register(&watched);
    base.Register(&dropped);
    EXPECT_EQ(base.RegisteredCount(), 2u) << "a condition is listed once";

    base.Poll();  // both seen up: the latches open
    Hold(kKeyA);
    Hold(kKeyB);
    EXPECT_TRUE(watched.IsOn());

    base.ResetAll(false);
    Hold(kKeyA, false);
    // The call sees A up and opens the latch that the reset closed. B stays held throughout, so A
    // alone decides from here on.
    EXPECT_FALSE(watched.IsOn());  // released: open again
    Hold(kKeyA);
    // Ignored, since one unforced reset has already been done since the last Poll. If it worked,
    // the chord would be latched with both keys held and the next check would fail.
    base.ResetAll(false);
    EXPECT_TRUE(watched.IsOn()) << "no second reset before the next poll";
    base.ResetAll(true);
    EXPECT_FALSE(watched.IsOn()) << "unless forced";

    base.Unregister(&dropped);
    EXPECT_EQ(base.RegisteredCount(), 1u);
    // Both chords are latched at this point. The poll below happens while A is up and opens the
    // latch of the registered chord alone, which is how the two final checks can differ.
    dropped.Reset();
    Hold(kKeyA, false);
    base.Poll();
    Hold(kKeyA);
    EXPECT_FALSE(dropped.IsOn()) << "an unregistered condition is not polled";
    EXPECT_TRUE(watched.IsOn());
}

TEST_F(InputConditionTest, EdgeRecordsFollowTheirSequences) {
    PressTrigger press;
    // Down at frames 1, 2 and 4 gives a press at 1 and 4: only the change from up to down counts,
    // so frame 2 is silent.
    const bool press_down[] = {false, true, true, false, true};
    const bool pressed[] = {false, true, false, false, true};
    for (size_t i = 0; i < std::size(press_down); ++i)
        EXPECT_EQ(press.Update(press_down[i]), pressed[i]) << "press frame " << i;
    PressTrigger held{true, false};
    EXPECT_FALSE(held.Update(true)) << "a trigger made held waits for a release";

    ReleaseTrigger release;
    // A release is reported on the first frame up after a press, here frames 3 and 6. Frame 4 is
    // still up and reports nothing more.
    const bool release_down[] = {false, true, true, false, false, true, false};
    const bool released[] = {false, false, false, true, false, false, true};
    for (size_t i = 0; i < std::size(release_down); ++i)
        EXPECT_EQ(release.Update(release_down[i]), released[i]) << "release frame " << i;
    ReleaseTrigger held_release{true, false, false};
    EXPECT_FALSE(held_release.Update(false)) << "a press never seen beginning releases nothing";
}

TEST_F(InputConditionTest, AutoRepeatFiresAtThePressAfterTheDelayThenEveryInterval) {
    // The repeat times come from the input application, not from the AutoRepeat. These values and
    // the frame time are exact in binary, so the sums meet the limits without rounding error.
    di->keyRepeatDelay = 0.5;
    di->keyRepeatInterval = 0.25;
    AutoRepeat repeat;
    // 0.125 s frames: the press, the delay (4 frames), then an interval (2 frames).
    const bool down[] = {true, true, true, true, true, true, true, false, true, true};
    // Fires at frame 0, at 4 after 4 * 0.125 = 0.5 s, and at 6 after another 0.25 s. The release
    // at frame 7 starts it over: frame 8 fires at once and frame 9 waits for the full delay again.
    const bool fired[] = {true, false, false, false, true, false, true, false, true, false};
    for (size_t i = 0; i < std::size(down); ++i)
        EXPECT_EQ(repeat.Update(down[i], 0.125), fired[i]) << "frame " << i;
}

TEST_F(InputConditionTest, ChordTriggerMadeWhileHeldFiresOnlyAfterARelease) {
    InputChord chord(Key(kKeyLControl), Key(kKeyS));
    // Opening the chord's latch first matters: the chord itself is then on when the trigger is
    // made, so the first false below comes from the trigger and not from the latch.
    EXPECT_FALSE(chord.IsOn());  // seen up: the latch is open
    Hold(kKeyLControl);
    Hold(kKeyS);
    ChordTrigger trigger(chord);
    EXPECT_FALSE(trigger.Update()) << "held when the trigger was made";
    Hold(kKeyS, false);
    EXPECT_FALSE(trigger.Update());
    Hold(kKeyS);
    EXPECT_TRUE(trigger.Update());
    EXPECT_FALSE(trigger.Update()) << "once per press";
}

}  // namespace
