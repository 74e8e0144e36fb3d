/*
 * Drives window timers with a clock the test owns: the fixture's now stands still until a test
 * moves it, and PumpTimers then runs whatever has come due and returns the number of runs. Record
 * builds a procedure that notes window, id and time in runs. The timers and the clock outlive a
 * single test, so both are reset before and after each one.
 */
#include "platform/window/timers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace platform;

class TimersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KillAllTimers();
        SetTimerClock([this] { return now; });
    }
    void TearDown() override {
        KillAllTimers();
        // The clock and the recorded procedures hold this, so neither may outlast the fixture.
        SetTimerClock({});
    }
    TimerProc Record() {
        return [this](TimerWindow window, uint32_t id) { runs.push_back({window, id, now}); };
    }

    struct Run {
        TimerWindow window;
        uint32_t id;
        int64_t at;
    };
    int64_t now = 1000;
    std::vector<Run> runs;
    int window_a = 0, window_b = 0;
};

TEST_F(TimersTest, ATimerRunsOncePerPeriodElapsed) {
    ASSERT_EQ(SetWindowTimer(&window_a, 7, 20, Record()), 7u);
    now += 19;
    EXPECT_EQ(PumpTimers(), 0);
    now += 1;
    EXPECT_EQ(PumpTimers(), 1);
    EXPECT_EQ(PumpTimers(), 0);
    now += 45;  // a slow frame: two periods have passed
    EXPECT_EQ(PumpTimers(), 2);
    now += 15;  // the schedule holds: next due at 1080
    EXPECT_EQ(PumpTimers(), 1);
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].window, &window_a);
    EXPECT_EQ(runs[0].id, 7u);
}

TEST_F(TimersTest, TimersAreNamedByWindowAndIdAndSettingOneReplacesIt) {
    SetWindowTimer(&window_a, 1, 10, Record());
    SetWindowTimer(&window_b, 1, 10, Record());
    now += 5;
    SetWindowTimer(&window_a, 1, 100, Record());  // replaced: counts afresh
    now += 5;
    EXPECT_EQ(PumpTimers(), 1);
    EXPECT_EQ(runs.back().window, &window_b);
    EXPECT_TRUE(KillWindowTimer(&window_b, 1));
    EXPECT_FALSE(KillWindowTimer(&window_b, 1));
    EXPECT_TRUE(HasWindowTimer(&window_a, 1));
    now += 100;
    // Replaced at 1005 with period 100, so due at 1105; now is 1110.
    EXPECT_EQ(PumpTimers(), 1);
    EXPECT_EQ(runs.back().window, &window_a);
}

TEST_F(TimersTest, ProceduresMayKillAndSetTimers) {
    int count = 0;
    SetWindowTimer(&window_a, 1, 10, [&](TimerWindow w, uint32_t id) {
        if (++count == 3) KillWindowTimer(w, id);
    });
    SetWindowTimer(&window_a, 2, 10, [&](TimerWindow w, uint32_t id) {
        SetWindowTimer(w, id, 1000, Record());  // replaces itself: no further catch-up runs
        EXPECT_EQ(PumpTimers(), 0);             // no pump inside a pump
    });
    now += 100;
    // Ten periods have passed. Timer 1 runs three times and kills itself, timer 2 runs once and
    // replaces itself: 3 + 1 = 4.
    EXPECT_EQ(PumpTimers(), 4);
    EXPECT_EQ(count, 3);
    EXPECT_FALSE(HasWindowTimer(&window_a, 1));
    EXPECT_TRUE(HasWindowTimer(&window_a, 2));
    EXPECT_TRUE(runs.empty());
}

TEST_F(TimersTest, ZeroPeriodsRunEveryMillisecondAndCatchUpIsBounded) {
    SetWindowTimer(&window_a, 3, 0, Record());
    now += 1;
    EXPECT_EQ(PumpTimers(), 1);
    now += 10000;
    // 10000 runs are owed at one per millisecond; the pump stops at the bound and drops the rest.
    EXPECT_EQ(PumpTimers(), kTimerMaxCatchUp);
    EXPECT_EQ(PumpTimers(), 0);  // counting afresh from now
    now += 1;
    EXPECT_EQ(PumpTimers(), 1);
}

TEST_F(TimersTest, InvalidTimersAreRefused) {
    // Id 0 is refused because 0 is also the failure result.
    EXPECT_EQ(SetWindowTimer(&window_a, 0, 10, Record()), 0u);
    EXPECT_EQ(SetWindowTimer(&window_a, 5, 10, TimerProc()), 0u);
    EXPECT_FALSE(HasWindowTimer(&window_a, 5));
}

}  // namespace
