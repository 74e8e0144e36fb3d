// The battle's task scheduler. Every battle object that is updated or drawn at a particular
// moment of the frame is a Task: it registers in up to 13 phases of one TaskScheduler, and
// the battle runs each phase where it belongs in its update or draw. One pass of a phase
// calls each registered task's handler once, in ascending order of the task's priority for
// that phase.
//
// Tasks may enable, disable and re-prioritise phases, attach and detach (themselves or any
// other task) while a phase runs: the pass notices the change, sorts again when it must, and
// pass stamps keep every task to one call a pass. Tasks added during a pass are called later
// in the same pass; tasks removed are not called.
//
// Phases 1 and 2 form group A, phases 3 to 12 group B; a phase is effective for a task only
// while its group is on. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/fixed_step_timer.h"
#include "foundation/object_lifetime.h"

class TaskScheduler;

enum TaskPhase : int32_t {
    kPhaseNotify = 0,        // OnNotify(event, value): 1 battle ending, 2 pause changed
    kPhaseUpdate = 1,        // OnUpdate(step record), once per fixed step
    kPhaseSpare = 2,         // OnSpare(argument): nothing runs it
    kPhasePreField = 3,      // before the field mesh is drawn
    kPhaseShadow = 4,        // OnShadow(pass)
    kPhaseBlend = 5,         // OnBlend(pass, layer mask)
    kPhaseBlendSoft = 6,     // OnBlendSoft(pass, layer mask)
    kPhaseAdditive = 7,      // OnAdditive(pass, layer mask)
    kPhaseDarken = 8,        // OnDarken(pass, layer mask)
    kPhaseUnfogged = 9,      // without fog
    kPhaseScreen = 10,       // screen space, under the head-up display
    kPhaseScreenFront = 11,  // screen space, in front
    kPhaseDebug = 12,        // the debug overlay
};
inline constexpr int32_t kPhaseCount = 13;

// Events of the notify phase.
enum : int32_t {
    kNotifyBattleEnding = 1,
    kNotifyPauseChanged = 2,  // value 1 paused (a script took control), 0 running
};

// Step groups of the battle's update (the step record's flags, group 0 first).
enum : int32_t { kStepGroupCount = 5 };

// The record of one fixed step, handed to every task's OnUpdate: the timer's fields, then the
// five step-group flags the battle computed for this frame.
struct BattleStepRecord : FixedStepFrame {
    uint8_t groups[kStepGroupCount] = {};
};

struct PhaseSlot {
    bool enabled = false;
    int32_t priority = 0;  // lower runs first
    bool registered = false;
    int32_t lastPriority = 0;  // the priority the list was last sorted under
};

class Task : public virtual Releasable {
  public:
    Task() = default;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    // Detaches from the scheduler.
    ~Task() noexcept(false) override;

    // Store the group flag and refresh its phases (1-2 for A, 3-12 for B); nothing when
    // unchanged. True.
    virtual bool SetGroupA(bool on);
    virtual bool SetGroupB(bool on);
    // Null: false. Already in that scheduler: true, nothing changes. Otherwise detaches from
    // any other one, appends itself to the scheduler's task list and registers in every
    // effective phase.
    virtual bool Attach(TaskScheduler* scheduler);
    // Leaves every phase list and the task list; false when not attached.
    virtual bool Detach();

    // Handlers; the defaults do nothing and answer true. A false answer is only reported to
    // the caller of the pass.
    virtual bool OnUpdate(BattleStepRecord* step);
    virtual bool OnSpare(intptr_t argument);
    virtual bool OnNotify(int32_t event, int32_t value);
    virtual bool OnPreField();
    virtual bool OnShadow(int32_t pass);
    virtual bool OnBlend(int32_t pass, int32_t layers);
    virtual bool OnBlendSoft(int32_t pass, int32_t layers);
    virtual bool OnAdditive(int32_t pass, int32_t layers);
    virtual bool OnDarken(int32_t pass, int32_t layers);
    virtual bool OnUnfogged();
    virtual bool OnScreen();
    virtual bool OnScreenFront();
    virtual bool OnDebug();

    // A plain task is not counted: deletes itself and answers 0.
    int32_t Release() override;

    // False for a phase outside 0..12; otherwise stores the value (refreshing the phase when
    // it changed) and answers true.
    bool SetPhaseEnable(int32_t phase, bool enabled);
    bool SetPhasePriority(int32_t phase, int32_t priority);
    // Brings the phase list in line with the slot, the group flags and the attachment.
    void RefreshPhase(int32_t phase);

    TaskScheduler* scheduler = nullptr;  // null while not attached
    bool groupA = true;
    bool groupB = true;
    PhaseSlot slots[kPhaseCount];
};

// A registered task and the pass in which its handler last ran. The stamps live beside the
// list rather than in the tasks, so that a pass writes one dense array instead of a line of
// every task.
struct PhaseEntry {
    Task* task;
    uint32_t passStamp;
};

// One phase's registered tasks.
struct PhaseList {
    int32_t index = 0;
    std::vector<PhaseEntry> tasks;
    bool dirty = false;    // the order must be rebuilt before the next call
    bool restart = false;  // the list changed: a running walk starts again
    uint32_t count = 0;    // passes run; 0 is never a pass number

    bool Contains(const Task* task) const;
    // Every entry of the task; marks the list changed.
    void Remove(const Task* task);

    // One pass: every registered task's handler once, by priority. True unless a handler
    // answered false (all of them still run).
    template <typename Call>
    bool Dispatch(Call call);
};

class TaskScheduler {
  public:
    TaskScheduler();
    TaskScheduler(const TaskScheduler&) = delete;
    TaskScheduler& operator=(const TaskScheduler&) = delete;
    // Detaches every task still attached and releases it with SafeRelease (a plain task is
    // deleted, a counted one loses one reference).
    ~TaskScheduler();

    bool Notify(int32_t event, int32_t value);
    bool Update(BattleStepRecord* step);
    bool DrawPreField();
    bool DrawShadow(int32_t pass);
    bool DrawBlend(int32_t pass, int32_t layers);
    bool DrawBlendSoft(int32_t pass, int32_t layers);
    bool DrawAdditive(int32_t pass, int32_t layers);
    bool DrawDarken(int32_t pass, int32_t layers);
    bool DrawUnfogged();
    bool DrawScreen();
    bool DrawScreenFront();
    bool DrawDebug();

    // Whether phase 4, 9 or 11 has a registered task (the draw skips its state work else).
    bool HasShadowTasks() const { return !phases[kPhaseShadow].tasks.empty(); }
    bool HasUnfoggedTasks() const { return !phases[kPhaseUnfogged].tasks.empty(); }
    bool HasScreenFrontTasks() const { return !phases[kPhaseScreenFront].tasks.empty(); }

    std::vector<Task*> tasks;  // every attached task, in attachment order
    PhaseList phases[kPhaseCount];
};

// A task of one battle: it knows the BATTLESYSTEM that owns it. The derived classes' constructors
// set their phases and priorities, then attach to the owner's scheduler (AttachToOwner).
struct BATTLESYSTEM;

class BattleTask : public Task {
  public:
    explicit BattleTask(BATTLESYSTEM* owner) : battle(owner) {}

    // Attaches to the owner's scheduler; false without an owner.
    bool AttachToOwner();

    // Null once the battle is gone (a task that outlives its battle touches nothing of it).
    BATTLESYSTEM* battle;
};
