/*
 * Keeps timers in a map keyed by window and id and runs the due ones on whichever thread calls
 * PumpTimers. One mutex guards the shared state, and the pump releases it around each procedure,
 * so a procedure can call back into these functions. The pump works from a snapshot and looks each
 * timer up again before a run, comparing serial numbers to notice a kill or a replacement.
 */
#include "platform/window/timers.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/system/system.h"

namespace platform {
namespace {

struct Timer {
    uint32_t period = 1;
    int64_t due = 0;
    uint64_t serial = 0;  // changes when the timer is replaced, so a pump stops running it
    TimerProc proc;
};

using TimerKey = std::pair<TimerWindow, uint32_t>;

struct Service {
    std::mutex mutex;
    std::map<TimerKey, Timer> timers;
    uint64_t next_serial = 1;
    std::function<int64_t()> clock;
    bool pumping = false;
};

Service& TheService() {
    static Service service;
    return service;
}

int64_t MonotonicMs() {
    return PerformanceCounter() / (PerformanceFrequency() / 1000);
}

// The caller holds the mutex, because SetTimerClock may swap the clock; a replacement clock must
// therefore not call into the service.
int64_t NowLocked(Service& s) {
    return s.clock ? s.clock() : MonotonicMs();
}

}  // namespace

uint32_t SetWindowTimer(TimerWindow window, uint32_t id, uint32_t period_ms, TimerProc proc) {
    if (id == 0 || !proc) return 0;
    Service& s = TheService();
    std::lock_guard lock(s.mutex);
    Timer& timer = s.timers[{window, id}];
    timer.period = std::max<uint32_t>(period_ms, 1);
    timer.due = NowLocked(s) + timer.period;
    timer.serial = s.next_serial++;
    timer.proc = std::move(proc);
    return id;
}

bool KillWindowTimer(TimerWindow window, uint32_t id) {
    Service& s = TheService();
    std::lock_guard lock(s.mutex);
    return s.timers.erase({window, id}) != 0;
}

bool HasWindowTimer(TimerWindow window, uint32_t id) {
    Service& s = TheService();
    std::lock_guard lock(s.mutex);
    return s.timers.count({window, id}) != 0;
}

void KillAllTimers() {
    Service& s = TheService();
    std::lock_guard lock(s.mutex);
    s.timers.clear();
}

int PumpTimers() {
    Service& s = TheService();
    struct Due {
        TimerKey key;
        uint64_t serial;
        int64_t due;
    };
    std::vector<Due> due;
    int64_t now;
    {
        std::lock_guard lock(s.mutex);
        // Covers a nested call as well as a second thread: both leave the work to the pump under
        // way.
        if (s.pumping) return 0;
        now = NowLocked(s);
        for (auto& [key, timer] : s.timers)
            if (timer.due <= now) due.push_back({key, timer.serial, timer.due});
        if (due.empty()) return 0;
        s.pumping = true;
    }
    // Longest overdue first; equal due times keep the map's key order.
    std::stable_sort(due.begin(), due.end(),
                     [](const Due& a, const Due& b) { return a.due < b.due; });
    int runs = 0;
    for (const Due& d : due) {
        for (int n = 0;; ++n) {
            TimerProc proc;
            {
                std::lock_guard lock(s.mutex);
                auto it = s.timers.find(d.key);
                if (it == s.timers.end() || it->second.serial != d.serial) break;
                Timer& timer = it->second;
                // The pump keeps one value of now throughout, so slow procedures cannot prolong
                // it. With period 10, due 100 and now 135 the timer runs for 100, 110, 120 and
                // 130, then stops at due 140.
                if (timer.due > now) break;
                if (n == kTimerMaxCatchUp) {
                    timer.due = now + timer.period;
                    break;
                }
                timer.due += timer.period;
                // A copy, as the procedure may erase or replace its own map entry while it runs.
                proc = timer.proc;
            }
            proc(d.key.first, d.key.second);
            ++runs;
        }
    }
    std::lock_guard lock(s.mutex);
    s.pumping = false;
    return runs;
}

int64_t MsUntilNextTimer() {
    Service& s = TheService();
    std::lock_guard lock(s.mutex);
    if (s.timers.empty()) return -1;
    const int64_t now = NowLocked(s);
    int64_t next = INT64_MAX;
    for (const auto& [key, timer] : s.timers) next = std::min(next, timer.due);
    return std::max<int64_t>(0, next - now);
}

void SetTimerClock(std::function<int64_t()> clock) {
    Service& s = TheService();
    std::lock_guard lock(s.mutex);
    s.clock = std::move(clock);
}

int64_t TimerClockMs() {
    Service& s = TheService();
    std::lock_guard lock(s.mutex);
    return NowLocked(s);
}

}  // namespace platform
