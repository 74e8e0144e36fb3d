// The set-up dialog driven by fed keys, pointer presses and virtual pads: capture of keys and
// buttons and where the focus goes, keys it does not take, the defaults, what "关闭",
// Escape and a change of controller write (byte for byte), reading back and preselecting,
// the stick preview, a dialog without a controller, and its pictures.
#include "gripmap/key_binding_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/di_application.h"
#include "foundation/log.h"
#include "foundation/numeric_utils.h"
#include "foundation/registry_settings.h"
#include "gripmap/stick_preview.h"
#include "platform/input/input_feed.h"
#include "platform/input/input_keys.h"
#include "platform/system/registry.h"
#include "platform/text/text.h"
#include "platform/ui/ui.h"
#include "tests/support/pixel_test.h"
#include "tests/support/test_env.h"

namespace {

using platform::ui::Dialog;
using platform::ui::TestStep;
using namespace platform;  // key codes

using Bytes = std::vector<uint8_t>;

// Each test queues steps, Run plays them inside the open dialog, and the test then reads the
// dialog's answer and the settings it left behind. Steps feed raw keys, buttons and axes or call
// the dialog directly, one step per pass, so input fed in one step is checked in a later one. Pads
// and stored values are put in place before Run, because the tests expect the dialog to show them
// from its first step. A dialog whose steps run out ends without writing, which lets a test look
// at the controls and leave the settings alone.
class KeyBindingDialogTest : public ::testing::Test {
  protected:
    // The settings are wiped first, so that no binding or controller stored by an earlier test
    // changes what the dialog shows. The log is reset as well, since one test searches it for
    // warnings. Steps that an earlier dialog did not reach are dropped, or they would run in the
    // next one.
    void SetUp() override {
        std::filesystem::remove_all(platform::SettingsDirectory());
        vorn_test::ClearGameDir();
        ResetLogState();
        ui::ClearTestSteps();
        ASSERT_EQ(DIApplication_Create(nullptr), kInputOk);
    }
    // The pads are detached after the input application is destroyed, so that none disappears
    // while the application may still have it open.
    void TearDown() override {
        ui::ClearTestSteps();
        DIApplication_Destroy();
        for (int pad : pads_) DetachVirtualPad(pad);
    }

    // Keeps the id so that TearDown can detach the pad. A failed attach is reported with EXPECT,
    // since an ASSERT cannot be used in a function that returns a value.
    int AttachPad(int axes = 2, int buttons = 16) {
        const int pad = AttachVirtualPad(axes, buttons, 0);
        EXPECT_GE(pad, 0);
        pads_.push_back(pad);
        return pad;
    }
    // The instance of the n-th attached pad, as the dialog lists it.
    static DeviceInstance Listed(size_t n) {
        // An index past the end gives an empty instance, so a missing pad shows up as a failed
        // comparison and not as a read out of bounds.
        const std::vector<DeviceInstance> pads = EnumeratePads();
        return n < pads.size() ? pads[n] : DeviceInstance{};
    }

    // Runs the dialog through the steps; the dialog's answer.
    static int Run(std::vector<TestStep> steps) {
        // The queue must be filled before the call, because RunKeyBindingDialog returns only when
        // the dialog has ended.
        ui::QueueTestSteps(std::move(steps));
        return RunKeyBindingDialog();
    }
    // An empty step still uses up one pass, which gives the dialog time to act on input or a
    // change of focus from the step before.
    static TestStep Idle() {
        return [](Dialog&) {};
    }
    // A key pressed in one pass and released in the next: two steps.
    static std::vector<TestStep> Press(uint8_t key) {
        // The key is captured by value, since the steps run long after this function has returned.
        // Splitting press and release keeps the key down for a whole pass, where a poll of the key
        // state can see it.
        return {[key](Dialog&) { FeedKey(key, true); }, [key](Dialog&) { FeedKey(key, false); }};
    }
    // The button is counted from zero here, while the dialog shows it counted from one: button 0
    // appears as "1".
    static std::vector<TestStep> PressButton(int pad, int button) {
        return {[=](Dialog&) { SetVirtualPadButton(pad, button, true); },
                [=](Dialog&) { SetVirtualPadButton(pad, button, false); }};
    }
    static TestStep Focus(int id) {
        return [id](Dialog& d) { d.SetFocus(id); };
    }
    // A failed ASSERT inside the check leaves that step alone; the later steps still run, so the
    // dialog is still closed.
    static TestStep Check(std::function<void(Dialog&)> check) {
        return [check](Dialog& d) { check(d); };
    }
    static TestStep Click(int id) {
        return [id](Dialog& d) { d.UserClick(id); };
    }
    // Flattens the groups in order, so that the two steps of a Press can stand between single
    // steps in braces.
    static std::vector<TestStep> Join(std::initializer_list<std::vector<TestStep>> parts) {
        std::vector<TestStep> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    }

    // The controls hold text in code page 936; it is converted so that it can be compared with the
    // UTF-8 literals of this file.
    static std::string Text(const Dialog& d, int id) { return Cp936ToUtf8(d.Text(id)); }
    static std::vector<std::string> KeyTexts(const Dialog& d) {
        std::vector<std::string> texts;
        for (int slot = 0; slot < kBindingSlotCount; ++slot)
            texts.push_back(Text(d, KeyEditId(slot)));
        return texts;
    }
    // Starts at the first slot that has a pad edit. The four directions have none, so the result
    // holds four texts where KeyTexts gives eight.
    static std::vector<std::string> PadTexts(const Dialog& d) {
        std::vector<std::string> texts;
        for (int slot = kFirstPadSlot; slot < kBindingSlotCount; ++slot)
            texts.push_back(Text(d, PadEditId(slot)));
        return texts;
    }

    // A stored value of the subkey "custom"; empty when there is none.
    static Bytes Stored(const std::string& name) {
        // The largest value stored here is eight slots of four bytes, 32 in all, so 64 bytes leave
        // room. A value that is missing and one that cannot be read both come back empty.
        uint8_t bytes[64];
        uint32_t size = 0;
        if (!RegReadValue(kCustomSubkey, name.c_str(), bytes, sizeof bytes, &size)) return {};
        return Bytes(bytes, bytes + size);
    }
    static void Store(const std::string& name, const Bytes& bytes) {
        ASSERT_EQ(RegWriteValue(kCustomSubkey, name.c_str(), kRegBinary, bytes.data(),
                                static_cast<uint32_t>(bytes.size())),
                  1);
    }
    // Writes each value as four bytes, lowest first, by shifting, so the result does not depend on
    // the byte order of the machine. The cast to unsigned turns -1 into FF FF FF FF; 300 becomes
    // 2C 01 00 00.
    static Bytes Le(std::initializer_list<int32_t> values) {
        Bytes out;
        for (int32_t v : values)
            for (int k = 0; k < 4; ++k)
                out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
        return out;
    }
    static Bytes GuidBytes(const InputGuid& guid) { return Bytes(guid.bytes, guid.bytes + 16); }

    std::vector<int> pads_;
};

TEST(KeyBindingEditsTest, EditsAndSlots) {
    struct Case {
        int slot, pad_edit, key_edit;
    };
    // An edit id of 0 means that the slot has no such edit: directions have no pad edit, and slot
    // 8 lies past the last slot. Otherwise the key edit is 1213 plus the slot and the pad edit
    // 1204 plus the slot, so slot 7 gives 1220 and 1211.
    const Case cases[] = {{0, 0, 1213}, {3, 0, 1216}, {4, 1208, 1217}, {7, 1211, 1220}, {8, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(PadEditId(c.slot), c.pad_edit) << c.slot;
        EXPECT_EQ(KeyEditId(c.slot), c.key_edit) << c.slot;
        // The way back is tested only where there is an edit, since 0 is not an id that leads to a
        // slot.
        EXPECT_TRUE(!c.pad_edit || PadSlotFromEditId(c.pad_edit) == c.slot) << c.slot;
        EXPECT_TRUE(!c.key_edit || KeySlotFromEditId(c.key_edit) == c.slot) << c.slot;
    }
    // 1207 and 1212 lie just outside the pad edits, 1212 and 1221 just outside the key edits, so
    // an error of one at either end is caught.
    for (int other : {1207, 1212, 1221, 1014, 1})
        EXPECT_TRUE(PadSlotFromEditId(other) == -1 && KeySlotFromEditId(other) == -1) << other;
}

TEST_F(KeyBindingDialogTest, ACapturedKeyLeavesItsOldSlotAndTheFocusMovesOn) {
    const int normal = KeyEditId(kSlotNormalAttack), close = KeyEditId(kSlotCloseAttack);
    int x = 0, y = 0, w = 0, h = 0;
    const int result = Run(Join({
        {Idle(), Check([&](Dialog& d) {
             EXPECT_EQ(KeyTexts(d),
                       (std::vector<std::string>{"↑", "↓", "←", "→", "Z", "X", "C", "Space"}));
             EXPECT_EQ(d.FocusedControl(), 0);  // no slot listens before one is clicked
             // The close attack's slot is clicked: it takes the focus on the press.
             ASSERT_TRUE(ui::ControlRectInFrame(d, close, &x, &y, &w, &h));
             // Aims at the middle of the control. Press and release are fed in the same step, and
             // the Idle that follows gives the dialog a pass to handle them before the focus is
             // checked.
             ui::FeedPointerButton(x + w / 2, y + h / 2, true);
             ui::FeedPointerButton(x + w / 2, y + h / 2, false);
         }),
         Idle(), Check([&](Dialog& d) { EXPECT_EQ(d.FocusedControl(), close); })},
        Press(kKeyZ),  // Z is the normal attack's
        {Check([&](Dialog& d) {
            // A key can serve one slot at a time: taking Z for the close attack empties the normal
            // attack, whose edit then reads "无". The focus goes to the next slot, ready for the
            // next key.
            EXPECT_EQ(Text(d, normal), "无");
            EXPECT_EQ(Text(d, close), "Z");
            EXPECT_EQ(d.FocusedControl(), KeyEditId(kSlotSpecialMove));
        })},
        Press(kKeyCapital),  // not in the table: nothing changes
        {Check([&](Dialog& d) {
             EXPECT_EQ(Text(d, KeyEditId(kSlotSpecialMove)), "C");
             EXPECT_EQ(d.FocusedControl(), KeyEditId(kSlotSpecialMove));
         }),
         Focus(KeyEditId(kSlotPause))},
        Press(kKeyNumpad7),
        {Check([&](Dialog& d) {
             EXPECT_EQ(Text(d, KeyEditId(kSlotPause)), "NUM  7");
             EXPECT_EQ(d.FocusedControl(), KeyEditId(kSlotUp));  // from the last to the first
         }),
         Click(kIdClose)},
    }));
    EXPECT_EQ(result, kIdClose);
    // The emptied slot is stored as 0. The close attack holds Z, the pause slot the keypad's 7,
    // and the slots that were not touched keep their defaults.
    EXPECT_EQ(Stored(kKeyCustomName),
              Le({kKeyUp, kKeyDown, kKeyLeft, kKeyRight, 0, kKeyZ, kKeyC, kKeyNumpad7}));
    EXPECT_EQ(Stored(kPadGuidName), Bytes{});  // no controller
}

// W is already down when the slot gets the focus, and the Idle after it gives the dialog a full
// pass in which it could take the held key by mistake. Only after a release does pressing W count
// as a choice.
TEST_F(KeyBindingDialogTest, AKeyHeldWhenTheSlotGainsFocusWaitsForItsNextPress) {
    const int up = KeyEditId(kSlotUp);
    Run(Join({
        {[](Dialog&) { FeedKey(kKeyW, true); }, Idle(), Focus(up), Idle(),
         Check([&](Dialog& d) { EXPECT_EQ(Text(d, up), "↑"); }),
         [](Dialog&) { FeedKey(kKeyW, false); }},
        Press(kKeyW),
        {Check([&](Dialog& d) { EXPECT_EQ(Text(d, up), "W"); })},
    }));
    EXPECT_EQ(Stored(kKeyCustomName), Bytes{});  // the steps ran out: nothing written
}

// Q is fed first so that there is a change to throw away. Escape then arrives as a raw key while a
// key slot has the focus, so it has to close the dialog and not be bound to that slot.
TEST_F(KeyBindingDialogTest, EscapeLeavesWithoutWriting) {
    const int result = Run(Join({{Idle(), Focus(KeyEditId(kSlotUp))},
                                 Press(kKeyQ),
                                 {[](Dialog&) { FeedKey(kKeyEscape, true); }, Idle()}}));
    EXPECT_EQ(result, ui::kIdCancel);
    EXPECT_EQ(Stored(kKeyCustomName), Bytes{});
}

TEST_F(KeyBindingDialogTest, WithoutAControllerTheKeysStillBind) {
    const int result = Run(Join({
        {Check([](Dialog& d) {
             // The disabled list still has a selected item, which carries the notice that no
             // controller is connected.
             EXPECT_FALSE(d.IsEnabled(kIdPadCombo));
             EXPECT_EQ(Cp936ToUtf8(d.ItemText(kIdPadCombo, d.Selection(kIdPadCombo))),
                       "没有连接手柄");
             EXPECT_FALSE(d.IsEnabled(kIdPadDefaults));
             for (int slot = kFirstPadSlot; slot < kBindingSlotCount; ++slot)
                 EXPECT_FALSE(d.IsEnabled(PadEditId(slot)));
             EXPECT_TRUE(d.Canvas(kIdStickPreview).empty());
             d.SetFocus(PadEditId(kSlotPause));  // a disabled slot takes no focus
             EXPECT_EQ(d.FocusedControl(), 0);
         }),
         Focus(KeyEditId(kSlotLeft))},
        Press(kKeyA),
        {Click(kIdClose)},
    }));
    EXPECT_EQ(result, kIdClose);
    // Only the third value, for left, differs from the defaults: the missing controller does not
    // keep the keys from being written.
    EXPECT_EQ(Stored(kKeyCustomName),
              Le({kKeyUp, kKeyDown, kKeyA, kKeyRight, kKeyZ, kKeyX, kKeyC, kKeySpace}));
    EXPECT_EQ(Stored(kPadGuidName), Bytes{});
}

// A pad with more buttons than the state holds: the ones beyond it are never taken.
TEST_F(KeyBindingDialogTest, PadButtonsAreCapturedAndShownCountedFromOne) {
    // 140 buttons give numbers on both sides of the limit: 130 must be ignored, while 127, the
    // highest one taken, is shown as "128".
    const int pad = AttachPad(2, 140);
    const InputGuid guid = Listed(0).instance;
    const int result = Run(Join({
        {Check([](Dialog& d) {
             EXPECT_EQ(PadTexts(d), (std::vector<std::string>{"1", "2", "3", "4"}));
             EXPECT_TRUE(d.IsEnabled(kIdPadCombo));
         }),
         Focus(PadEditId(kSlotPause))},
        PressButton(pad, 0),  // the normal attack's
        {Check([](Dialog& d) {
            // Button 0 moves from the normal attack to pause and leaves "无" behind. After the last
            // pad slot the focus returns to the first pad slot and does not cross over to the key
            // slots.
            EXPECT_EQ(PadTexts(d), (std::vector<std::string>{"无", "2", "3", "1"}));
            EXPECT_EQ(d.FocusedControl(), PadEditId(kSlotNormalAttack));  // after the last
        })},
        PressButton(pad, 130),
        {Check([](Dialog& d) { EXPECT_EQ(Text(d, PadEditId(kSlotNormalAttack)), "无"); })},
        PressButton(pad, 127),
        {Check([](Dialog& d) {
             EXPECT_EQ(PadTexts(d), (std::vector<std::string>{"128", "2", "3", "1"}));
             EXPECT_EQ(d.FocusedControl(), PadEditId(kSlotCloseAttack));
         }),
         Click(kIdClose)},
    }));
    EXPECT_EQ(result, kIdClose);
    // Buttons are stored from zero, so 0 is a real button, and the directions, which have no pad
    // edit, hold -1. The value is named after the controller's GUID, which gives each controller
    // its own bindings.
    EXPECT_EQ(Stored(GuidToString(guid)), Le({-1, -1, -1, -1, 127, 1, 2, 0}));
    EXPECT_EQ(Stored(kPadGuidName), GuidBytes(guid));
    // Closing writes the keys too, although none was changed.
    EXPECT_EQ(Stored(kKeyCustomName),
              Le({kKeyUp, kKeyDown, kKeyLeft, kKeyRight, kKeyZ, kKeyX, kKeyC, kKeySpace}));
}

// Both groups start from stored values that differ from the defaults, so each button can be seen
// to reset its own group and leave the other alone. The clicks take effect at once, which is why
// the checks share one step.
TEST_F(KeyBindingDialogTest, TheDefaultsButtonsRestoreTheirGroup) {
    AttachPad();
    Store(kKeyCustomName, Le({kKeyW, kKeyS, kKeyA, kKeyD, kKeyJ, kKeyK, kKeyL, kKeyP}));
    Store(GuidToString(Listed(0).instance), Le({-1, -1, -1, -1, 9, 8, 7, 6}));
    Run({Check([](Dialog& d) {
             EXPECT_EQ(KeyTexts(d),
                       (std::vector<std::string>{"W", "S", "A", "D", "J", "K", "L", "P"}));
             EXPECT_EQ(PadTexts(d), (std::vector<std::string>{"10", "9", "8", "7"}));
             d.UserClick(kIdKeyDefaults);
             EXPECT_EQ(KeyTexts(d),
                       (std::vector<std::string>{"↑", "↓", "←", "→", "Z", "X", "C", "Space"}));
             EXPECT_EQ(d.FocusedControl(), KeyEditId(kSlotUp));
             EXPECT_EQ(PadTexts(d), (std::vector<std::string>{"10", "9", "8", "7"}));
             d.UserClick(kIdPadDefaults);
             EXPECT_EQ(PadTexts(d), (std::vector<std::string>{"1", "2", "3", "4"}));
             EXPECT_EQ(d.FocusedControl(), PadEditId(kSlotNormalAttack));
         }),
         Click(platform::ui::kIdCancel)});
    // Escape: the stored values stay as they were.
    EXPECT_EQ(Stored(kKeyCustomName), Le({kKeyW, kKeyS, kKeyA, kKeyD, kKeyJ, kKeyK, kKeyL, kKeyP}));
}

TEST_F(KeyBindingDialogTest, TheStoredControllerIsPreselectedElseTheFirst) {
    AttachPad(2, 16);
    AttachPad(4, 8);
    const DeviceInstance first = Listed(0), second = Listed(1);
    ASSERT_FALSE(first.instance == second.instance);
    // Bindings are stored for the second pad alone, so the edits show whose bindings were loaded:
    // 3, 2, 1, 0 read as "4" down to "1", the defaults as "1" up to "4".
    Store(GuidToString(second.instance), Le({-1, -1, -1, -1, 3, 2, 1, 0}));
    struct Case {
        const char* what;
        bool name_the_second;
        const DeviceInstance* selected;
        std::vector<std::string> pad_texts;
    };
    // The order matters. The GUID stored for the second case stays in the settings, so the case
    // without one has to run first; its dialog runs out of steps and writes none itself.
    const Case cases[] = {{"no PadGUID", false, &first, {"1", "2", "3", "4"}},
                          {"the second named", true, &second, {"4", "3", "2", "1"}}};
    for (const Case& c : cases) {
        if (c.name_the_second) Store(kPadGuidName, GuidBytes(second.instance));
        Run({Check([&](Dialog& d) {
            EXPECT_EQ(d.ItemCount(kIdPadCombo), 2);
            EXPECT_EQ(Cp936ToUtf8(d.ItemText(kIdPadCombo, d.Selection(kIdPadCombo))),
                      c.selected->instance_name)
                << c.what;
            EXPECT_EQ(PadTexts(d), c.pad_texts) << c.what;
            DIApplication* di = GetDIApplication();
            DeviceInstance open;
            // The list could show one pad while another is open, so the opened device is compared
            // as well. The ASSERT leaves the step before a null device is used.
            ASSERT_NE(di->padDevice, nullptr);
            di->padDevice->GetInstance(&open);
            EXPECT_EQ(open.instance, c.selected->instance) << c.what;
        })});
    }
}

TEST_F(KeyBindingDialogTest, StoredValuesOutOfRangeKeepTheirDefaults) {
    AttachPad();
    // Each slot is judged by itself: 300 and -4 are refused, so up and left keep their defaults, S
    // is taken, and the five slots missing from the value keep theirs.
    Store(kKeyCustomName, Le({300, kKeyS, -4}));  // and only three slots
    // 128 and -7 are refused, 5 is taken and shown as "6", and the missing pause slot keeps "4".
    Store(GuidToString(Listed(0).instance), Le({-1, -1, -1, -1, 128, -7, 5}));
    Run({Check([](Dialog& d) {
        EXPECT_EQ(KeyTexts(d),
                  (std::vector<std::string>{"↑", "S", "←", "→", "Z", "X", "C", "Space"}));
        EXPECT_EQ(PadTexts(d), (std::vector<std::string>{"1", "2", "6", "4"}));
    })});
    const std::string log = vorn_test::ReadLog();
    EXPECT_NE(log.find("gripmap: \"KeyCustom\" holds key codes outside 0-255"), std::string::npos)
        << log;
    EXPECT_NE(log.find("holds buttons outside 0-127"), std::string::npos) << log;
}

// Kept as the old program did: choosing another controller writes the one chosen before at
// once, and leaving with Escape afterwards does not take that back.
TEST_F(KeyBindingDialogTest, ChoosingAnotherControllerWritesThePreviousOneAtOnce) {
    const int pad = AttachPad(2, 16);
    AttachPad(4, 8);
    const DeviceInstance first = Listed(0), second = Listed(1);
    // Finds the list entry by its name, so the test does not rely on the order of the list. The
    // result is -1 when no entry matches.
    auto item_of = [](const Dialog& d, const DeviceInstance& pad_instance) {
        for (int i = 0; i < d.ItemCount(kIdPadCombo); ++i)
            if (Cp936ToUtf8(d.ItemText(kIdPadCombo, i)) == pad_instance.instance_name) return i;
        return -1;
    };
    const int result = Run(Join({
        {Focus(PadEditId(kSlotSpecialMove))},
        PressButton(pad, 5),
        {[&](Dialog& d) {
             // The selection is handled inside this call, so the write can be checked in the same
             // step. Button 5 has replaced 2 for the special move, and the edits already show the
             // second pad's defaults.
             d.UserSelect(kIdPadCombo, item_of(d, second));
             EXPECT_EQ(Stored(GuidToString(first.instance)), Le({-1, -1, -1, -1, 0, 1, 5, 3}));
             EXPECT_EQ(Stored(kPadGuidName), GuidBytes(first.instance));
             EXPECT_EQ(PadTexts(d), (std::vector<std::string>{"1", "2", "3", "4"}));
         },
         [](Dialog& d) { d.UserCancel(); }},
    }));
    EXPECT_EQ(result, ui::kIdCancel);
    EXPECT_EQ(Stored(kPadGuidName), GuidBytes(first.instance));
    // Only the controller that was left has been written; the one chosen last and the keys were
    // still waiting for the dialog to be closed with its own button.
    EXPECT_EQ(Stored(GuidToString(second.instance)), Bytes{});
    EXPECT_EQ(Stored(kKeyCustomName), Bytes{});
}

TEST_F(KeyBindingDialogTest, TheStickPreviewFollowsThePad) {
    const int pad = AttachPad();
    Run({Check([](Dialog& d) {
             EXPECT_EQ(Text(d, kIdStickX), "X : 0000");
             EXPECT_EQ(d.Canvas(kIdStickPreview), StickPreview(64, 64, -1000, 1000, 0, 0));
             // Under test steps a pass lasts 1/60 s: the poll runs in every one.
         }),
         [=](Dialog&) {
             // The ends of the axis reach the ends of the dialog's range: 32767 becomes 1000 and
             // -32768 becomes -1000.
             SetVirtualPadAxis(pad, 0, 32767);
             SetVirtualPadAxis(pad, 1, -32768);
         },
         Check([](Dialog& d) {
             EXPECT_EQ(Text(d, kIdStickX), "X : 1000");
             EXPECT_EQ(Text(d, kIdStickY), "Y : -1000");
             // The expected picture comes from StickPreview itself, so this proves that the dialog
             // passes on the right position and range, not how the picture is drawn.
             EXPECT_EQ(d.Canvas(kIdStickPreview), StickPreview(64, 64, -1000, 1000, 1000, -1000));
         })});
}

TEST_F(KeyBindingDialogTest, TheDialogLooksAsItsReferences) {
    struct Case {
        const char* golden;
        bool pad;
    };
    // The case without a pad must come first, since an attached pad stays until TearDown and would
    // appear in the other picture.
    for (const Case& c : {Case{"keys_only", false}, Case{"with_pad", true}}) {
        int pad = -1;
        if (c.pad) pad = AttachPad();
        std::vector<TestStep> steps = {Focus(KeyEditId(kSlotCloseAttack))};
        if (c.pad)
            steps.push_back([=](Dialog&) {
                // Half a deflection to each side puts the stick away from both the centre and the
                // edge.
                SetVirtualPadAxis(pad, 0, 16384);
                SetVirtualPadAxis(pad, 1, -16384);
            });
        // The passes between moving the stick and leaving let the dialog poll the pad and draw the
        // result, which LastFrame still holds after the dialog has ended.
        steps.push_back(Idle());
        steps.push_back(Idle());
        steps.push_back(Click(ui::kIdCancel));
        Run(steps);
        const ui::FramePixels& f = ui::LastFrame();
        const vorn_test::Picture picture{static_cast<uint32_t>(f.width),
                                         static_cast<uint32_t>(f.height), f.argb};
        // The path is built from the place of this source file, so the working directory is not
        // searched for the reference pictures.
        const std::string golden =
            std::filesystem::path(__FILE__).parent_path().string() + "/golden/" + c.golden + ".png";
        EXPECT_TRUE(vorn_test::MatchesGolden(picture, golden)) << c.golden;
    }
}

}  // namespace
