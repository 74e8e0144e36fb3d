// Clocks, the debugger output and small process facts: what the Windows kernel gave the
// callers (performance counter, timeGetTime, FILETIME, OutputDebugString).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace platform {

// Performance counter: a monotonic tick count and its frequency in ticks per second.
int64_t PerformanceCounter();
int64_t PerformanceFrequency();

// Milliseconds of a monotonic clock, wrapping at 32 bits like timeGetTime.
uint32_t TickCountMs();

// Current wall-clock time in 100 ns units since 1601-01-01 (the FILETIME epoch).
uint64_t SystemTimeAsFileTime();

// A wall-clock time of that kind as the local calendar date and time (month 1-12).
struct LocalDateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
LocalDateTime ToLocalDateTime(uint64_t filetime);

// The debugger output: on the system the game was made for nobody sees it unless a
// debugger listens, so here it is silent unless VORN_DEBUG_OUTPUT=1, which sends it to
// stderr (tests: SetDebugOutputSink).
void DebugOutput(const char* text);

// Messages meant for the person who started the program ("already running", no display, no
// log file): always written to stderr, whatever VORN_DEBUG_OUTPUT says (tests:
// SetUserMessageSink).
void UserMessage(const char* text);

// A table read at random: asks the system to back the whole 2 MiB pages inside
// [data, data + bytes) with huge pages, so its lookups miss the address cache less. Only a
// hint: harmless where the system declines, and the memory stays the caller's.
void AdviseRandomAccessTable(void* data, size_t bytes);

// Re-entrant lock, the stand-in for a critical section.
using RecursiveMutex = std::recursive_mutex;

// ---------------------------------------------------------------------------------------
// Tests

// A sink that receives every text of the debugger output instead (an empty function
// restores stderr).
using DebugOutputSink = std::function<void(const char* text)>;
void SetDebugOutputSink(DebugOutputSink sink);
// The same for the messages of UserMessage.
void SetUserMessageSink(DebugOutputSink sink);

}  // namespace platform
