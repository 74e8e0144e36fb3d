// The main window: title "Velmora", one per user, windowed with the menu bar above the
// picture or full screen with the menu bar shown while the pointer touches the top edge.
// Its procedure turns window messages into the frame driver's halt, step and dialog states,
// passes input to the current game mode and carries out the menu and accelerator commands.
// The mouse cursor (hardware or software, four picture cells) and its automatic movement
// live here too.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/gfx/gfx.h"
#include "platform/window/window_menu.h"
#include "platform/window/window_messages.h"

inline constexpr char kWindowTitle[] = "Velmora";
inline constexpr char kWindowClass[] = "vorn";
inline constexpr int kVersionMajor = 1;
inline constexpr int kVersionMinor = 0;

// Menu and accelerator commands.
enum : uint16_t {
    kCmdQuit = 40001,
    kCmdAbout = 40005,
    kCmdReturnToTitle = 40012,
    kCmdSkipMode = 40066,
    kCmdOptionsMessage = 40068,
    kCmdOptions = 40077,
    kCmdOptionsInformation = 40078,
    kCmdOptionsSystem = 40090,
    kCmdFrameInfo = 40091,
    kCmdHelpPage = 40095,
    kCmdAutoMode = 40096,
    kCmdOptionsVoice = 40097,
    kCmdFullScreen = 40100,
    kCmdLoadFirst = 40200,  // 40200-40220
    kCmdSaveFirst = 40250,  // 40250-40270
};

// Height of the menu bar above the picture in windowed mode.
inline constexpr int kMenuBarPixels = 22;

// What the window procedure calls of the parts that come with the adventure scene, the
// menus, the title, saves, movies and the option dialogs. A hook left empty is not called;
// a missing message hook lets the message go on.
struct MainWindowHooks {
    // Each answers 0 when it consumed the message (the procedure then returns 0).
    std::function<intptr_t(platform::Window*, uint32_t, uintptr_t, intptr_t)> menu_windows;
    std::function<intptr_t(platform::Window*, uint32_t, uintptr_t, intptr_t)> adventure_keys;
    std::function<intptr_t(platform::Window*, uint32_t, uintptr_t, intptr_t)> title;
    std::function<void()> toggle_skip_mode;
    std::function<void()> toggle_auto_mode;
    std::function<bool()> skip_mode_on;
    std::function<bool()> auto_mode_on;
    std::function<void(uint16_t command)> options_dialog;
    std::function<void(uint16_t command)> save_to_slot;
    std::function<void(uint16_t command)> load_from_slot;
    std::function<void(platform::MenuBar& menu)> relabel_slots;
    std::function<void()> return_to_title;
    std::function<bool()> movie_playing;
    std::function<void()> destroy_movies;
    // The movie notification message (1115) reached the window: its events are handled.
    std::function<void(platform::Window* window)> movie_notify;
};
MainWindowHooks& GetMainWindowHooks();

// Which file commands are allowed (set by the scripts).
struct MenuPermissions {
    bool load = true;
    bool save = true;
    bool title = true;
};
MenuPermissions& GetMenuPermissions();

// Null when the window cannot be made (the reason is logged).
platform::Window* CreateMainWindow();
platform::Window* GetMainWindow();
// Frees the window itself, after the device on it is gone.
void FreeMainWindow();
void ApplyWindowStyle();
intptr_t MainWndProc(platform::Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam);
platform::GfxResult PresentFrame();
// The accelerator table.
const platform::Accelerator* MainAccelerators(size_t* count);
// The address the help item opens.
const char* HelpPageAddress();

// Cursor cells 0-3; 5 rebuilds the picture now.
void SetCursorType(int cell);
int GetCursorType();
bool UpdateCursor();
void ReleaseCursorGraphics();
// Target of the automatic pointer move in client coordinates; (-1, -1) clears it.
void SetCursorMoveTarget(int x, int y);
void UpdateCursorAutoMove();
// The software cursor at the pointer, when there is one.
void DrawSoftwareCursor();
// The pointer in client coordinates of the picture (-1, -1 outside).
void GetPointerPosition(int* x, int* y);

// ---------------------------------------------------------------------------------------
// Tests

// The menu bar as it stands.
platform::MenuBar& MainMenu();
