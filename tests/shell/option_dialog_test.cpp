// The options dialog and its pages, driven through test steps: the first page per command,
// each page's controls from the settings and back into the store when the page closes, the
// help box, the texture filter choices, the test sound of the volume sliders, and the
// pictures of every page.
#include "shell/dialogs/option_dialog.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <functional>
#include <memory>

#include "foundation/d3d_texture.h"
#include "foundation/registry_settings.h"
#include "foundation/system_information.h"
#include "platform/audio/audio.h"
#include "platform/desktop/desktop.h"
#include "platform/window/timers.h"
#include "platform/window/window.h"
#include "shell/app/device_frame.h"
#include "shell/app/frame_driver.h"
#include "shell/dialogs/startup_dialog.h"
#include "shell/sound/music_player.h"
#include "shell/sound/voices.h"
#include "shell/startup/startup.h"
#include "shell/startup/wiring.h"
#include "tests/shell/dialog_fixture.h"
#include "tools/sound/wave_writer.h"

namespace {

using platform::ui::ControlKind;
using platform::ui::Dialog;
using platform::ui::ScrollCode;

// The dialog's tab control. Its selection is compared directly with the kPage constants, so the
// order of the tabs and the page numbers have to agree.
constexpr int kTabs = 1203;

class OptionDialogTest : public DialogTest {
  protected:
    // Runs the dialog for `command`, with `check` run on the shown page in the second frame.
    int RunPage(int command, std::function<void(Dialog& options, Dialog& page)> check) {
        // The idle step gives the first page a frame to appear before the check looks at it. The
        // check gets the page that is shown at that moment, so a test that changes tabs has to ask
        // the dialog for Page() again instead of using this helper's reference.
        Steps({Idle(),
               [check](Dialog& d) {
                   // A failed ASSERT leaves just this lambda. The Close step still follows, so a
                   // missing page fails the test without leaving the modal dialog open.
                   ASSERT_NE(d.Page(), nullptr);
                   check(d, *d.Page());
               },
               Close()});
        return ShowOptionsDialog(command);
    }
};

TEST_F(OptionDialogTest, CommandChoosesTheFirstPage) {
    struct Case {
        int command;
        int page;
        int control;  // one only that page has
    };
    // The last row is a number that is none of the option commands; it has to land on the sound
    // page, the same as kCmdOptions. The third column tells the pages apart by content, because a
    // right tab selection alone would not prove that the right page was built.
    const Case cases[] = {
        {kCmdOptions, kPageSound, 1134},           {kCmdOptionsMessage, kPageMessage, 1006},
        {kCmdOptionsVoice, kPageVoice, 1214},      {kCmdOptionsSystem, kPageSystem, 1255},
        {kCmdOptionsInformation, kPageInfo, 1207}, {12345, kPageSound, 1134}};
    for (const Case& c : cases) {
        // Both start with values that fail the expectations below, so a check that did not run
        // cannot pass as a success.
        int selected = -1;
        bool has = false;
        EXPECT_EQ(RunPage(c.command,
                          [&](Dialog& d, Dialog& page) {
                              selected = d.Selection(kTabs);
                              has = page.Has(c.control);
                          }),
                  platform::ui::kIdOk);
        EXPECT_EQ(selected, c.page) << c.command;
        EXPECT_TRUE(has) << c.command;
    }
}

TEST_F(OptionDialogTest, TheMainWindowsCommandsOpenTheDialog) {
    // This fills hooks shared by the whole program, in both the main window and the startup code.
    // They are set back to empty at the end so that the dialogs do not stay installed for the
    // tests that follow.
    InstallShellDialogs();
    ASSERT_TRUE(GetMainWindowHooks().options_dialog);
    EXPECT_TRUE(GetStartupHooks().notice);
    EXPECT_TRUE(GetStartupHooks().startup_form);
    bool system_page = false;
    Steps({[&](Dialog& d) { system_page = d.Page() && d.Page()->Has(1255); }, Close()});
    // The call goes through the hook, as a menu command would, so it proves that the command
    // number reaches the dialog and picks the page.
    GetMainWindowHooks().options_dialog(kCmdOptionsSystem);
    EXPECT_TRUE(system_page);
    GetMainWindowHooks() = MainWindowHooks{};
    GetStartupHooks() = StartupHooks{};
}

TEST_F(OptionDialogTest, SwitchingTabsWritesThePageThatCloses) {
    // The drag ends at 2500 on the sound page, and the tab change in the next step closes that
    // page. Its value is therefore in the store although the dialog itself ends with cancel:
    // cancelling does not take back what the pages have changed.
    Steps({[](Dialog& d) { d.Page()->UserScroll(1134, ScrollCode::ThumbPosition, 2500); },
           [](Dialog& d) { d.UserSelect(kTabs, kPageSystem); },
           [](Dialog& d) {
               EXPECT_TRUE(d.Page()->Has(1255));
               d.UserCancel();
           }});
    EXPECT_EQ(ShowOptionsDialog(kCmdOptions), platform::ui::kIdCancel);
    EXPECT_EQ(Settings().MusicVolume, 2500u);
    EXPECT_EQ(RegReadDword("main", "MusicVolume"), 2500u);
    // Nothing touched the pointer speed here. The value is present because a page writes its
    // settings when it closes, even when it closes through cancel.
    EXPECT_EQ(RegReadDword("main", "CursorSpeed"), 4u);  // the system page wrote on closing
}

TEST_F(OptionDialogTest, PageHelpGoesToTheDialogsHelpBoxAndLeavesWithThePointer) {
    std::string shown, after;
    Steps({[&](Dialog& d) {
               d.Page()->UserHover(1135);
               shown = d.Text(platform::ui::kHelpBoxId);
               // Id 0 stands for the pointer being over no control. Both texts are read inside one
               // step, so the help box has to follow the hover immediately and not on the next
               // frame.
               d.Page()->UserHover(0);
               after = d.Text(platform::ui::kHelpBoxId);
           },
           Close()});
    ShowOptionsDialog(kCmdOptions);
    EXPECT_EQ(shown, Gb("设置音效的音量。"));
    EXPECT_EQ(after, "");
}

TEST_F(OptionDialogTest, MessagePageOpensFromTheSettingsAndWritesOnClose) {
    // Defaults: colour 0x80000000, auto interval 500 ms.
    RunPage(kCmdOptionsMessage, [&](Dialog&, Dialog& p) {
        // The colour 0x80000000 is taken apart into four sliders: black gives hue, saturation and
        // value 0, and the top byte 0x80 gives 128 on the fourth. Hue runs to 359, the fourth
        // slider to 255.
        EXPECT_EQ(p.SliderPos(1006), 0);
        EXPECT_EQ(p.SliderPos(1108), 0);
        EXPECT_EQ(p.SliderPos(1009), 0);
        EXPECT_EQ(p.SliderPos(1256), 128);
        EXPECT_EQ(p.SliderMax(1006), 359);
        EXPECT_EQ(p.SliderMax(1256), 255);
        // The interval of 500 ms opens at position 0 with the label for 0 seconds. Further down,
        // position 2 is labelled 2 seconds and stored as 2000 ms.
        EXPECT_EQ(p.SliderPos(1196), 0);
        EXPECT_EQ(p.Text(1213), Gb("0秒"));
        EXPECT_TRUE(p.IsChecked(1190));
        EXPECT_FALSE(p.IsVisible(1188));
    });

    int repaints = 0, released = 0;
    OptionDialogHooks hooks;
    // The hooks stand in for the game behind the dialog. They count calls, so the test can tell
    // which controls ask for a repaint and for the message background to be released.
    hooks.repaintGame = [&] { ++repaints; };
    hooks.releaseMessageBack = [&] { ++released; };
    SetOptionDialogHooks(hooks);
    RunPage(kCmdOptionsMessage, [&](Dialog&, Dialog& p) {
        p.UserScroll(1006, ScrollCode::ThumbTrack, 120);
        p.UserScroll(1108, ScrollCode::ThumbTrack, 255);
        p.UserScroll(1009, ScrollCode::ThumbTrack, 255);
        p.UserScroll(1196, ScrollCode::ThumbPosition, 2);
        EXPECT_EQ(p.Text(1213), Gb("2秒"));
        p.UserClick(1190);
        p.UserClick(1149);
    });
    // Hue 120 with full saturation and value is pure green, 00FF00. The fourth slider was not
    // moved, so 128 stays as the top byte and the result is 0x8000FF00.
    EXPECT_EQ(Settings().WndColor, HsvToArgb(120, 255, 255, 128));
    EXPECT_EQ(Settings().WndColor, 0x8000FF00u);
    // Three colour sliders were moved, giving three repaints and three releases. The interval
    // slider and the two clicks add none.
    EXPECT_EQ(repaints, 3);
    EXPECT_EQ(released, 3);
    EXPECT_EQ(RegReadDword("main", "WndColor"), 0x8000FF00u);
    EXPECT_EQ(RegReadDword("main", "MsgAutoInterval"), 2000u);
    EXPECT_EQ(RegReadDword("main", "MsgUseRuby"), 0u);
    EXPECT_EQ(RegReadDword("main", "VoiceSkip"), 1u);
    EXPECT_EQ(RegReadDword("main", "MsgSkipUnseen"), 0u);
    // Starts at 7 so that a read that stores nothing cannot be mistaken for the expected 0.
    uint32_t apply = 7;
    EXPECT_EQ(RegReadValue("main", "WndColorApply", &apply, 4, nullptr), 1);
    EXPECT_EQ(apply, 0u);
}

TEST_F(OptionDialogTest, SystemPageLabelsSlidersAndEnabling) {
    // Set in memory before the page opens, because the page takes its slider positions from the
    // settings at that moment.
    Settings().CursorSpeed = 1;
    Settings().BaloonTime = 3000;
    RunPage(kCmdOptionsSystem, [&](Dialog&, Dialog& p) {
        // Opening names speed 1 one way, moving onto it the other.
        EXPECT_EQ(p.SliderPos(1213), 4);
        EXPECT_EQ(p.Text(1219), Gb("速度(瞬间)"));
        // Slider and setting run in opposite directions: position 2 gives speed 3 and position 4
        // gives speed 1, so the position is 5 minus the speed. The setting changes while the page
        // is open; the store is checked after closing.
        p.UserScroll(1213, ScrollCode::ThumbPosition, 2);
        EXPECT_EQ(Settings().CursorSpeed, 3u);
        EXPECT_EQ(p.Text(1219), Gb("速度(中速)"));
        p.UserScroll(1213, ScrollCode::ThumbPosition, 4);
        EXPECT_EQ(p.Text(1219), Gb("速度(瞬时)"));
        EXPECT_EQ(Settings().CursorSpeed, 1u);

        EXPECT_EQ(p.Text(1212), Gb("等待3秒"));
        // Position 1 stands for 1000 ms, down from the 3000 ms the page opened with.
        p.UserScroll(1210, ScrollCode::LineUp, 1);
        EXPECT_EQ(Settings().BaloonTime, 1000u);
        EXPECT_TRUE(p.IsEnabled(1210));
        // Switching the balloon off disables its delay slider and the label beside it, but the
        // delay of 1000 ms is kept and still written on closing.
        p.UserClick(1209);
        EXPECT_EQ(Settings().BaloonEnable, 0u);
        EXPECT_FALSE(p.IsEnabled(1210));
        EXPECT_FALSE(p.IsEnabled(1212));
        // This switch governs the pointer speed slider in the same way: the slider is disabled and
        // its last speed stays stored.
        p.UserClick(1211);
        EXPECT_FALSE(p.IsEnabled(1213));
        p.UserClick(1241);
    });
    EXPECT_EQ(RegReadDword("main", "CursorSpeed"), 1u);
    EXPECT_EQ(RegReadDword("main", "BaloonTime"), 1000u);
    EXPECT_EQ(RegReadDword("main", "BaloonEnable"), 0u);
    EXPECT_EQ(RegReadDword("main", "CursorAutoMove"), 0u);
    EXPECT_EQ(RegReadDword("main", "AdvEffectEnable"), 0u);
}

TEST_F(OptionDialogTest, FilterChoicesFollowTheDeviceAndAreWrittenAtOnce) {
    // The filter lists are built from the device's capabilities, so an application object must
    // exist before they can be set and before the page opens.
    MakeApplication();
    platform::GfxCaps& caps = D3DApp()->caps;
    // Minification gets point, linear and anisotropic filtering; magnification gets linear alone.
    // That is why the second list below has a single entry, and the maximum anisotropy of 4
    // appears in the text of the first list's last entry.
    caps.texture_filter_caps = platform::kFilterCapsMinPoint | platform::kFilterCapsMinLinear |
                               platform::kFilterCapsMinAnisotropic | platform::kFilterCapsMagLinear;
    caps.max_anisotropy = 4;
    ASSERT_EQ(RegWriteDword("main", "TextureFilterMag", 0), 1);  // stored, but not offered
    int repaints = 0;
    OptionDialogHooks hooks;
    hooks.repaintGame = [&] { ++repaints; };
    SetOptionDialogHooks(hooks);
    RunPage(kCmdOptionsSystem, [&](Dialog&, Dialog& p) {
        ASSERT_EQ(p.ItemCount(1255), 4);
        EXPECT_EQ(p.ItemText(1255, 0), Gb("无"));
        EXPECT_EQ(p.ItemText(1255, 3), Gb("各向异性(x4)"));
        EXPECT_EQ(p.ItemData(1255, 3), 3);
        EXPECT_EQ(p.Selection(1255), 1);  // the default: linear
        ASSERT_EQ(p.ItemCount(1258), 1);
        EXPECT_EQ(p.ItemData(1258, 0), 1);
        EXPECT_EQ(p.Selection(1258), -1);  // the stored point filter is not offered
        p.UserSelect(1255, 3);
        // Read while the dialog is still open: the choice is stored on selection and does not wait
        // for the page to close.
        EXPECT_EQ(RegReadDword("main", "TextureFilterMin"), 3u);
    });
    EXPECT_EQ(GetTextureFilterMin(), 3);
    // The stored 0 survives although the list could not show it. Having no selection must not
    // overwrite the setting when the page closes.
    EXPECT_EQ(GetTextureFilterMag(), 0);
    // One selection, one repaint. Opening the page and filling the lists must not cause any.
    EXPECT_EQ(repaints, 1);
}

TEST_F(OptionDialogTest, VoicePageMasksUnmetCharactersAndWritesSwitches) {
    const VoiceSpeaker& named = kVoiceSpeakers[2];   // a woman, hidden until met
    const VoiceSpeaker& met = kVoiceSpeakers[3];     // a woman the player has heard
    const VoiceSpeaker& extras = kVoiceSpeakers[8];  // the other women: always shown
    // The test picks speakers by their place in the table, so it first makes sure those entries
    // still have the property it relies on.
    ASSERT_EQ(named.hiddenUntilMet, 1);
    ASSERT_EQ(extras.hiddenUntilMet, 0);
    // A stored value is what marks a character as met, whatever it holds. Writing 0 therefore
    // makes the name visible and the box usable, yet unchecked. It has to be written before the
    // voice settings are loaded.
    ASSERT_EQ(RegWriteDword("voice", met.valueName, 0), 1);
    LoadVoiceSettings();
    RunPage(kCmdOptionsVoice, [&](Dialog&, Dialog& p) {
        EXPECT_EQ(p.Text(named.control), Gb("？？？"));
        EXPECT_FALSE(p.IsEnabled(named.control));
        EXPECT_TRUE(p.IsChecked(named.control));  // the default value 1
        EXPECT_TRUE(p.IsEnabled(met.control));
        EXPECT_FALSE(p.IsChecked(met.control));
        EXPECT_TRUE(p.IsEnabled(extras.control));
        EXPECT_TRUE(p.IsChecked(1217));

        p.UserClick(met.control);  // on
        // The switch acts twice at once: on the stored value and on the live voice state, whose
        // index is the speaker's place in the table.
        EXPECT_EQ(RegReadDword("voice", met.valueName), 1u);
        EXPECT_EQ(GetVoiceState(3).enabled, 1);

        // The group switch silences the women through the live state and disables their boxes.
        // Their own stored values are left as they are, which is what lets the second click bring
        // each back as it was.
        p.UserClick(1217);  // all women off
        EXPECT_EQ(RegReadDword("voice", "female"), 0u);
        EXPECT_EQ(RegReadDword("voice", "male"), 1u);
        EXPECT_FALSE(p.IsEnabled(met.control));
        EXPECT_FALSE(p.IsEnabled(extras.control));
        EXPECT_EQ(GetVoiceState(3).enabled, 0);
        EXPECT_EQ(GetVoiceState(8).enabled, 0);
        EXPECT_EQ(GetVoiceState(0).enabled, 1);  // the men are untouched

        p.UserClick(1217);  // back on: each by its own value
        EXPECT_TRUE(p.IsEnabled(met.control));
        EXPECT_FALSE(p.IsEnabled(named.control));
        EXPECT_EQ(GetVoiceState(3).enabled, 1);
        // The masked character is enabled too, by the default value 1, although her box stays
        // disabled.
        EXPECT_EQ(GetVoiceState(2).enabled, 1);
    });
}

TEST_F(OptionDialogTest, InformationPageShowsTheRecordAndCopiesTheLog) {
    MakeApplication();
    const SystemInformation* info = LogSystemInformation();
    // Logged before the page opens, so that the line is part of the text the page shows.
    LogPrintf("a line of the log");
    RunPage(kCmdOptionsInformation, [&](Dialog&, Dialog& p) {
        EXPECT_EQ(p.Text(1225), info->processorName);
        EXPECT_EQ(p.Text(1229), info->osText);
        EXPECT_FALSE(p.Text(1226).empty());
        EXPECT_EQ(p.Text(1228), info->systemVolume);
        // The first sound driver listed so far, or zeros without one.
        const SoundDriverInfo* driver = DirectSound_GetDriver(0);
        EXPECT_EQ(p.Text(1234), driver ? driver->description : "");
        if (!driver) {
            EXPECT_EQ(p.Text(1235), "0.00.00.0000");
        }
        // The log box is filled from the start but hidden; the button clicked next only has to
        // reveal it.
        EXPECT_FALSE(p.IsVisible(1207));
        EXPECT_NE(p.Text(1207).find("a line of the log"), std::string::npos);
        p.UserClick(1227);
        EXPECT_TRUE(p.IsVisible(1207));
        // A known text in the clipboard shows that the copy button replaced it, since it does not
        // contain the line searched for below.
        platform::CopyToClipboard("before");
        p.UserClick(1206);
    });
    EXPECT_NE(platform::ClipboardText().find("a line of the log"), std::string::npos);
}

class SoundPageTest : public OptionDialogTest {
  protected:
    void SetUp() override {
        OptionDialogTest::SetUp();
        platform::SetAudioPulledOutput(true);
        ASSERT_EQ(DirectSound_Create(nullptr, nullptr), kSoundOk);
        // 4410 samples at 44100 Hz are a tenth of a second of mono sound, written under the file
        // name that the effect slider plays.
        std::vector<int16_t> samples(4410, 6000);
        vorn_test::WriteGameFile(
            "sound/ef929b.wav",
            BuildWave(platform::MakePcmFormat(1, 44100, 16), SampleBytes(samples)));
    }
    // The most recently added sound, or null when there is none. The pointer is good only until
    // the dialog releases that sound, which happens when the drag ends.
    static DSSound* Newest() {
        DirectSound* ds = GetDirectSound();
        return ds->sounds.empty() ? nullptr : ds->sounds.back();
    }
};

TEST_F(SoundPageTest, DraggingTheEffectSliderPlaysTheTestSoundLoopingAtItsVolume) {
    RunPage(kCmdOptions, [&](Dialog&, Dialog& p) {
        EXPECT_TRUE(p.IsEnabled(1137));
        EXPECT_FALSE(p.IsEnabled(1136));  // not a CD build
        EXPECT_TRUE(p.IsChecked(1137));
        // Counted after the page has opened, so the differences below come from the slider alone.
        const size_t before = GetDirectSound()->SoundCount();
        p.UserScroll(1135, ScrollCode::ThumbTrack, 3000);
        ASSERT_EQ(GetDirectSound()->SoundCount(), before + 1);
        DSSound* sound = Newest();
        uint32_t status = 0;
        sound->buffer->GetStatus(&status);
        // Both bits have to be set: the test sound must be playing and must repeat for as long as
        // the drag lasts.
        EXPECT_EQ(status & (platform::kStatusPlaying | platform::kStatusLooping),
                  platform::kStatusPlaying | platform::kStatusLooping);
        int32_t volume = 0;
        sound->GetVolume(&volume);
        // The slider's 0 to 10000 becomes an attenuation by subtracting 10000: 3000 gives -7000,
        // and 8000 further down gives -2000.
        EXPECT_EQ(volume, -7000);
        p.UserScroll(1135, ScrollCode::ThumbTrack, 8000);
        EXPECT_EQ(GetDirectSound()->SoundCount(), before + 1);  // loaded once
        sound->GetVolume(&volume);
        EXPECT_EQ(volume, -2000);
        // ThumbPosition is the end of the drag. It releases the test sound, so the local pointer
        // must not be used after this line.
        p.UserScroll(1135, ScrollCode::ThumbPosition, 8000);
        EXPECT_EQ(GetDirectSound()->SoundCount(), before);
        EXPECT_EQ(Settings().SoundVolume, 8000u);
        // Paging with the channel changes the volume without a sound.
        p.UserScroll(1135, ScrollCode::PageUp, 6000);
        EXPECT_EQ(GetDirectSound()->SoundCount(), before);
        // A missing voice test file plays nothing, and is not tried on every move.
        p.UserScroll(1138, ScrollCode::ThumbTrack, 5000);
        p.UserScroll(1138, ScrollCode::ThumbTrack, 4000);
        EXPECT_EQ(GetDirectSound()->SoundCount(), before);
        EXPECT_EQ(Settings().VoiceVolume, 4000u);
    });
    // The stored value is the 6000 from paging, the last change made, and not the 8000 where the
    // drag ended.
    EXPECT_EQ(RegReadDword("main", "SoundVolume"), 6000u);
    EXPECT_EQ(RegReadDword("main", "VoiceVolume"), 4000u);
    EXPECT_EQ(RegReadDword("main", "MusicDevice"), 1u);
}

TEST_F(SoundPageTest, ClosingDuringADragStopsTheTestSound) {
    // Kept outside the check because the comparison is made after the dialog has closed.
    size_t before = 0;
    RunPage(kCmdOptions, [&](Dialog&, Dialog& p) {
        before = GetDirectSound()->SoundCount();
        // No ThumbPosition follows this, so closing the page is what has to release the sound.
        p.UserScroll(1135, ScrollCode::ThumbTrack, 3000);
    });
    EXPECT_EQ(GetDirectSound()->SoundCount(), before);
}

TEST_F(SoundPageTest, MusicVolumeGoesToThePlayerAndTheMovies) {
    std::vector<int32_t> movie;
    OptionDialogHooks hooks;
    hooks.setMovieVolume = [&](int32_t attenuation) { movie.push_back(attenuation); };
    SetOptionDialogHooks(hooks);
    // The player has to exist before the slider moves, so that it can take the volume.
    ASSERT_TRUE(CreateMusicWindows(nullptr, kMusicDeviceStream));
    RunPage(kCmdOptions,
            [&](Dialog&, Dialog& p) { p.UserScroll(1134, ScrollCode::ThumbTrack, 4000); });
    EXPECT_EQ(GetMusicVolume(), 4000);
    // The movies get the attenuation, 4000 - 10000 = -6000, while the player keeps the slider's
    // own scale. The vector also proves that one move makes one call.
    EXPECT_EQ(movie, std::vector<int32_t>{-6000});
    DestroyMusicWindows();
}

// ---------------------------------------------------------------------------------------
// Over the game: the program's own repaint, on a real device, while the pointer drags the
// sliders. The game is a stand-in for the message window at the bottom of the screen, a
// rectangle in the window colour (opaque), below the dialog.

// The program's frame environment, telling whether anything presents the device while a
// dialog frame is being drawn.
class WatchedFrame : public DeviceFrameEnvironment {
  public:
    void UpdateAndDrawCursor(bool) override {}
    // Counts first and then presents for real, so the game is drawn as usual while the test
    // watches. A present during a dialog frame would be nested in it, and the test requires that
    // this count stays 0.
    PresentOutcome Present() override {
        ++presents;
        if (platform::ui::InDialogFrame()) ++inside_dialog_frames;
        return DeviceFrameEnvironment::Present();
    }
    // A running total that is not reset between drags, so users of it take the difference of two
    // readings.
    int presents = 0;
    int inside_dialog_frames = 0;
};

class OptionsOverTheGameTest : public OptionDialogTest {
  protected:
    void SetUp() override {
        OptionDialogTest::SetUp();
        ASSERT_EQ(D3D_CreateApplication(), 1);
        platform::GfxPresentParams p;
        p.back_buffer_width = 800;
        p.back_buffer_height = 600;
        p.back_buffer_format = platform::kFmtX8R8G8B8;
        p.windowed = 1;
        p.presentation_interval = platform::kPresentIntervalImmediate;
        platform::WindowDesc window;
        window.width = 800;
        window.height = 600;
        window_ = platform::CreateAppWindow(window);
        ASSERT_NE(window_, nullptr);
        ASSERT_EQ(
            D3DApp()->SetDevice(window_, &p, 0, platform::kDevTypeHal, kDefaultBehaviourFlags),
            platform::kGfxOk);
        // There is no main window with a menu bar to present below.
        Settings().presentParams = p;
        // Just the copy in the settings says full screen; the device above was created with
        // windowed set to 1.
        Settings().presentParams.windowed = 0;
        platform::SetAudioPulledOutput(true);
        ASSERT_EQ(DirectSound_Create(nullptr, nullptr), kSoundOk);  // every slider enabled
        InstallShellDialogs();
        // The environment is a member of this fixture, so the former one is kept and put back in
        // TearDown before the member is destroyed.
        previous_ = SetFrameEnvironment(&frame_);
        GetFrameHooks().draw_planes = [] {
            // Left, top, right and bottom: the lowest 60 rows of the 800 by 600 picture, where the
            // test later reads a pixel.
            const float window[4] = {0, 540, 800, 600};
            // The alpha byte is forced to full because the test also drags the opacity slider, and
            // the rectangle must stay solid for its colour to be read back.
            D3D_ColorFill(window, Settings().WndColor | 0xFF000000);
        };
    }
    void TearDown() override {
        // The hooks and the environment go first, while the objects they use still exist. The
        // window goes last, after the base teardown, because the device was set on it.
        GetFrameHooks() = FrameHooks{};
        SetFrameEnvironment(previous_);
        GetMainWindowHooks() = MainWindowHooks{};
        GetStartupHooks() = StartupHooks{};
        OptionDialogTest::TearDown();
        platform::DestroyAppWindow(window_);
    }

    // Steps that drag the slider's thumb with the pointer to the end farther from it.
    static std::vector<platform::ui::TestStep> DragToFarEnd(int id, int* expected) {
        // The positions are known only once the first step runs, long after this function has
        // returned. The steps share them through this pointer, and `expected` likewise has to
        // outlive the dialog.
        auto spot = std::make_shared<std::array<int, 4>>();  // grab x, far x, y, far position
        return {[=](Dialog& d) {
                    Dialog& page = *d.Page();
                    int x, y, w, h;
                    ASSERT_TRUE(platform::ui::ControlRectInFrame(page, id, &x, &y, &w, &h)) << id;
                    const int min = page.SliderMin(id), max = page.SliderMax(id);
                    const int pos = page.SliderPos(id);
                    // The thumb sits on a channel inset by 8 pixels on both sides.
                    const int thumb = x + 8 + (w - 16) * (pos - min) / (max - min);
                    // Chooses the end with the longer way to go. A slider from 0 to 255 at 128 has
                    // 128 to its left and 127 to its right, so it goes to 0; one at 0 goes to its
                    // maximum. The position therefore changes in either case.
                    const bool right = pos - min < max - pos;
                    *spot = {thumb, right ? x + w - 8 : x + 8, y + 8, right ? max : min};
                    *expected = (*spot)[3];
                    platform::ui::FeedPointerButton(thumb, y + 8, true);
                },
                [=](Dialog&) { platform::ui::FeedPointerMove((*spot)[1], (*spot)[2]); },
                Idle(),  // the events after a press wait one pass of the modal loop
                [=](Dialog&) { platform::ui::FeedPointerButton((*spot)[1], (*spot)[2], false); },
                Idle()};
    }

    platform::Window* window_ = nullptr;
    WatchedFrame frame_;
    FrameEnvironment* previous_ = nullptr;
};

TEST_F(OptionsOverTheGameTest, DraggingEverySliderRepaintsTheGameOnlyBetweenFrames) {
    // The counter may already hold refusals from before, so the test compares it with this reading
    // instead of with 0.
    const uint64_t refused = platform::ui::RefusedNestedFrames();
    struct Drag {
        int page, id;
        int expected = 0, reached = 0, repaints = 0;
    };
    // Adding to the end of a deque leaves its existing elements in place, so the pointers to
    // `expected` stay good while later pages add their drags.
    std::deque<Drag> drags;  // steps keep pointers into it
    uint32_t colour_behind = 0;
    // For every page: select its tab, then drag each slider shown on it.
    std::function<void(Dialog&)> visit = [&](Dialog& d) {
        const int page = d.Selection(kTabs);
        std::vector<platform::ui::TestStep> steps;
        for (const Dialog::Control& c : d.Page()->Controls()) {
            if (c.desc.kind != ControlKind::Slider || !c.visible) continue;
            ASSERT_TRUE(c.enabled) << c.desc.id;
            drags.push_back({page, c.desc.id});
            // Captured by copy in the steps below, as are the page numbers: these locals are gone
            // by the time the steps run.
            const size_t index = drags.size() - 1;
            std::vector<platform::ui::TestStep> drag =
                DragToFarEnd(c.desc.id, &drags[index].expected);
            // Stores the negative count before the drag, and the step after it adds the new count.
            // With 12 presents before and 15 after, -12 + 15 leaves 3 for this drag.
            drag.insert(drag.begin(),
                        [&, index](Dialog&) { drags[index].repaints = -frame_.presents; });
            drag.push_back([&, index](Dialog& d) {
                drags[index].reached = d.Page()->SliderPos(drags[index].id);
                drags[index].repaints += frame_.presents;
            });
            steps.insert(steps.end(), drag.begin(), drag.end());
        }
        // Read after all the sliders of the message page have been dragged, while that page is
        // still open.
        if (page == kPageMessage)
            steps.push_back([&](Dialog&) { colour_behind = LastPicture().Rgb(10, 580); });
        if (page + 1 < kOptionPageCount) {
            steps.push_back([page](Dialog& d) { d.UserSelect(kTabs, page + 1); });
            // Gives the new page a frame to appear before the next visit walks through its
            // controls.
            steps.push_back(Idle());
            steps.push_back([&](Dialog& d) { visit(d); });
        } else {
            steps.push_back(Close());
        }
        // A visit runs as the last step of the list before it, so handing in a new list here
        // continues the same dialog without dropping steps still to come.
        Steps(std::move(steps));
    };
    Steps({Idle(), [&](Dialog& d) { visit(d); }});
    EXPECT_EQ(ShowOptionsDialog(kCmdOptions), platform::ui::kIdOk);

    // The sound page's three, the message page's colour and auto sliders, the system page's
    // pointer speed and balloon delay.
    ASSERT_EQ(drags.size(), 10u);
    for (const Drag& drag : drags) {
        EXPECT_EQ(drag.reached, drag.expected) << drag.id;
        // The message page's sliders other than the auto interval, 1196, change the window colour.
        // Those have to redraw the game during the drag; every other slider must leave it alone.
        const bool colour = drag.page == kPageMessage && drag.id != 1196;
        if (colour)
            EXPECT_GT(drag.repaints, 0) << drag.id;
        else
            EXPECT_EQ(drag.repaints, 0) << drag.id;
    }
    EXPECT_EQ(frame_.inside_dialog_frames, 0);
    EXPECT_EQ(platform::ui::RefusedNestedFrames(), refused);
    // The game behind the dialog was drawn again in the colour the sliders made.
    EXPECT_NE(Settings().WndColor & 0xFFFFFF, 0u);
    // The picture has no alpha, so the setting is compared without its top byte. The stored value
    // below is compared whole.
    EXPECT_EQ(colour_behind, Settings().WndColor & 0xFFFFFF);
    EXPECT_EQ(RegReadDword("main", "WndColor"), Settings().WndColor);
}

// ---------------------------------------------------------------------------------------
// Pictures of the pages. Machine facts on the information page are replaced by fixed texts.

class OptionPicturesTest : public OptionDialogTest {};

TEST_F(OptionPicturesTest, EveryPageLooksAsItsReference) {
    MakeApplication();
    struct Case {
        int command;
        int hovered;  // its help shows in the help box
        const char* golden;
    };
    const Case cases[] = {{kCmdOptions, 1135, "options_sound"},
                          {kCmdOptionsMessage, 1006, "options_message"},
                          {kCmdOptionsVoice, 1214, "options_voice"},
                          {kCmdOptionsSystem, 1255, "options_system"},
                          {kCmdOptionsInformation, 1206, "options_info"}};
    for (const Case& c : cases) {
        // This step runs for all five pages; the log box 1207 singles out the information page,
        // and the others return unchanged. The texts are replaced before the idle step, so the
        // last picture already shows the fixed ones along with the help for the hovered control.
        Steps({[](Dialog& d) {
                   Dialog* p = d.Page();
                   if (!p->Has(1207)) return;
                   const std::pair<int, const char*> facts[] = {{1225, "Example CPU @ 3.00GHz"},
                                                                {1236, "3.00GHz"},
                                                                {1229, "Linux 6.1.0 x86_64"},
                                                                {1226, "16.0GB"},
                                                                {1228, "/"},
                                                                {1230, "500GB"},
                                                                {1231, "250GB"},
                                                                {1232, "Example GL renderer"},
                                                                {1233, "4.05.00.0000"},
                                                                {1234, "Example sound"},
                                                                {1235, "0.00.00.0000"}};
                   for (const auto& [id, text] : facts) p->SetText(id, text);
               },
               [&c](Dialog& d) { PointAt(*d.Page(), c.hovered); }, Idle(), Close()});
        ShowOptionsDialog(c.command);
        EXPECT_TRUE(vorn_test::MatchesGolden(LastPicture(), Golden(c.golden))) << c.golden;
    }
}

}  // namespace
