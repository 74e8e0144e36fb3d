// What the drawing benchmarks share: a frame of the device timed against the same frame on
// plain OpenGL in alternate runs (so both meet the same load), the plain side's quads or its
// replay of the device's recorded frame, the closing line of both times and their ratio, and
// a main that runs the benchmarks with llvmpipe's default threads and again single-threaded.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "foundation/d3d_application.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/gfx_reference.h"

namespace vorn_bench {

// Mean times of one frame in milliseconds, the device's and the plain one's.
struct FrameComparison {
    double device_ms = 0, raw_gl_ms = 0;
    double ratio() const { return raw_gl_ms > 0 ? device_ms / raw_gl_ms : 0; }
};

// Each iteration draws the device's frame, then the plain frame, each waited for by its
// caller; the counters are their mean times (the device's under `device_counter`) and the
// device's time over the plain one.
inline FrameComparison CompareFrames(benchmark::State& state,
                                     const std::function<void()>& device_frame,
                                     const std::function<void()>& plain_frame,
                                     const char* device_counter = "device_ms") {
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
    if (n == 0) return {};
    const FrameComparison c{device_s / n * 1000, plain_s / n * 1000};
    state.counters[device_counter] = c.device_ms;
    state.counters["raw_gl_ms"] = c.raw_gl_ms;
    state.counters["ratio"] = c.ratio();
    return c;
}

// As CompareFrames, but each side's `percentile` (0 to 1, of the iterations' frames, each
// timed apart) instead of the mean; the counters are named "<device_counter>_p<NN>" and
// "raw_gl_ms_p<NN>", the means beside them.
inline FrameComparison CompareFramePercentile(benchmark::State& state,
                                              const std::function<void()>& device_frame,
                                              const std::function<void()>& plain_frame,
                                              double percentile,
                                              const char* device_counter = "device_ms") {
    using Clock = std::chrono::steady_clock;
    device_frame();
    plain_frame();
    std::vector<double> device_ms, plain_ms;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        device_frame();
        const auto t1 = Clock::now();
        plain_frame();
        const auto t2 = Clock::now();
        device_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        plain_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    if (device_ms.empty()) return {};
    const auto at = [percentile](std::vector<double> times) {
        std::sort(times.begin(), times.end());
        const double rank = std::ceil(percentile * static_cast<double>(times.size()));
        const size_t i = static_cast<size_t>(std::max(rank, 1.0)) - 1;
        return times[std::min(i, times.size() - 1)];
    };
    const auto mean = [](const std::vector<double>& times) {
        double sum = 0;
        for (double t : times) sum += t;
        return sum / static_cast<double>(times.size());
    };
    const FrameComparison c{at(device_ms), at(plain_ms)};
    const std::string suffix = "_p" + std::to_string(static_cast<int>(percentile * 100 + 0.5));
    state.counters[device_counter + suffix] = c.device_ms;
    state.counters["raw_gl_ms" + suffix] = c.raw_gl_ms;
    state.counters[device_counter] = mean(device_ms);
    state.counters["raw_gl_ms"] = mean(plain_ms);
    state.counters["ratio" + suffix] = c.ratio();
    return c;
}

// The device's frame (waited for here) against `drawer` replaying `frame`, recorded from the
// device beforehand; `drawer` is a ReferenceQuadDrawer or a ReferenceSceneDrawer. Mean
// times, or with a `percentile` (0 to 1) that percentile of the frames. False, with the
// benchmark skipped, without a context or a recorded draw.
template <typename Drawer>
bool CompareWithReplay(benchmark::State& state, Drawer& drawer,
                       const platform::ReferenceFrame& frame,
                       const std::function<void()>& device_frame, FrameComparison* out = nullptr,
                       double percentile = 0) {
    if (!drawer.Ok() || frame.draw_count() == 0) {
        state.SkipWithError("no OpenGL context or nothing recorded");
        return false;
    }
    const auto device = [&] {
        device_frame();
        D3DApp()->device->WaitIdle();
    };
    const auto plain = [&] {
        drawer.DrawFrame(frame);
        drawer.WaitIdle();
    };
    const FrameComparison c = percentile > 0
                                  ? CompareFramePercentile(state, device, plain, percentile)
                                  : CompareFrames(state, device, plain);
    state.counters["draws"] = static_cast<double>(frame.draw_count());
    if (out) *out = c;
    return true;
}

// The plain side of the quad benchmarks: `count` textured, alpha-blended quads of
// pre-transformed vertices the caller writes anew every frame, drawn in one call.
class RawQuads {
  public:
    struct Vertex {
        float x, y, z, rhw;
        uint32_t color;
        float u, v;
    };

    RawQuads(uint32_t width, uint32_t height, size_t count, uint32_t texture_width,
             uint32_t texture_height, const uint32_t* argb)
        : drawer_(width, height), vertices_(count * 6) {
        if (drawer_.Ok()) drawer_.SetTexture(texture_width, texture_height, argb);
    }
    bool Ok() const { return drawer_.Ok(); }

    // Quad `i`: the rectangle from (x, y) of w x h pixels at depth z, showing u0..u1 x v0..v1.
    void Put(size_t i, float x, float y, float w, float h, float z, uint32_t color, float u0,
             float v0, float u1, float v1) {
        const Vertex a{x, y, z, 1, color, u0, v0}, b{x + w, y, z, 1, color, u1, v0},
            c{x + w, y + h, z, 1, color, u1, v1}, e{x, y + h, z, 1, color, u0, v1};
        Vertex* q = &vertices_[i * 6];
        q[0] = a, q[1] = b, q[2] = e, q[3] = e, q[4] = b, q[5] = c;
    }
    // Draws every quad and waits for the renderer.
    void Draw() {
        drawer_.Draw(vertices_.data(), static_cast<uint32_t>(vertices_.size()));
        drawer_.WaitIdle();
    }

  private:
    platform::ReferenceQuadDrawer drawer_;
    std::vector<Vertex> vertices_;
};

// The run's closing line: "<what>: D ms a frame, raw OpenGL: R ms, ratio X (goal: at most
// 1.5)", when the comparison ran.
inline void PrintComparison(const char* what, const FrameComparison& c) {
    if (c.raw_gl_ms > 0)
        std::printf("%s: %.3f ms a frame, raw OpenGL: %.3f ms, ratio %.2f (goal: at most 1.5)\n",
                    what, c.device_ms, c.raw_gl_ms, c.ratio());
    std::fflush(stdout);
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
