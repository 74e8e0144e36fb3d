// CONTROLLER: the machine that runs controller programs for one unit. Once per battle step
// its unit calls Run, which services the current wait, drops frames of called functions
// that have ended, runs commands until the script waits, ends or comes back to a command
// already run in this pass, checks the end condition, and moves the motion channels.
//
// Script time: `clock` advances by the step's dt; a controller's first pass runs at clock 0.
// Timed waits end at their exact end time: the clock is set back to it, so script time
// advances by exactly the waited durations whatever the step length.
//
// Everything the machine needs of its unit and its battle comes through a ControllerHost,
// so the machine runs the same over a real unit and over a test's stand-in.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <ostream>
#include <vector>

#include "battle/units/controller_program.h"
#include "foundation/script_value.h"

class UNIT;

enum ControllerRunResult : int32_t {
    kControllerContinue = 0,
    kControllerRemoveUnit = 1,
    kControllerEnded = 2,
};

// Wait kinds; 9 and above are the numbered timers 0-32767 (kind = number + 9).
enum ControllerWaitKind : int32_t {
    kWaitNone = 0,
    kWaitChannels = 1,
    kWaitBossPhase = 2,
    kWaitNotBusy = 3,
    kWaitMotion = 4,
    kWaitMotionEvent = 5,
    kWaitRendezvous = 6,
    kWaitHeldEffects = 7,
    kWaitTime = 8,
    kWaitTimerFirst = 9,
};
inline constexpr int32_t kControllerTimerCount = 32768;
inline constexpr int32_t kWaitTimerLast = kWaitTimerFirst + kControllerTimerCount - 1;

// Guards of the mended run-away cases: a pass runs at most this many commands (a loop with
// oncePerPass cleared and no wait), and calls nest at most this deep.
inline constexpr int32_t kControllerCommandBudget = 100000;
inline constexpr int32_t kControllerMaxFrames = 64;

struct ControllerTimer {
    double time = 0;
    int32_t animation = 0;
};

// A motion channel as the machine sees it: whether its running command holds a wait, and
// one step of movement. The channels themselves (motion commands) are built elsewhere.
class MotionChannel {
  public:
    virtual ~MotionChannel() = default;
    // A running command whose IsBlocking is true.
    virtual bool IsBlocking() const = 0;
    // Moves by one step: adds this step's movement to `delta`; false once the channel is
    // empty (it is then removed).
    virtual bool Step(double dt, const float player[3], float delta[3]) = 0;
};

// The skin's motion as the waits on it read it.
struct ControllerSkinState {
    bool present = false;
    int32_t animation = -1;                          // changes whenever a new motion starts
    bool playing = false;                            // the motion has not run through
    bool endless = false;                            // it plays until replaced (no end to wait for)
    double time = 0;                                 // playback time of the current animation
    std::vector<std::pair<double, int32_t>> events;  // {time, kind} of the current animation

    // The earliest time of an event of that kind; 0 when there is none.
    double EventTime(int32_t kind) const;
};

// What the machine asks of its unit and its battle.
class ControllerHost {
  public:
    virtual ~ControllerHost() = default;
    virtual bool IsInViewArea() = 0;
    virtual bool IsOutsideStageArea() = 0;
    virtual int32_t UnitState() = 0;
    // z0, z1: the min and max z of the camera's visible area scaled by 1.2; false without
    // a camera (the z conditions then never hold).
    virtual bool VisibleDepth(float* z0, float* z1) = 0;
    virtual bool IsBusy() = 0;
    virtual bool SkinOption() = 0;
    virtual ControllerSkinState SkinState() = 0;
    virtual int32_t Group() = 0;
    virtual int32_t Difficulty() = 0;
    virtual bool BossPhase() = 0;
    // False while the battle has no player unit.
    virtual bool PlayerPosition(float position[3]) = 0;
    // Some active effect unit of the battle holds its effect.
    virtual bool HeldEffectUnits() = 0;
    // Item units: whether the drop record's flag is set, and its three values; false for
    // every other unit.
    virtual bool ItemDrop(bool* flag, float values[3]) = 0;
    // The unit the controller belongs to (a unit's newest controller is the one it runs).
    virtual const void* Identity() = 0;
};

class CONTROLLER {
  public:
    // A controller of the unit running the function of `number`, or null after logging the
    // report. The arguments become the variables "arg1", "arg2", ... of the first frame.
    static CONTROLLER* Create(CONTROLLERMANAGER* manager, UNIT* unit, int32_t number,
                              const std::vector<ScriptValue>* arguments = nullptr);
    // The same over any host (tests, the fuzz target); takes the host.
    static CONTROLLER* Create(CONTROLLERMANAGER* manager, std::unique_ptr<ControllerHost> host,
                              int32_t number, const std::vector<ScriptValue>* arguments = nullptr);

    CONTROLLER(CONTROLLERMANAGER* manager, std::unique_ptr<ControllerHost> host, int32_t number,
               ControllerFrame* first, const std::vector<ScriptValue>* arguments);
    CONTROLLER(const CONTROLLER&) = delete;
    CONTROLLER& operator=(const CONTROLLER&) = delete;
    virtual ~CONTROLLER();

    // One step; `position` is the unit's board position, moved by the channels.
    ControllerRunResult Run(double dt, bool active, float position[3]);

    bool HasNumber(int32_t number) const { return number_ == number; }
    bool JumpToLabel(const std::string& name);
    bool JumpToLabelArgument(const QccArgumentList& arguments, int32_t index);

    // Adds a channel (the motion opcodes do); replaces one of the same number.
    void SetChannel(int32_t number, std::unique_ptr<MotionChannel> channel);

    // State, for the unit, the rendezvous and tests.
    ControllerHost& host() { return *host_; }
    CONTROLLERMANAGER* manager() const { return manager_; }
    int32_t number() const { return number_; }
    double clock() const { return clock_; }
    bool finished() const { return finished_; }
    int32_t waitKind() const { return wait_kind_; }
    void ClearWait() { wait_kind_ = kWaitNone; }
    double waitLimit() const { return wait_limit_; }
    int32_t endCondition() const { return end_condition_; }
    bool oncePerPass() const { return once_per_pass_; }
    const std::map<int32_t, ControllerTimer>& timers() const { return timers_; }
    const std::deque<ControllerFrame*>& frames() const { return frames_; }
    const float* playerPosition() const { return player_position_; }
    size_t channelCount() const { return channels_.size(); }
    // Commands run since creation.
    uint64_t commandsRun() const { return commands_run_; }

  private:
    friend class ControllerOpcodes;

    bool ServiceWait();
    bool EndTimedWait(int32_t key);
    bool ServiceRendezvous();
    // Runs the command pass; false when a command ended the controller (2, 180).
    bool RunPass();
    void CheckEnd(const float position[3]);
    void StepChannels(double dt, float position[3]);
    bool AnyChannelBlocking() const;
    void StartTimer(int32_t key) { timers_[key].time = clock_; }
    double TimerTime(int32_t key) const;
    void FreeFramesAfterFront();
    // Once per controller, when a run-away guard is hit.
    void ReportGuard(bool* reported, const char* what);

    CONTROLLERMANAGER* manager_;
    std::unique_ptr<ControllerHost> host_;
    int32_t number_;
    float player_position_[3] = {0, 0, 0};
    double clock_ = 0;
    bool finished_ = false;
    bool end_armed_ = false;
    int32_t end_condition_ = 1;
    bool once_per_pass_ = true;
    int32_t wait_kind_ = kWaitNone;
    double wait_limit_ = 0;
    std::map<int32_t, ControllerTimer> timers_;
    std::map<int32_t, std::unique_ptr<MotionChannel>> channels_;
    std::deque<ControllerFrame*> frames_;  // owned; the front runs
    std::vector<int32_t> channels_to_remove_;
    uint64_t commands_run_ = 0;
    uint32_t pass_ = 0;  // numbers the passes for the frames' pass stamps
    bool budget_reported_ = false;
    bool depth_reported_ = false;
};
