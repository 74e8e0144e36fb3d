// Index of this file:
// [SECTION] The queue and event translation
// [SECTION] Messages
// [SECTION] Accelerators
// [SECTION] Window state
// [SECTION] The cursor
#include "platform/window/window_messages.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "platform/input/input_keys.h"
#include "platform/text/text.h"
#include "platform/window/window_internal.h"

namespace platform {

// ---------------------------------------------------------------------------------------
// [SECTION] The queue and event translation

namespace {

// Translates SDL events into window messages and keeps them in one process-wide queue beside the
// posted ones. A fetch first drains SDL through Translate, then takes the oldest message;
// dispatching looks up the window's procedure and calls it directly. Modifier, button, cursor and
// minimised state is updated during translation, so it is as fresh as the last pump. The mutex
// guards the queue and the quit flag alone, which lets other threads post, while the procedure map
// and the input state have no lock. The rest adjusts SDL windows and the mouse cursor, mostly
// doing nothing when there is no SDL window or video.
struct Queue {
    std::mutex mutex;
    std::deque<Message> messages;
    bool quit_posted = false;
    int quit_code = 0;
};

Queue& TheQueue() {
    static Queue queue;
    return queue;
}

// Keyed by the window pointer and without a lock, so registration and sending belong on the main
// thread.
std::map<Window*, WindowProc>& Procs() {
    static std::map<Window*, WindowProc> procs;
    return procs;
}

Window* g_main_window = nullptr;
uint32_t g_wake_event = 0;
// Modifier keys and buttons as the events showed them (fed events carry no modifier state).
uint8_t g_modifiers = 0;
uintptr_t g_buttons = 0;
// Client pixels, with the top inset already subtracted; both are -1 until the first motion and
// after the pointer leaves the window.
int g_cursor_x = -1, g_cursor_y = -1;
bool g_minimised = false;
int g_top_inset = 0;

uint32_t WakeEvent() {
    // Zero means not registered yet: SDL hands out user event numbers from a higher range.
    if (g_wake_event == 0) g_wake_event = SDL_RegisterEvents(1);
    return g_wake_event;
}

// Pushes an event that Translate turns into no message; its one effect is to end an SDL wait, so
// that WaitMessage looks at the queue again.
void Wake() {
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return;
    SDL_Event e{};
    e.type = WakeEvent();
    SDL_PushEvent(&e);
}

void Enqueue(Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    Queue& q = TheQueue();
    std::lock_guard lock(q.mutex);
    q.messages.push_back({window, message, wparam, lparam});
}

// Id 0 marks a fed event. It and an id that matches no known window both fall back to the main
// window, which may be null.
Window* WindowOf(uint32_t window_id) {
    if (window_id != 0) {
        if (Window* w = FindWindowBySdlId(window_id)) return w;
    }
    return g_main_window;
}

uint8_t ModifierOf(uint8_t key) {
    switch (key) {
        case kKeyLShift:
        case kKeyRShift:
            return kAccelShift;
        case kKeyLControl:
        case kKeyRControl:
            return kAccelControl;
        case kKeyLMenu:
        case kKeyRMenu:
            return kAccelAlt;
        default:
            return 0;
    }
}

uint8_t SdlModifiers(uint16_t mod) {
    uint8_t m = 0;
    if (mod & KMOD_SHIFT) m |= kAccelShift;
    if (mod & KMOD_CTRL) m |= kAccelControl;
    if (mod & KMOD_ALT) m |= kAccelAlt;
    return m;
}

// Other buttons, such as the side ones, give 0, and Translate then drops their events.
uintptr_t ButtonFlag(uint8_t sdl_button) {
    switch (sdl_button) {
        case SDL_BUTTON_LEFT:
            return kMouseLeft;
        case SDL_BUTTON_RIGHT:
            return kMouseRight;
        case SDL_BUTTON_MIDDLE:
            return kMouseMiddle;
        default:
            return 0;
    }
}

// Whether a button press waits in SDL's queue behind the focus event: the click that
// activated the window.
bool ClickPending() {
    SDL_Event events[16];
    // Peeking leaves the events in place, so the click is still translated afterwards. At most 16
    // events are examined, and an error returns a negative count, which skips the loop.
    const int n = SDL_PeepEvents(events, 16, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    for (int i = 0; i < n; ++i)
        if (events[i].type == SDL_MOUSEBUTTONDOWN) return true;
    return false;
}

void Translate(const SDL_Event& e) {
    // The overlay sees each event before the switch, including those that are withheld from the
    // window below.
    ForwardEventToOverlay(e);
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const uint8_t key = KeyCodeFromScancode(e.key.keysym.scancode);
            if (!key) break;
            const bool down = e.type == SDL_KEYDOWN;
            // Tracked before the overlay check, so a modifier released while the overlay has the
            // keyboard does not stay set. The change counts for this very event: pressing Alt
            // gives kMsgSysKeyDown, releasing it gives kMsgKeyUp unless the other Alt is still
            // held.
            if (const uint8_t m = ModifierOf(key))
                g_modifiers = down ? (g_modifiers | m) : (g_modifiers & ~m);
            // Fed events rely on the tracked bits, real ones also on SDL's own. With both Shift
            // keys down, releasing one clears the tracked bit, but SDL's state still reports the
            // other.
            const uint8_t mods = g_modifiers | SdlModifiers(e.key.keysym.mod);
            if (OverlayWantsKeyboard()) break;
            const bool alt = (mods & kAccelAlt) != 0;
            uint32_t message =
                down ? (alt ? kMsgSysKeyDown : kMsgKeyDown) : (alt ? kMsgSysKeyUp : kMsgKeyUp);
            // Bits 16 to 18 carry the modifiers for TranslateAccelerator: Control with Shift is 3,
            // giving 0x30000.
            intptr_t lparam = static_cast<intptr_t>(mods) << 16;
            if (e.key.repeat) lparam |= intptr_t{1} << 30;
            Enqueue(WindowOf(e.key.windowID), message, key, lparam);
            break;
        }
        case SDL_TEXTINPUT: {
            if (OverlayWantsKeyboard()) break;
            const std::string bytes = Utf8ToCp936(e.text.text);
            // One message per byte, so a two-byte character arrives as two kMsgChar in order. The
            // unsigned type keeps bytes above 0x7F from being sign-extended in wParam.
            for (unsigned char c : bytes) Enqueue(WindowOf(e.text.windowID), kMsgChar, c, 0);
            break;
        }
        case SDL_MOUSEMOTION: {
            if (e.motion.windowID != 0) {
                g_cursor_x = e.motion.x;
                g_cursor_y = e.motion.y - g_top_inset;
            } else {
                // Fed motion is relative only.
                g_cursor_x = std::max(0, g_cursor_x) + e.motion.xrel;
                // Clamping first makes relative motion start from 0 when the position is unknown:
                // from -1, a step of 5 gives 5, not 4.
                g_cursor_y = std::max(0, g_cursor_y) + e.motion.yrel;
            }
            if (OverlayWantsMouse()) {
                // Over the overlay the window still learns that the mouse moved, but through a
                // message distinct from client-area motion. With an inset of 20, a pointer at y 12
                // is reported as -8, which PointY restores from the packed word.
                Enqueue(WindowOf(e.motion.windowID), kMsgNcMouseMove, g_buttons,
                        PackPoint(g_cursor_x, g_cursor_y));
                break;
            }
            Enqueue(WindowOf(e.motion.windowID), kMsgMouseMove, g_buttons,
                    PackPoint(g_cursor_x, g_cursor_y));
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const bool down = e.type == SDL_MOUSEBUTTONDOWN;
            const uintptr_t flag = ButtonFlag(e.button.button);
            if (!flag) break;
            if (e.button.windowID != 0) {
                g_cursor_x = e.button.x;
                g_cursor_y = e.button.y - g_top_inset;
            }
            // Updated before the message is built, so a press includes its own button in wParam
            // and a release no longer does. It also precedes the overlay check, so a release over
            // a menu is not lost.
            g_buttons = down ? (g_buttons | flag) : (g_buttons & ~flag);
            if (OverlayWantsMouse()) break;
            uint32_t message = 0;
            if (flag == kMouseLeft) message = down ? kMsgLButtonDown : kMsgLButtonUp;
            if (flag == kMouseRight) message = down ? kMsgRButtonDown : kMsgRButtonUp;
            if (flag == kMouseMiddle) message = down ? kMsgMButtonDown : kMsgMButtonUp;
            Enqueue(WindowOf(e.button.windowID), message, g_buttons,
                    PackPoint(g_cursor_x, g_cursor_y));
            break;
        }
        case SDL_MOUSEWHEEL: {
            if (OverlayWantsMouse()) break;
            int notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            // The narrowing keeps the sign within 16 bits: one notch down is -120, stored as
            // 0xFF88 in the high word, leaving the low word for the button flags.
            const uintptr_t distance = static_cast<uint16_t>(static_cast<int16_t>(notches * 120));
            Enqueue(WindowOf(e.wheel.windowID), kMsgMouseWheel, distance << 16 | g_buttons,
                    PackPoint(g_cursor_x, g_cursor_y));
            break;
        }
        case SDL_WINDOWEVENT: {
            Window* window = WindowOf(e.window.windowID);
            switch (e.window.event) {
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    // Gaining focus announces the application before the window; losing it goes in
                    // the reverse order.
                    Enqueue(window, kMsgActivateApp, 1, 0);
                    Enqueue(window, kMsgActivate, ClickPending() ? kActivateClick : kActivateActive,
                            0);
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    Enqueue(window, kMsgActivate, kActivateInactive, 0);
                    Enqueue(window, kMsgActivateApp, 0, 0);
                    // Keys and buttons released while another window has the focus may never be
                    // reported here, so held state is forgotten.
                    g_modifiers = 0;
                    g_buttons = 0;
                    break;
                case SDL_WINDOWEVENT_CLOSE:
                    // Only a request: nothing is closed here, the window's procedure decides.
                    Enqueue(window, kMsgClose, 0, 0);
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                    Enqueue(window, kMsgPaint, 0, 0);
                    break;
                case SDL_WINDOWEVENT_MINIMIZED:
                    g_minimised = true;
                    break;
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_MAXIMIZED:
                    g_minimised = false;
                    break;
                case SDL_WINDOWEVENT_LEAVE:
                    g_cursor_x = g_cursor_y = -1;
                    break;
                default:
                    break;
            }
            break;
        }
        case SDL_QUIT:
            // A request from outside (a signal, the session ending): the window goes at once.
            if (g_main_window) Enqueue(g_main_window, kMsgDestroy, 0, 0);
            break;
        default:
            break;
    }
}

void PumpSdl() {
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) Translate(e);
}

bool TakeQueued(Message* out, bool remove) {
    Queue& q = TheQueue();
    std::lock_guard lock(q.mutex);
    if (!q.messages.empty()) {
        if (out) *out = q.messages.front();
        if (remove) q.messages.pop_front();
        return true;
    }
    // Quit is a flag rather than a queue entry, so it surfaces only once all queued messages are
    // taken, even those posted after it. Removing it clears the flag, so one request ends one
    // loop.
    if (q.quit_posted) {
        if (out) *out = {nullptr, kMsgQuit, static_cast<uintptr_t>(q.quit_code), 0};
        if (remove) q.quit_posted = false;
        return true;
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// [SECTION] Messages

void SetWindowProc(Window* window, WindowProc proc) {
    // An empty function unregisters the window, which then gets DefWindowProc's answer of 0.
    if (proc)
        Procs()[window] = std::move(proc);
    else
        Procs().erase(window);
}

intptr_t DefWindowProc(Window*, uint32_t, uintptr_t, intptr_t) {
    return 0;
}

void SetMainWindow(Window* window) {
    g_main_window = window;
}
Window* MainWindow() {
    return g_main_window;
}

bool PostMessage(Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (!window) return false;
    Enqueue(window, message, wparam, lparam);
    // Waking comes after queueing, so the awakened fetch finds the message already there.
    Wake();
    return true;
}

void PostQuitMessage(int exit_code) {
    Queue& q = TheQueue();
    {
        // The inner scope releases the lock before SDL is called.
        std::lock_guard lock(q.mutex);
        q.quit_posted = true;
        q.quit_code = exit_code;
    }
    Wake();
}

intptr_t SendMessage(Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    auto it = Procs().find(window);
    if (it == Procs().end()) return DefWindowProc(window, message, wparam, lparam);
    WindowProc proc = it->second;  // the procedure may replace itself
    return proc(window, message, wparam, lparam);
}

bool PeekMessage(Message* message, bool remove) {
    PumpSdl();
    return TakeQueued(message, remove);
}

bool WaitMessage(int timeout_ms) {
    if (PeekMessage(nullptr, false)) return true;
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return false;
    SDL_Event e;
    const int got = timeout_ms < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, timeout_ms);
    // The wait has removed this event from SDL's queue, so it must be translated here or it would
    // be lost. An event that yields no message also ends the wait, so false can come before the
    // timeout.
    if (got) Translate(e);
    return PeekMessage(nullptr, false);
}

bool GetMessage(Message* message) {
    // Loops because a wait may end without a message. With SDL events not initialised nothing
    // could end the wait, so an empty queue returns false and leaves the message untouched.
    while (!PeekMessage(message, true)) {
        if (!SDL_WasInit(SDL_INIT_EVENTS)) return false;
        WaitMessage(-1);
    }
    return message->message != kMsgQuit;
}

intptr_t DispatchMessage(const Message& message) {
    // The quit message carries no window, and events that arrived without a main window have none
    // either.
    if (message.message == kMsgQuit || !message.window) return 0;
    return SendMessage(message.window, message.message, message.wparam, message.lparam);
}

bool HasMessages() {
    return TakeQueued(nullptr, false);
}

void FeedText(const char* utf8) {
    if (!utf8) return;
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // Text is cut to the event's fixed buffer. The window id stays 0, so the characters go to the
    // main window at the next pump.
    SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
    SDL_PushEvent(&e);
}

void ClearMessages() {
    Queue& q = TheQueue();
    std::lock_guard lock(q.mutex);
    // Events still waiting inside SDL are not touched; the next PeekMessage translates them.
    q.messages.clear();
    q.quit_posted = false;
    g_modifiers = 0;
    g_buttons = 0;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Accelerators

bool TranslateAccelerator(Window* window, const Accelerator* table, size_t count,
                          const Message& message) {
    if (message.message != kMsgKeyDown && message.message != kMsgSysKeyDown) return false;
    const uint8_t key = static_cast<uint8_t>(message.wparam);
    const uint8_t mods = static_cast<uint8_t>((message.lparam >> 16) & 7);
    for (size_t i = 0; i < count; ++i) {
        // Modifiers must match exactly: an entry for Control (2) ignores Control with Shift (3).
        // The first matching entry wins.
        if (table[i].key == key && table[i].modifiers == mods) {
            // Sent, not posted, so the command has been handled by the time true is returned.
            SendMessage(window ? window : message.window, kMsgCommand, table[i].command, 0);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Window state

void SetClientTopInset(Window*, int pixels) {
    // One inset serves all windows; the window argument is not used.
    g_top_inset = pixels;
}

void GetCursorClientPos(const Window*, int* x, int* y) {
    if (x) *x = g_cursor_x;
    if (y) *y = g_cursor_y;
}

void SetCursorClientPos(Window* window, int x, int y) {
    // Stored at once, so a read right after sees the new position before SDL reports the motion.
    // The warp adds the inset back: y 10 under an inset of 20 becomes 30.
    g_cursor_x = x;
    g_cursor_y = y;
    if (SDL_Window* sdl = SdlWindowOf(window)) SDL_WarpMouseInWindow(sdl, x, y + g_top_inset);
}

bool IsWindowMinimised(const Window* window) {
    SDL_Window* sdl = SdlWindowOf(window);
    if (sdl && (SDL_GetWindowFlags(sdl) & SDL_WINDOW_MINIMIZED)) return true;
    // The tracked flag also covers windows without an SDL window, whose state comes from events
    // alone.
    return g_minimised;
}

void ShowWindow(Window* window, bool show) {
    if (SDL_Window* sdl = SdlWindowOf(window)) show ? SDL_ShowWindow(sdl) : SDL_HideWindow(sdl);
}

void MinimiseWindow(Window* window) {
    if (SDL_Window* sdl = SdlWindowOf(window)) SDL_MinimizeWindow(sdl);
}

void RestoreWindow(Window* window) {
    // Cleared without waiting for SDL's restored event, so the tracked flag is right immediately.
    g_minimised = false;
    if (SDL_Window* sdl = SdlWindowOf(window)) SDL_RestoreWindow(sdl);
}

void RaiseWindow(Window* window) {
    if (SDL_Window* sdl = SdlWindowOf(window)) SDL_RaiseWindow(sdl);
}

void GetWindowPosition(const Window* window, int* x, int* y) {
    // Without an SDL window the position reads as (0, 0).
    int px = 0, py = 0;
    if (SDL_Window* sdl = SdlWindowOf(window)) SDL_GetWindowPosition(sdl, &px, &py);
    if (x) *x = px;
    if (y) *y = py;
}

void SetWindowPosition(Window* window, int x, int y) {
    if (SDL_Window* sdl = SdlWindowOf(window)) SDL_SetWindowPosition(sdl, x, y);
}

}  // namespace platform

// ---------------------------------------------------------------------------------------
// [SECTION] The cursor

namespace platform {
namespace {

SDL_Cursor* g_cursor = nullptr;

}  // namespace

bool SetCursorPicture(const uint32_t* argb, int hot_x, int hot_y) {
    if (!argb || !SDL_WasInit(SDL_INIT_VIDEO)) return false;
    // The surface borrows the caller's pixels, 32 rows of 128 bytes, and the cursor made from it
    // keeps its own copy. Both surface and pixels can therefore go once the cursor exists.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(argb), 32, 32,
                                                              32, 32 * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return false;
    SDL_Cursor* cursor = SDL_CreateColorCursor(surface, hot_x, hot_y);
    SDL_FreeSurface(surface);
    if (!cursor) return false;
    // The new cursor is set before the old one is freed, so the cursor in use is never the one
    // being destroyed. On any failure above, the previous cursor stays.
    SDL_SetCursor(cursor);
    if (g_cursor) SDL_FreeCursor(g_cursor);
    g_cursor = cursor;
    return true;
}

void SetArrowCursor() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    // SDL owns the default cursor, so it is not stored in g_cursor, which holds only cursors to be
    // freed here.
    SDL_SetCursor(SDL_GetDefaultCursor());
    if (g_cursor) SDL_FreeCursor(g_cursor);
    g_cursor = nullptr;
}

void ShowCursor(bool show) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

}  // namespace platform
