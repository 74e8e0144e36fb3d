/*
 * Checks in which order a task scheduler calls its tasks, by having them write their calls into a
 * shared journal that is compared as a list of strings. A task is given phases and priorities and
 * then attached, which enters it into the list of each enabled phase; a pass walks one such list
 * and calls the matching handler. Several tests change the lists from inside a handler, while the
 * pass is still running. Attached tasks are deleted by their scheduler, whereas a detached task
 * belongs to the test again.
 */
#include "battle/stage/task_scheduler.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "tests/support/test_env.h"

namespace {

// A task that records its calls into a shared journal and can run an action inside a
// handler.
struct Probe : Task {
    // The journal is borrowed and must outlive the probe.
    Probe(std::string n, std::vector<std::string>* j) : name(std::move(n)), journal(j) {}
    // The override may be declared this way because the base destructor can throw as well; a
    // looser specification than the base's would not compile.
    ~Probe() noexcept(false) override {
        if (destroyed) ++*destroyed;
    }

    // Writes the journal entry before running the action, so the task's own call comes ahead of
    // the calls that its change causes.
    bool Record(const std::string& what) {
        journal->push_back(name + what);
        if (action) {
            // Taken out of the member before it runs, so that a later pass calls the handler
            // without repeating the change.
            auto run = std::move(action);
            run();
        }
        return answer;
    }
    bool OnUpdate(BattleStepRecord*) override { return Record(""); }
    bool OnNotify(int32_t e, int32_t v) override {
        return Record(":" + std::to_string(e) + "," + std::to_string(v));
    }
    bool OnPreField() override { return Record(""); }
    bool OnShadow(int32_t pass) override { return Record(":" + std::to_string(pass)); }
    bool OnBlend(int32_t pass, int32_t layers) override {
        return Record(":" + std::to_string(pass) + "," + std::to_string(layers));
    }
    bool OnDebug() override { return Record(""); }

    std::string name;
    std::vector<std::string>* journal;
    std::function<void()> action;
    // What the handlers return. A false here makes the pass report false.
    bool answer = true;
    // A counter that several probes may share; null when the test does not count deletions.
    int* destroyed = nullptr;
};

class TaskSchedulerTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetLogState(); }

    // A probe with one phase at a priority, attached.
    Probe* Make(const std::string& name, int32_t phase, int32_t priority) {
        auto* p = new Probe(name, &journal);
        p->SetPhaseEnable(phase, true);
        p->SetPhasePriority(phase, priority);
        // From here on the scheduler owns the probe, and tests use the returned pointer only to
        // change it.
        p->Attach(&scheduler);
        return p;
    }

    // Declared before the scheduler and so destroyed after it: the probes are released while the
    // journal they point to still exists.
    std::vector<std::string> journal;
    TaskScheduler scheduler;
};

TEST_F(TaskSchedulerTest, APassCallsEachTaskOnceInAscendingPriority) {
    struct Case {
        std::vector<int32_t> priorities;
        std::vector<std::string> order;
    } cases[] = {
        {{30, 10, 20}, {"a", "b", "c"}},  // by priority, names given in that order below
        {{5, -5, 0}, {"a", "b", "c"}},
        {{7}, {"a"}},
    };
    for (const Case& c : cases) {
        TaskScheduler s;
        journal.clear();
        std::vector<std::pair<int32_t, std::string>> sorted;
        const char* names[] = {"x", "y", "z"};
        for (size_t i = 0; i < c.priorities.size(); ++i) {
            auto* p = new Probe(names[i], &journal);
            p->SetPhaseEnable(kPhaseUpdate, true);
            p->SetPhasePriority(kPhaseUpdate, c.priorities[i]);
            p->Attach(&s);
            sorted.push_back({c.priorities[i], names[i]});
        }
        // The expected order is worked out from the pairs. Priorities 30, 10, 20 for x, y, z give
        // y, z, x.
        std::sort(sorted.begin(), sorted.end());
        std::vector<std::string> expected;
        for (auto& [priority, name] : sorted) expected.push_back(name);
        EXPECT_TRUE(s.Update(nullptr));
        EXPECT_EQ(journal, expected);
        journal.clear();
        EXPECT_TRUE(s.Update(nullptr));
        EXPECT_EQ(journal, expected) << "an unchanged list keeps its order";
    }
}

TEST_F(TaskSchedulerTest, EveryPassHandsItsArgumentsOn) {
    auto* p = new Probe("p", &journal);
    for (int32_t phase : {kPhaseNotify, kPhaseShadow, kPhaseBlend, kPhaseDebug})
        p->SetPhaseEnable(phase, true);
    p->Attach(&scheduler);
    scheduler.Notify(2, 1);
    scheduler.DrawShadow(7);
    // The second argument arrives unchanged; 0x8000 appears in the journal as 32768.
    scheduler.DrawBlend(1, 0x8000);
    scheduler.DrawBlendSoft(0, 2);  // not enabled: nothing
    scheduler.DrawDebug();
    EXPECT_EQ(journal, (std::vector<std::string>{"p:2,1", "p:7", "p:1,32768", "p"}));
    // Of these three lists, the task was entered into the shadow list alone.
    EXPECT_TRUE(scheduler.HasShadowTasks());
    EXPECT_FALSE(scheduler.HasUnfoggedTasks());
    EXPECT_FALSE(scheduler.HasScreenFrontTasks());
}

TEST_F(TaskSchedulerTest, AFalseAnswerIsReportedButStopsNothing) {
    Probe* a = Make("a", kPhaseUpdate, 1);
    Make("b", kPhaseUpdate, 2);
    a->answer = false;
    // The pass combines the answers: a's false makes the result false, but b is still called after
    // it.
    EXPECT_FALSE(scheduler.Update(nullptr));
    EXPECT_EQ(journal, (std::vector<std::string>{"a", "b"}));
}

TEST_F(TaskSchedulerTest, ATaskThatDisablesItsOwnPhaseIsNotCalledAgain) {
    Probe* a = Make("a", kPhaseUpdate, 1);
    Make("b", kPhaseUpdate, 2);
    Make("c", kPhaseUpdate, 3);
    // This takes a out of the very list the pass is walking. Continuing by a stale position would
    // skip b.
    a->action = [a] { a->SetPhaseEnable(kPhaseUpdate, false); };
    scheduler.Update(nullptr);
    EXPECT_EQ(journal, (std::vector<std::string>{"a", "b", "c"}));
    journal.clear();
    scheduler.Update(nullptr);
    EXPECT_EQ(journal, (std::vector<std::string>{"b", "c"}));
}

TEST_F(TaskSchedulerTest, LoweringAnotherTasksPriorityCallsItNext) {
    Probe* a = Make("a", kPhaseUpdate, 1);
    Make("b", kPhaseUpdate, 2);
    Probe* c = Make("c", kPhaseUpdate, 3);
    // c moves from the end to the front, before a, which has already been called. The pass calls c
    // next, does not repeat a, and then goes on to b.
    a->action = [c] { c->SetPhasePriority(kPhaseUpdate, 0); };
    scheduler.Update(nullptr);
    EXPECT_EQ(journal, (std::vector<std::string>{"a", "c", "b"}));
}

// Each case: tasks a (priority 1) and b (priority 2); a's handler makes one change during
// the first pass; then the journals of that pass and the next.
TEST_F(TaskSchedulerTest, ChangesDuringAPass) {
    enum Change { kAttachNew, kDetachOther, kDeleteOther, kDetachItself };
    struct Case {
        Change change;
        // The new task n has priority 0 and belongs before a, yet it is still called in the
        // running pass, directly after a. In the second pass the order is plain: n, a, b.
        std::vector<std::string> first, second;
    } cases[] = {
        {kAttachNew, {"a", "n", "b"}, {"n", "a", "b"}},
        {kDetachOther, {"a"}, {"a"}},
        {kDeleteOther, {"a"}, {"a"}},
        {kDetachItself, {"a", "b"}, {"b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        journal.clear();
        TaskScheduler s;
        const auto make = [&](const char* name, int32_t priority) {
            auto* p = new Probe(name, &journal);
            p->SetPhaseEnable(kPhaseUpdate, true);
            p->SetPhasePriority(kPhaseUpdate, priority);
            p->Attach(&s);
            return p;
        };
        Probe* a = make("a", 1);
        Probe* b = make("b", 2);
        // A task taken out of the scheduler is no longer released by it, so the test keeps the
        // pointer and deletes it at the end. In the other cases it stays null, and deleting null
        // does nothing.
        Probe* detached = nullptr;
        a->action = [&] {
            switch (c.change) {
                case kAttachNew:
                    make("n", 0);
                    break;
                case kDetachOther:
                    b->Detach();
                    detached = b;
                    break;
                case kDeleteOther:
                    // Deletes b while it is still attached and waiting for its turn. Neither this
                    // pass nor the next may call it.
                    delete b;
                    break;
                case kDetachItself:
                    // The handler of a is still running here, so a is detached now and deleted
                    // after both passes.
                    a->Detach();
                    detached = a;
                    break;
            }
        };
        s.Update(nullptr);
        EXPECT_EQ(journal, c.first);
        journal.clear();
        s.Update(nullptr);
        EXPECT_EQ(journal, c.second);
        delete detached;
    }
}

TEST_F(TaskSchedulerTest, GroupsGateTheirPhases) {
    auto* p = new Probe("p", &journal);
    // A group switched off keeps its phases out of the lists, but their enable flags stay set.
    // Group A covers the update and spare phases, group B the pre-field phase.
    p->SetGroupA(false);
    p->SetPhaseEnable(kPhaseUpdate, true);
    p->SetPhaseEnable(kPhaseSpare, true);
    p->SetPhaseEnable(kPhasePreField, true);
    p->SetPhaseEnable(kPhaseNotify, true);
    p->Attach(&scheduler);
    EXPECT_TRUE(scheduler.phases[kPhaseUpdate].tasks.empty()) << "group A is off";
    EXPECT_EQ(scheduler.phases[kPhasePreField].tasks.size(), 1u);
    // Both phases enter their lists without being enabled again.
    p->SetGroupA(true);
    EXPECT_EQ(scheduler.phases[kPhaseUpdate].tasks.size(), 1u);
    EXPECT_EQ(scheduler.phases[kPhaseSpare].tasks.size(), 1u);
    p->SetGroupB(false);
    EXPECT_TRUE(scheduler.phases[kPhasePreField].tasks.empty());
    EXPECT_EQ(scheduler.phases[kPhaseNotify].tasks.size(), 1u) << "phase 0 has no group";
    EXPECT_TRUE(p->slots[kPhaseUpdate].registered);
    EXPECT_FALSE(p->slots[kPhasePreField].registered);
}

TEST_F(TaskSchedulerTest, AttachDetachAndTheSetters) {
    Probe* p = Make("p", kPhaseUpdate, 0);
    // A null scheduler is refused, and the task stays where it was attached.
    EXPECT_FALSE(p->Attach(nullptr));
    EXPECT_TRUE(p->Attach(&scheduler));
    EXPECT_EQ(scheduler.tasks.size(), 1u) << "attaching again changes nothing";
    // Phase numbers outside the range, 13 above and -1 below, are refused.
    EXPECT_FALSE(p->SetPhaseEnable(13, true));
    EXPECT_FALSE(p->SetPhasePriority(-1, 3));
    TaskScheduler other;
    // Attaching to another scheduler moves the task: it leaves the old task list and phase list
    // and takes its phase settings along.
    EXPECT_TRUE(p->Attach(&other));
    EXPECT_TRUE(scheduler.tasks.empty());
    EXPECT_TRUE(scheduler.phases[kPhaseUpdate].tasks.empty());
    EXPECT_EQ(other.phases[kPhaseUpdate].tasks.size(), 1u);
    EXPECT_TRUE(p->Detach());
    // A second detach has nothing to leave and returns false.
    EXPECT_FALSE(p->Detach());
    EXPECT_EQ(p->scheduler, nullptr);
    delete p;
}

TEST_F(TaskSchedulerTest, AnEmptyPassDoesNotCount) {
    // A pass without tasks succeeds but does not advance the counter, which goes to 1 with the
    // first pass that has a task.
    EXPECT_TRUE(scheduler.Update(nullptr));
    EXPECT_EQ(scheduler.phases[kPhaseUpdate].count, 0u);
    Make("a", kPhaseUpdate, 0);
    scheduler.Update(nullptr);
    EXPECT_EQ(scheduler.phases[kPhaseUpdate].count, 1u);
}

TEST_F(TaskSchedulerTest, ThePassCounterWrapsWithoutSkippingAnyone) {
    Probe* a = Make("a", kPhaseUpdate, 0);
    Make("b", kPhaseUpdate, 1);
    // Set directly, since reaching the wrap by real passes would take over four billion of them.
    scheduler.phases[kPhaseUpdate].count = UINT32_MAX - 1;
    scheduler.Update(nullptr);  // pass 0xFFFFFFFF
    journal.clear();
    scheduler.Update(nullptr);  // wraps to 1, stamps start over
    EXPECT_EQ(journal, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(scheduler.phases[kPhaseUpdate].count, 1u);
    // Each entry has to carry the new number 1; a leftover 0xFFFFFFFF would belong to the pass
    // before the wrap.
    for (const PhaseEntry& e : scheduler.phases[kPhaseUpdate].tasks) EXPECT_EQ(e.passStamp, 1u);
    (void)a;
}

TEST_F(TaskSchedulerTest, TheSchedulerReleasesTheTasksStillAttached) {
    int destroyed = 0;
    {
        // The inner block ends the scheduler's life before the count is checked.
        TaskScheduler s;
        for (int i = 0; i < 3; ++i) {
            auto* p = new Probe("p", &journal);
            p->destroyed = &destroyed;
            p->SetPhaseEnable(kPhaseUpdate, true);
            p->Attach(&s);
        }
    }
    EXPECT_EQ(destroyed, 3);
}

TEST_F(TaskSchedulerTest, AnExceptionWhileReleasingIsLogged) {
    struct Throwing : Task {
        // Without noexcept(false) the throw would end the program before the scheduler could catch
        // it.
        ~Throwing() noexcept(false) override { throw std::runtime_error("boom"); }
    };
    {
        TaskScheduler s;
        (new Throwing)->Attach(&s);
    }
    const std::string log = vorn_test::ReadLog();
    // The exception's text appears in the log entry, and its lines end in carriage return and line
    // feed.
    EXPECT_NE(log.find("exception during deletion ! {\r\nrelease.\r\nboom\r\n}"), std::string::npos)
        << log;
}

}  // namespace
