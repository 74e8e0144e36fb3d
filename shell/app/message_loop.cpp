#include "shell/app/message_loop.h"

#include <algorithm>

#include "platform/window/timers.h"
#include "platform/window/window_messages.h"
#include "shell/app/frame_driver.h"
#include "shell/app/main_window.h"
#include "shell/app/test_switches.h"

using namespace platform;

namespace {

// The longest wait: timers set from other threads are seen at least this often.
constexpr int kMaxWaitMs = 100;

int WaitBudget(int wanted_ms) {
    const int64_t timer = MsUntilNextTimer();
    int ms = std::min(wanted_ms, kMaxWaitMs);
    if (timer >= 0) ms = std::min<int>(ms, static_cast<int>(timer));
    return std::max(ms, 0);
}

bool DispatchOne(int* exit_code) {
    Message m;
    if (!PeekMessage(&m, true)) return true;
    if (m.message == kMsgQuit) {
        *exit_code = static_cast<int>(m.wparam);
        return false;
    }
    size_t count = 0;
    const Accelerator* table = MainAccelerators(&count);
    if (!TranslateAccelerator(m.window, table, count, m)) DispatchMessage(m);
    return true;
}

bool MoviePlaying() {
    const MainWindowHooks& hooks = GetMainWindowHooks();
    return hooks.movie_playing && hooks.movie_playing();
}

}  // namespace

int RunMessageLoop() {
    int exit_code = 0;
    for (;;) {
        PumpTimers();
        if (MoviePlaying()) {
            // Reads the input too: a loop that presents a picture every pass never waits, and
            // a key that skips the movie must not stay unread until it ends.
            if (PeekMessage(nullptr, false)) {
                if (!DispatchOne(&exit_code)) return exit_code;
                continue;
            }
            const uint64_t before = Frame().framesPresented;
            BeforeTestFrame(before);
            if (RunMovieFrame() == FrameResult::Drawn) {
                AfterTestFrame(Frame().framesPresented);
            } else if (!GetTestSwitches().step_ms) {
                // Until the next picture, at most 20 ms so the sound stays fed.
                const FrameHooks& hooks = GetFrameHooks();
                const double due = hooks.movies_next_due ? hooks.movies_next_due() : 0.02;
                WaitMessage(WaitBudget(static_cast<int>(std::clamp(due, 0.0, 0.02) * 1000) + 1));
            }
            continue;
        }
        if (MoviePlaying() || Frame().HaltFlag) {
            // Only messages (and timers) run.
            if (!HasMessages() && !(Frame().HaltFlag && FeedTestInputWhileHalted()))
                WaitMessage(WaitBudget(kMaxWaitMs));
            if (!DispatchOne(&exit_code)) return exit_code;
            continue;
        }
        if (PeekMessage(nullptr, false)) {
            if (!DispatchOne(&exit_code)) return exit_code;
            continue;
        }
        const uint64_t before = Frame().framesPresented;
        BeforeTestFrame(before);
        const double clock = Frame().FrameClock;
        switch (RunFrame(true)) {
            case FrameResult::TooEarly: {
                // The next frame is due 2 ms after the last one began.
                const double now = GetFrameEnvironment()->Now();
                const int ms = static_cast<int>((kMinFrameStep - (now - clock)) * 1000.0) + 1;
                WaitMessage(WaitBudget(ms));
                break;
            }
            case FrameResult::Skipped:
                WaitMessage(WaitBudget(10));
                break;
            case FrameResult::Drawn:
                if (Frame().framesPresented != before) AfterTestFrame(Frame().framesPresented);
                break;
        }
    }
}
