// Instructions per second of the script machine on tight loops (goal: at least 50 million
// a second on one core). The loops never end; the instruction budget cuts each slice.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/support/bench_main.h"
#include "bench/support/scratch_directory.h"
#include "foundation/log.h"
#include "platform/system/fs.h"
#include "shell/script/script_machine.h"
#include "tools/scrasm/scr_assembler.h"

namespace {

constexpr uint64_t kSlice = 1'000'000;

// 14 instructions a round: l1 ^= l0 * 3 + 7; ++l0 % 1000.
constexpr char kArithmetic[] = R"(
.local 0, 0
loop:
    push l[0]
    push 3
    mul
    push 7
    add
    push l[1]
    set.xor
    pop
    push l[0]
    preinc
    push 1000
    mod
    pop
    jump loop
)";

// 6 instructions a round: a counted loop on a global word with a conditional jump, the
// counter reset every million rounds.
constexpr char kCounting[] = R"(
.global 0, 0
loop:
    push g[1]
    postinc
    push 1000000
    lt
    fjump wrap
    jump loop
wrap:
    pop
    push 0
    push g[1]
    set
    pop
    jump loop
)";

vorn_bench::ScratchDirectory* g_dir = nullptr;

// Loads a script from the run's scratch folder as the one running thread.
bool StartScript(const char* source, const std::string& name) {
    std::vector<uint8_t> bytes;
    std::string errors;
    if (!AssembleScr(source, name + ".sa", &bytes, &errors)) return false;
    const std::string path = g_dir->path() + name + ".scr";
    vorn_bench::WriteFile(path, bytes);
    CScript::Instance().Reset();
    return CScript::Instance().Load(platform::ToInternal(path).c_str(), nullptr);
}

void RunSlices(benchmark::State& state, const char* source, const char* name) {
    SetLogEnabled(0);
    if (!StartScript(source, name)) {
        state.SkipWithError("the script did not load");
        return;
    }
    CScript& machine = CScript::Instance();
    uint64_t executed = 0;
    for (auto _ : state) {
        machine.SetInstructionBudget(kSlice);
        machine.RunScripts(0.0);
        executed += kSlice - machine.instruction_budget();
    }
    if (machine.threads().empty()) state.SkipWithError("the loop ended");
    state.SetItemsProcessed(static_cast<int64_t>(executed));
    state.counters["instructions/s"] =
        benchmark::Counter(static_cast<double>(executed), benchmark::Counter::kIsRate);
    machine.Reset();
}

void BM_ArithmeticLoop(benchmark::State& state) {
    RunSlices(state, kArithmetic, "arithmetic");
}
void BM_CountingLoop(benchmark::State& state) {
    RunSlices(state, kCounting, "counting");
}

BENCHMARK(BM_ArithmeticLoop);
BENCHMARK(BM_CountingLoop);

}  // namespace

int main(int argc, char** argv) {
    vorn_bench::ScratchDirectory dir;
    g_dir = &dir;
    return vorn_bench::RunBenchmarks(argc, argv);
}
