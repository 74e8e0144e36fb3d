// What the drawing benchmarks share: a frame of the device timed against the same frame on
// plain OpenGL in alternate runs (so both meet the same load), and a main that runs the
// benchmarks with llvmpipe's default threads and again single-threaded.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace vorn_bench {

// Each iteration draws the device's frame, then the plain frame, each waited for; the
// counters are their mean times in milliseconds and the device's time over the plain one.
inline void CompareFrames(benchmark::State& state, const std::function<void()>& device_frame,
                          const std::function<void()>& plain_frame) {
    using Clock = std::chrono::steady_clock;
    device_frame();  // warm, and done with whatever was queued before
    plain_frame();
    double device_s = 0, plain_s = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        device_frame();
        const auto t1 = Clock::now();
        plain_frame();
        const auto t2 = Clock::now();
        device_s += std::chrono::duration<double>(t1 - t0).count();
        plain_s += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    if (n == 0) return;
    state.counters["device_ms"] = device_s / n * 1000;
    state.counters["raw_gl_ms"] = plain_s / n * 1000;
    state.counters["ratio"] = plain_s > 0 ? device_s / plain_s : 0;
}

// Runs the benchmarks, then, unless LP_NUM_THREADS was set, runs this program again with
// LP_NUM_THREADS=1. `cleanup` runs before that, as the second run replaces this process.
inline int RunWithDefaultAndOneThread(int argc, char** argv, const std::function<void()>& cleanup) {
    const bool chosen = std::getenv("LP_NUM_THREADS") != nullptr;
    std::printf("llvmpipe threads: %s\n", chosen ? std::getenv("LP_NUM_THREADS") : "default");
    std::fflush(stdout);
    std::vector<char*> args(argv, argv + argc + 1);  // Initialize takes its own flags out
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    cleanup();
    if (chosen) return 0;
    std::fflush(stdout);
    ::setenv("LP_NUM_THREADS", "1", 1);
    ::execv("/proc/self/exe", args.data());
    std::perror("second run");
    return 1;
}

}  // namespace vorn_bench
