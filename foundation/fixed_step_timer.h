// The clock of the battle's simulation: frames bank their elapsed time, and the battle runs
// as many whole steps of 1/rate seconds as the bank holds, or one step of length 0 when
// none fits, so every frame runs at least one step.
//
//   timer.AddTime(frame, seconds);
//   while (timer.TakeStep(frame)) RunStep(frame);   // leaving early keeps the rest banked
#pragma once

#include <cstdint>

// Filled by the timer, handed to every step of one frame.
struct FixedStepFrame {
    double frameTime = 0;    // seconds this frame added (0 when it added nothing)
    double step = 0;         // length of the step being run (0 for the zero step)
    int32_t stepIndex = -1;  // -1 after AddTime, then 0, 1, 2, ...
    bool lastStep = false;   // the step being run is the frame's last
};

class FixedStepTimer {
  public:
    // Steps per second; the first frame after this always yields at least one full step.
    void Configure(double rate);
    // Banks one frame's time and prepares the record; always true. A time that is not a
    // finite number adds nothing.
    bool AddTime(FixedStepFrame& frame, double seconds);
    // True when the caller is to run the step the record describes. Without a positive
    // finite step (not configured, or a rate of 0 or less) only the zero step runs.
    bool TakeStep(FixedStepFrame& frame);

    double rate = 0;
    double step = 0;  // 1 / rate; the battle paces its frames by it
    bool firstCall = false;
    double banked = 0;  // seconds received and not yet consumed by steps
};
