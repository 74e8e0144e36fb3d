/*
 * Reads the monotonic and real-time clocks in the units its callers expect, and passes two kinds
 * of text to replaceable sinks. Each text function asks its own static sink first and falls back
 * to stderr, so setting one sink leaves the other alone. Nothing here locks the sinks, so set them
 * before other threads write text.
 */
#include "platform/system/system.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <sys/mman.h>

namespace platform {
namespace {

DebugOutputSink& Sink() {
    static DebugOutputSink sink;
    return sink;
}

DebugOutputSink& UserSink() {
    static DebugOutputSink sink;
    return sink;
}

bool DebugOutputToStderr() {
    // Read once, on the first text that reaches it; changing the variable later has no effect.
    static const bool enabled = [] {
        const char* value = std::getenv("VORN_DEBUG_OUTPUT");
        return value && std::strcmp(value, "1") == 0;
    }();
    return enabled;
}

}  // namespace

int64_t PerformanceCounter() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // 2 s and 5 ns give 2000000005, in the unit PerformanceFrequency reports.
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t PerformanceFrequency() {
    return 1000000000;
}

uint32_t TickCountMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Summed in 64 bits, then cut to the low 32, so the count wraps after about 49.7 days.
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

uint64_t SystemTimeAsFileTime() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    constexpr uint64_t kEpochDelta = 11644473600ULL;  // seconds from 1601 to 1970
    return (static_cast<uint64_t>(ts.tv_sec) + kEpochDelta) * 10000000ULL +
           static_cast<uint64_t>(ts.tv_nsec) / 100;
}

LocalDateTime ToLocalDateTime(uint64_t filetime) {
    constexpr uint64_t kEpochDelta = 11644473600ULL;
    const uint64_t seconds = filetime / 10000000ULL;
    // Times before 1970 become 0, since the unsigned subtraction would wrap.
    const time_t t = static_cast<time_t>(seconds > kEpochDelta ? seconds - kEpochDelta : 0);
    tm local{};
    LocalDateTime out;
    if (!localtime_r(&t, &local)) return out;
    out.year = local.tm_year + 1900;
    out.month = local.tm_mon + 1;
    out.day = local.tm_mday;
    out.hour = local.tm_hour;
    out.minute = local.tm_min;
    out.second = local.tm_sec;
    return out;
}

void DebugOutput(const char* text) {
    if (!text) return;
    if (Sink()) {
        Sink()(text);
        return;
    }
    if (DebugOutputToStderr()) std::fputs(text, stderr);
}

void AdviseRandomAccessTable(void* data, size_t bytes) {
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    // The start rounds up and the end down: 6 MiB at address 3 MiB gives 4 to 8 MiB.
    const auto begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
    // A table without a whole 2 MiB page is skipped; its length could wrap.
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void SetDebugOutputSink(DebugOutputSink sink) {
    Sink() = std::move(sink);
}

void UserMessage(const char* text) {
    if (!text) return;
    if (UserSink()) {
        UserSink()(text);
        return;
    }
    std::fputs(text, stderr);
    std::fflush(stderr);
}

void SetUserMessageSink(DebugOutputSink sink) {
    UserSink() = std::move(sink);
}

}  // namespace platform
