// The start-up forms on the headless drawing system (desktop 1024 x 768, refresh rate
// unknown): presets, the custom preset after single changes, screen modes for window and
// full screen, depth choices, the window-size rule, the present parameters, the alternation
// of the forms and their pictures.
#include "shell/dialogs/startup_dialog.h"

#include <gtest/gtest.h>

#include "foundation/registry_settings.h"
#include "shell/settings/present_parameters.h"
#include "tests/shell/dialog_fixture.h"

namespace {

using platform::ui::Dialog;

class StartupDialogTest : public DialogTest {
  protected:
    // The application must exist before the desktop mode can be asked for. The tests derive
    // expected sizes and rates from `desktop_` instead of repeating its numbers.
    void SetUp() override {
        DialogTest::SetUp();
        MakeApplication();
        platform::GfxDisplayMode desktop;
        D3DApp()->direct3d->GetAdapterDisplayMode(0, &desktop);
        desktop_ = desktop;
    }
    // Some tests make the drawing system refuse a format. The call with kFmtUnknown comes before
    // the base teardown, while the application can still be reached, and is skipped if there is
    // none.
    void TearDown() override {
        if (D3DApp()) D3DApp()->direct3d->RefuseFormat(platform::kFmtUnknown);
        DialogTest::TearDown();
    }
    // Shows one form and runs `check` in its second frame.
    int RunForm(int form, std::function<void(Dialog&)> check) {
        // The form has ended by the time ShowStartupForm returns, so `check` may fill the caller's
        // locals by reference, and the caller can then read the stored settings and present
        // parameters.
        Steps({Idle(), [check](Dialog& d) { check(d); }, Close(kStartupStart)});
        return ShowStartupForm(form);
    }
    static std::vector<std::string> Items(const Dialog& d, int id) {
        std::vector<std::string> items;
        for (int i = 0; i < d.ItemCount(id); ++i) items.push_back(d.ItemText(id, i));
        return items;
    }
    platform::GfxDisplayMode desktop_;
};

// Each row gives a preset and the four values it must write. Settings carry over from one row to
// the next, so a preset has to write its zeros as well: preset 1 must clear the Fullcolor that
// preset 0 set.
TEST_F(StartupDialogTest, PresetsWriteTheirDisplaySettings) {
    struct Case {
        int preset;
        uint32_t fullcolor, depth, field, character;
    };
    const Case cases[] = {{0, 1, 0, 0, 0}, {1, 0, 0, 0, 0}, {2, 0, 80, 1, 0}, {3, 0, 80, 2, 1}};
    for (const Case& c : cases) {
        RunForm(kStartupBasicForm, [&](Dialog& d) {
            // Starting from a different preset makes the second selection a real change, even when
            // the form opens on the preset under test.
            d.UserSelect(1201, c.preset == 0 ? 1 : 0);  // from another preset
            d.UserSelect(1201, c.preset);
            EXPECT_EQ(d.Selection(1201), c.preset);
        });
        EXPECT_EQ(RegReadDword("main", "DrawMode"), static_cast<uint32_t>(c.preset)) << c.preset;
        EXPECT_EQ(RegReadDword("main", "Fullcolor"), c.fullcolor) << c.preset;
        EXPECT_EQ(RegReadDword("main", "DepthFormat"), c.depth) << c.preset;
        EXPECT_EQ(RegReadDword("main", "FieldReduce"), c.field) << c.preset;
        EXPECT_EQ(RegReadDword("main", "CharReduce"), c.character) << c.preset;
    }
    // The custom preset changes nothing else.
    RunForm(kStartupBasicForm, [&](Dialog& d) { d.UserSelect(1201, 4); });
    EXPECT_EQ(RegReadDword("main", "DrawMode"), 4u);
    // The 2 is what preset 3, the last row of the table, left behind.
    EXPECT_EQ(RegReadDword("main", "FieldReduce"), 2u);
}

TEST_F(StartupDialogTest, AnySingleAdvancedChangeMakesThePresetCustom) {
    struct Case {
        const char* what;
        std::function<void(Dialog&)> change;
        const char* value;
        uint32_t stored;
    };
    const Case cases[] = {
        {"depth", [](Dialog& d) { d.UserSelect(1242, 1); }, "DepthFormat", 80},
        {"field", [](Dialog& d) { d.UserSelect(1243, 2); }, "FieldReduce", 2},
        {"character", [](Dialog& d) { d.UserSelect(1244, 1); }, "CharReduce", 1},
        {"colour", [](Dialog& d) { d.UserClick(1002); }, "Fullcolor", 1},
    };
    for (const Case& c : cases) {
        // Each case needs the untouched defaults with preset 0. Without this the second case would
        // open on the custom preset left by the first and prove nothing.
        ResetSettings();
        std::filesystem::remove_all(platform::SettingsDirectory());
        // A failed ASSERT inside the lambda leaves only the lambda. The -1 then survives, and the
        // comparison with 4 below fails as well.
        int preset = -1;
        RunForm(kStartupAdvancedForm, [&](Dialog& d) {
            ASSERT_EQ(d.Selection(1201), 0);
            c.change(d);
            preset = d.Selection(1201);
        });
        EXPECT_EQ(preset, 4) << c.what;
        EXPECT_EQ(RegReadDword("main", "DrawMode"), 4u) << c.what;
        EXPECT_EQ(RegReadDword("main", c.value), c.stored) << c.what;
    }
}

// A window must be strictly smaller than the desktop in both directions, so the desktop's own size
// is not offered. Full colour (1002) and vsync (1003) are disabled, and the parameters use an
// immediate interval.
TEST_F(StartupDialogTest, WindowModeListsOnlyModesSmallerThanTheDesktop) {
    ASSERT_EQ(RegWriteDword("main", "Fullscreen", 0), 1);
    std::vector<std::string> items;
    RunForm(kStartupAdvancedForm, [&](Dialog& d) {
        items = Items(d, 1264);
        EXPECT_EQ(d.Selection(1264), 0);  // 800 x 600
        EXPECT_FALSE(d.IsChecked(1001));
        EXPECT_FALSE(d.IsEnabled(1002));
        EXPECT_FALSE(d.IsEnabled(1003));
    });
    for (const std::string& item : items) {
        int w = 0, h = 0, bits = 0, hz = -1;
        // sscanf counts conversions only, so a missing "KHz " would still return 4. The trailing
        // space is therefore checked separately below.
        ASSERT_EQ(std::sscanf(item.c_str(), "%d x %d x %d %dKHz ", &w, &h, &bits, &hz), 4) << item;
        EXPECT_LT(w, static_cast<int>(desktop_.width)) << item;
        EXPECT_LT(h, static_cast<int>(desktop_.height)) << item;
        EXPECT_GE(w, 800);
        EXPECT_EQ(hz, static_cast<int>(desktop_.refresh_rate));
        EXPECT_EQ(item.back(), ' ');
    }
    // The loop above passes on an empty list, so this makes the test meaningful and also guards
    // items[0].
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0], "800 x 600 x 32 " + std::to_string(desktop_.refresh_rate) + "KHz ");
    const platform::GfxPresentParams& p = Settings().presentParams;
    EXPECT_EQ(p.windowed, 1);
    EXPECT_EQ(p.back_buffer_width, 800u);
    EXPECT_EQ(p.back_buffer_height, 600u);
    // Direct3D requires a refresh rate of zero for a windowed device.
    EXPECT_EQ(p.refresh_rate, 0u);
    EXPECT_EQ(p.presentation_interval, platform::kPresentIntervalImmediate);
}

// Unlike the window list, this one includes the desktop's own size as its last entry. The full
// colour setting changes only the depth in the texts: 16 bits without it, 32 with it, and equally
// many modes.
TEST_F(StartupDialogTest, FullScreenListsEveryModeUpToTheDesktopInTheChosenDepth) {
    std::vector<std::string> full16, full32;
    RunForm(kStartupAdvancedForm, [&](Dialog& d) { full16 = Items(d, 1264); });
    // Checked between the two runs, because the second form sets the parameters anew.
    EXPECT_EQ(Settings().presentParams.back_buffer_format, platform::kFmtR5G6B5);  // no full colour
    ASSERT_EQ(RegWriteDword("main", "Fullcolor", 1), 1);
    RunForm(kStartupAdvancedForm, [&](Dialog& d) {
        full32 = Items(d, 1264);
        EXPECT_TRUE(d.IsChecked(1002));
    });
    const std::string hz = std::to_string(desktop_.refresh_rate) + "KHz ";
    ASSERT_FALSE(full16.empty());
    EXPECT_EQ(full16.front(), "800 x 600 x 16 " + hz);
    EXPECT_EQ(full16.back(), std::to_string(desktop_.width) + " x " +
                                 std::to_string(desktop_.height) + " x 16 " + hz);
    EXPECT_EQ(full32.size(), full16.size());
    const platform::GfxPresentParams& p = Settings().presentParams;
    EXPECT_EQ(p.windowed, 0);
    EXPECT_EQ(p.back_buffer_format, platform::kFmtX8R8G8B8);
    EXPECT_EQ(p.presentation_interval, platform::kPresentIntervalDefault);  // vsync on
}

// Follows one set of settings through three forms, so the order matters. Entry 1 of the
// full-screen list is 1024 x 768. Button 1266 then goes back to 800 x 600 with preset 0 and full
// colour, and button 1265 takes the desktop's size from there.
TEST_F(StartupDialogTest, ChoosingAModeAndTheSizeButtons) {
    RunForm(kStartupAdvancedForm, [&](Dialog& d) {
        d.UserSelect(1264, 1);
        EXPECT_EQ(d.Selection(1264), 1);
    });
    EXPECT_EQ(RegReadDword("main", "ScreenWidth"), 1024u);
    EXPECT_EQ(Settings().presentParams.back_buffer_width, 1024u);
    EXPECT_EQ(Settings().presentParams.back_buffer_height, 768u);

    RunForm(kStartupAdvancedForm, [&](Dialog& d) { d.UserClick(1266); });
    EXPECT_EQ(RegReadDword("main", "ScreenWidth"), 800u);
    EXPECT_EQ(RegReadDword("main", "ScreenHeight"), 600u);
    EXPECT_EQ(RegReadDword("main", "DrawMode"), 0u);
    EXPECT_EQ(RegReadDword("main", "Fullcolor"), 1u);

    // Starting from window mode shows that button 1265 also turns full screen on, which the
    // desktop's size needs because no window may be that large. The preset becomes custom.
    ASSERT_EQ(RegWriteDword("main", "Fullscreen", 0), 1);
    RunForm(kStartupAdvancedForm, [&](Dialog& d) {
        d.UserClick(1265);
        EXPECT_TRUE(d.IsChecked(1001));
    });
    EXPECT_EQ(RegReadDword("main", "Fullscreen"), 1u);
    EXPECT_EQ(RegReadDword("main", "ScreenWidth"), desktop_.width);
    EXPECT_EQ(RegReadDword("main", "ScreenHeight"), desktop_.height);
    EXPECT_EQ(RegReadDword("main", "DrawMode"), 4u);
    EXPECT_EQ(RegReadDword("main", "Fullcolor"), 1u);  // a 32-bit desktop
}

// The desktop's size is valid for full screen but not for a window. Clearing the check must
// therefore replace it with 800 x 600, both in the stored values and in the settings in memory.
TEST_F(StartupDialogTest, SwitchingToAWindowResetsASizeThatDoesNotFit) {
    ASSERT_EQ(RegWriteDword("main", "ScreenWidth", desktop_.width), 1);
    ASSERT_EQ(RegWriteDword("main", "ScreenHeight", desktop_.height), 1);
    RunForm(kStartupBasicForm, [&](Dialog& d) {
        ASSERT_TRUE(d.IsChecked(1001));
        d.UserClick(1001);
        EXPECT_FALSE(d.IsChecked(1001));
    });
    EXPECT_EQ(RegReadDword("main", "Fullscreen"), 0u);
    EXPECT_EQ(RegReadDword("main", "ScreenWidth"), 800u);
    EXPECT_EQ(RegReadDword("main", "ScreenHeight"), 600u);
    EXPECT_EQ(Settings().ScreenWidth, 800u);
}

// With the automatic choice the parameters get the deepest accepted format: D32 at first, D24X8
// once D32 is refused. A stored format that is accepted is used as it is, which the D16 step
// checks.
TEST_F(StartupDialogTest, DepthChoicesAreThoseTheDeviceAccepts) {
    std::vector<std::string> all, fewer;
    RunForm(kStartupAdvancedForm, [&](Dialog& d) { all = Items(d, 1242); });
    EXPECT_EQ(all,
              (std::vector<std::string>{Gb("自动"), Gb("16位色"), Gb("24位色"), Gb("32位色")}));
    EXPECT_EQ(Settings().presentParams.auto_depth_stencil_format, platform::kFmtD32);

    D3DApp()->direct3d->RefuseFormat(platform::kFmtD32);
    ASSERT_EQ(RegWriteDword("main", "DepthFormat", platform::kFmtD32), 1);  // stored, now refused
    int selection = 0;
    RunForm(kStartupAdvancedForm, [&](Dialog& d) {
        fewer = Items(d, 1242);
        selection = d.Selection(1242);
    });
    EXPECT_EQ(fewer, (std::vector<std::string>{Gb("自动"), Gb("16位色"), Gb("24位色")}));
    // The stored format no longer has an entry in the list, so nothing is selected; the form does
    // not move to another entry.
    EXPECT_EQ(selection, -1);
    EXPECT_EQ(Settings().presentParams.auto_depth_stencil_format, platform::kFmtD24X8);

    ASSERT_EQ(RegWriteDword("main", "DepthFormat", platform::kFmtD16), 1);
    // Called directly, without a form, so the result depends on the stored value alone.
    SetupPresentParameters();
    EXPECT_EQ(Settings().presentParams.auto_depth_stencil_format, platform::kFmtD16);
}

// The stored setting asks for a window, but a refused desktop format rules that out. The form
// shows full screen checked and locked, and the parameters follow the form, not the stored 0. The
// back buffer is 16-bit because full colour is not set.
TEST_F(StartupDialogTest, ADeviceThatCannotRunWindowedKeepsFullScreen) {
    D3DApp()->direct3d->RefuseFormat(platform::kFmtX8R8G8B8);  // the desktop's format
    ASSERT_EQ(RegWriteDword("main", "Fullscreen", 0), 1);
    RunForm(kStartupBasicForm, [&](Dialog& d) {
        EXPECT_TRUE(d.IsChecked(1001));
        EXPECT_FALSE(d.IsEnabled(1001));
    });
    EXPECT_EQ(Settings().presentParams.windowed, 0);
    EXPECT_EQ(Settings().presentParams.back_buffer_format, platform::kFmtR5G6B5);
}

// Both checks start on, so one click each turns them off. Without vsync the interval is immediate
// even in full screen.
TEST_F(StartupDialogTest, VsyncAndCursorChecksAreStored) {
    RunForm(kStartupAdvancedForm, [&](Dialog& d) {
        EXPECT_TRUE(d.IsChecked(1003));
        EXPECT_TRUE(d.IsEnabled(1216));
        d.UserClick(1003);
        d.UserClick(1216);
        EXPECT_FALSE(d.IsChecked(1003));
    });
    EXPECT_EQ(RegReadDword("main", "Vsync"), 0u);
    EXPECT_EQ(RegReadDword("main", "HWCursor"), 0u);
    EXPECT_EQ(RegReadDword("main", "DrawMode"), 0u);  // these two are not drawing options
    EXPECT_EQ(Settings().HWCursor, 0u);
    EXPECT_EQ(Settings().presentParams.presentation_interval, platform::kPresentIntervalImmediate);
}

// Steps are used up across forms: a click that ends one form makes the next step run in the form
// that follows. The sequence is basic, advanced, basic, and Enter in the last form acts as the
// start button.
TEST_F(StartupDialogTest, FormsAlternateUntilStartAndShareOnePosition) {
    std::vector<std::string> titles;
    std::vector<std::pair<int, int>> positions;
    auto note = [&](Dialog& d) {
        titles.push_back(d.Title());
        int x = -1, y = -1;
        d.Position(&x, &y);
        positions.push_back({x, y});
    };
    Steps({[&](Dialog& d) {
               note(d);
               EXPECT_FALSE(d.Has(1264));
               // The move comes after the position was noted, so the comparisons at the end show
               // that later forms ignore it.
               d.MoveTo(40, 30);
           },
           [](Dialog& d) { d.UserClick(kStartupShowAdvanced); },
           [&](Dialog& d) {
               note(d);
               EXPECT_TRUE(d.Has(1264));
               d.UserClick(kStartupShowBasic);
           },
           [&](Dialog& d) {
               note(d);
               d.UserEnter();
           }});
    EXPECT_EQ(ShowStartupDialogs(), kStartupStart);
    // No step may be left over; a remaining one would mean that the loop ended before all three
    // forms had been through theirs.
    EXPECT_EQ(platform::ui::PendingTestSteps(), 0u);
    EXPECT_EQ(titles, std::vector<std::string>(3, "Velmora Ver.1.00"));
    ASSERT_EQ(positions.size(), 3u);
    // Later forms go where the first one first stood.
    EXPECT_EQ(positions[1], positions[0]);
    EXPECT_EQ(positions[2], positions[0]);
}

// Cancelling ends the loop with the quit result but does not undo the selection: preset 3 is
// stored all the same.
TEST_F(StartupDialogTest, QuittingKeepsTheChoicesMade) {
    Steps({[](Dialog& d) {
        d.UserSelect(1201, 3);
        d.UserCancel();
    }});
    EXPECT_EQ(ShowStartupDialogs(), kStartupQuit);
    EXPECT_EQ(RegReadDword("main", "DrawMode"), 3u);
}

// The only step opens the advanced form, which then has none left. The loop must treat this as
// quitting; showing another form instead would keep a headless run going without end.
TEST_F(StartupDialogTest, FormsWhoseStepsRanOutEndTheLoop) {
    Steps({[](Dialog& d) { d.UserClick(kStartupShowAdvanced); }});
    EXPECT_EQ(ShowStartupDialogs(), kStartupQuit);
}

TEST_F(StartupDialogTest, HelpTextsStayUntilAnotherControlIsHovered) {
    RunForm(kStartupBasicForm, [&](Dialog& d) {
        d.UserHover(1001);
        EXPECT_EQ(d.Text(platform::ui::kHelpBoxId), Gb("选中此选项，使用全屏幕进行游戏(推荐)。"));
        // Hovering 0 stands for no control, and the last text must stay. Only control 3, which has
        // a text of its own, replaces it.
        d.UserHover(0);
        EXPECT_EQ(d.Text(platform::ui::kHelpBoxId), Gb("选中此选项，使用全屏幕进行游戏(推荐)。"));
        d.UserHover(3);
        EXPECT_EQ(d.Text(platform::ui::kHelpBoxId), Gb("设置更多细节选项。"));
    });
}

TEST_F(StartupDialogTest, FormsLookAsTheirReferences) {
    const std::pair<int, const char*> cases[] = {{kStartupBasicForm, "startup_basic"},
                                                 {kStartupAdvancedForm, "startup_advanced"}};
    for (const auto& [form, golden] : cases) {
        // The idle step after the pointing gives the form another frame before it closes and its
        // picture is compared.
        Steps({Idle(), [](Dialog& d) { PointAt(d, 1201); }, Idle(), Close()});
        ShowStartupForm(form);
        EXPECT_TRUE(vorn_test::MatchesGolden(LastPicture(), Golden(golden))) << golden;
    }
}

}  // namespace
