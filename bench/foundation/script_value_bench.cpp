// Reading a string argument as a number every step, as the controller programs do: the
// cached value against the plain one that parses each time; and the number texts.
#include <benchmark/benchmark.h>

#include "foundation/numeric_utils.h"
#include "foundation/script_value.h"

namespace {

void BM_PlainValueAsFloat(benchmark::State& state) {
    ScriptValueBase value;
    value = "123.456";
    for (auto _ : state) benchmark::DoNotOptimize(value.AsFloat());
}
BENCHMARK(BM_PlainValueAsFloat);

void BM_CachedValueAsFloat(benchmark::State& state) {
    ScriptValue value("123.456");
    for (auto _ : state) benchmark::DoNotOptimize(value.AsFloat());
}
BENCHMARK(BM_CachedValueAsFloat);

void BM_CachedValueAsInt(benchmark::State& state) {
    ScriptValue value("0x1F");
    for (auto _ : state) benchmark::DoNotOptimize(value.AsInt());
}
BENCHMARK(BM_CachedValueAsInt);

void BM_ParseFloat(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ParseFloat(" -12345.678e-3", false));
}
BENCHMARK(BM_ParseFloat);

void BM_FormatGeneral(benchmark::State& state) {
    float value = 0.1f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormatGeneral(value));
        value += 1.25f;
    }
}
BENCHMARK(BM_FormatGeneral);

}  // namespace
