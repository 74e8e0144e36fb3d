/*
 * Keeps a list of tasks for each phase of the frame and walks it once per pass, even when handlers
 * change the list under the walk. A task's slots and group flags say what it wants; RefreshPhase
 * carries a change of them into the scheduler's PhaseList, which flags itself changed. Dispatch
 * reads that flag after each handler, drops its pointer into the vector and starts again, while
 * stamps let it skip tasks already called. The lists hold bare pointers, so a task must detach
 * before its memory goes.
 */
#include "battle/stage/task_scheduler.h"

#include <algorithm>

#include "battle/stage/battle_system.h"

namespace {

void Erase(std::vector<Task*>& list, Task* task) {
    list.erase(std::remove(list.begin(), list.end(), task), list.end());
}

bool Contains(const std::vector<Task*>& list, const Task* task) {
    return std::find(list.begin(), list.end(), task) != list.end();
}

// Both flags are needed: `dirty` asks for a new sort, `restart` tells a running Dispatch that its
// cached pointer and size are stale.
void MarkChanged(PhaseList& list) {
    list.dirty = true;
    list.restart = true;
}

}  // namespace

// [SECTION] Task

Task::~Task() noexcept(false) {
    // By now the derived part is gone, so an override of Detach does not run from here.
    Task::Detach();
}

bool Task::SetGroupA(bool on) {
    if (groupA == on) return true;
    groupA = on;
    if (scheduler)
        for (int32_t p = kPhaseUpdate; p <= kPhaseSpare; ++p) RefreshPhase(p);
    return true;
}

bool Task::SetGroupB(bool on) {
    if (groupB == on) return true;
    groupB = on;
    if (scheduler)
        for (int32_t p = kPhasePreField; p < kPhaseCount; ++p) RefreshPhase(p);
    return true;
}

bool Task::Attach(TaskScheduler* target) {
    if (!target) return false;
    if (target == scheduler || Contains(target->tasks, this)) return true;
    // Must come before `scheduler` is overwritten, since Detach finds the old lists through it.
    Detach();
    // Set before the refresh below, because RefreshPhase returns at once while `scheduler` is
    // null.
    scheduler = target;
    target->tasks.push_back(this);
    for (PhaseSlot& slot : slots) slot.registered = false;
    for (int32_t p = 0; p < kPhaseCount; ++p) RefreshPhase(p);
    return true;
}

bool Task::Detach() {
    TaskScheduler* from = scheduler;
    if (!from) return false;
    for (int32_t p = 0; p < kPhaseCount; ++p) {
        slots[p].registered = false;
        // Runs for every phase, registered or not, so a pass in progress restarts and cannot reach
        // this task through an old entry.
        from->phases[p].Remove(this);
    }
    Erase(from->tasks, this);
    scheduler = nullptr;
    return true;
}

bool Task::OnUpdate(BattleStepRecord*) {
    return true;
}
bool Task::OnSpare(intptr_t) {
    return true;
}
bool Task::OnNotify(int32_t, int32_t) {
    return true;
}
bool Task::OnPreField() {
    return true;
}
bool Task::OnShadow(int32_t) {
    return true;
}
bool Task::OnBlend(int32_t, int32_t) {
    return true;
}
bool Task::OnBlendSoft(int32_t, int32_t) {
    return true;
}
bool Task::OnAdditive(int32_t, int32_t) {
    return true;
}
bool Task::OnDarken(int32_t, int32_t) {
    return true;
}
bool Task::OnUnfogged() {
    return true;
}
bool Task::OnScreen() {
    return true;
}
bool Task::OnScreenFront() {
    return true;
}
bool Task::OnDebug() {
    return true;
}

int32_t Task::Release() {
    // The destructor detaches first; the caller must not touch the task after this returns.
    delete this;
    return 0;
}

bool Task::SetPhaseEnable(int32_t phase, bool enabled) {
    if (phase < 0 || phase >= kPhaseCount) return false;
    if (slots[phase].enabled != enabled) {
        slots[phase].enabled = enabled;
        RefreshPhase(phase);
    }
    return true;
}

bool Task::SetPhasePriority(int32_t phase, int32_t priority) {
    if (phase < 0 || phase >= kPhaseCount) return false;
    if (slots[phase].priority != priority) {
        slots[phase].priority = priority;
        RefreshPhase(phase);
    }
    return true;
}

// Phase 0 belongs to neither group, so only its own `enabled` counts. An enabled update slot with
// group A off is not effective: the task leaves the list but keeps the setting, and returns when
// the group is switched on.
void Task::RefreshPhase(int32_t phase) {
    if (!scheduler || phase < 0 || phase >= kPhaseCount) return;
    PhaseSlot& slot = slots[phase];
    PhaseList& list = scheduler->phases[phase];
    bool effective = slot.enabled;
    if (phase == kPhaseUpdate || phase == kPhaseSpare) effective = effective && groupA;
    if (phase >= kPhasePreField) effective = effective && groupB;
    if (effective) {
        if (!slot.registered) {
            slot.registered = true;
            if (!list.Contains(this)) {
                // Stamp 0 matches no pass number, so a task added during a pass still gets its
                // call in that pass.
                list.tasks.push_back({this, 0});
                MarkChanged(list);
            }
        }
        // A priority changed while the phase was off is noticed here once it becomes effective;
        // until then the list needs no sorting.
        if (slot.priority != slot.lastPriority) {
            slot.lastPriority = slot.priority;
            MarkChanged(list);
        }
    } else if (slot.registered) {
        slot.registered = false;
        list.Remove(this);
    }
}

// [SECTION] Passes

bool PhaseList::Contains(const Task* task) const {
    return std::any_of(tasks.begin(), tasks.end(),
                       [task](const PhaseEntry& e) { return e.task == task; });
}

void PhaseList::Remove(const Task* task) {
    MarkChanged(*this);
    tasks.erase(std::remove_if(tasks.begin(), tasks.end(),
                               [task](const PhaseEntry& e) { return e.task == task; }),
                tasks.end());
}

// Walks the list until one walk ends with no change reported. With new tasks A (priority 0) and B
// (priority 5), the first walk sorts, calls A and breaks off because the sort left `restart` set;
// the second skips A by its stamp, calls B and returns.
template <typename Call>
bool PhaseList::Dispatch(Call call) {
    if (tasks.empty()) return true;
    const uint32_t before = count;
    count = before + 1;
    if (before == UINT32_MAX) {
        // The counter wrapped: 0 stays free for "never called", stamps start over.
        count = 1;
        for (PhaseEntry& e : tasks) e.passStamp = 0;
    }
    const uint32_t pass = count;
    const int32_t p = index;
    bool result = true;
    for (;;) {
        restart = false;
        if (dirty) {
            dirty = false;
            restart = true;
            // The sort reads the priorities from the tasks themselves, so every entry must point
            // to a live task. std::sort is not stable: tasks of equal priority run in no
            // guaranteed order.
            std::sort(tasks.begin(), tasks.end(), [p](const PhaseEntry& a, const PhaseEntry& b) {
                return a.task->slots[p].priority < b.task->slots[p].priority;
            });
        }
        // Every change of the vector sets `restart`, so its storage and size hold until a
        // call reports one.
        PhaseEntry* list = tasks.data();
        const size_t n = tasks.size();
        bool again = false;
        for (size_t i = 0; i < n; ++i) {
            PhaseEntry& entry = list[i];
            if (entry.passStamp == pass) continue;
            // Stamped before the call, because the handler may grow or shrink the vector and leave
            // `entry` dangling.
            entry.passStamp = pass;
            if (!call(entry.task)) result = false;
            // Leaves before the next `list[i]` is read, as the storage may have moved.
            if (restart) {
                again = true;
                break;
            }
        }
        if (!again && !restart) return result;
    }
}

TaskScheduler::TaskScheduler() {
    for (int32_t p = 0; p < kPhaseCount; ++p) phases[p].index = p;
}

TaskScheduler::~TaskScheduler() {
    // Takes the front task anew each round rather than iterating, since detaching and releasing
    // change the vector.
    while (!tasks.empty()) {
        Task* task = tasks.front();
        // Clears the task's pointer to this scheduler, so a counted task that survives the release
        // does not keep a dangling one.
        task->Detach();
        // A task whose Detach is overridden and refuses must still leave the list.
        Erase(tasks, task);
        SafeRelease(task);
    }
}

bool TaskScheduler::Notify(int32_t event, int32_t value) {
    // Capturing by reference is sound here and below, because Dispatch makes every call before it
    // returns.
    return phases[kPhaseNotify].Dispatch([&](Task* t) { return t->OnNotify(event, value); });
}
bool TaskScheduler::Update(BattleStepRecord* step) {
    return phases[kPhaseUpdate].Dispatch([&](Task* t) { return t->OnUpdate(step); });
}
bool TaskScheduler::DrawPreField() {
    return phases[kPhasePreField].Dispatch([](Task* t) { return t->OnPreField(); });
}
bool TaskScheduler::DrawShadow(int32_t pass) {
    return phases[kPhaseShadow].Dispatch([&](Task* t) { return t->OnShadow(pass); });
}
bool TaskScheduler::DrawBlend(int32_t pass, int32_t layers) {
    return phases[kPhaseBlend].Dispatch([&](Task* t) { return t->OnBlend(pass, layers); });
}
bool TaskScheduler::DrawBlendSoft(int32_t pass, int32_t layers) {
    return phases[kPhaseBlendSoft].Dispatch([&](Task* t) { return t->OnBlendSoft(pass, layers); });
}
bool TaskScheduler::DrawAdditive(int32_t pass, int32_t layers) {
    return phases[kPhaseAdditive].Dispatch([&](Task* t) { return t->OnAdditive(pass, layers); });
}
bool TaskScheduler::DrawDarken(int32_t pass, int32_t layers) {
    return phases[kPhaseDarken].Dispatch([&](Task* t) { return t->OnDarken(pass, layers); });
}
bool TaskScheduler::DrawUnfogged() {
    return phases[kPhaseUnfogged].Dispatch([](Task* t) { return t->OnUnfogged(); });
}
bool TaskScheduler::DrawScreen() {
    return phases[kPhaseScreen].Dispatch([](Task* t) { return t->OnScreen(); });
}
bool TaskScheduler::DrawScreenFront() {
    return phases[kPhaseScreenFront].Dispatch([](Task* t) { return t->OnScreenFront(); });
}
bool TaskScheduler::DrawDebug() {
    return phases[kPhaseDebug].Dispatch([](Task* t) { return t->OnDebug(); });
}

// [SECTION] BattleTask

bool BattleTask::AttachToOwner() {
    return battle && Attach(&battle->scheduler);
}
