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
#include <map>
#include <memory>
#include <ostream>
#include <vector>

#include "battle/stage/stage_data.h"
#include "battle/units/controller_program.h"
#include "battle/units/unit_motion.h"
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

struct EffectRecord;

// What the machine asks of its unit and its battle. The unit-side commands (the second
// group) answer "not done" by default: stand-in hosts of tests and tools give only what they
// use. VisibleArea (min x, min z, max x, max z of the camera's visible area) bounds the
// wandering motions; false without a camera.
class ControllerHost : public MotionBounds {
  public:
    ~ControllerHost() override = default;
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

    bool VisibleArea(float*) override { return false; }
    virtual void SetTurnThreshold(float) {}
    // Activate on every unit of the battle in `group`.
    virtual void ActivateGroup(int32_t) {}
    // The invulnerable flag of the unit (self) or of the player.
    virtual void SetInvulnerable(bool /*self*/, bool) {}
    virtual void SetGroup(int32_t) {}
    virtual int32_t Life() { return 0; }
    virtual int32_t MaxLife() { return 0; }
    // Units of the race kinds of `kinds` (a kind mask) removed without killing, and every
    // enveloped sound effect stopped.
    virtual void RemoveUnitsOfKinds(uint32_t) {}
    virtual void SetPlayerAttacks(bool) {}
    // Owned units: the owner's position (direct), or that of the first owner up the chain
    // that is not owned itself; false without one.
    virtual bool OwnerPosition(bool /*direct*/, float* /*position*/) { return false; }
    // [name, STAND] queued (loop: the default motion parameters, else play once).
    virtual void QueueMotion(const std::string& /*name*/, bool /*loop*/) {}
    // STAND with the default parameters.
    virtual void StandMotion() {}
    virtual void PlayUnitSound(const std::string&) {}
    virtual void PlaySound(int32_t) {}
    // Full-screen special effects running in the battle.
    virtual int32_t RunningSpecials() { return 0; }
    virtual bool SpecialAction(const ScriptValue*) { return false; }
    // Records of the battle tables; null after a report into `errors` for a missing one.
    virtual const EffectRecord* FindEffect(int32_t id, std::ostream& errors);
    // An attack of the race with the unit as its owner at the unit's position; false after
    // a report when none was made.
    virtual bool SpawnAttack(int32_t race_id, std::ostream& errors);
    // Effect units of the (changed) record with the unit as owner, started at once.
    virtual bool SpawnEffect(const EffectRecord& record, const std::vector<ScriptValue>* arguments,
                             std::ostream& errors);
    // A computer-controlled unit of the request (its scale still NaN: the race's, or 1
    // without a record), started at once.
    virtual bool SpawnUnit(const UnitSpawnRequest& request, std::ostream& errors);
    // Whether the unit is an enemy unit (one that can be replaced).
    virtual bool IsEnemy() { return false; }
    // An enemy of the request replacing the unit with `life_factor` of its life, started at
    // once; the unit marked as replaced. False when none was made.
    virtual bool ReplaceWith(const UnitSpawnRequest& request, float life_factor,
                             std::ostream& errors);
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

    // Queues a motion command on channel `number` (made when missing).
    void QueueMotion(int32_t number, MotionCommandArgs args);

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
    // The frames of the called functions, the outermost first; the last one runs.
    const std::vector<ControllerFrame*>& frames() const { return frames_; }
    ControllerFrame* runningFrame() const { return frames_.empty() ? nullptr : frames_.back(); }
    const float* playerPosition() const { return player_position_; }
    size_t channelCount() const { return channels_.size(); }
    // Channel `number`, or null while it has nothing to run.
    const MotionChannel* channel(int32_t number) const;
    // Whether some channel's running command blocks.
    bool AnyChannelBlocking() const { return channels_blocking_; }
    // Commands run since creation.
    uint64_t commandsRun() const { return commands_run_; }

  private:
    friend class ControllerOpcodes;
    friend class ControllerUnitOpcodes;

    bool ServiceWait();
    bool EndTimedWait(int32_t key);
    bool ServiceRendezvous();
    // Runs the command pass; false when a command ended the controller (2, 180).
    bool RunPass();
    void CheckEnd(const float position[3]);
    void StepChannels(double dt, float position[3]);
    void ClearChannels() {
        channels_.clear();
        channels_blocking_ = false;
    }
    void StartTimer(int32_t key) { timers_[key].time = clock_; }
    // The script's timer `number` (0-32767; others are ignored).
    void StartNumberedTimer(int32_t number) {
        if (number >= 0 && number < kControllerTimerCount) StartTimer(number + kWaitTimerFirst);
    }
    double TimerTime(int32_t key) const;
    // Drops the frames that called the running one (it becomes the only frame).
    void FreeCallers();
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
    // By number: a unit has a channel or two, so a sorted vector, read in one sweep.
    struct NumberedChannel {
        int32_t number;
        MotionChannel channel;
    };
    std::vector<NumberedChannel> channels_;
    // Whether some channel's running command blocks. Only a step of the channels or their
    // clearing changes what runs (queueing does not), so it is renewed there, while the
    // channels are at hand, and a test of it touches none of them.
    bool channels_blocking_ = false;
    // The unit's position given to the running step (the frame of relative points).
    float unit_position_[3] = {0, 0, 0};
    std::vector<ControllerFrame*> frames_;  // owned; the back runs
    uint64_t commands_run_ = 0;
    uint32_t pass_ = 0;  // numbers the passes for the frames' pass stamps
    bool budget_reported_ = false;
    bool depth_reported_ = false;
};
