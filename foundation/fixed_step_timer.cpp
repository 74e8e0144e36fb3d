/*
 * Turns uneven frame times into equal steps: AddTime fills the bank and resets the frame's record,
 * then TakeStep drains the bank until it returns false, leaving any remainder for later frames.
 */
#include "foundation/fixed_step_timer.h"

#include <cmath>

void FixedStepTimer::Configure(double steps_per_second) {
    rate = steps_per_second;
    step = 1.0 / steps_per_second;
    firstCall = true;
    banked = 0;
}

bool FixedStepTimer::AddTime(FixedStepFrame& frame, double seconds) {
    if (!std::isfinite(seconds)) seconds = 0;
    if (firstCall) {
        firstCall = false;
        if (seconds < step) seconds = step;
    }
    if (seconds > 0) {
        banked += seconds;
        frame.lastStep = false;
    } else {
        seconds = 0;
        frame.lastStep = true;
    }
    frame.frameTime = seconds;
    frame.stepIndex = -1;
    frame.step = 0;
    return true;
}

bool FixedStepTimer::TakeStep(FixedStepFrame& frame) {
    // A zero, negative or infinite step would never empty the bank.
    const bool usable = step > 0 && std::isfinite(step);
    // A frame that added no time takes no full step, even if the bank holds one. At 50 steps per
    // second, 0.05 s gives two steps of 0.02 and leaves 0.01.
    if (usable && frame.frameTime > 0 && banked >= step) {
        banked -= step;
        ++frame.stepIndex;
        frame.step = step;
        frame.lastStep = banked < step;
        return true;
    }
    frame.step = 0;
    frame.lastStep = true;
    // Index -1 means no step ran yet; setting it to 0 makes the next call return false.
    if (frame.stepIndex == -1) {
        frame.stepIndex = 0;
        return true;
    }
    return false;
}
