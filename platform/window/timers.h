// Window timers without a window system: a timer is named by its owner window and an id,
// as the callers used Win32 timers, and runs when the main loop pumps the service. Setting a
// timer that exists replaces it. Procedures run on the pumping thread; timers may be set and
// killed from any thread.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

using TimerWindow = void*;
using TimerProc = std::function<void(TimerWindow window, uint32_t id)>;

// Most runs of one timer in one pump: a timer that is several periods overdue (a slow frame)
// runs once per period elapsed up to this count, so a timed fade keeps its length; beyond it
// the timer starts counting afresh.
inline constexpr int kTimerMaxCatchUp = 100;

// Sets or replaces the timer; the first run is one period from now. A period of 0 counts as
// 1 ms. Returns the id, or 0 for id 0 or an empty procedure.
uint32_t SetWindowTimer(TimerWindow window, uint32_t id, uint32_t period_ms, TimerProc proc);
// False when there was no such timer.
bool KillWindowTimer(TimerWindow window, uint32_t id);
bool HasWindowTimer(TimerWindow window, uint32_t id);

// Runs the timers that are due and returns the number of runs. A procedure may set and kill
// timers, its own included; a pump called from inside a procedure does nothing.
int PumpTimers();

// Milliseconds until the next timer is due (0 when one is due now), or -1 without timers:
// how long a waiting main loop may sleep.
int64_t MsUntilNextTimer();

// The clock of the service in milliseconds (a monotonic clock unless a test replaced it).
int64_t TimerClockMs();

// Kills every timer (tests, shutdown).
void KillAllTimers();

// ---------------------------------------------------------------------------------------
// Tests

// Replaces the clock of the service (an empty function restores the monotonic clock).
void SetTimerClock(std::function<int64_t()> clock);

}  // namespace platform
