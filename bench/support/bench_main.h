// The plain main of a Google Benchmark program, for mains that prepare something first.
#pragma once

#include <benchmark/benchmark.h>

namespace vorn_bench {

inline int RunBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace vorn_bench
