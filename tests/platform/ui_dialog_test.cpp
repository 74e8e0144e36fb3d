// The dialog layer: control texts at the edge (access keys, line breaks, right-aligned
// parts), what user actions do to controls, help boxes, the keyboard and the pointer through
// real SDL events, the modal loop's test and headless rules, drawing in a window of its own
// and over a device's picture, the window as shown with its menu bar, addresses and the
// clipboard.
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/ref.h"
#include "platform/gfx/gfx.h"
#include "platform/input/input_feed.h"
#include "platform/input/input_keys.h"
#include "platform/text/text.h"
#include "platform/window/window.h"
#include "platform/window/window_capture.h"
#include "platform/window/window_menu.h"
#include "platform/window/window_sdl.h"
#include "tests/support/pixel_test.h"

namespace {

using namespace platform::ui;

// The reference pictures are read from the source tree, so the path does not depend on the
// directory the test runs in.
std::string Golden(const char* name) {
    return std::string(VORN_TEST_SOURCE_DIR) + "/golden/" + name + ".png";
}

// The result holds pixels of its own, so it can be compared after the dialog that drew them has
// ended.
vorn_test::Picture LastPicture() {
    const FramePixels& f = LastFrame();
    return vorn_test::Picture{static_cast<uint32_t>(f.width), static_cast<uint32_t>(f.height),
                              f.argb};
}

// Records what the procedure hears.
class Recorder : public DialogProc {
  public:
    // A code other than Clicked is written as "select", so a subclass that expects further codes
    // has to handle them before calling this. The event is noted before End, which puts the
    // command ahead of "destroy" in the list. OK and Cancel end the dialog with their own id, and
    // that id is what RunModal returns.
    void OnCommand(Dialog& d, int id, Notify code) override {
        events.push_back("command " + std::to_string(id) +
                         (code == Notify::Clicked ? " click" : " select"));
        if (id == kIdOk || id == kIdCancel) d.End(id);
    }
    void OnScroll(Dialog&, int id, ScrollCode code, int position) override {
        // The scroll code is written as its number: "scroll 14 5 7" is control 14, ThumbTrack,
        // position 7, and a 4 in the middle is ThumbPosition. The expected lists below depend on
        // these values.
        events.push_back("scroll " + std::to_string(id) + " " +
                         std::to_string(static_cast<int>(code)) + " " + std::to_string(position));
    }
    void OnDestroy(Dialog&) override { events.push_back("destroy"); }
    std::vector<std::string> events;
};

// The expected event texts spell these numbers out, such as "command 12 click" for kRadioB, so
// renumbering a control means changing those texts too. OK and Cancel appear there as 1 and 2.
enum : int {
    kCheck = 10,
    kRadioA = 11,
    kRadioB = 12,
    kRadioC = 13,
    kSlider = 14,
    kCombo = 15,
    kLabel = 16,
    kOther = 17
};

// The order of the controls matters: Tab walks them in this order, and a radio group runs from one
// kStyleGroup to the next. One and Two therefore form a group and Alone is a group of its own.
// Tests also rely on the width of 320, the slider starting at 3 of 0-10 and the item data 100 and
// 200, and the golden pictures on the whole layout.
std::unique_ptr<Dialog> Sampler() {
    auto d = std::make_unique<Dialog>(
        platform::Utf8ToCp936("控件"), 320, 220,
        std::vector<ControlDesc>{
            {ControlKind::CheckBox, kCheck, "Full &screen", 10, 10, 150, 20},
            {ControlKind::RadioButton, kRadioA, "&One", 10, 36, 70, 20, kStyleGroup},
            {ControlKind::RadioButton, kRadioB, "T&wo", 90, 36, 70, 20},
            {ControlKind::RadioButton, kRadioC, "Alone", 170, 36, 70, 20, kStyleGroup},
            {ControlKind::Slider, kSlider, nullptr, 10, 62, 200, 30},
            {ControlKind::Label, kLabel, "&Mode", 10, 102, 50, 20},
            {ControlKind::ComboBox, kCombo, nullptr, 62, 98, 150, 20},
            {ControlKind::HelpBox, kHelpBoxId, nullptr, 220, 98, 90, 70},
            {ControlKind::GroupBox, -1, "Group", 10, 128, 200, 40},
            {ControlKind::Button, kOther, "Other\tF9", 20, 142, 180, 22},
            {ControlKind::DefaultButton, kIdOk, "OK", 130, 182, 80, 26},
            {ControlKind::Button, kIdCancel, "Cancel", 220, 182, 80, 26},
        });
    d->SetSliderRange(kSlider, 0, 10);
    d->SetSliderTicks(kSlider, 1);
    d->SetSliderPos(kSlider, 3);
    d->AddItem(kCombo, platform::Utf8ToCp936("高画质"), 100);
    d->AddItem(kCombo, platform::Utf8ToCp936("标准"), 200);
    d->SetSelection(kCombo, 0);
    d->AttachHelpText(kCheck, platform::Utf8ToCp936("全屏幕&@第二行"));
    return d;
}

// Queued steps are shared state that outlives a test. Left-over steps would run in the next test's
// dialog, and a test that expects an empty queue would no longer get the default button's answer.
class UiTest : public ::testing::Test {
  protected:
    void SetUp() override { ClearTestSteps(); }
    void TearDown() override { ClearTestSteps(); }
};

// The key range is a half-open range of byte offsets in the converted UTF-8 text, not of
// characters and not of the CP936 source. In the fifth case two Chinese characters take three
// bytes each and the bracket is byte 6, so F is 7 to 8. Without an access key both ends are -1.
TEST(UiTextTest, ControlTextsAreConvertedForDrawing) {
    struct Case {
        const char* cp936;
        const char* text;
        const char* right;
        int key_begin, key_end;
    };
    const Case cases[] = {
        {"Full &screen", "Full screen", "", 5, 6},
        {"&&Amp &B", "&Amp B", "", 5, 6},
        {"one&@two", "one\ntwo", "", -1, -1},
        {"Quit(&Q)\tALT+F4", "Quit(Q)", "ALT+F4", 5, 6},
        {"\xC8\xAB\xC6\xC1(&F)", "全屏(F)", "", 7, 8},
        {"&\xC8\xAB", "全", "", 0, 3},   // a double-byte access key
        {"tail&", "tail&", "", -1, -1},  // a lone mark at the end stays
    };
    for (const Case& c : cases) {
        Dialog::Control::Display d;
        ParseControlText(c.cp936, &d);
        EXPECT_EQ(d.text, c.text) << c.cp936;
        EXPECT_EQ(d.right, c.right) << c.cp936;
        EXPECT_EQ(d.key_begin, c.key_begin) << c.cp936;
        EXPECT_EQ(d.key_end, c.key_end) << c.cp936;
    }
    // The key comes back in upper case whatever the text has, and 0 means none: a doubled mark is
    // a literal ampersand and a mark before @ is a line break, so neither names a key.
    EXPECT_EQ(AccessKey("Full &screen"), 'S');
    EXPECT_EQ(AccessKey("&&not &@ this"), 0);
    EXPECT_EQ(AccessKey("\xC8\xAB\xC6\xC1(&F)"), 'F');
}

// The User calls work on a dialog that is not being shown, so the rules of the controls can be
// checked without the modal loop.
TEST(UiModelTest, UserActionsChangeControlsAndNotify) {
    auto d = Sampler();
    Recorder r;
    // The procedure is attached by the loop; here the actions are tried without one first.
    d->UserClick(kRadioB);
    EXPECT_TRUE(d->IsChecked(kRadioB));
    // Alone is checked first so that the click on One has something to leave untouched: it must
    // clear Two, which shares its group, and nothing beyond the next group mark.
    d->SetCheck(kRadioC, true);
    d->UserClick(kRadioA);
    EXPECT_TRUE(d->IsChecked(kRadioA));
    EXPECT_FALSE(d->IsChecked(kRadioB));
    EXPECT_TRUE(d->IsChecked(kRadioC));  // another group
    d->UserClick(kCheck);
    d->UserClick(kCheck);
    EXPECT_FALSE(d->IsChecked(kCheck));
    d->Enable(kCheck, false);
    d->UserClick(kCheck);
    EXPECT_FALSE(d->IsChecked(kCheck));
    // A position outside the range is clamped, here 50 to the maximum of 10.
    d->UserScroll(kSlider, ScrollCode::ThumbTrack, 50);
    EXPECT_EQ(d->SliderPos(kSlider), 10);
    d->UserSelect(kCombo, 1);
    EXPECT_EQ(d->Selection(kCombo), 1);
    EXPECT_EQ(d->ItemData(kCombo, 1), 200);
    // The user's choice and the setter treat a bad index differently. UserSelect ignores 5 and
    // keeps item 1, while SetSelection with 9 leaves nothing selected, which reads back as -1.
    d->UserSelect(kCombo, 5);
    EXPECT_EQ(d->Selection(kCombo), 1);
    d->SetSelection(kCombo, 9);
    EXPECT_EQ(d->Selection(kCombo), -1);
}

// The step runs inside the modal loop, where the recorder is attached, so the list shows which
// actions notify and in what order.
TEST_F(UiTest, TheProcedureHearsWhatTheUserDid) {
    auto d = Sampler();
    Recorder r;
    QueueTestSteps({[](Dialog& d) {
        d.UserClick(kCheck);
        d.UserSelect(kCombo, 1);
        d.UserSelect(kCombo, 1);  // no change, no notification
        d.UserScroll(kSlider, ScrollCode::ThumbTrack, 7);
        // The slider already stands at 7, yet this is still reported, under its own code. The
        // combo box above stays silent when its selection does not change.
        d.UserScroll(kSlider, ScrollCode::ThumbPosition, 7);
        d.SetCheck(kRadioA, true);  // setters are silent
        // Access keys match without regard to case and act as a click: w presses Two, which gives
        // "command 12 click" and clears the radio button set silently just before. A key that no
        // control has returns false and does nothing.
        EXPECT_TRUE(d.UserAccessKey('w'));
        EXPECT_FALSE(d.UserAccessKey('z'));
        // Nothing with a button's behaviour has the focus here, so Enter falls to OK, whose
        // command ends the dialog.
        d.UserEnter();
    }});
    EXPECT_EQ(RunModal(*d, r), kIdOk);
    EXPECT_EQ(r.events, (std::vector<std::string>{
                            "command 10 click", "command 15 select", "scroll 14 5 7",
                            "scroll 14 4 7", "command 12 click", "command 1 click", "destroy"}));
    EXPECT_TRUE(d->IsChecked(kRadioB));
    EXPECT_FALSE(d->IsChecked(kRadioA));
}

TEST_F(UiTest, EnterPressesTheFocusedButtonElseTheDefaultOne) {
    auto d = Sampler();
    Recorder r;
    QueueTestSteps({[](Dialog& d) {
        // The recorder ends the dialog only for OK and Cancel, so pressing Other leaves it open
        // for the second Enter. A check box is no push button, and with the focus there Enter goes
        // to the default one.
        d.SetFocus(kOther);
        d.UserEnter();
        d.SetFocus(kCheck);
        d.UserEnter();
    }});
    EXPECT_EQ(RunModal(*d, r), kIdOk);
    EXPECT_EQ(r.events.front(), "command 17 click");
}

TEST_F(UiTest, HelpOfAPageGoesToItsDialogAndLeavesWithThePointer) {
    Dialog top("top", 300, 200,
               {{ControlKind::TabControl, 1, nullptr, 0, 0, 300, 150},
                {ControlKind::HelpBox, kHelpBoxId, nullptr, 0, 150, 300, 50}});
    top.AddItem(1, "tab");
    auto page = std::make_unique<Dialog>(
        "", 290, 120,
        std::vector<ControlDesc>{{ControlKind::CheckBox, 5, "a", 0, 0, 80, 20},
                                 {ControlKind::CheckBox, 6, "b", 0, 30, 80, 20}});
    page->AttachHelpText(5, "help of a");
    // OpenPage takes the page over, so from here on it is reached through the returned pointer.
    Dialog* p = top.OpenPage(1, std::move(page), nullptr);
    // The page has no help box of its own; the text appears in the box of the dialog that holds
    // it. Moving on to a control without help empties that box again.
    p->UserHover(5);
    EXPECT_EQ(top.Text(kHelpBoxId), "help of a");
    p->UserHover(6);  // no help of its own
    EXPECT_EQ(top.Text(kHelpBoxId), "");

    // A top-level dialog keeps the last help shown.
    auto d = Sampler();
    d->UserHover(kCheck);
    // Hovering over 0 means over no control. Here the text stays, in contrast to the page above.
    d->UserHover(0);
    EXPECT_EQ(d->Text(kHelpBoxId), platform::Utf8ToCp936("全屏幕&@第二行"));
}

// Label, help box and group box are skipped. One and Two share a stop, and the focus lands on the
// checked one, so Two is visited and One is not. After eight stops Tab wraps round to the first,
// and stepping back from there leads to the last.
TEST_F(UiTest, TabMovesTheFocusOverOneStopPerRadioGroup) {
    auto d = Sampler();
    d->SetCheck(kRadioB, true);
    std::vector<int> stops;
    for (int i = 0; i < 8; ++i) {
        d->UserTab(1);
        stops.push_back(d->FocusedControl());
    }
    EXPECT_EQ(stops, (std::vector<int>{kCheck, kRadioB, kRadioC, kSlider, kCombo, kOther, kIdOk,
                                       kIdCancel}));
    d->UserTab(1);
    EXPECT_EQ(d->FocusedControl(), kCheck);
    d->UserTab(-1);
    EXPECT_EQ(d->FocusedControl(), kIdCancel);
}

TEST_F(UiTest, KeysArriveAsDialogActions) {
    using platform::FeedKey;
    auto d = Sampler();
    Recorder r;
    // Keys fed in one step are handled by the frame that follows, so what they did is checked at
    // the start of the next step.
    QueueTestSteps({[](Dialog&) {
                        FeedKey(platform::kKeyLMenu, true);
                        FeedKey(platform::kKeyS, true);
                        FeedKey(platform::kKeyS, false);
                        FeedKey(platform::kKeyLMenu, false);
                    },
                    [](Dialog& d) {
                        EXPECT_TRUE(d.IsChecked(kCheck));
                        d.SetFocus(kSlider);
                        FeedKey(platform::kKeyRight, true);
                        FeedKey(platform::kKeyRight, false);
                        // The slider goes from 3 to 4 with Right, noted as code 1, and letting go
                        // adds code 8. End jumps to 10 with code 7; it is never released here, so
                        // no second 8 follows in the list.
                        FeedKey(platform::kKeyEnd, true);
                    },
                    [](Dialog& d) {
                        EXPECT_EQ(d.SliderPos(kSlider), 10);
                        FeedKey(platform::kKeyEscape, true);
                    },
                    [](Dialog&) { ADD_FAILURE() << "Escape did not close the dialog"; }});
    EXPECT_EQ(RunModal(*d, r), kIdCancel);
    EXPECT_EQ(r.events,
              (std::vector<std::string>{"command 10 click", "scroll 14 1 4", "scroll 14 8 4",
                                        "scroll 14 7 10", "command 2 click", "destroy"}));
}

TEST_F(UiTest, ThePointerClicksAndDragsControls) {
    auto d = Sampler();
    Recorder r;
    int x, y, w, h;
    // The first step does nothing, so that a frame has passed before the rectangle of a control is
    // asked for. The coordinates live outside the steps because later steps reuse those found by
    // an earlier one.
    QueueTestSteps({[](Dialog&) {},
                    [&](Dialog& d) {
                        ASSERT_TRUE(ControlRectInFrame(d, kCheck, &x, &y, &w, &h));
                        FeedPointerButton(x + 5, y + h / 2, true);
                        FeedPointerButton(x + 5, y + h / 2, false);
                    },
                    [](Dialog&) {},  // every press and release takes a frame
                    [&](Dialog& d) {
                        EXPECT_TRUE(d.IsChecked(kCheck));
                        EXPECT_EQ(d.Text(kHelpBoxId), platform::Utf8ToCp936("全屏幕&@第二行"));
                        ASSERT_TRUE(ControlRectInFrame(d, kSlider, &x, &y, &w, &h));
                        // The thumb of position 3 of 0-10, inset by 8 on both sides.
                        const int thumb = x + 8 + (w - 16) * 3 / 10;
                        FeedPointerButton(thumb, y + 8, true);
                    },
                    [&](Dialog&) { FeedPointerMove(x + w - 8, y + 8); },
                    [&](Dialog&) { FeedPointerButton(x + w - 8, y + 8, false); }, [](Dialog&) {},
                    [&](Dialog& d) {
                        EXPECT_EQ(d.SliderPos(kSlider), 10);
                        // The thumb is now at the right end, so the left end of the track is well
                        // beside it. One page is 2 here: the slider goes from 10 to 8, reported as
                        // code 2, and the release adds code 8.
                        FeedPointerButton(x + 8, y + 8, true);  // beside the thumb: a page
                        FeedPointerButton(x + 8, y + 8, false);
                    },
                    [](Dialog&) {}, [](Dialog&) {}, [](Dialog& d) { d.End(kIdOk); }});
    EXPECT_EQ(RunModal(*d, r), kIdOk);
    EXPECT_EQ(r.events, (std::vector<std::string>{"command 10 click", "scroll 14 5 10",
                                                  "scroll 14 4 10", "scroll 14 8 10",
                                                  "scroll 14 2 8", "scroll 14 8 8", "destroy"}));
}

// No step calls End. A result of its own keeps a test from hanging and sets this outcome apart
// from an answer by OK or Cancel.
TEST_F(UiTest, StepsRunningOutEndTheDialog) {
    auto d = Sampler();
    Recorder r;
    QueueTestSteps({[](Dialog&) {}});
    EXPECT_EQ(RunModal(*d, r), kStepsRanOut);
}

// With no steps queued there is nobody to answer, and the loop returns the default button's id
// instead of waiting.
TEST_F(UiTest, WithoutADisplayTheDefaultButtonAnswers) {
    auto d = Sampler();
    Recorder r;
    EXPECT_EQ(RunModal(*d, r), kIdOk);
}

// One picture covers several states at once: a checked box, a chosen radio button, a disabled one,
// a shown help text and focus rings. The empty steps give each change a frame to be drawn in
// before the picture is taken.
TEST_F(UiTest, ControlsLookAsTheirReference) {
    auto d = Sampler();
    d->SetCheck(kCheck, true);
    d->SetCheck(kRadioA, true);
    d->Enable(kRadioC, false);
    Recorder r;
    QueueTestSteps({[](Dialog& d) { d.UserHover(kCheck); }, [](Dialog&) {},
                    [](Dialog&) {
                        FeedKey(platform::kKeyTab, true);  // focus rings show from now on
                    },
                    [](Dialog&) {}, [](Dialog& d) { d.End(kIdOk); }});
    RunModal(*d, r);
    EXPECT_TRUE(vorn_test::MatchesGolden(LastPicture(), Golden("ui_controls")));
}

// A game window of 640 x 480 with its device, cleared to one colour.
struct GameWindow {
    // The window is a plain pointer that this struct owns and destroys itself, while system and
    // device are counted references.
    platform::Window* window = nullptr;
    Ref<platform::GfxSystem> system;
    Ref<platform::GfxDevice> device;
    GameWindow() {
        platform::WindowDesc desc;
        desc.width = 640;
        desc.height = 480;
        window = platform::CreateAppWindow(desc);
        system.reset(platform::GfxSystem::Create());
        platform::GfxPresentParams params;
        params.back_buffer_width = 640;
        params.back_buffer_height = 480;
        params.back_buffer_format = platform::kFmtX8R8G8B8;
        // A failed step leaves device null instead of reporting anything, so tests assert on
        // device before using it.
        if (window && system)
            system->CreateDevice(0, platform::kDevTypeHal, window,
                                 platform::kCreateHardwareVertexProcessing, &params, device.out());
        // Tests recognise the game's picture by this colour; read back without alpha it is
        // 0x2040C0.
        if (device) device->Clear(0, nullptr, platform::kClearTarget, 0xFF2040C0, 1.0f, 0);
    }
    ~GameWindow() {
        // Device, system and window go in this order. Left to the members' own destructors, the
        // references would be released only after this body, when the window they were created for
        // is already gone.
        device.reset();
        system.reset();
        platform::DestroyAppWindow(window);
    }
};

// The dialog is centred on the back buffer: (640 - 320) / 2 = 160 from the left. The sample at 160
// + 300 is therefore still inside its 320 pixels, while (5, 5) is well outside.
TEST_F(UiTest, OverADeviceTheDialogIsDrawnOnTheGamesPicture) {
    GameWindow game;
    ASSERT_NE(game.device, nullptr);
    auto d = Sampler();
    Recorder r;
    int dialog_x = -1, dialog_y = -1;
    // The position is asked for in the second step, after a frame with the dialog has passed.
    QueueTestSteps({[](Dialog&) {}, [&](Dialog& d) { d.Position(&dialog_x, &dialog_y); },
                    [](Dialog& d) { d.End(kIdOk); }});
    EXPECT_EQ(RunModal(*d, r, game.device), kIdOk);
    vorn_test::Picture picture = LastPicture();
    ASSERT_EQ(picture.width, 640u);
    ASSERT_EQ(picture.height, 480u);
    EXPECT_EQ(dialog_x, (640 - 320) / 2);
    EXPECT_EQ(picture.Rgb(5, 5), 0x2040C0u);                // the game around it
    EXPECT_EQ(picture.Rgb(160 + 300, 142 + 5), 0xF0F0F0u);  // the dialog's face
    EXPECT_TRUE(vorn_test::MatchesGolden(picture, Golden("ui_over_game")));
    // The device still draws as before afterwards.
    game.device->Clear(0, nullptr, platform::kClearTarget, 0xFF00FF00, 1.0f, 0);
    EXPECT_EQ(vorn_test::ReadRenderTarget(game.device).Rgb(320, 240), 0x00FF00u);
}

// The window as shown: the menu bar over the device's picture. A panel whose texts need new
// glyphs rebuilds the overlay's font after the first frame (that once aborted in Dear ImGui),
// and the next frame still shows the bar.
TEST_F(UiTest, TheWindowShowsItsBarOverTheGamesPictureAsPanelsComeWithNewGlyphs) {
    GameWindow game;
    ASSERT_NE(game.device, nullptr);
    platform::MenuBar bar;
    bar.popups.push_back({0, "&File", false, false, {{1, "E&xit", false, false, {}}}});
    platform::SetWindowMenu(game.window, &bar);
    std::string panel_text = "Value List";
    // The panel's text is a function that reads panel_text on request, so changing the string
    // changes the panel without adding it again.
    const int panel = platform::AddOverlayPanel(game.window, {[] {}, [&] { return panel_text; }});
    for (const char* text : {"Value List", "\xE5\x80\xBC Value List"}) {  // then a new glyph
        SCOPED_TRACE(text);
        panel_text = text;
        // Each pass has a picture of its own, so the second cannot succeed on the pixels of the
        // first.
        vorn_test::Picture picture;
        // The request has to come before Present, which makes the frame it is answered with. The
        // callback copies the pixels out, as it is given only a pointer to them.
        platform::RequestWindowPicture(game.window,
                                       [&](uint32_t w, uint32_t h, const uint32_t* argb) {
                                           picture.width = w;
                                           picture.height = h;
                                           picture.argb.assign(argb, argb + size_t{w} * h);
                                       });
        game.device->Clear(0, nullptr, platform::kClearTarget, 0xFF2040C0, 1.0f, 0);
        game.device->Present(nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(picture.width, 640u) << "the picture of that frame";
        ASSERT_GT(picture.height, 20u);
        EXPECT_NE(picture.Rgb(300, 5), 0x2040C0u) << "the bar over the top";
        // Measured from the bottom, because only a minimum height is asserted, and far enough down
        // to be clear of the bar.
        EXPECT_EQ(picture.Rgb(100, picture.height - 100), 0x2040C0u) << "the game's picture";
    }
    // The text function refers to panel_text by reference, so the panel goes while that string
    // still exists; the window itself is destroyed later, as game was declared first.
    platform::RemoveOverlayPanel(panel);
    platform::SetWindowMenu(game.window, nullptr);
}

TEST_F(UiTest, TheCaptionsCloseBoxCancels) {
    GameWindow game;
    ASSERT_NE(game.device, nullptr);
    auto d = Sampler();
    Recorder r;
    int x = 0, y = 0;
    // No step ends the dialog. If the click missed the close box, the steps would run out and the
    // result would be kStepsRanOut instead of Cancel.
    QueueTestSteps({[](Dialog&) {}, [&](Dialog& d) { ASSERT_TRUE(d.Position(&x, &y)); },
                    [&](Dialog&) {
                        // The box sits at the right end of the caption.
                        FeedPointerButton(x + 320 - 14, y + 12, true);
                        FeedPointerButton(x + 320 - 14, y + 12, false);
                    },
                    [](Dialog&) {}, [](Dialog&) {}});
    EXPECT_EQ(RunModal(*d, r, game.device), kIdCancel);
}

// A procedure that presents the game's device from a click, as a repaint of the game does:
// straight away, or handed to RunBetweenFrames.
class Presenter : public Recorder {
  public:
    Presenter(platform::GfxDevice* device, bool deferred) : device_(device), deferred_(deferred) {}
    void OnCommand(Dialog& d, int id, Notify code) override {
        // Only Other presents; the remaining commands go to the recorder, which ends the dialog on
        // OK and Cancel.
        if (id != kOther) return Recorder::OnCommand(d, id, code);
        clicked_inside_frame = InDialogFrame();
        // The work may run after OnCommand has returned, so it captures this and nothing local.
        // The presenter has to live until the modal loop is over.
        auto present = [this] {
            presented_inside_frame = InDialogFrame();
            ++presents;
            device_->Present(nullptr, nullptr, nullptr, nullptr);
        };
        if (deferred_)
            RunBetweenFrames(present);
        else
            present();
    }
    // Both start as the opposite of what the deferred case expects, so a click or a present that
    // never happens fails the test.
    bool clicked_inside_frame = false, presented_inside_frame = true;
    int presents = 0;

  private:
    platform::GfxDevice* device_;
    bool deferred_;
};

TEST_F(UiTest, WorkThatPresentsWaitsForTheEndOfTheFrameItWasAskedIn) {
    GameWindow game;
    ASSERT_NE(game.device, nullptr);
    struct Case {
        bool deferred;
        bool presented_inside_frame;
        uint64_t refused;  // frames the present asked for inside the one being drawn
    };
    // Deferred, the present runs after the dialog's frame and nothing is refused. Called straight
    // from the click it runs inside that frame, and the one frame it asks for is refused.
    const Case cases[] = {{true, false, 0}, {false, true, 1}};
    for (const Case& c : cases) {
        auto d = Sampler();
        Presenter p(game.device, c.deferred);
        // The counter is never reset here and carries over from case to case, so only its growth
        // is compared.
        const uint64_t refused = RefusedNestedFrames();
        int x = 0, y = 0, w = 0, h = 0;
        QueueTestSteps({[](Dialog&) {},
                        [&](Dialog& d) {
                            ASSERT_TRUE(ControlRectInFrame(d, kOther, &x, &y, &w, &h));
                            FeedPointerButton(x + w / 2, y + h / 2, true);
                            FeedPointerButton(x + w / 2, y + h / 2, false);
                        },
                        [](Dialog&) {}, [](Dialog&) {}, [](Dialog& d) { d.End(kIdOk); }});
        EXPECT_EQ(RunModal(*d, p, game.device), kIdOk);
        EXPECT_TRUE(p.clicked_inside_frame) << c.deferred;
        EXPECT_EQ(p.presents, 1) << c.deferred;
        EXPECT_EQ(p.presented_inside_frame, c.presented_inside_frame) << c.deferred;
        EXPECT_EQ(RefusedNestedFrames() - refused, c.refused) << c.deferred;
        EXPECT_FALSE(InDialogFrame());
    }
    // Outside a frame the work runs at once.
    bool ran = false;
    // The test reads ran directly after the call, which is valid only because no dialog frame is
    // open and the work is not queued.
    RunBetweenFrames([&] { ran = true; });
    EXPECT_TRUE(ran);
}

// Two edits, a canvas and a button: what focus changes and timers tell the procedure.
class EditsAndTimers : public Recorder {
  public:
    enum : int { kEditA = 20, kEditB = 21, kCanvas = 22, kButton = 23 };
    // The canvas stands between the two edits so that walking the controls has to pass it. The
    // button comes last, which makes Tab from there wrap round to edit A.
    static std::unique_ptr<Dialog> Make() {
        return std::make_unique<Dialog>(
            "edits", 240, 120,
            std::vector<ControlDesc>{
                {ControlKind::Edit, kEditA, "A", 10, 10, 80, 22, kStyleCenter},
                {ControlKind::Canvas, kCanvas, nullptr, 100, 10, 40, 40},
                {ControlKind::Edit, kEditB, "B", 10, 40, 80, 22},
                {ControlKind::Button, kButton, "Go", 10, 80, 80, 26},
            });
    }
    void OnCommand(Dialog& d, int id, Notify code) override {
        // The focus codes are handled here because the recorder would write both as "select" and
        // lose the difference.
        if (code == Notify::FocusGained || code == Notify::FocusLost) {
            events.push_back((code == Notify::FocusGained ? "gained " : "lost ") +
                             std::to_string(id));
            return;
        }
        Recorder::OnCommand(d, id, code);
    }
    void OnTimer(Dialog& d, int id) override {
        events.push_back("timer " + std::to_string(id));
        // The timer is noted before the hook runs, so one that kills itself in the hook still
        // shows up in the events.
        if (on_timer) on_timer(d, id);
    }
    void OnDestroy(Dialog& d) override {
        // Looked up at the moment of destruction, for the three ids the timer test uses. The flag
        // starts as true, so a missing OnDestroy also fails the test.
        timers_left_at_destroy = d.HasTimer(1) || d.HasTimer(2) || d.HasTimer(3);
        Recorder::OnDestroy(d);
    }
    std::function<void(Dialog&, int)> on_timer;
    bool timers_left_at_destroy = true;
};

TEST_F(UiTest, EditsHearWhenTheFocusComesAndGoes) {
    auto d = EditsAndTimers::Make();
    EditsAndTimers r;
    int x, y, w, h;
    QueueTestSteps({[](Dialog& d) {
                        // Only the edits report focus changes: moving to the button gives "lost
                        // 20" but no "gained 23", and tabbing back gives "gained 20" again.
                        d.SetFocus(EditsAndTimers::kEditA);
                        d.SetFocus(EditsAndTimers::kEditA);  // no change, no notification
                        d.SetFocus(EditsAndTimers::kButton);
                        d.UserTab(1);  // the canvas takes no focus: on to edit A
                    },
                    [&](Dialog& d) {
                        EXPECT_EQ(d.FocusedControl(), EditsAndTimers::kEditA);
                        ASSERT_TRUE(ControlRectInFrame(d, EditsAndTimers::kEditB, &x, &y, &w, &h));
                        // Press and release are fed in different steps so that the focus can be
                        // checked while the button is still down.
                        FeedPointerButton(x + 5, y + 5, true);  // an edit takes it on the press
                    },
                    [&](Dialog& d) {
                        EXPECT_EQ(d.FocusedControl(), EditsAndTimers::kEditB);
                        FeedPointerButton(x + 5, y + 5, false);
                        d.Enable(EditsAndTimers::kEditA, false);
                        d.SetFocus(EditsAndTimers::kEditA);  // a disabled edit takes none
                    },
                    [](Dialog& d) { d.End(kIdOk); }});
    EXPECT_EQ(RunModal(*d, r), kIdOk);
    EXPECT_EQ(r.events, (std::vector<std::string>{"gained 20", "lost 20", "gained 20", "lost 20",
                                                  "gained 21", "lost 21", "destroy"}));
}

TEST_F(UiTest, TimersRunOncePerPassAtTheirPeriodAndStopWithTheDialog) {
    auto d = EditsAndTimers::Make();
    EditsAndTimers r;
    r.on_timer = [](Dialog& d, int id) {
        if (id != 3) return;
        // Timer 3 comes first in that pass, so it can still stop timer 2. The list shows "timer
        // 3;" alone there.
        d.KillTimer(2);  // due in the same pass, later: it does not run
        d.KillTimer(3);
    };
    // Each step notes what the timers of the pass before did, then acts.
    std::vector<std::string> passes;
    auto pass = [&](std::function<void(Dialog&)> act = {}) {
        // The action is captured by value because the parameter is gone once pass returns, while
        // the events and the list belong to the test and are shared by reference.
        return [&, act](Dialog& d) {
            std::string line;
            for (const std::string& e : r.events) line += e + ";";
            passes.push_back(line);
            // Emptied at each step, so a line holds only what ran since the step before.
            r.events.clear();
            if (act) act(d);
        };
    };
    QueueTestSteps({pass([](Dialog& d) {
                        // A timer set in a step does not run in that same pass, so the second line
                        // is still empty. Timer 1 then runs in each of the next three passes, and
                        // the 50 ms of timer 2 are over in the third of them.
                        d.SetTimer(1, 16);
                        d.SetTimer(2, 50);
                    }),
                    pass(), pass(), pass(), pass([](Dialog& d) {
                        d.KillTimer(1);
                        d.SetTimer(2, 16);  // replaced: one period from now
                    }),
                    pass([](Dialog& d) { d.SetTimer(3, 1); }), pass(), pass(),
                    pass([](Dialog& d) { d.SetTimer(1, 16); })});  // alive when it ends
    EXPECT_EQ(RunModal(*d, r), kStepsRanOut);
    EXPECT_EQ(passes, (std::vector<std::string>{"", "", "timer 1;", "timer 1;", "timer 1;timer 2;",
                                                "", "timer 2;", "timer 3;", ""}));
    EXPECT_FALSE(r.timers_left_at_destroy);
}

TEST_F(UiTest, EditsAndCanvasesLookAsTheirReference) {
    auto d = EditsAndTimers::Make();
    // A rectangle is left, top, right, bottom and colour, with right and bottom outside it: 10 to
    // 17 fills columns 10 to 16, so column 17 stays white. Later ones are drawn over earlier ones,
    // which is why white comes first. The last reaches to 60 and is cut off at the canvas edge of
    // 40.
    d->SetCanvas(EditsAndTimers::kCanvas, {{0, 0, 40, 40, 0xFFFFFF},
                                           {10, 20, 17, 21, 0xFF0000},
                                           {13, 17, 14, 24, 0xFF0000},
                                           {35, 35, 60, 60, 0x0000FF}});
    d->Enable(EditsAndTimers::kEditB, false);
    EditsAndTimers r;
    void* input_window = nullptr;
    int x = 0, y = 0, w = 0, h = 0;
    QueueTestSteps({[&](Dialog& d) {
                        input_window = d.InputWindow();
                        d.SetFocus(EditsAndTimers::kEditA);
                    },
                    [&](Dialog& d) {
                        // The rectangle is taken while the dialog is still shown; the pixel checks
                        // after the loop need it.
                        ASSERT_TRUE(ControlRectInFrame(d, EditsAndTimers::kCanvas, &x, &y, &w, &h));
                        d.End(kIdOk);
                    }});
    RunModal(*d, r);
    EXPECT_NE(input_window, nullptr);      // its own window
    EXPECT_EQ(d->InputWindow(), nullptr);  // no longer shown
    vorn_test::Picture picture = LastPicture();
    const uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
    // The rectangles land on exact pixels and stay inside the canvas.
    EXPECT_EQ(picture.Rgb(ux + 10, uy + 20), 0xFF0000u);
    EXPECT_EQ(picture.Rgb(ux + 16, uy + 20), 0xFF0000u);
    EXPECT_EQ(picture.Rgb(ux + 17, uy + 20), 0xFFFFFFu);
    EXPECT_EQ(picture.Rgb(ux + 13, uy + 23), 0xFF0000u);
    EXPECT_EQ(picture.Rgb(ux + 13, uy + 24), 0xFFFFFFu);
    EXPECT_EQ(picture.Rgb(ux + 39, uy + 39), 0x0000FFu);
    EXPECT_EQ(picture.Rgb(ux + 41, uy + 39), 0xF0F0F0u);
    EXPECT_TRUE(vorn_test::MatchesGolden(picture, Golden("ui_edits")));
}

}  // namespace
