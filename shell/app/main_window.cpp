// Index of this file:
// [SECTION] The menu and accelerators
// [SECTION] Window position
// [SECTION] Full screen
// [SECTION] Commands
// [SECTION] Creation and window style
// [SECTION] The window procedure
// [SECTION] The cursor
#include "shell/app/main_window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "battle/flow/battle_front_end.h"
#include "foundation/d3d_application.h"
#include "foundation/di_application.h"
#include "foundation/file_layer.h"
#include "foundation/log.h"
#include "foundation/resource_paths.h"
#include "platform/desktop/desktop.h"
#include "platform/image/image.h"
#include "platform/input/input_keys.h"
#include "platform/text/text.h"
#include "platform/window/window.h"
#include "shell/app/frame_driver.h"
#include "shell/app/message_loop.h"  // the movie notification message
#include "shell/input/typed_key_buffer.h"
#include "shell/modes/game_mode.h"
#include "shell/script/script_machine.h"
#include "shell/settings/app_settings.h"
#include "shell/settings/present_parameters.h"
#include "shell/sound/music_player.h"

using namespace platform;

// ---------------------------------------------------------------------------------------
// [SECTION] The menu and accelerators

namespace {

// Set by CreateMainWindow and cleared by FreeMainWindow. The message boxes, commands and cursor
// code here all use this pointer, while the window procedure's own window parameter goes to the
// hooks and the default procedure.
Window* g_window = nullptr;
MainWindowHooks g_hooks;
MenuPermissions g_permissions;
MenuBar g_menu;
bool g_menu_built = false;
// Set when a click activates the window. The next left or right press is then dropped, so the
// click that brings the window forward does not also act in the game.
bool g_click_swallow = false;
bool g_fullscreen_menu_shown = false;

constexpr char kHelpAddress[] = "https://quillmoor.invalid/velmora/";

// Texts are written here in UTF-8 and kept as CP936, the code page of every game text.
std::string Gb(const char* utf8) {
    return Utf8ToCp936(utf8);
}

// In the texts, & marks the mnemonic letter and the part after a tab is the shortcut shown at the
// right edge. That shortcut is only text; the key itself works through kAccelerators.
MenuItem Item(uint16_t id, const char* utf8, bool grayed = false) {
    MenuItem item;
    item.id = id;
    item.text = Gb(utf8);
    item.grayed = grayed;
    return item;
}

MenuItem Separator() {
    return MenuItem{};
}

// Builds a submenu of twenty slots labelled 00 to 19, a separator and a last entry with its own
// text. Ids run on from first: with 40200, slot 07 is 40207 and the last entry is 40220, the
// ranges Command tests for.
MenuItem SlotMenu(const char* utf8, uint16_t first, const char* last_text, bool last_grayed) {
    MenuItem popup = Item(0, utf8);
    for (int i = 0; i < 20; ++i) {
        char label[8];
        std::snprintf(label, sizeof label, "%02d", i);
        popup.items.push_back(Item(static_cast<uint16_t>(first + i), label));
    }
    popup.items.push_back(Separator());
    popup.items.push_back(Item(static_cast<uint16_t>(first + 20), last_text, last_grayed));
    return popup;
}

// Builds the menu once; later calls return at once, so checks, grays and slot labels set since
// then survive. The order matters: UpdateMenuStates takes popup 0 as the file menu, with loading
// as its item 0 and saving as its item 1.
void BuildMenu() {
    if (g_menu_built) return;
    MenuItem file = Item(0, "文件(&F)");
    file.items = {SlotMenu("读取(&L)", kCmdLoadFirst, "20", false),
                  SlotMenu("保存(&S)", kCmdSaveFirst, "ここには保存できません", true),
                  Separator(),
                  Item(kCmdReturnToTitle, "回到标题画面(&T)"),
                  Separator(),
                  Item(kCmdQuit, "退出(&Q)\tALT+F4")};
    MenuItem options = Item(0, "选项(&C)");
    options.items = {Item(kCmdFullScreen, "全屏幕(&F)\tAlt+Enter"),
                     Item(kCmdOptions, "环境选项(&E)"), Separator(),
                     Item(kCmdAutoMode, "自动模式(&H)\tF12"),
                     Item(kCmdSkipMode, "快进模式(&M)\tF3")};
    MenuItem help = Item(0, "帮助(&H)");
    help.items = {Item(kCmdHelpPage, "访问主页(&W)"), Separator(), Item(kCmdAbout, "关于(&A)...")};
    g_menu.popups = {file, options, help};
    g_menu_built = true;
}

// Searches depth first and matches only items without children, so a submenu heading, which has id
// 0, is never returned. The pointer leads into the menu's own vectors and is good only until they
// are changed. Null when the id is absent.
MenuItem* FindItem(std::vector<MenuItem>& items, uint16_t id) {
    for (MenuItem& item : items) {
        if (item.id == id && item.items.empty()) return &item;
        if (MenuItem* found = FindItem(item.items, id)) return found;
    }
    return nullptr;
}

// Keep these keys in step with the shortcut texts in BuildMenu, which repeat F3, F12, Alt+F4 and
// Alt+Enter. Some commands, such as the frame information on Shift+I, have a key but no menu item.
const Accelerator kAccelerators[] = {
    {kKeyF1, 0, kCmdAbout},
    {kKeyF3, 0, kCmdSkipMode},
    {kKeyF7, 0, kCmdOptionsInformation},
    {kKeyF8, 0, kCmdOptions},
    {kKeyF9, 0, kCmdOptionsMessage},
    {kKeyF10, 0, kCmdOptionsSystem},
    {kKeyF11, 0, kCmdOptionsVoice},
    {kKeyF12, 0, kCmdAutoMode},
    {kKeyI, kAccelShift, kCmdFrameInfo},
    {kKeyF4, kAccelAlt, kCmdQuit},
    {kKeyReturn, kAccelAlt, kCmdFullScreen},
};

// Reads the wanted mode from the present parameters, not the state of the window. During
// ToggleFullScreen it therefore changes as soon as the flag is flipped, before the window itself
// follows.
bool Windowed() {
    return Settings().presentParams.windowed != 0;
}

bool WindowedPossible() {
    D3DApplication* app = D3DApp();
    return app && (app->adapterFlags & kAdapterWindowed);
}

// Takes UTF-8 and converts it, so callers must not pass text that has already been through Gb.
int ShowBox(const char* utf8_text, const char* utf8_caption, uint32_t flags) {
    return ShowMessageBox(g_window, Gb(utf8_text), Gb(utf8_caption), flags);
}

void LogMissing(const char* what) {
    LogPrintf("%s: not available in this build", what);
}

// ---------------------------------------------------------------------------------------
// [SECTION] Window position

struct Size {
    int width, height;
};

// Size of the picture plus, in windowed mode, the menu strip: an 800 x 600 picture needs a client
// area of 800 x 622. In full screen it is the picture alone.
Size OuterSize() {
    const AppSettings& s = Settings();
    return {static_cast<int>(s.ScreenWidth),
            static_cast<int>(s.ScreenHeight) + (Windowed() ? kMenuBarPixels : 0)};
}

// Left and top of "WindowRect", kept inside the desktop (0 wins for a window larger than it).
void WindowedPosition(int* x, int* y) {
    // Only the stored left and top are used; the size comes from the settings. On a desktop 1920
    // wide with a picture 800 wide, left is limited to 1120, so a stored 1500 becomes 1120 and a
    // stored -50 becomes 0.
    WindowRect rect;
    ReadWindowRect(&rect);
    const DisplayMode desktop = DesktopDisplayMode(0);
    const Size size = OuterSize();
    *x = std::max(0, std::min<int>(rect.left, static_cast<int>(desktop.width) - size.width));
    *y = std::max(0, std::min<int>(rect.top, static_cast<int>(desktop.height) - size.height));
}

// Saves the window's position with right and bottom worked out from the client size. Close calls
// it in windowed mode only, so a full-screen position never replaces the stored one.
void StoreWindowRect() {
    int x = 0, y = 0, w = 0, h = 0;
    GetWindowPosition(g_window, &x, &y);
    GetWindowClientSize(g_window, &w, &h);
    WriteWindowRect({x, y, x + w, y + h});
}

// ---------------------------------------------------------------------------------------
// [SECTION] Full screen

void ToggleFullScreen() {
    // Movies are destroyed before the device is touched, and this happens even when one of the
    // checks below then refuses the switch.
    if (g_hooks.movie_playing && g_hooks.movie_playing()) {
        if (g_hooks.destroy_movies) g_hooks.destroy_movies();
        SetDialogMode(false);
    }
    D3DApplication* app = D3DApp();
    if (!app || !app->device || !WindowedPossible()) return;
    // A lost device cannot be reset yet, so the request is dropped here before any setting has
    // changed.
    if (app->device->TestCooperativeLevel() == kGfxDeviceLost) return;
    // The battle's device-dependent state is let go before the reset and made again after it.
    // ApplyWindowStyle puts a pair of the same calls around its own work.
    SetBattleDeviceLost(true);
    GfxPresentParams& p = Settings().presentParams;
    // The flag is flipped before SetupPresentParameters and the reset, because everything from
    // here on, including OuterSize and ApplyWindowStyle, takes the mode from it.
    p.windowed = p.windowed ? 0 : 1;
    SetupPresentParameters();
    // A failed reset does not undo the switch: the new mode stays in the settings, the window
    // still takes its new style, and ResetRequest leaves the device to be reset again later.
    if (GfxFailed(app->Reset(&p))) Frame().ResetRequest = true;
    SetBattleDeviceLost(false);
    SetDialogMode(false);
    ApplyWindowStyle();
    // Posted, not sent, so the repaint is handled after this command has returned to the message
    // loop.
    PostMessage(g_window, kMsgPaint, 0, 0);
}

// The full-screen menu bar: shown while the pointer is at the top edge, with the game halted.
void FullScreenMenuOnMouseMove(int y, uintptr_t buttons) {
    // The bar appears at y 0 or above with neither button held, so a drag that reaches the edge
    // does not open it. It goes away only below 22 pixels and with no menu open; from 1 to 22
    // nothing changes, which keeps it from flickering.
    if (!g_fullscreen_menu_shown && y <= 0 && (buttons & (kMouseLeft | kMouseRight)) == 0) {
        SetDialogMode(true);
        SetWindowMenu(g_window, &g_menu);
        g_fullscreen_menu_shown = true;
        // Draws at once as a repaint, which unlike a frame from the loop is not turned away for
        // coming under 2 ms after the last one.
        RunFrame(false);
    } else if (g_fullscreen_menu_shown && y > kMenuBarPixels && !IsMenuOpen()) {
        SetWindowMenu(g_window, nullptr);
        g_fullscreen_menu_shown = false;
        SetDialogMode(false);
    }
}

// ---------------------------------------------------------------------------------------
// [SECTION] Commands

void UpdateMenuStates(int popup) {
    // Brings checks and grays up to date just before a popup is shown, since modes and permissions
    // can change at any time without telling the menu. The slot lists are refreshed only for popup
    // 0, the file menu.
    BuildMenu();
    MenuBar& m = g_menu;
    const bool full = !Windowed();
    if (MenuItem* item = FindItem(m.popups, kCmdFullScreen)) {
        item->checked = full;
        item->grayed = !WindowedPossible();
    }
    if (MenuItem* item = FindItem(m.popups, kCmdSkipMode))
        item->checked = g_hooks.skip_mode_on && g_hooks.skip_mode_on();
    if (MenuItem* item = FindItem(m.popups, kCmdAutoMode))
        item->checked = g_hooks.auto_mode_on && g_hooks.auto_mode_on();
    if (MenuItem* item = FindItem(m.popups, kCmdHelpPage)) item->grayed = full;
    if (MenuItem* item = FindItem(m.popups, kCmdReturnToTitle)) item->grayed = !g_permissions.title;
    if (popup == 0 && !m.popups.empty()) {
        MenuItem& file = m.popups[0];
        file.items[0].grayed = !g_permissions.load;
        file.items[1].grayed = !g_permissions.save;
        // The save file layer relabels the slots; without it every slot is grayed.
        if (g_hooks.relabel_slots) {
            g_hooks.relabel_slots(m);
        } else {
            // Separators carry id 0 and are left as they are; every entry with a command is
            // grayed.
            for (MenuItem& slot : file.items[0].items) slot.grayed = slot.id != 0;
            for (MenuItem& slot : file.items[1].items) slot.grayed = slot.id != 0;
        }
        file.items[1].items.back().grayed = true;  // slot 20 never takes a save
    }
}

void ReturnToTitle() {
    const int answer = ShowBox("你要回到标题画面吗？", "确认",
                               kBoxYesNo | kBoxIconInformation | kBoxDefaultSecond);
    // The second button, No, is the default, so pressing Enter by reflex keeps the game running.
    if (answer != kBoxIdYes) return;
    if (g_hooks.return_to_title) {
        g_hooks.return_to_title();
        return;
    }
    // Without the adventure scene its reset is the script machine's and the mode's.
    ClearScript();
    ResetGameMode();
    CScript::Instance().Load(GetFileName(PathKind::Script, "start"), "restart");
}

void About() {
    SetDialogMode(true);
    char text[64];
    std::snprintf(text, sizeof text, "%s\nVer.%d.%02d", kWindowTitle, kVersionMajor, kVersionMinor);
    ShowMessageBox(g_window, text, Gb("关于"), kBoxOk | kBoxIconInformation);
    SetDialogMode(false);
}

// Carries out menu items and accelerator keys alike. Fixed commands return from the switch; what
// is left is tested against the two slot ranges, and an unknown id does nothing.
void Command(uint16_t id) {
    switch (id) {
        case kCmdQuit:
            // Sent to the window procedure instead of ending the program here, so quitting from
            // the menu asks the same question as closing the window.
            SendMessage(g_window, kMsgClose, 0, 0);
            return;
        case kCmdAbout:
            About();
            return;
        case kCmdReturnToTitle:
            ReturnToTitle();
            return;
        case kCmdSkipMode:
            if (g_hooks.toggle_skip_mode) g_hooks.toggle_skip_mode();
            return;
        case kCmdAutoMode:
            if (g_hooks.toggle_auto_mode) g_hooks.toggle_auto_mode();
            return;
        case kCmdOptionsMessage:
        case kCmdOptions:
        case kCmdOptionsInformation:
        case kCmdOptionsSystem:
        case kCmdOptionsVoice:
            SetDialogMode(true);
            // The five option commands share one hook and differ only in the id they pass. Dialog
            // mode is switched off again whether or not the hook is installed.
            if (g_hooks.options_dialog)
                g_hooks.options_dialog(id);
            else
                LogMissing("Options dialog");
            SetDialogMode(false);
            return;
        case kCmdFrameInfo:
            Frame().FrameInfoEnabled = !Frame().FrameInfoEnabled;
            return;
        case kCmdHelpPage:
            if (!OpenWebAddress(kHelpAddress)) LogPrintf("Help page: cannot open %s", kHelpAddress);
            return;
        case kCmdFullScreen:
            ToggleFullScreen();
            return;
        default:
            break;
    }
    // Both ranges include their 21st entry: saves are 40250 to 40270 and loads 40200 to 40220. The
    // hooks get the full command id, so the slot number is the id less the first id of its range.
    if (id >= kCmdSaveFirst && id <= kCmdSaveFirst + 20) {
        if (g_hooks.save_to_slot) g_hooks.save_to_slot(id);
    } else if (id >= kCmdLoadFirst && id <= kCmdLoadFirst + 20) {
        if (g_hooks.load_from_slot) g_hooks.load_from_slot(id);
    }
}

void Close() {
    SetDialogMode(true);
    const int answer =
        ShowBox("您确定要结束吗？", "确认", kBoxYesNo | kBoxIconInformation | kBoxDefaultSecond);
    // Dialog mode ends before the answer is looked at, so answering No returns to a running game.
    SetDialogMode(false);
    if (answer != kBoxIdYes) return;
    if (Windowed()) StoreWindowRect();
    ShowWindow(g_window, false);
    // Starts the shutdown through the destroy message, which ends the message loop. The window
    // object itself lives on until FreeMainWindow, because the device on it has to go first.
    SendMessage(g_window, kMsgDestroy, 0, 0);
}

void Activate(bool active) {
    D3DApplication* app = D3DApp();
    if (app) {
        // In windowed mode, or before there is a device, losing focus halts the game and regaining
        // it lets time run, even if the Pause key had halted it. In full screen the window is
        // minimised or restored instead and neither flag is written.
        if (Windowed() || !app->device) {
            Frame().AppActive = active;
            Frame().HaltFlag = !active;
        } else if (!active) {
            MinimiseWindow(g_window);
        } else if (IsWindowMinimised(g_window)) {
            RestoreWindow(g_window);
        }
    }
    if (DIApplication* di = GetDIApplication()) di->SetAcquire(kDeviceAll, Frame().AppActive);
}

bool g_destroyed = false;

}  // namespace

// ---------------------------------------------------------------------------------------
// [SECTION] Creation and window style

MainWindowHooks& GetMainWindowHooks() {
    return g_hooks;
}
MenuPermissions& GetMenuPermissions() {
    return g_permissions;
}
MenuBar& MainMenu() {
    BuildMenu();
    return g_menu;
}
const char* HelpPageAddress() {
    return kHelpAddress;
}

// The count is optional and may be null. The table is static, so the caller must not free it.
const Accelerator* MainAccelerators(size_t* count) {
    if (count) *count = sizeof kAccelerators / sizeof kAccelerators[0];
    return kAccelerators;
}

Window* GetMainWindow() {
    return g_window;
}

Window* CreateMainWindow() {
    // Needed here because ApplyWindowStyle attaches g_menu without building it. This function does
    // not attach the menu bar itself.
    BuildMenu();
    WindowDesc desc;
    desc.title = kWindowTitle;
    const Size size = OuterSize();
    desc.width = size.width;
    desc.height = size.height;
    desc.resizable = false;
    // Created hidden and shown only after it has been moved to the stored position, so it does not
    // appear in one place and jump to another.
    desc.hidden = true;
    Window* window = CreateAppWindow(desc);
    if (!window) {
        LogPrintf("CreateMainWindow: the window cannot be created");
        return nullptr;
    }
    // Set before the window procedure is installed, since message handling uses g_window. Clearing
    // g_destroyed lets a window made after an earlier one was closed end its loop too.
    g_window = window;
    g_destroyed = false;
    SetMainWindow(window);
    SetWindowProc(window, MainWndProc);
    int x = 0, y = 0;
    WindowedPosition(&x, &y);
    SetWindowPosition(window, x, y);
    ShowWindow(window, true);
    // No pointer is shown until UpdateCursor has built a picture.
    ShowCursor(false);
    return window;
}

void FreeMainWindow() {
    if (!g_window) return;
    SetWindowMenu(g_window, nullptr);
    DestroyAppWindow(g_window);
    g_window = nullptr;
}

// Fits the window to the mode in the settings: style, menu bar, top inset, and in windowed mode
// size and position. Does nothing without a window.
void ApplyWindowStyle() {
    if (!g_window) return;
    SetBattleDeviceLost(true);
    const bool windowed = Windowed();
    SetWindowFullscreen(g_window, !windowed);
    // Full screen starts without the bar, so the flag must say so; left set, the pointer at the
    // top edge would no longer bring the bar up.
    g_fullscreen_menu_shown = false;
    SetWindowMenu(g_window, windowed ? &g_menu : nullptr);
    SetClientTopInset(g_window, windowed ? kMenuBarPixels : 0);
    if (windowed) {
        const Size size = OuterSize();
        SetWindowClientSize(g_window, size.width, size.height);
        int x = 0, y = 0;
        WindowedPosition(&x, &y);
        SetWindowPosition(g_window, x, y);
    }
    ShowWindow(g_window, true);
    RaiseWindow(g_window);
    SetupPresentParameters();
    SetBattleDeviceLost(false);
}

// In full screen the picture fills the whole target. In windowed mode it goes to the rectangle
// from row 22 down: a client area of 800 x 622 leaves 600 rows, so a picture 600 high is shown
// unscaled.
GfxResult PresentFrame() {
    D3DApplication* app = D3DApp();
    if (!app) return kGfxFail;
    if (!Windowed()) return app->Present(nullptr, nullptr, nullptr, nullptr);
    // The picture sits below the menu bar.
    int w = 0, h = 0;
    GetWindowClientSize(g_window, &w, &h);
    const GfxRect dest{0, kMenuBarPixels, w, h};
    return app->Present(nullptr, &dest, nullptr, nullptr);
}

// ---------------------------------------------------------------------------------------
// [SECTION] The window procedure

intptr_t MainWndProc(Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    // Stage 1: what every message does first.
    switch (message) {
        case kMsgActivate:
            if (wparam == kActivateClick) g_click_swallow = true;
            break;
        case kMsgActivateApp:
            Activate(wparam != 0);
            break;
        case kMsgNcMouseMove:
            return 0;
        case kMsgMouseMove:
            if (!Windowed()) FullScreenMenuOnMouseMove(PointY(lparam), wparam);
            break;
        case kMsgLButtonDown:
        case kMsgRButtonDown:
            // Only the first press after the activating click is lost. Returning here keeps it
            // from the hooks and the mode handlers as well.
            if (g_click_swallow) {
                g_click_swallow = false;
                return 0;
            }
            break;
        case kMsgEnterSizeMove:
            // HaltFlag is one flag shared by window moves, menu loops, activation and the Pause
            // key, and the last writer wins: ending a move or leaving the menu also ends a halt
            // made with Pause.
            Frame().HaltFlag = true;
            break;
        case kMsgMovieNotify:
            if (g_hooks.movie_notify) g_hooks.movie_notify(window);
            break;
        case kMsgExitSizeMove:
            Frame().HaltFlag = false;
            break;
        default:
            break;
    }

    // Stage 2: the menu windows, then the current mode's input handler.
    if (g_hooks.menu_windows && g_hooks.menu_windows(window, message, wparam, lparam) != 0)
        return 0;
    // While halted, the mode handlers see no messages, so keys cannot act on a game that stands
    // still. A handler answering 0 has used the message up and stage 3 is skipped.
    if (!Frame().HaltFlag) {
        if (GameMode == kGameModeAdventure && g_hooks.adventure_keys &&
            g_hooks.adventure_keys(window, message, wparam, lparam) == 0)
            return 0;
        if (GameMode == kGameModeTitle && g_hooks.title &&
            g_hooks.title(window, message, wparam, lparam) == 0)
            return 0;
    }

    // Stage 3.
    switch (message) {
        case kMsgDestroy:
            // A second destroy message is ignored, so the music windows are destroyed and the quit
            // message posted once per window.
            if (!g_destroyed) {
                g_destroyed = true;
                DestroyMusicWindows();
                PostQuitMessage(0);
            }
            return 0;
        case kMsgPaint:
            // While a movie plays, its own frames fill the window, and a repaint of the game would
            // draw over it.
            if (!(g_hooks.movie_playing && g_hooks.movie_playing())) RunFrame(false);
            return 0;
        case kMsgClose:
            Close();
            return 0;
        case kMsgKeyDown:
            if (wparam == kKeyPause) {
                // Pause toggles the halt and drops a step that has been asked for but not yet
                // taken.
                Frame().StepRequest = false;
                Frame().HaltFlag = !Frame().HaltFlag;
                return 0;
            }
            // Space is the step key only while the game is halted; otherwise it goes on to the
            // default handling like other keys.
            if (wparam == kKeySpace && Frame().HaltFlag) {
                Frame().HaltFlag = false;
                Frame().StepRequest = true;
                return 0;
            }
            return DefWindowProc(window, message, wparam, lparam);
        case kMsgChar:
            AppendTypedKey(static_cast<char>(wparam));
            return 0;
        case kMsgCommand:
            Command(static_cast<uint16_t>(wparam & 0xFFFF));
            return 0;
        case kMsgInitMenuPopup:
            UpdateMenuStates(static_cast<int>(wparam));
            return 0;
        case kMsgEnterMenuLoop:
            Frame().HaltFlag = true;
            // The menu needs the mouse and keyboard, so the input devices are released for as long
            // as it is open. On leaving they are taken back only if the application is active.
            if (DIApplication* di = GetDIApplication()) di->SetAcquire(kDeviceAll, false);
            return 0;
        case kMsgExitMenuLoop:
            Frame().HaltFlag = false;
            if (DIApplication* di = GetDIApplication())
                di->SetAcquire(kDeviceAll, Frame().AppActive);
            return 0;
        default:
            return DefWindowProc(window, message, wparam, lparam);
    }
}

// ---------------------------------------------------------------------------------------
// [SECTION] The cursor

namespace {

constexpr int kCursorCell = 32;
// Pixel of each cell that lies on the pointer position. Cell 2 points with a spot 12 pixels in
// from its left edge, the others with their top left corner.
constexpr int kHotSpots[4][2] = {{0, 0}, {0, 0}, {12, 0}, {0, 0}};
// Lies outside the cells 0 to 3, so it serves both as the rebuild request to SetCursorType and as
// the mark in g_built_cell that no picture is built.
constexpr int kRebuild = 5;

int g_cursor_type = kRebuild;
int g_built_cell = kRebuild;
DecodedImage g_cursor_source;
bool g_cursor_source_loaded = false;
// A picture that could not be read is not asked for again every frame; a rebuild request
// (after a device reset or a dialog) tries once more.
bool g_cursor_source_failed = false;
GfxTexture* g_software_cursor = nullptr;

int g_target_x = -1, g_target_y = -1;
// Where the automatic move last put the pointer, kept with its fraction so that small steps add
// up. Negative means no position is kept.
double g_kept_x = -1, g_kept_y = -1;

bool LoadCursorSource() {
    if (g_cursor_source_loaded) return true;
    if (g_cursor_source_failed) return false;
    // Set before the attempt and cleared only on success, so each early return below leaves it
    // set.
    g_cursor_source_failed = true;
    uint32_t size = 0;
    uint8_t* bytes = LoadWholeFile(GetFileName(PathKind::Image, "cursor.png"), &size);
    if (!bytes) return false;
    ImageStatus status = DecodeImage({bytes, size}, &g_cursor_source);
    FreeFileBlock(bytes);
    if (!status.ok()) {
        LogPrintf("UpdateCursor: cursor.png cannot be read: %s", status.detail.c_str());
        return false;
    }
    g_cursor_source_loaded = true;
    g_cursor_source_failed = false;
    return true;
}

// The 32 x 32 cell of the source picture (outside the picture: transparent).
std::vector<uint32_t> CellPixels(int cell) {
    // Starts fully transparent, so a picture too small for the cell needs no special case. For
    // cell 2, column 5 is read from source column 69; once that lies past the picture's width, the
    // rest of the row stays transparent.
    std::vector<uint32_t> pixels(kCursorCell * kCursorCell, 0);
    const ImageInfo& info = g_cursor_source.info;
    for (int y = 0; y < kCursorCell && static_cast<uint32_t>(y) < info.height; ++y) {
        for (int x = 0; x < kCursorCell; ++x) {
            const uint32_t sx = static_cast<uint32_t>(cell * kCursorCell + x);
            if (sx >= info.width) break;
            pixels[y * kCursorCell + x] = g_cursor_source.pixels[y * info.width + sx];
        }
    }
    return pixels;
}

}  // namespace

// An ordinary cell is only noted, and the picture follows at the next UpdateCursor. A rebuild
// leaves the chosen cell as it is and makes its picture again at once.
void SetCursorType(int cell) {
    if (cell == kRebuild) {
        g_built_cell = kRebuild;
        g_cursor_source_failed = false;
        UpdateCursor();
        return;
    }
    g_cursor_type = cell;
}

int GetCursorType() {
    return g_cursor_type;
}

// Cheap to call every frame: it returns at once when the built cell is the wanted one. Otherwise
// it gives the picture to the system cursor or copies it into the software cursor's texture.
// g_built_cell is set only at the end, so after a failure the next call tries again.
bool UpdateCursor() {
    if (g_built_cell != kRebuild && g_built_cell == g_cursor_type) return true;
    D3DApplication* app = D3DApp();
    if (!app) return false;
    if (!LoadCursorSource()) return false;
    // A type outside the range uses the nearest cell, for example 7 gives cell 3.
    const int cell = std::clamp(g_cursor_type, 0, 3);
    const std::vector<uint32_t> pixels = CellPixels(cell);
    if (Settings().HWCursor) {
        SetCursorPicture(pixels.data(), kHotSpots[cell][0], kHotSpots[cell][1]);
        ShowCursor(true);
    } else {
        if (!app->device) return false;
        if (!g_software_cursor) {
            const GfxResult r = app->device->CreateTexture(
                kCursorCell, kCursorCell, 1, 0, kFmtA8R8G8B8, kPoolManaged, &g_software_cursor);
            if (GfxFailed(r)) return true;  // no software cursor: it stays invisible
        }
        GfxLockedRect locked;
        const GfxResult r = g_software_cursor->LockRect(0, &locked, nullptr, 0);
        if (GfxFailed(r)) {
            D3D_LogFailure("UpdateCursor", r);
            ReleaseCursorGraphics();
            return false;
        }
        // Copied row by row because the locked texture's pitch may be larger than the 128 bytes of
        // one row.
        for (int y = 0; y < kCursorCell; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch,
                        pixels.data() + y * kCursorCell, kCursorCell * 4);
        g_software_cursor->UnlockRect(0);
        ShowCursor(false);
    }
    g_built_cell = g_cursor_type;
    return true;
}

// Drops the texture and the decoded picture, so the next UpdateCursor reads the file again. The
// failed mark is kept: after a failed read only a rebuild request tries once more.
void ReleaseCursorGraphics() {
    if (g_software_cursor) {
        g_software_cursor->Release();
        g_software_cursor = nullptr;
    }
    g_cursor_source = DecodedImage{};
    g_cursor_source_loaded = false;
    g_built_cell = kRebuild;
}

void GetPointerPosition(int* x, int* y) {
    GetCursorClientPos(g_window, x, y);
}

void DrawSoftwareCursor() {
    D3DApplication* app = D3DApp();
    if (!g_software_cursor || !app || !app->device) return;
    int x = -1, y = -1;
    GetPointerPosition(&x, &y);
    if (x < 0 || y < 0) return;
    const int cell = std::clamp(g_cursor_type, 0, 3);
    // Moves the quad so that the hot spot meets the pointer. The half pixel lines texels up with
    // pixels for vertices given in screen coordinates; without it the picture blurs. With the
    // pointer at (100, 50) and cell 2, left is 87.5 and top 49.5.
    const float left = static_cast<float>(x - kHotSpots[cell][0]) - 0.5f;
    const float top = static_cast<float>(y - kHotSpots[cell][1]) - 0.5f;
    struct Vertex {
        float x, y, z, rhw;
        uint32_t colour;
        float u, v;
    };
    const float s = kCursorCell;
    // Corners in triangle strip order: top left, top right, bottom left, bottom right.
    const Vertex quad[4] = {{left, top, 0, 1, 0xFFFFFFFF, 0, 0},
                            {left + s, top, 0, 1, 0xFFFFFFFF, 1, 0},
                            {left, top + s, 0, 1, 0xFFFFFFFF, 0, 1},
                            {left + s, top + s, 0, 1, 0xFFFFFFFF, 1, 1}};
    GfxDevice* d = app->device;
    d->SetRenderState(kRsAlphaBlendEnable, 1);
    d->SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
    d->SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
    d->SetTexture(0, g_software_cursor);
    d->SetTextureStageState(0, kTssColorOp, kTopModulate);
    d->SetTextureStageState(0, kTssAlphaOp, kTopModulate);
    d->SetFVF(kFvfXyzRhw | kFvfDiffuse | kFvfTex1);
    d->DrawPrimitiveUP(kPrimTriangleStrip, 2, quad, sizeof(Vertex));
    // Unbound again so that later drawing does not pick up the cursor picture and the device keeps
    // no hold on the texture.
    d->SetTexture(0, nullptr);
}

void SetCursorMoveTarget(int x, int y) {
    g_target_x = x;
    g_target_y = y;
}

// Moves the pointer one step towards the target at each call. With the setting off or no target it
// only follows the real pointer, so a later move starts from where the pointer is.
void UpdateCursorAutoMove() {
    int px = -1, py = -1;
    GetPointerPosition(&px, &py);
    const bool has_target = !(g_target_x == -1 && g_target_y == -1);
    if (!Settings().CursorAutoMove || !has_target) {
        g_kept_x = px;
        g_kept_y = py;
        return;
    }
    const bool kept = g_kept_x >= 0 && g_kept_y >= 0;
    // If the pointer is not where the last step left it, the user has moved it and the automatic
    // move gives way. Only whole pixels are compared, as the fraction never reaches the system.
    if ((kept && (static_cast<int>(g_kept_x) != px || static_cast<int>(g_kept_y) != py)) ||
        (px == g_target_x && py == g_target_y)) {
        SetCursorMoveTarget(-1, -1);
        return;
    }
    if (!kept) {
        g_kept_x = px;
        g_kept_y = py;
    }
    const double speed = Settings().CursorSpeed;
    // Each step covers a share of the remaining distance, so the pointer slows down as it nears
    // the target. With speed 8 and 80 pixels to go it is (8 + 80 - 1) / 8 = 10.875: from 100 the
    // kept position becomes 110.875 and the pointer goes to 110.
    const double step_x = (speed + (g_target_x - g_kept_x) - 1) / speed;
    const double step_y = (speed + (g_target_y - g_kept_y) - 1) / speed;
    if (g_kept_x + step_x == g_kept_x || g_kept_y + step_y == g_kept_y) SetCursorMoveTarget(-1, -1);
    g_kept_x += step_x;
    g_kept_y += step_y;
    SetCursorClientPos(g_window, static_cast<int>(g_kept_x), static_cast<int>(g_kept_y));
    // Once neither axis moves by a whole pixel the target is dropped, so the pointer is not held
    // near it for ever.
    if (static_cast<int>(step_x) == 0 && static_cast<int>(step_y) == 0) SetCursorMoveTarget(-1, -1);
}
