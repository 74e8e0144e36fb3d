// Index of this file:
// [SECTION] Forms and help texts
// [SECTION] State and display modes
// [SECTION] The dialog procedure
// [SECTION] Settings and entry points
#include "shell/dialogs/startup_dialog.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/d3d_application.h"
#include "foundation/log.h"
#include "shell/app/main_window.h"
#include "shell/dialogs/option_dialog.h"
#include "shell/settings/app_settings.h"
#include "shell/settings/present_parameters.h"

using platform::GfxDisplayMode;
using platform::GfxFormat;
using platform::GfxPresentParams;
using platform::ui::ControlKind;
using platform::ui::Dialog;
using platform::ui::Notify;

// ---------------------------------------------------------------------------------------
// [SECTION] Forms and help texts

namespace {

// Both forms use the same ids for the same settings, so one dialog procedure and one
// LoadStartupSettings serve either form. The basic form has only the full-screen box and the
// preset combo of these.
enum : int {
    kFullscreenCheck = 1001,
    kFullcolorCheck = 1002,
    kVsyncCheck = 1003,
    kHwCursorCheck = 1216,
    kPresetCombo = 1201,
    kDepthLabel = 1253,
    kDepthCombo = 1242,
    kFieldReduceCombo = 1243,
    kCharReduceCombo = 1244,
    kModeCombo = 1264,
    kDefaultSizeButton = 1266,
    kDesktopSizeButton = 1265,
};

// Each control row gives kind, id, text, then x, y, width and height. The ids of the buttons
// double as the result of the form. The title here shows only until OnInit replaces it.
const DialogTemplate kBasicForm = {
    "起動选项",
    360,
    262,
    {
        {ControlKind::CheckBox, kFullscreenCheck, "全屏幕启动(&F)", 16, 14, 220, 20},
        {ControlKind::Label, -1, "描画模式", 16, 48, 72, 20},
        {ControlKind::ComboBox, kPresetCombo, nullptr, 92, 44, 150, 20},
        {ControlKind::Button, kStartupShowAdvanced, "高级选项(&A)", 254, 41, 92, 26},
        {ControlKind::HelpBox, platform::ui::kHelpBoxId, nullptr, 16, 80, 330, 66},
        {ControlKind::Label, -1,
         "画面显示不正常或运行缓慢时，请在“高级选项”中调整描画模式与画面大小。", 16, 158, 330, 44},
        {ControlKind::DefaultButton, kStartupStart, "启动游戏", 66, 218, 104, 28},
        {ControlKind::Button, kStartupQuit, "回到Windows", 190, 218, 104, 28},
    }};

// The depth label has a named id because LoadStartupSettings greys it together with its combo; the
// labels 1254 and 1255 are not touched by the code.
const DialogTemplate kAdvancedForm = {
    "启动选项",
    470,
    356,
    {
        {ControlKind::CheckBox, kFullscreenCheck, "全屏幕启动(&F)", 16, 14, 220, 20},
        {ControlKind::Button, kStartupShowBasic, "基本选项(&E)", 362, 10, 94, 26},
        {ControlKind::GroupBox, -1, "描画模式", 10, 44, 222, 172},
        {ControlKind::ComboBox, kPresetCombo, nullptr, 22, 68, 198, 20},
        {ControlKind::CheckBox, kFullcolorCheck, "使用真彩色显示(&C)", 22, 98, 198, 20},
        {ControlKind::Label, kDepthLabel, "深度缓冲", 22, 130, 84, 20},
        {ControlKind::ComboBox, kDepthCombo, nullptr, 108, 126, 112, 20},
        {ControlKind::Label, 1254, "纹理缩小率", 22, 158, 84, 20},
        {ControlKind::ComboBox, kFieldReduceCombo, nullptr, 108, 154, 112, 20},
        {ControlKind::Label, 1255, "人物缩小率", 22, 186, 84, 20},
        {ControlKind::ComboBox, kCharReduceCombo, nullptr, 108, 182, 112, 20},
        {ControlKind::GroupBox, -1, "画面大小", 240, 44, 220, 98},
        {ControlKind::ComboBox, kModeCombo, nullptr, 252, 68, 196, 20},
        {ControlKind::Button, kDefaultSizeButton, "恢复默认值", 252, 102, 90, 26},
        {ControlKind::Button, kDesktopSizeButton, "使用桌面分辨率", 346, 102, 102, 26},
        {ControlKind::GroupBox, -1, "扩展选项", 240, 150, 220, 66},
        {ControlKind::CheckBox, kVsyncCheck, "画面等待垂直同步信号(&V)", 252, 168, 204, 20},
        {ControlKind::CheckBox, kHwCursorCheck, "使用硬件光标(&H)", 252, 190, 204, 20},
        {ControlKind::HelpBox, platform::ui::kHelpBoxId, nullptr, 10, 226, 450, 74},
        {ControlKind::DefaultButton, kStartupStart, "启动游戏", 122, 314, 104, 28},
        {ControlKind::Button, kStartupQuit, "回到Windows", 244, 314, 104, 28},
    }};

// One table for both forms, keyed by control id; OnInit attaches it whole whichever form is open.
const std::vector<HelpText> kStartupHelp = {
    {kFullscreenCheck, "选中此选项，使用全屏幕进行游戏(推荐)。"},
    {kFullcolorCheck, "选中的话游戏的画面质量更好。取消的话画质稍差，但降低对系统的显示要求。"},
    {kStartupStart, "开始游戏。"},
    {kStartupQuit, "结束回到 Windows 下。"},
    {kStartupShowAdvanced, "设置更多细节选项。"},
    {kStartupShowBasic, "设置最基本的选项。"},
    {kPresetCombo, "根据显卡的显存容量选择合适的设置。如果正常设置下运行不正常可以尝试修改这里。"},
    {kDepthCombo, "使用16位时内存使用量会减少，但多边形分界线闪烁。普通情况下请选选择自动。"},
    {kFieldReduceCombo, "降低地形结构的解析度，来减少内存使用量。"},
    {kCharReduceCombo, "降低人物模型的解析度，来减少内存使用量。"},
    {kVsyncCheck, "画面更新时等待垂直同步信号。只限于全屏幕模式有效。"},
    {kHwCursorCheck, "硬件光标使得显示更流畅，不支持此功能的将导致无法显示光标。"},
    {kModeCombo, "选择游戏画面的分辨率。"},
    {kDefaultSizeButton, "恢复分别率选项的默认值。"},
    {kDesktopSizeButton,
     "纵横比不是4:3的液晶显示器可以使用更高的分辨率来进行游戏，对某些计算机来说是有必要的。"},
};

// The position in this list is the value stored as DrawMode, so reordering the names would change
// the meaning of saved settings.
constexpr const char* kPresetNames[] = {"高画质", "标准", "较差", "最差", "自定义"};
// Stored as soon as a setting that belongs to a preset is changed by hand. It must stay one past
// the last fixed preset, because ApplyPreset uses it as the bound for its table of four rows.
constexpr uint32_t kCustomPreset = 4;
// The index is stored as FieldReduce or CharReduce. The combo for characters offers only the first
// two.
constexpr const char* kReductionNames[] = {"正常大小", "1/2大小", "1/4大小"};

// ---------------------------------------------------------------------------------------
// [SECTION] State and display modes

bool g_position_known = false;
// Recorded when the first form opens and reused by later ones, so switching between basic and
// advanced does not make the window jump. Valid only while g_position_known is set.
int g_position_x = 0, g_position_y = 0;
// Each item of the mode combo carries an index into this list as its data. List and combo must
// therefore be rebuilt together, as LoadStartupSettings does.
std::vector<GfxDisplayMode> g_modes;

uint32_t BitsOf(GfxFormat format) {
    uint32_t bits = 0;
    D3D_GetFormatName(format, &bits);
    return bits;
}

// Without an application object no capability is reported, which makes LoadStartupSettings choose
// full screen and grey the full-screen box.
uint32_t AdapterFlags() {
    D3DApplication* app = D3DApp();
    return app ? app->adapterFlags : 0;
}

// The preset value of 800 x 600 with refresh rate 0 is what callers get when there is no Direct3D
// object to ask.
GfxDisplayMode DesktopMode() {
    GfxDisplayMode mode{800, 600, 0, platform::kFmtX8R8G8B8};
    D3DApplication* app = D3DApp();
    if (app && app->direct3d) app->direct3d->GetAdapterDisplayMode(app->adapter, &mode);
    return mode;
}

// A reference into the settings, so assigning through it changes the parameters held there.
GfxPresentParams& Present() {
    return Settings().presentParams;
}

// Vertical sync counts only in full screen; a window gets the immediate interval whatever Vsync
// says. Present().windowed must be up to date before the call.
uint32_t PresentationInterval() {
    return !Present().windowed && Settings().Vsync ? platform::kPresentIntervalDefault
                                                   : platform::kPresentIntervalImmediate;
}

std::string ModeText(const GfxDisplayMode& mode) {
    char text[64];
    std::snprintf(text, sizeof text, "%d x %d x %d %dKHz ", static_cast<int>(mode.width),
                  static_cast<int>(mode.height), static_cast<int>(BitsOf(mode.format)),
                  static_cast<int>(mode.refresh_rate));
    return text;
}

// The display modes the form offers, sorted by depth, width, height and refresh rate.
void CollectModes(const GfxDisplayMode& desktop) {
    // Cleared before the early return, so that without Direct3D the combo ends up empty and does
    // not show modes from an earlier call.
    g_modes.clear();
    D3DApplication* app = D3DApp();
    if (!app || !app->direct3d) return;
    for (GfxFormat format : {platform::kFmtX8R8G8B8, platform::kFmtR5G6B5}) {
        const uint32_t count = app->direct3d->GetAdapterModeCount(app->adapter, format);
        for (uint32_t i = 0; i < count; ++i) {
            GfxDisplayMode mode;
            // A mode that cannot be read is skipped, since its fields would hold no usable values.
            if (platform::GfxFailed(
                    app->direct3d->EnumAdapterModes(app->adapter, format, i, &mode)))
                continue;
            // Both formats are asked for, but only modes in the current back buffer format pass,
            // so the finished list has a single depth. The presentation parameters must be set up
            // before this runs.
            if (mode.width < 800 || mode.height < 600 ||
                mode.format != Present().back_buffer_format)
                continue;
            // A window must be smaller than the desktop on both axes and share its refresh rate.
            // On a 1280 x 1024 desktop at 60, 1024 x 768 at 60 stays, while 1280 x 720 fails on
            // width and 1024 x 768 at 75 on rate.
            if (Present().windowed &&
                (mode.width >= desktop.width || mode.height >= desktop.height ||
                 mode.refresh_rate != desktop.refresh_rate))
                continue;
            g_modes.push_back(mode);
        }
    }
    // Sorting comes before the combo is filled, because the final positions become the item data.
    std::sort(g_modes.begin(), g_modes.end(), [](const GfxDisplayMode& a, const GfxDisplayMode& b) {
        const uint32_t ba = BitsOf(a.format), bb = BitsOf(b.format);
        if (ba != bb) return ba < bb;
        if (a.width != b.width) return a.width < b.width;
        if (a.height != b.height) return a.height < b.height;
        return a.refresh_rate < b.refresh_rate;
    });
}

// ---------------------------------------------------------------------------------------
// [SECTION] The dialog procedure

class StartupDlgProc : public platform::ui::DialogProc {
  public:
    // Runs for every form opened, so a switch of forms fills the new controls from the settings
    // again. The minor version is padded to two digits: 1 and 5 give "Ver.1.05".
    void OnInit(Dialog& d) override {
        char title[64];
        std::snprintf(title, sizeof title, "%s Ver.%d.%02d", kWindowTitle, kVersionMajor,
                      kVersionMinor);
        d.SetTitle(title);
        // If the position cannot be read, the flag stays false and the next form tries again.
        if (!g_position_known) {
            g_position_known = d.Position(&g_position_x, &g_position_y);
        } else {
            d.MoveTo(g_position_x, g_position_y);
        }
        AttachHelpTexts(d, kStartupHelp);
        LoadStartupSettings(d);
    }

    // Every change takes the same path: alter the settings, write them by name, then call
    // LoadStartupSettings, which reads them back and refreshes the controls. A value changed but
    // not written would not survive that reading. The switch acts on any notification code; the
    // code is checked only further down.
    void OnCommand(Dialog& d, int id, Notify code) override {
        AppSettings& s = Settings();
        switch (id) {
            case kStartupStart:
            case kStartupQuit:
            case kStartupShowAdvanced:
            case kStartupShowBasic:
                // The button id becomes the result of the form, from which ShowStartupDialogs
                // picks the next step.
                d.End(id);
                return;
            case kFullcolorCheck:
                // Colour depth is part of a preset, so changing it makes the preset a custom one.
                // The case then runs on through the two below.
                s.DrawMode = kCustomPreset;
                WriteSettings({"DrawMode"});
                [[fallthrough]];
            case kVsyncCheck:
            case kHwCursorCheck:
                // All three boxes are read whichever was clicked. The full-screen box enters below
                // this point, so a click on the basic form, which lacks these boxes, leaves their
                // settings alone.
                s.Vsync = d.IsChecked(kVsyncCheck) ? 1 : 0;
                s.HWCursor = d.IsChecked(kHwCursorCheck) ? 1 : 0;
                s.Fullcolor = d.IsChecked(kFullcolorCheck) ? 1 : 0;
                WriteSettings({"Vsync", "HWCursor", "Fullcolor"});
                [[fallthrough]];
            case kFullscreenCheck: {
                const bool fullscreen = d.IsChecked(kFullscreenCheck);
                const GfxDisplayMode desktop = DesktopMode();
                // A window must fit on the desktop.
                if (!fullscreen &&
                    (s.ScreenWidth >= desktop.width || s.ScreenHeight >= desktop.height)) {
                    // Equal size counts as too large, matching the filter in CollectModes: with a
                    // 1280 x 1024 desktop, a stored 1280 x 960 falls back to 800 x 600.
                    s.ScreenWidth = 800;
                    s.ScreenHeight = 600;
                    WriteSettings({"ScreenWidth", "ScreenHeight"});
                }
                s.Fullscreen = fullscreen ? 1 : 0;
                WriteSettings({"Fullscreen"});
                LoadStartupSettings(d);
                return;
            }
            default:
                break;
        }
        if (code == Notify::Clicked && id == kDesktopSizeButton) {
            const GfxDisplayMode desktop = DesktopMode();
            // Full screen is forced because CollectModes drops modes of desktop size for a window.
            // Fullcolor follows the desktop depth: 32 bits give 1, 16 bits give 0.
            s.Fullscreen = 1;
            s.ScreenWidth = desktop.width;
            s.ScreenHeight = desktop.height;
            s.RefreshRate = desktop.refresh_rate;
            s.DrawMode = kCustomPreset;
            s.Fullcolor = BitsOf(desktop.format) > 16 ? 1 : 0;
            WriteSettings({"Fullscreen", "ScreenWidth", "ScreenHeight", "RefreshRate", "DrawMode",
                           "Fullcolor"});
            LoadStartupSettings(d);
        } else if (code == Notify::Clicked && id == kDefaultSizeButton) {
            s.ScreenWidth = 800;
            s.ScreenHeight = 600;
            // Zero means "use the desktop's rate"; LoadStartupSettings resolves it when it looks
            // for the matching mode.
            s.RefreshRate = 0;
            WriteSettings({"ScreenWidth", "ScreenHeight", "RefreshRate"});
            d.SetSelection(kPresetCombo, 0);
            // This also resets colour, depth and reductions to the first preset, and it refreshes
            // the form, so no separate LoadStartupSettings is needed here.
            ApplyPreset(d, 0);
        } else if (code != Notify::SelectionChanged) {
            return;
        } else if (id == kPresetCombo) {
            ApplyPreset(d, d.Selection(kPresetCombo));
        } else if (id == kDepthCombo) {
            // The item data is the depth format itself, with 0 for automatic. The position would
            // not do, as refused formats are left out of the combo.
            s.DepthFormat =
                static_cast<uint32_t>(d.ItemData(kDepthCombo, d.Selection(kDepthCombo)));
            s.DrawMode = kCustomPreset;
            WriteSettings({"DepthFormat", "DrawMode"});
            LoadStartupSettings(d);
        } else if (id == kFieldReduceCombo || id == kCharReduceCombo) {
            // With nothing selected the selection is negative and is taken as 0, the normal size.
            const uint32_t index = static_cast<uint32_t>(std::max(0, d.Selection(id)));
            (id == kFieldReduceCombo ? s.FieldReduce : s.CharReduce) = index;
            s.DrawMode = kCustomPreset;
            WriteSettings({id == kFieldReduceCombo ? "FieldReduce" : "CharReduce", "DrawMode"});
            LoadStartupSettings(d);
        } else if (id == kModeCombo) {
            const intptr_t index = d.ItemData(kModeCombo, d.Selection(kModeCombo));
            // Rejects item data that does not point into the current list, for instance when the
            // list is empty.
            if (index < 0 || index >= static_cast<intptr_t>(g_modes.size())) return;
            const GfxDisplayMode mode = g_modes[static_cast<size_t>(index)];
            s.ScreenWidth = mode.width;
            s.ScreenHeight = mode.height;
            s.RefreshRate = mode.refresh_rate;
            // DrawMode is left as it is, since the screen size is not part of a preset.
            WriteSettings({"ScreenWidth", "ScreenHeight", "RefreshRate"});
            LoadStartupSettings(d);
        }
    }

  private:
    // Stores a preset and the four settings it stands for, then refreshes the form. A negative
    // index, meaning no selection, changes nothing.
    static void ApplyPreset(Dialog& d, int preset) {
        if (preset < 0) return;
        AppSettings& s = Settings();
        s.DrawMode = static_cast<uint32_t>(preset);
        // Custom keeps the individual settings as they are and stores only the choice. The return
        // also keeps the index below within the table.
        if (s.DrawMode >= kCustomPreset) {
            WriteSettings({"DrawMode"});
            return;
        }
        // One row per preset, terrain reduction first, then characters. Preset 3 reads {2, 1}:
        // terrain at a quarter, characters at half size. Presets 0 and 1 share a row and differ
        // only in colour depth.
        constexpr uint32_t kReductions[4][2] = {{0, 0}, {0, 0}, {1, 0}, {2, 1}};
        s.Fullcolor = preset == 0 ? 1 : 0;
        // Presets 0 and 1 leave the depth buffer automatic; 2 and 3 ask for 16 bits.
        s.DepthFormat = preset < 2 ? 0u : static_cast<uint32_t>(platform::kFmtD16);
        s.FieldReduce = kReductions[preset][0];
        s.CharReduce = kReductions[preset][1];
        WriteSettings({"DrawMode", "Fullcolor", "DepthFormat", "FieldReduce", "CharReduce"});
        LoadStartupSettings(d);
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------
// [SECTION] Settings and entry points

void ResetStartupState() {
    // The next form records its position afresh instead of moving to the old one.
    g_position_known = false;
    g_modes.clear();
}

// Adds one depth format if the device accepts it and selects it when it is the current setting;
// returns false if it was left out. Format 0, automatic, needs no check.
bool AddDepthChoice(uint32_t format, Dialog& dialog, int combo, const char* text_cp936,
                    uint32_t current) {
    if (format != 0 && !DepthFormatAccepted(static_cast<GfxFormat>(format))) return false;
    // The returned index is used because positions shift: with the 16-bit format refused, the
    // 24-bit one lands at 1 instead of 2.
    const int index = dialog.AddItem(combo, text_cp936, static_cast<intptr_t>(format));
    if (format == current) dialog.SetSelection(combo, index);
    return true;
}

// Reads the settings, works out the presentation parameters and fills the controls from them. The
// order matters: window mode first, then sync interval and parameters, then the mode list that is
// filtered by them. It runs again after nearly every change, so each combo is cleared before it is
// filled.
void LoadStartupSettings(Dialog& d) {
    AppSettings& s = Settings();
    D3DApplication* app = D3DApp();
    ReadSettings({"DevType"});
    if (app && app->direct3d) {
        // Flags and capabilities are emptied first, so that nothing found for an earlier device
        // type remains.
        app->adapterFlags = 0;
        app->caps = platform::GfxCaps{};
        app->CheckAdapter(app->adapter, s.DevType);
    }
    const uint32_t flags = AdapterFlags();
    const bool windowed_possible = flags & kAdapterWindowed;
    ReadSettings({"Fullscreen"});
    // A window needs both the setting and an adapter that can do it; otherwise full screen is
    // used, though the stored setting stays unchanged.
    Present().windowed = (!s.Fullscreen && windowed_possible) ? 1 : 0;
    ReadSettings({"Vsync"});
    Present().presentation_interval = PresentationInterval();
    ReadSettings({"HWCursor"});
    const bool colour_cursor = app && (app->caps.cursor_caps & platform::kCursorCapsColor);
    // Cleared in memory only and not written here, so the saved choice is not overwritten by a
    // device without a colour cursor.
    if (!colour_cursor) s.HWCursor = 0;
    SetupPresentParameters();

    // The boxes show what is in effect, which can differ from the stored setting when the adapter
    // rules it out.
    d.SetCheck(kFullscreenCheck, !Present().windowed);
    d.SetCheck(kFullcolorCheck, BitsOf(Present().back_buffer_format) > 16);
    d.Enable(kFullscreenCheck, windowed_possible);
    d.Enable(kFullcolorCheck, !Present().windowed && (flags & kAdapterFullscreen32));
    d.SetCheck(kVsyncCheck, Present().presentation_interval == platform::kPresentIntervalDefault);
    d.Enable(kVsyncCheck, !Present().windowed);
    d.Enable(kHwCursorCheck, colour_cursor);
    d.SetCheck(kHwCursorCheck, s.HWCursor != 0);

    ReadSettings({"DrawMode"});
    d.ClearItems(kPresetCombo);
    for (const char* name : kPresetNames) d.AddItem(kPresetCombo, GbText(name));
    d.SetSelection(kPresetCombo, static_cast<int>(s.DrawMode));

    const GfxDisplayMode desktop = DesktopMode();
    ReadSettings({"ScreenWidth", "ScreenHeight", "RefreshRate"});
    // The list holds real rates, so 0 has to be replaced before comparing: a stored 0 on a desktop
    // at 60 selects the entry at 60.
    const uint32_t refresh =
        (Present().windowed || s.RefreshRate == 0) ? desktop.refresh_rate : s.RefreshRate;
    CollectModes(desktop);
    d.ClearItems(kModeCombo);
    for (size_t i = 0; i < g_modes.size(); ++i) {
        const GfxDisplayMode& mode = g_modes[i];
        const int index = d.AddItem(kModeCombo, ModeText(mode), static_cast<intptr_t>(i));
        // Size and rate are taken over only when a listed mode matches. Without a match nothing is
        // selected and this loop leaves the back buffer size as it was.
        if (mode.width == s.ScreenWidth && mode.height == s.ScreenHeight &&
            mode.format == Present().back_buffer_format && mode.refresh_rate == refresh) {
            d.SetSelection(kModeCombo, index);
            Present().back_buffer_width = s.ScreenWidth;
            Present().back_buffer_height = s.ScreenHeight;
            Settings().chosenRefreshRate = refresh;
            // Direct3D expects a refresh rate of 0 for a window; the actual rate is kept in
            // chosenRefreshRate.
            Present().refresh_rate = Present().windowed ? 0 : refresh;
        }
    }

    d.ClearItems(kFieldReduceCombo);
    d.ClearItems(kCharReduceCombo);
    for (int i = 0; i < 3; ++i) d.AddItem(kFieldReduceCombo, GbText(kReductionNames[i]));
    for (int i = 0; i < 2; ++i) d.AddItem(kCharReduceCombo, GbText(kReductionNames[i]));
    ReadSettings({"FieldReduce", "CharReduce"});
    d.SetSelection(kFieldReduceCombo, static_cast<int>(s.FieldReduce));
    d.SetSelection(kCharReduceCombo, static_cast<int>(s.CharReduce));

    d.ClearItems(kDepthCombo);
    // The choice has a meaning only when the device creates the depth buffer itself; otherwise
    // label and combo are greyed and stay empty.
    if (Present().enable_auto_depth_stencil) {
        ReadSettings({"DepthFormat"});
        AddDepthChoice(0, d, kDepthCombo, GbText("自动").c_str(), s.DepthFormat);
        AddDepthChoice(platform::kFmtD16, d, kDepthCombo, GbText("16位色").c_str(), s.DepthFormat);
        AddDepthChoice(platform::kFmtD24X8, d, kDepthCombo, GbText("24位色").c_str(),
                       s.DepthFormat);
        AddDepthChoice(platform::kFmtD32, d, kDepthCombo, GbText("32位色").c_str(), s.DepthFormat);
    } else {
        d.Enable(kDepthLabel, false);
        d.Enable(kDepthCombo, false);
    }
}

// Runs one form to its end and returns the id of the button that closed it, or a start or quit
// result when the form did not end normally.
int ShowStartupForm(int form) {
    std::unique_ptr<Dialog> dialog =
        MakeDialog(form == kStartupAdvancedForm ? kAdvancedForm : kBasicForm);
    StartupDlgProc proc;
    const int result = platform::ui::RunModal(*dialog, proc);
    // A loop of forms must end: a test whose steps ran out quits, and a form that cannot be
    // shown starts with the stored settings, as a build without the dialog would.
    if (result == platform::ui::kStepsRanOut) return kStartupQuit;
    if (result < 0) {
        LogPrintf("Start-up dialog: cannot be shown, the stored display settings are used");
        LoadDisplaySettings();
        return kStartupStart;
    }
    return result;
}

// Shows forms in turn until one returns start or quit. Choosing advanced, then start, runs the
// basic form, the advanced form, and returns kStartupStart. Any other result leads back to the
// basic form. Choices carry over because each form writes them to the settings at once.
int ShowStartupDialogs() {
    int form = kStartupBasicForm;
    for (;;) {
        const int result = ShowStartupForm(form);
        if (result == kStartupStart || result == kStartupQuit) return result;
        form = result == kStartupShowAdvanced ? kStartupAdvancedForm : kStartupBasicForm;
    }
}
