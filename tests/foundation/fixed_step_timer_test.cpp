/*
 * Checks a timer that turns uneven frame times into steps of one fixed length. AddTime puts a
 * frame's seconds into a bank that lasts between frames, then TakeStep is called until it returns
 * false, taking one step length out of the bank per full step. A frame with too little banked
 * still gets one step of length zero, so the caller's loop body runs once. Configure must come
 * first, as it sets the step length and empties the bank.
 */
#include "foundation/fixed_step_timer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

struct Step {
    int32_t index;
    double length;
    bool last;
    // Compares the doubles exactly, so the expected lists demand the configured step length itself
    // and not a sum close to it.
    bool operator==(const Step&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Step.
void PrintTo(const Step& s, std::ostream* os) {
    *os << "{" << s.index << ", " << s.length << ", " << s.last << "}";
}

// Runs one frame the way the battle does and lists the steps taken.
std::vector<Step> RunFrame(FixedStepTimer& timer, double seconds, size_t limit = 100) {
    FixedStepFrame frame;
    EXPECT_TRUE(timer.AddTime(frame, seconds));
    EXPECT_EQ(frame.stepIndex, -1);
    EXPECT_EQ(frame.step, 0);
    std::vector<Step> steps;
    // The limit ends the loop if the bank never runs dry, so such a fault fails the test instead
    // of hanging it.
    while (steps.size() < limit && timer.TakeStep(frame)) {
        steps.push_back({frame.stepIndex, frame.step, frame.lastStep});
    }
    return steps;
}

constexpr double kStep = 1.0 / 60;

TEST(FixedStepTimerTest, FirstFrameYieldsAFullStep) {
    FixedStepTimer timer;
    timer.Configure(60);
    EXPECT_EQ(timer.rate, 60);
    EXPECT_EQ(timer.step, kStep);
    FixedStepFrame frame;
    // The first frame is raised to at least one step: 0.001 s counts as 1/60 s, and taking that
    // step leaves the bank at 0.
    timer.AddTime(frame, 0.001);
    EXPECT_EQ(frame.frameTime, kStep);
    ASSERT_TRUE(timer.TakeStep(frame));
    EXPECT_EQ(frame.stepIndex, 0);
    EXPECT_EQ(frame.step, kStep);
    EXPECT_TRUE(frame.lastStep);
    EXPECT_EQ(timer.banked, 0);
    EXPECT_FALSE(timer.TakeStep(frame));
    EXPECT_EQ(frame.step, 0);
}

TEST(FixedStepTimerTest, FramesRunWholeStepsOrOneZeroStep) {
    FixedStepTimer timer;
    timer.Configure(60);
    RunFrame(timer, 0.001);

    // Too little banked: one zero-length step; the time waits for the next frame.
    EXPECT_EQ(RunFrame(timer, 0.01), (std::vector<Step>{{0, 0, true}}));
    EXPECT_DOUBLE_EQ(timer.banked, 0.01);
    // A frame that adds nothing (paused) runs its zero step and keeps the bank.
    EXPECT_EQ(RunFrame(timer, 0), (std::vector<Step>{{0, 0, true}}));
    EXPECT_EQ(RunFrame(timer, -0.5), (std::vector<Step>{{0, 0, true}}));
    EXPECT_DOUBLE_EQ(timer.banked, 0.01);
    // Now a step fits.
    EXPECT_EQ(RunFrame(timer, 0.01), (std::vector<Step>{{0, kStep, true}}));
    EXPECT_NEAR(timer.banked, 0.02 - kStep, 1e-15);
}

TEST(FixedStepTimerTest, LongFrameRunsSeveralSteps) {
    FixedStepTimer timer;
    timer.Configure(60);
    RunFrame(timer, 0.001);
    // 1/15 s is four steps of 1/60 s. The last-step flag is set on the one after which no full
    // step remains.
    EXPECT_EQ(RunFrame(timer, 1.0 / 15),
              (std::vector<Step>{
                  {0, kStep, false}, {1, kStep, false}, {2, kStep, false}, {3, kStep, true}}));
}

TEST(FixedStepTimerTest, FirstFrameKeepsALongerTime) {
    FixedStepTimer timer;
    timer.Configure(60);
    EXPECT_EQ(RunFrame(timer, 0.04), (std::vector<Step>{{0, kStep, false}, {1, kStep, true}}));
    EXPECT_NEAR(timer.banked, 0.04 - 2 * kStep, 1e-15);
}

TEST(FixedStepTimerTest, LeavingEarlyKeepsTheRestBanked) {
    FixedStepTimer timer;
    timer.Configure(60);
    RunFrame(timer, 0.001);
    FixedStepFrame frame;
    timer.AddTime(frame, 3 * kStep);
    ASSERT_TRUE(timer.TakeStep(frame));
    EXPECT_FALSE(frame.lastStep);
    EXPECT_NEAR(timer.banked, 2 * kStep, 1e-15);
    // Two steps were left and half a step is added: 2.5 steps give two, and the half stays banked.
    EXPECT_EQ(RunFrame(timer, kStep / 2).size(), 2u);
}

TEST(FixedStepTimerTest, ReconfiguringEmptiesTheBank) {
    FixedStepTimer timer;
    timer.Configure(60);
    RunFrame(timer, 0.001);
    RunFrame(timer, 0.01);
    timer.Configure(30);
    EXPECT_EQ(timer.banked, 0);
    EXPECT_TRUE(timer.firstCall);
    // Configure also restores the first-call state, so even a frame of 0 seconds gets a full step
    // of the new length.
    EXPECT_EQ(RunFrame(timer, 0), (std::vector<Step>{{0, 1.0 / 30, true}}));
}

// Without a usable step length the bank would never empty and the battle would hang.
TEST(FixedStepTimerTest, UnusableStepsRunOnlyTheZeroStep) {
    const double rates[] = {0, -60, std::numeric_limits<double>::quiet_NaN()};
    for (double rate : rates) {
        FixedStepTimer timer;
        timer.Configure(rate);
        // Run twice because the first frame has its own rule for the time it adds.
        EXPECT_EQ(RunFrame(timer, 0.1), (std::vector<Step>{{0, 0, true}})) << rate;
        EXPECT_EQ(RunFrame(timer, 0.1), (std::vector<Step>{{0, 0, true}})) << rate;
    }
    FixedStepTimer unconfigured;
    EXPECT_EQ(RunFrame(unconfigured, 0.1), (std::vector<Step>{{0, 0, true}}));
}

TEST(FixedStepTimerTest, TimesThatAreNotNumbersAddNothing) {
    FixedStepTimer timer;
    timer.Configure(60);
    RunFrame(timer, 0.001);
    for (double seconds :
         {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_EQ(RunFrame(timer, seconds), (std::vector<Step>{{0, 0, true}}));
        // A NaN or infinity in the bank would stay there through later additions.
        EXPECT_EQ(timer.banked, 0);
    }
}

}  // namespace
