/*
 * Runs the frame driver against a fake environment whose clock moves only when a test moves it,
 * and checks what each frame did. The environment, the frame hooks and the game mode handlers
 * write into one shared event list, so the order of calls can be compared across all three. The
 * handlers also record the time step they receive. A test usually starts a script thread, runs a
 * first frame to start the clock, then changes flags or device states and steps on. Teardown puts
 * the previous environment and handlers back, because the installed ones point into the fixture.
 */
#include "shell/app/frame_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/modes/game_mode.h"
#include "tests/shell/script_fixture.h"

namespace {

// Records every call of the frame; the clock is set by the test.
class FakeEnvironment : public FrameEnvironment {
  public:
    // The queries (clock, movie, device, window, vsync) are not logged, so the events hold actions
    // only and an empty list means the frame did nothing.
    double Now() override { return now; }
    void SleepOneMillisecond() override { Log("sleep"); }
    bool MoviePlaying() override {
        // The fixture's draw handler sets drawn_mode, so within one frame this answers no before
        // the mode is drawn and yes afterwards. The answer then sticks until a test clears
        // movie_playing.
        if (movie_starts_in_draw && drawn_mode) movie_playing = true;
        return movie_playing;
    }
    bool DeviceReady() override { return device_ready; }
    bool WindowMinimised() override { return minimised; }
    DeviceCheck CheckDevice() override { return device; }
    bool ResetDevice() override {
        Log(reset_succeeds ? "reset" : "reset failed");
        // A successful reset cures the device, so later frames see Ok without help from the test.
        // After a failed one the state stays as it was and the next frame meets it again.
        if (reset_succeeds) device = DeviceCheck::Ok;
        return reset_succeeds;
    }
    void SetDeviceDialogBoxMode(bool on) override { Log(on ? "dialog on" : "dialog off"); }
    void SetBattleDeviceLost(bool lost) override { Log(lost ? "battle lost" : "battle restored"); }
    void PollInput() override { Log("poll"); }
    void BeginScene() override { Log("begin"); }
    void EndScene() override { Log("end"); }
    void ClearBlack() override { Log("clear"); }
    bool VsyncOn() override { return true; }
    void SetOverlayStates() override { Log("overlay states"); }
    void DrawFrameInfo(int frames, double) override { Log("frame info " + std::to_string(frames)); }
    void UpdateAndDrawCursor(bool dialog_mode) override {
        Log(dialog_mode ? "cursor (dialog)" : "cursor");
    }
    void SetCursorType(int cell) override { Log("cursor type " + std::to_string(cell)); }
    PresentOutcome Present() override {
        Log("present");
        return present;
    }

    void Log(const std::string& event) { events.push_back(event); }

    // In seconds. Tests only add to it, as the driver works from the difference between frames.
    double now = 100.0;
    bool movie_playing = false;
    bool movie_starts_in_draw = false;
    bool drawn_mode = false;
    bool device_ready = true;
    bool minimised = false;
    bool reset_succeeds = true;
    DeviceCheck device = DeviceCheck::Ok;
    // Unlike device, this is not put back by a reset, so every later Present gives the same
    // outcome.
    PresentOutcome present = PresentOutcome::Ok;
    std::vector<std::string> events;
};

// Installs the fake environment, logging hooks and logging handlers for three game modes, and
// offers helpers to start the clock and step it.
class FrameDriverTest : public ScriptTest {
  protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ResetFrameState();
        ResetGameMode();
        // The call hands back the environment it replaces, which is kept for TearDown.
        previous_ = SetFrameEnvironment(&env_);
        // Starts from empty hooks, so one that is not set below cannot be left over from
        // elsewhere.
        GetFrameHooks() = FrameHooks{};
        GetFrameHooks().update_adv_sprites = [this](uint32_t ms) {
            env_.Log("adv sprites " + std::to_string(ms));
        };
        GetFrameHooks().update_billboards = [this](double) { env_.Log("billboards"); };
        GetFrameHooks().update_planes = [this](double) { env_.Log("planes"); };
        GetFrameHooks().update_menu_windows = [this](double) { env_.Log("menus"); };
        GetFrameHooks().draw_planes = [this] { env_.Log("draw planes"); };
        GetFrameHooks().draw_adv_sprites = [this] { env_.Log("draw adv sprites"); };
        GetFrameHooks().draw_menu_windows = [this] { env_.Log("draw menus"); };
        GetFrameHooks().flatten_scene = [this] { env_.Log("flatten"); };
        for (int mode : {kGameModeAdventure, kGameModeBattle, kGameModeTitle}) {
            saved_[Index(mode)] =
                SetGameModeHandler(mode, {[this, mode](double& t) {
                                              // The step is recorded before on_update runs, so
                                              // steps_ keeps the order of the updates even when
                                              // the callback changes the mode.
                                              steps_.push_back({mode, t});
                                              env_.Log("update " + std::to_string(mode));
                                              if (on_update) on_update(mode);
                                          },
                                          [this, mode](bool, bool) {
                                              // Set before on_draw, and not cleared by any frame;
                                              // a test that depends on it clears it itself.
                                              env_.drawn_mode = true;
                                              env_.Log("draw " + std::to_string(mode));
                                              if (on_draw) on_draw(mode);
                                          }});
        }
    }
    void TearDown() override {
        // Handlers and hooks capture this fixture, so they have to be gone before it is destroyed.
        for (int mode : {kGameModeAdventure, kGameModeBattle, kGameModeTitle})
            SetGameModeHandler(mode, saved_[Index(mode)]);
        GetFrameHooks() = FrameHooks{};
        SetFrameEnvironment(previous_);
        ResetGameMode();
        ResetFrameState();
        ScriptTest::TearDown();
    }
    // Slot in saved_: mode 1 gives 0, mode 3 gives 1, anything else gives 2. A fourth mode would
    // share the last slot and needs a slot of its own.
    static int Index(int mode) { return mode == 1 ? 0 : mode == 3 ? 1 : 2; }

    // A script thread, so the mode is drawn.
    void StartThread() {
        ASSERT_TRUE(Start("running", ".label \"top\"\n text \"a\"\n end\n", "top"));
        GameMode = kGameModeAdventure;
    }
    // Runs the first frame (which only starts the clock) and forgets its events.
    void Prime() {
        ASSERT_EQ(RunFrame(true), FrameResult::TooEarly);
        env_.events.clear();
        steps_.clear();
    }
    // Advances the clock and runs a frame from the loop; the step the adventure saw.
    double Step(double seconds) {
        env_.now += seconds;
        steps_.clear();
        RunFrame(true);
        // The first update's step, or -1.0 when no mode was updated, which keeps a skipped frame
        // apart from one that ran with a step of 0.0.
        return steps_.empty() ? -1.0 : steps_.front().second;
    }

    FakeEnvironment env_;
    FrameEnvironment* previous_ = nullptr;
    GameModeHandler saved_[3];
    // Mode and time step of each update since the list was last cleared, in order.
    std::vector<std::pair<int, double>> steps_;
    std::function<void(int)> on_update;
    std::function<void(int)> on_draw;
};

TEST_F(FrameDriverTest, TimeStepIsClampedAndZeroWhileHaltedOrInDialogMode) {
    StartThread();
    Prime();
    EXPECT_NEAR(Step(0.010), 0.010, 1e-9);
    // Just over the 2 ms minimum, so the frame runs with its full step.
    EXPECT_NEAR(Step(0.0021), 0.0021, 1e-9);
    EXPECT_NEAR(Step(2.0), kMaxFrameStep, 1e-9) << "a stall advances by 1/15 s only";

    env_.now += 0.001;
    EXPECT_EQ(RunFrame(true), FrameResult::TooEarly) << "less than 2 ms after the last frame";
    // 1 ms from the refused frame plus 1.5 ms now make 2.5 ms.
    EXPECT_NEAR(Step(0.0015), 0.0025, 1e-9) << "the early frame kept the clock";

    // Set directly, because SetDialogMode would raise HaltFlag too and the loop would then run no
    // frame to measure.
    Frame().DialogModeFlag = true;
    EXPECT_NEAR(Step(0.010), 0.0, 1e-9);
    Frame().DialogModeFlag = false;

    // Halted: the clock restarts at every frame, so the loop runs none.
    Frame().HaltFlag = true;
    EXPECT_EQ(Step(0.5), -1.0);
    // A repaint draws with no time and sleeps, as the clock gives it no step.
    env_.events.clear();
    env_.now += 0.5;
    steps_.clear();
    // Called directly with false for a repaint, as Step passes true.
    EXPECT_EQ(RunFrame(false), FrameResult::Drawn);
    ASSERT_EQ(steps_.size(), 1u);
    EXPECT_DOUBLE_EQ(steps_[0].second, 0.0);
    EXPECT_EQ(env_.events.front(), "sleep");
    EXPECT_EQ(std::count(env_.events.begin(), env_.events.end(), "poll"), 0)
        << "repaints don't poll";

    // Space while halted: one 1/24 s step, then halted again.
    Frame().HaltFlag = false;
    Frame().StepRequest = true;
    // The step is fixed, about 0.042 s, and does not follow the 0.3 s that passed, which would be
    // clamped to about 0.067 s.
    EXPECT_NEAR(Step(0.3), kSingleStep, 1e-9);
    EXPECT_TRUE(Frame().HaltFlag);
    EXPECT_FALSE(Frame().StepRequest);
    EXPECT_EQ(Step(0.3), -1.0);

    // Pause again resumes; the first step after the halt is at most 1/15 s.
    Frame().HaltFlag = false;
    EXPECT_NEAR(Step(5.0), kMaxFrameStep, 1e-9);
}

TEST_F(FrameDriverTest, InactiveWindowRunsNoFrameAndResumesWithABoundedStep) {
    StartThread();
    Prime();
    Frame().AppActive = false;
    Frame().HaltFlag = true;
    EXPECT_EQ(Step(1.0), -1.0);
    Frame().AppActive = true;
    Frame().HaltFlag = false;
    // 3 s is over the limit whether or not the clock ran on during the inactive second, so the
    // step is 1/15 s.
    EXPECT_NEAR(Step(3.0), kMaxFrameStep, 1e-9);
}

TEST_F(FrameDriverTest, OneFrameRunsTheServicesInOrder) {
    StartThread();
    Prime();
    Frame().FrameInfoEnabled = true;
    // 10.5 ms reach the sprites as 10, since the fraction is dropped.
    env_.now += 0.0105;
    EXPECT_EQ(RunFrame(true), FrameResult::Drawn);
    // The whole list is compared, so an added, missing or moved call fails. The mode is updated
    // inside the scene, after the hooks' updates, and the cursor is drawn last, over the menus.
    const std::vector<std::string> expected = {"poll",
                                               "adv sprites 10",
                                               "billboards",
                                               "planes",
                                               "menus",
                                               "begin",
                                               "update 1",
                                               "draw 1",
                                               "overlay states",
                                               "draw planes",
                                               "draw adv sprites",
                                               "draw menus",
                                               "frame info 1",
                                               "cursor",
                                               "end",
                                               "present"};
    EXPECT_EQ(env_.events, expected);
    // The priming frame presented nothing, so the count is one.
    EXPECT_EQ(Frame().framesPresented, 1u);
}

TEST_F(FrameDriverTest, SpriteMillisecondsAreAtLeastOneForAnyStepAndZeroWithout) {
    StartThread();
    Prime();
    std::vector<uint32_t> ms;
    // Replaces the fixture's logging hook and refers to a local, so no frame may run after this
    // test body.
    GetFrameHooks().update_adv_sprites = [&](uint32_t m) { ms.push_back(m); };
    Step(0.0029);
    Frame().DialogModeFlag = true;
    Step(0.01);
    // 2.9 ms is cut to 2; dialog mode gives a step of zero and so 0 ms.
    EXPECT_EQ(ms, (std::vector<uint32_t>{2, 0}));
}

TEST_F(FrameDriverTest, ModeChangesGiveTheNewModeAZeroStepUpdateInTheSameFrame) {
    StartThread();
    Prime();
    on_update = [](int mode) {
        if (mode == kGameModeAdventure) PushGameMode(kGameModeBattle);
    };
    Step(0.02);
    ASSERT_EQ(steps_.size(), 2u);
    EXPECT_EQ(steps_[0].first, 1);
    EXPECT_NEAR(steps_[0].second, 0.02, 1e-9);
    // The adventure has already used the 0.02 s, so the battle's first update gets none and the
    // time is not counted twice.
    EXPECT_EQ(steps_[1], std::make_pair(3, 0.0));
    // Only the mode that is current after the updates is drawn.
    EXPECT_NE(std::find(env_.events.begin(), env_.events.end(), "draw 3"), env_.events.end());
    EXPECT_EQ(std::find(env_.events.begin(), env_.events.end(), "draw 1"), env_.events.end());

    // The battle ends while it draws: the last battle picture becomes the scene's background.
    on_update = nullptr;
    // The battle is still current from the previous step, so this frame draws it without another
    // push.
    on_draw = [](int mode) {
        if (mode == kGameModeBattle) PopGameMode();
    };
    env_.events.clear();
    Step(0.02);
    EXPECT_NE(std::find(env_.events.begin(), env_.events.end(), "flatten"), env_.events.end());
    EXPECT_EQ(GameMode, kGameModeAdventure);
}

TEST_F(FrameDriverTest, ModesThatHandTheFrameBackAndForthAreStopped) {
    StartThread();
    Prime();
    // Adventure switches to title and title back to mode 1, so the mode never settles and only the
    // limit ends the loop.
    on_update = [](int mode) { GameMode = mode == kGameModeAdventure ? kGameModeTitle : 1; };
    Step(0.02);
    EXPECT_EQ(steps_.size(), static_cast<size_t>(kMaxModeUpdatesPerFrame));
    EXPECT_TRUE(LogHas("RunFrame: the game mode changed 64 times in one frame"));
}

TEST_F(FrameDriverTest, WithoutAScriptThreadTheScreenIsClearedButOverlaysStillDraw) {
    // The mode is set by hand because StartThread, which otherwise does it, is left out here.
    GameMode = kGameModeAdventure;
    Prime();
    env_.now += 0.01;
    RunFrame(true);
    EXPECT_NE(std::find(env_.events.begin(), env_.events.end(), "clear"), env_.events.end());
    EXPECT_EQ(std::find(env_.events.begin(), env_.events.end(), "draw 1"), env_.events.end());
    EXPECT_NE(std::find(env_.events.begin(), env_.events.end(), "draw planes"), env_.events.end());
    EXPECT_NE(std::find(env_.events.begin(), env_.events.end(), "cursor"), env_.events.end());
}

TEST_F(FrameDriverTest, LostDeviceSkipsFramesUntilItCanBeReset) {
    StartThread();
    Prime();
    env_.device = DeviceCheck::Lost;
    EXPECT_EQ(Step(0.5), -1.0);
    EXPECT_TRUE(env_.events.empty()) << "no poll, update or draw while lost";

    // Resettable, but the reset fails: retried next frame; the battle stays released.
    env_.device = DeviceCheck::NeedsReset;
    env_.reset_succeeds = false;
    EXPECT_EQ(Step(0.5), -1.0);
    // The battle is told of the loss before the reset is tried, and hears of no restoration when
    // it fails.
    EXPECT_EQ(env_.events, (std::vector<std::string>{"battle lost", "reset failed"}));

    env_.events.clear();
    env_.reset_succeeds = true;
    // Had the clock stood still, the two lost frames of 0.5 s would count and the step would be
    // clamped to 1/15 s.
    EXPECT_NEAR(Step(0.01), 0.01, 1e-9) << "the clock advanced through the lost frames";
    ASSERT_GE(env_.events.size(), 4u);
    EXPECT_EQ(
        std::vector<std::string>(env_.events.begin(), env_.events.begin() + 4),
        (std::vector<std::string>{"battle lost", "reset", "battle restored", "cursor type 5"}));

    // A pending reset request from a failed full-screen toggle is retried too.
    env_.events.clear();
    // The device is Ok again after the last reset, so this request alone causes the next one.
    Frame().ResetRequest = true;
    Step(0.01);
    EXPECT_EQ(env_.events[1], "reset");
    EXPECT_FALSE(Frame().ResetRequest);
}

TEST_F(FrameDriverTest, InternalDriverErrorOnPresentResetsTheDevice) {
    StartThread();
    Prime();
    env_.present = PresentOutcome::DriverInternalError;
    Step(0.01);
    // The device check still says Ok, so the outcome of Present alone brings on the reset, after
    // the picture was handed over. No cursor type event follows, unlike a reset at the start of a
    // frame.
    const std::vector<std::string> tail(env_.events.end() - 4, env_.events.end());
    EXPECT_EQ(tail,
              (std::vector<std::string>{"present", "battle lost", "reset", "battle restored"}));
}

TEST_F(FrameDriverTest, MoviesStopFramesAndAFrameThatStartsOneShowsNothing) {
    StartThread();
    Prime();
    env_.movie_playing = true;
    EXPECT_EQ(Step(0.01), -1.0);
    EXPECT_TRUE(env_.events.empty());

    env_.movie_playing = false;
    // The movie check before the draw still says no, so the frame begins normally and meets the
    // movie only after the adventure has drawn.
    env_.movie_starts_in_draw = true;
    env_.drawn_mode = false;
    env_.events.clear();
    Step(0.01);
    EXPECT_EQ(std::find(env_.events.begin(), env_.events.end(), "present"), env_.events.end());
    const std::vector<std::string> tail(env_.events.end() - 5, env_.events.end());
    // The scene is still closed, then dialog mode goes on and off with the same events as two
    // SetDialogMode calls. Switching it off clears HaltFlag, so the game is not left halted.
    EXPECT_EQ(tail, (std::vector<std::string>{"end", "dialog on", "cursor type 5", "dialog off",
                                              "cursor type 5"}));
    EXPECT_FALSE(Frame().HaltFlag);
}

TEST_F(FrameDriverTest, NoDeviceOrMinimisedWindowDrawsNothing) {
    StartThread();
    Prime();
    env_.device_ready = false;
    // A repaint is refused as well when there is no device.
    EXPECT_EQ(RunFrame(false), FrameResult::Skipped);
    env_.device_ready = true;
    env_.minimised = true;
    EXPECT_EQ(Step(0.01), -1.0);
    EXPECT_TRUE(std::find(env_.events.begin(), env_.events.end(), "present") == env_.events.end());
}

TEST_F(FrameDriverTest, DialogModeHaltsAndTurningItOffAlsoEndsAPause) {
    StartThread();
    Frame().HaltFlag = true;  // the player's pause
    SetDialogMode(true);
    EXPECT_TRUE(Frame().HaltFlag);
    EXPECT_TRUE(Frame().DialogModeFlag);
    SetDialogMode(false);
    EXPECT_FALSE(Frame().HaltFlag);
    EXPECT_FALSE(Frame().DialogModeFlag);
    // No frame runs in this test, so these events come from the two calls alone.
    EXPECT_EQ(env_.events, (std::vector<std::string>{"dialog on", "cursor type 5", "dialog off",
                                                     "cursor type 5"}));
}

TEST_F(FrameDriverTest, FrameRateCountsFramesOverPeriodsOfMoreThanOneSecond) {
    StartThread();
    Prime();
    // The first drawn frame starts the period; the 22nd, 1.05 s later, closes it.
    for (int i = 0; i < 30; ++i) Step(0.05);
    // The 21st frame comes at 1.00 s, which is not more than a second, so the 22nd closes the
    // period: 21 steps of 0.05 s are 1.05 s. The eight frames left span 0.40 s and close no second
    // period.
    EXPECT_EQ(Frame().rateLastCount, 22);
    EXPECT_NEAR(Frame().rateLastSeconds, 1.05, 1e-9);

    char text[128];
    FormatFrameInfo(text, sizeof text, 60, 0.5, 800, 600, true, 60, "X8R8G8B8", "D24S8");
    // 60 frames in 0.5 s show as 60.00, not 120.00: a period under a second is divided as a whole
    // one. The longer period below is divided as it is, 90 / 1.5 = 60.
    EXPECT_STREQ(text, "FPS=60.00\n800x600(Win:60KHz)\nX8R8G8B8(D24S8)");
    FormatFrameInfo(text, sizeof text, 90, 1.5, 1024, 768, false, 75, "R5G6B5", "D16");
    EXPECT_STREQ(text, "FPS=60.00\n1024x768(Full:75KHz)\nR5G6B5(D16)");
}

}  // namespace
