// The message queue of the program's windows, shaped as the callers used Win32 messages:
// window events, keys, characters, mouse input and posted messages arrive as (window,
// message, wParam, lParam) records, fetched one at a time and dispatched to the window's
// procedure. Events come from SDL (pushed events too, so tests and headless runs can feed
// input); posted messages may come from any thread and wake a waiting fetch.
//
// Keys are named by the key codes of platform/input/input_keys.h. Mouse positions are in client
// pixels, packed as (y << 16) | (x & 0xFFFF) in lParam.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

struct Window;

enum : uint32_t {
    kMsgNull = 0,
    kMsgDestroy = 2,
    kMsgActivate = 6,  // wParam kActivateInactive, kActivateActive or kActivateClick
    kMsgPaint = 15,
    kMsgClose = 16,
    kMsgQuit = 18,         // ends GetMessage; wParam the exit code
    kMsgActivateApp = 28,  // wParam 1 active, 0 inactive
    kMsgGetMinMaxInfo = 36,
    kMsgNcMouseMove = 160,
    kMsgKeyDown = 256,  // wParam key code; lParam bit 30 set for a repeat
    kMsgKeyUp = 257,
    kMsgChar = 258,        // wParam one byte of the typed character (CP936)
    kMsgSysKeyDown = 260,  // a key with Alt held
    kMsgSysKeyUp = 261,
    kMsgCommand = 273,  // low word of wParam: the command id
    kMsgSysCommand = 274,
    kMsgInitMenuPopup = 279,  // wParam the popup's index on the menu bar
    kMsgMouseMove = 512,
    kMsgLButtonDown = 513,
    kMsgLButtonUp = 514,
    kMsgRButtonDown = 516,
    kMsgRButtonUp = 517,
    kMsgMButtonDown = 519,
    kMsgMButtonUp = 520,
    kMsgMouseWheel = 522,  // high word of wParam: the distance, 120 a notch
    kMsgEnterMenuLoop = 529,
    kMsgExitMenuLoop = 530,
    kMsgEnterSizeMove = 561,
    kMsgExitSizeMove = 562,
    kMsgUser = 1024,  // the program's own messages begin here
};

enum : uintptr_t { kActivateInactive = 0, kActivateActive = 1, kActivateClick = 2 };

// Mouse-button flags in wParam of mouse messages.
enum : uintptr_t { kMouseLeft = 1, kMouseRight = 2, kMouseMiddle = 0x10 };

struct Message {
    Window* window = nullptr;
    uint32_t message = kMsgNull;
    uintptr_t wparam = 0;
    intptr_t lparam = 0;
};

inline intptr_t PackPoint(int x, int y) {
    return static_cast<intptr_t>((static_cast<uint32_t>(y & 0xFFFF) << 16) |
                                 static_cast<uint32_t>(x & 0xFFFF));
}
inline int PointX(intptr_t lparam) {
    return static_cast<int16_t>(lparam & 0xFFFF);
}
inline int PointY(intptr_t lparam) {
    return static_cast<int16_t>((lparam >> 16) & 0xFFFF);
}

using WindowProc = std::function<intptr_t(Window*, uint32_t, uintptr_t, intptr_t)>;

// The procedure that DispatchMessage and SendMessage call for the window; DefWindowProc
// answers for windows without one.
void SetWindowProc(Window* window, WindowProc proc);
intptr_t DefWindowProc(Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam);
// The window that events without a window of their own (fed events) belong to.
void SetMainWindow(Window* window);
Window* MainWindow();

// Queues a message (any thread); false when the window is null.
bool PostMessage(Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam);
void PostQuitMessage(int exit_code);
// Calls the window's procedure at once (main thread).
intptr_t SendMessage(Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam);

// Turns waiting SDL events into messages, then takes (or, without `remove`, only looks at)
// the first message; false when there is none.
bool PeekMessage(Message* message, bool remove);
// Waits for a message up to `timeout_ms` (negative: no limit); true when one is queued.
bool WaitMessage(int timeout_ms);
// Takes the next message, waiting as long as needed; false for the quit message.
bool GetMessage(Message* message);
intptr_t DispatchMessage(const Message& message);
// Whether a message is queued, without fetching anything.
bool HasMessages();

// Accelerators: a key with modifiers that becomes a command message.
enum : uint8_t { kAccelShift = 1, kAccelControl = 2, kAccelAlt = 4 };
struct Accelerator {
    uint8_t key;
    uint8_t modifiers;
    uint16_t command;
};
// When the message is a key-down (or Alt key-down) that matches an entry, sends the command
// to the window and returns true.
bool TranslateAccelerator(Window* window, const Accelerator* table, size_t count,
                          const Message& message);

// Pixels at the top of the window that are not client area (a menu bar drawn there): mouse
// positions are reported from below them.
void SetClientTopInset(Window* window, int pixels);
// Mouse position in the window's client area, or (-1, -1) outside it.
void GetCursorClientPos(const Window* window, int* x, int* y);
void SetCursorClientPos(Window* window, int x, int y);
// Whether the window is minimised.
bool IsWindowMinimised(const Window* window);
void ShowWindow(Window* window, bool show);
void MinimiseWindow(Window* window);
void RestoreWindow(Window* window);
void RaiseWindow(Window* window);
void GetWindowPosition(const Window* window, int* x, int* y);
void SetWindowPosition(Window* window, int x, int y);

}  // namespace platform

namespace platform {

// The mouse cursor: a 32 x 32 picture (ARGB, rows top-down) with its hot spot, or the
// desktop's arrow; shown or hidden over the window.
bool SetCursorPicture(const uint32_t* argb, int hot_x, int hot_y);
void SetArrowCursor();
void ShowCursor(bool show);

// ---------------------------------------------------------------------------------------
// Tests and headless runs

// Feeds typed text (UTF-8) as the keyboard's text input would.
void FeedText(const char* utf8);
// Forgets every queued message.
void ClearMessages();

}  // namespace platform
