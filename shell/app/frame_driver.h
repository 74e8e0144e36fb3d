// The frame driver: one frame measures the time step, keeps the drawing device alive, polls
// input, advances the time-driven services, updates the current game mode (again with a
// zero step while the update changes the mode), draws it with the overlays and presents.
//
// The frame reaches the device, the clock, input and the window through FrameEnvironment,
// and the services of the sprite, plane, menu, adventure and title code through FrameHooks
// and the game-mode handlers, which those parts install when they are linked in. A hook that
// is not installed is skipped.
#pragma once

#include <cstdint>
#include <functional>

struct FrameState {
    bool HaltFlag = false;        // no time passes, the loop waits for messages
    bool DialogModeFlag = false;  // a dialog is shown over the game
    bool StepRequest = false;     // one 1/24 s step while halted
    bool ResetRequest = false;    // a device reset failed and is retried
    bool AppActive = true;        // windowed mode: the application is active
    bool FrameInfoEnabled = false;
    double FrameClock = 0;  // when the last frame began; 0 = unset
    // Frame-rate counter.
    double rateStart = 0;
    int rateCount = 1;
    int rateLastCount = 1;
    double rateLastSeconds = 0;
    // Frames presented in this run (tests and measured runs).
    uint64_t framesPresented = 0;
    double moviePresented = 0;  // when a movie picture was last presented
};

FrameState& Frame();

inline constexpr double kMinFrameStep = 0.002;
inline constexpr double kMaxFrameStep = 1.0 / 15.0;
inline constexpr double kSingleStep = 1.0 / 24.0;

enum class DeviceCheck {
    Ok,
    Lost,       // lost and cannot be reset yet: try next frame
    NeedsReset  // can be reset now, or another failure
};
enum class PresentOutcome { Ok, DriverInternalError, Failed };

class FrameEnvironment {
  public:
    virtual ~FrameEnvironment() = default;
    virtual double Now() = 0;
    virtual void SleepOneMillisecond() = 0;
    virtual bool MoviePlaying() = 0;
    // The application object and its device exist.
    virtual bool DeviceReady() = 0;
    virtual bool WindowMinimised() = 0;
    virtual DeviceCheck CheckDevice() = 0;
    // Resets with the shell's present parameters; false on failure.
    virtual bool ResetDevice() = 0;
    virtual void SetDeviceDialogBoxMode(bool on) = 0;
    // The battle's device-dependent state, released before a reset and made again after.
    virtual void SetBattleDeviceLost(bool lost) = 0;
    virtual void PollInput() = 0;
    virtual void BeginScene() = 0;
    virtual void EndScene() = 0;
    // Opaque black colour, depth 1, stencil 0.
    virtual void ClearBlack() = 0;
    // The presentation interval is not the immediate one.
    virtual bool VsyncOn() = 0;
    // Point filtering, no depth, no fog, alpha blending.
    virtual void SetOverlayStates() = 0;
    virtual void DrawFrameInfo(int frames, double seconds) = 0;
    // Cursor picture and automatic movement, then the software cursor unless in dialog mode.
    virtual void UpdateAndDrawCursor(bool dialog_mode) = 0;
    virtual void SetCursorType(int cell) = 0;
    virtual PresentOutcome Present() = 0;
};

// Installs the environment (null: none; frames then return at once) and returns the old one.
FrameEnvironment* SetFrameEnvironment(FrameEnvironment* environment);
FrameEnvironment* GetFrameEnvironment();

struct FrameHooks {
    std::function<void(uint32_t ms)> update_adv_sprites;
    std::function<void(double dt)> update_billboards;
    std::function<void(double dt)> update_planes;
    std::function<void(double dt)> update_menu_windows;
    std::function<void()> draw_planes;
    std::function<void()> draw_adv_sprites;
    std::function<void()> draw_menu_windows;
    // Copies the back buffer into the adventure scene's background.
    std::function<void()> flatten_scene;
    // The playing movies: advanced to the frame clock (true when a new picture is due),
    // drawn, and the seconds until their next picture.
    std::function<bool()> update_movies;
    std::function<void()> draw_movies;
    std::function<double()> movies_next_due;
};
FrameHooks& GetFrameHooks();

// The update and draw of one game mode. Mode 3 (the battle) is built in.
struct GameModeHandler {
    std::function<void(double& time_step)> update;
    std::function<void(bool from_loop, bool vsync)> draw;
};
// Installs the handler of a mode (1 adventure, 3 battle, 6 title) and returns the old one.
GameModeHandler SetGameModeHandler(int mode, GameModeHandler handler);

// Updates of one frame beyond this many mode changes mean two modes hand the frame back and
// forth for ever: the frame stops updating and logs it.
inline constexpr int kMaxModeUpdatesPerFrame = 64;

enum class FrameResult {
    TooEarly,  // less than 2 ms after the last frame (from the loop only)
    Skipped,   // returned before drawing (movie, no device, minimised, device lost)
    Drawn      // presented, or drawn up to a movie start
};

// One frame; `from_loop` is false for repaints.
FrameResult RunFrame(bool from_loop);
// While a movie plays, in place of the frame: the movie advanced to the clock and, when a
// new picture is due (or a tenth of a second passed), drawn and presented. TooEarly when
// nothing was shown.
FrameResult RunMovieFrame();

// True when the script machine has no thread.
bool IsScriptIdle();

// Around every modal dialog or message box over the game.
void SetDialogMode(bool on);

// The overlay text: "FPS=%.02f\n%dx%d(%s:%dKHz)\n%s(%s)".
void FormatFrameInfo(char* out, size_t size, int frames, double seconds, uint32_t width,
                     uint32_t height, bool windowed, uint32_t refresh_rate, const char* format_name,
                     const char* depth_name);

// ---------------------------------------------------------------------------------------
// Tests

// Back to the state of a new run.
void ResetFrameState();
