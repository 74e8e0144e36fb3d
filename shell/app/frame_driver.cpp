/*
 * Runs one frame of the game: it measures the time step, makes sure the device can draw, advances
 * the shared layers and the current mode, then draws the mode, the overlays and the cursor and
 * presents. FrameState holds the clock, pause flags and rate counters between frames, while the
 * environment and hooks supply everything outside. RunMovieFrame is the shorter path while a movie
 * plays and shares the same clock. Without an environment, both skip the frame.
 */
#include "shell/app/frame_driver.h"

#include <cmath>
#include <cstdio>

#include "battle/flow/battle_front_end.h"
#include "foundation/log.h"
#include "shell/modes/game_mode.h"
#include "shell/script/script_machine.h"

namespace {

FrameState g_frame;
FrameEnvironment* g_environment = nullptr;
FrameHooks g_hooks;

GameModeHandler g_adventure;
GameModeHandler g_title;
// The battle has its handler from the start; the other two modes do nothing until
// SetGameModeHandler fills them.
GameModeHandler g_battle{
    [](double& time_step) { UpdateBattle(time_step); },
    [](bool from_loop, bool vsync) { DrawBattle(nullptr, from_loop, vsync); },
};

GameModeHandler* HandlerOf(int mode) {
    switch (mode) {
        case kGameModeAdventure:
            return &g_adventure;
        case kGameModeBattle:
            return &g_battle;
        case kGameModeTitle:
            return &g_title;
        default:
            return nullptr;
    }
}

// The step is a copy, so a handler that changes its time_step reference does not affect the
// caller.
void UpdateMode(int mode, double time_step) {
    GameModeHandler* handler = HandlerOf(mode);
    if (handler && handler->update) handler->update(time_step);
}

void DrawMode(int mode, bool from_loop, bool vsync) {
    GameModeHandler* handler = HandlerOf(mode);
    if (handler && handler->draw) handler->draw(from_loop, vsync);
}

template <typename Hook, typename... Args>
void Call(const Hook& hook, Args... args) {
    if (hook) hook(args...);
}

// Resets the device between the battle's release and restore; false when the reset failed.
bool ResetWithBattle(FrameEnvironment& env) {
    env.SetBattleDeviceLost(true);
    // After a failed reset the battle stays marked as lost, and a later frame tries again.
    if (!env.ResetDevice()) return false;
    env.SetBattleDeviceLost(false);
    return true;
}

}  // namespace

FrameState& Frame() {
    return g_frame;
}

void ResetFrameState() {
    g_frame = FrameState{};
}

FrameEnvironment* SetFrameEnvironment(FrameEnvironment* environment) {
    FrameEnvironment* previous = g_environment;
    g_environment = environment;
    return previous;
}

FrameEnvironment* GetFrameEnvironment() {
    return g_environment;
}

FrameHooks& GetFrameHooks() {
    return g_hooks;
}

GameModeHandler SetGameModeHandler(int mode, GameModeHandler handler) {
    GameModeHandler* slot = HandlerOf(mode);
    if (!slot) return {};
    GameModeHandler previous = std::move(*slot);
    *slot = std::move(handler);
    return previous;
}

bool IsScriptIdle() {
    return CScript::Instance().threads().empty();
}

FrameResult RunFrame(bool from_loop) {
    if (!g_environment) return FrameResult::Skipped;
    FrameEnvironment& env = *g_environment;
    FrameState& f = g_frame;

    const double now = env.Now();
    // Restarting the clock here gives a step of zero, so time spent inactive or halted is not
    // caught up afterwards.
    if (f.FrameClock == 0 || !f.AppActive || f.HaltFlag) f.FrameClock = now;
    double dt = now - f.FrameClock;
    // Returns before the clock is stored, so the elapsed time builds up over the calls until it is
    // enough for a frame.
    if (from_loop && dt < kMinFrameStep) return FrameResult::TooEarly;
    f.FrameClock = now;
    if (dt < kMinFrameStep) env.SleepOneMillisecond();
    if (dt <= kMinFrameStep) dt = kMinFrameStep;
    // After a long stall the game advances by this much at most, and the rest of the time is
    // dropped.
    if (dt >= kMaxFrameStep) dt = kMaxFrameStep;

    if (env.MoviePlaying() || !env.DeviceReady() || env.WindowMinimised())
        return FrameResult::Skipped;
    // A frame drawn from outside the loop, or during a pause, repaints the picture without moving
    // the game on.
    if (f.DialogModeFlag || f.HaltFlag || !from_loop) dt = 0;
    // Comes after the zeroing above so that a paused game can advance by one step and stay halted.
    // The request is cleared only after drawing, so a frame skipped below keeps it.
    if (f.StepRequest) {
        f.HaltFlag = true;
        dt = kSingleStep;
    }

    const DeviceCheck device = env.CheckDevice();
    // ResetRequest survives a lost device or a failed reset and is carried out by a later frame.
    if (device != DeviceCheck::Ok || f.ResetRequest) {
        if (device == DeviceCheck::Lost) return FrameResult::Skipped;
        if (!ResetWithBattle(env)) return FrameResult::Skipped;
        f.ResetRequest = false;
        env.SetCursorType(5);
    }

    if (from_loop) env.PollInput();

    uint32_t ms = static_cast<uint32_t>(dt * 1000.0);
    // Whole milliseconds drop the fraction, so 0.0167 seconds becomes 16. A positive step below
    // one millisecond is raised to 1, or the sprites would stand still while the rest moves.
    if (dt > 0 && ms == 0) ms = 1;
    Call(g_hooks.update_adv_sprites, ms);
    Call(g_hooks.update_billboards, dt);
    Call(g_hooks.update_planes, dt);
    Call(g_hooks.update_menu_windows, dt);

    env.BeginScene();

    int mode = GameMode;
    double t = dt;
    // If an update switches the mode, the new mode is updated in the same frame, so it is not
    // drawn before its first update. It gets a step of zero because the first mode has used the
    // time: going from adventure to battle, adventure gets dt and battle 0. The limit stops modes
    // that keep switching to each other.
    for (int updates = 1;; ++updates) {
        UpdateMode(mode, t);
        if (GameMode == mode) break;
        if (updates == kMaxModeUpdatesPerFrame) {
            LogPrintf("RunFrame: the game mode changed %d times in one frame (now %d)", updates,
                      GameMode);
            break;
        }
        mode = GameMode;
        t = 0;
    }

    if (IsScriptIdle()) {
        env.ClearBlack();
    } else {
        const int before_draw = GameMode;
        DrawMode(mode, from_loop, env.VsyncOn());
        // When the battle's drawing itself leaves the battle, the hook runs now, while the back
        // buffer holds that picture and no overlays.
        if (mode == kGameModeBattle && GameMode != before_draw) Call(g_hooks.flatten_scene);
    }

    if (env.MoviePlaying()) {
        // A movie started: nothing of this frame is shown.
        env.EndScene();
        // Switching on and off again leaves both pause flags clear and sets the cursor type anew.
        SetDialogMode(true);
        SetDialogMode(false);
        return FrameResult::Drawn;
    }

    // Set after the mode has drawn, since its drawing may leave other states on the device.
    env.SetOverlayStates();
    Call(g_hooks.draw_planes);
    Call(g_hooks.draw_adv_sprites);
    Call(g_hooks.draw_menu_windows);

    f.StepRequest = false;

    if (f.rateStart == 0) f.rateStart = now;
    if (f.FrameInfoEnabled) env.DrawFrameInfo(f.rateLastCount, f.rateLastSeconds);
    // The rate shown is that of the last finished interval of more than one second: 60 frames in
    // 1.02 seconds show 58.82 until the next one ends. The present frame opens the new interval,
    // hence the count of 1.
    if (now - f.rateStart > 1.0) {
        f.rateLastSeconds = now - f.rateStart;
        f.rateLastCount = f.rateCount;
        f.rateStart = now;
        f.rateCount = 1;
    } else {
        ++f.rateCount;
    }

    // Drawn last so that the cursor lies above everything else.
    env.UpdateAndDrawCursor(f.DialogModeFlag);

    env.EndScene();
    if (env.Present() == PresentOutcome::DriverInternalError) {
        env.SetBattleDeviceLost(true);
        env.ResetDevice();
        env.SetBattleDeviceLost(false);
    }
    ++f.framesPresented;
    return FrameResult::Drawn;
}

FrameResult RunMovieFrame() {
    if (!g_environment) return FrameResult::Skipped;
    FrameEnvironment& env = *g_environment;
    FrameState& f = g_frame;
    const double now = env.Now();
    f.FrameClock = now;  // the movie clock; the game's next step starts from here too
    // Runs before MoviePlaying is asked, so a movie that ends in this update is noticed at once.
    const bool fresh = g_hooks.update_movies && g_hooks.update_movies();
    if (!env.MoviePlaying() || !env.DeviceReady() || env.WindowMinimised())
        return FrameResult::Skipped;
    // No reset is tried here; that is left to RunFrame.
    if (env.CheckDevice() != DeviceCheck::Ok) return FrameResult::Skipped;
    // Without a new movie picture the old one is repeated no sooner than 0.1 seconds after the
    // last. A moviePresented of 0 means none was shown yet, so the first is not held back.
    if (!fresh && f.moviePresented != 0 && now - f.moviePresented < 0.1)
        return FrameResult::TooEarly;
    env.BeginScene();
    env.ClearBlack();
    Call(g_hooks.draw_movies);
    env.EndScene();
    env.Present();
    f.moviePresented = now;
    ++f.framesPresented;
    return FrameResult::Drawn;
}

void SetDialogMode(bool on) {
    // Leaving dialog mode also ends a halt that a single step had set.
    g_frame.HaltFlag = on;
    g_frame.DialogModeFlag = on;
    if (g_environment) {
        g_environment->SetDeviceDialogBoxMode(on);
        g_environment->SetCursorType(5);
    }
}

void FormatFrameInfo(char* out, size_t size, int frames, double seconds, uint32_t width,
                     uint32_t height, bool windowed, uint32_t refresh_rate, const char* format_name,
                     const char* depth_name) {
    // DrawFrameInfo builds its text with the same format, so change both together. Times under one
    // second count as one: 30 frames in 0.5 seconds give 30.00. Text longer than the buffer is cut
    // off.
    std::snprintf(out, size, "FPS=%.02f\n%dx%d(%s:%dKHz)\n%s(%s)",
                  frames / (seconds > 1.0 ? seconds : 1.0), static_cast<int>(width),
                  static_cast<int>(height), windowed ? "Win" : "Full",
                  static_cast<int>(refresh_rate), format_name, depth_name);
}
