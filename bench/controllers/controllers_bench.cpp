// The controller machine against plain C++: 1 000 controllers each run a program of float
// arithmetic, maths, a branch and a counter for 600 steps (ten seconds of battle) while two
// motion channels move their unit (a sway for the whole run, and a new one-second line
// whenever the last has ended), against the same arithmetic and the same movements written
// as a C++ loop over 1 000 records. The program's loop has no wait, so each step runs its
// body once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "battle/units/controller.h"
#include "bench/support/bench_main.h"
#include "bench/support/scratch_directory.h"
#include "foundation/log.h"
#include "tools/qcc/qcc_source.h"

namespace {

constexpr int kControllers = 1000;
constexpr int kSteps = 600;

const char kProgram[] = R"(
function "1"
    DECLARE "t", 0.0
    DECLARE "x", 0.0
    DECLARE "z", 0.0
    DECLARE "n", 0
    DECLARE "speed", 1.5
    SWAYSIN 1, 20.0, 0.5, 0, 1
    LOOP
        ADD "t", @t, 0.016666668
        MUL "x", @speed, @t
        SIN "z", @t
        MUL "z", @z, 20.0
        INC "n"
        IFGT @n, 100
            SET "n", 0
        ENDIF
        ADD "x", @x, @z
        IFSTILL
            MOVE -1.0, 10.0, 0, 1, 2
        ENDIF
    LOOPEND
end
)";

class BenchHost : public ControllerHost {
  public:
    bool IsInViewArea() override { return true; }
    bool IsOutsideStageArea() override { return false; }
    int32_t UnitState() override { return 2; }
    bool VisibleDepth(float*, float*) override { return false; }
    bool IsBusy() override { return false; }
    bool SkinOption() override { return false; }
    ControllerSkinState SkinState() override { return {}; }
    int32_t Group() override { return 0; }
    int32_t Difficulty() override { return 1; }
    bool BossPhase() override { return false; }
    bool PlayerPosition(float p[3]) override {
        p[0] = p[1] = p[2] = 0;
        return true;
    }
    bool HeldEffectUnits() override { return false; }
    bool ItemDrop(bool*, float*) override { return false; }
    const void* Identity() override { return this; }
};

void Prepare(const std::string& dir) {
    SetLogEnabled(0);
    QccSource source;
    std::string errors;
    if (!ParseQccSource(std::string(".include \"controller_opcodes.txt\"\n") + kProgram,
                        VORN_QCC_TOOLS "/bench.qcc.txt", &source, &errors)) {
        std::fprintf(stderr, "%s", errors.c_str());
        std::exit(1);
    }
    vorn_bench::WriteFile(dir + "data/BtEnemy.dat", WriteQcc(source.program));
}

// The argument is the number of controllers; they run 600 000 controller steps in all, so
// 1 000 run 600 steps (the battle's case) and 10, whose state stays in the core's caches,
// run 60 000: the difference is the cost of the controllers' state falling out of cache.
void BM_ControllerPrograms(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const int steps = kControllers * kSteps / count;
    double commands = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CONTROLLERMANAGER manager(nullptr);
        std::vector<std::unique_ptr<CONTROLLER>> controllers;
        for (int i = 0; i < count; ++i)
            controllers.emplace_back(
                CONTROLLER::Create(&manager, std::make_unique<BenchHost>(), 1));
        state.ResumeTiming();
        float position[3] = {0, 0, 0};
        for (int step = 0; step < steps; ++step)
            for (auto& c : controllers) c->Run(1.0 / 60, true, position);
        benchmark::DoNotOptimize(position);
        state.PauseTiming();
        for (auto& c : controllers) commands += static_cast<double>(c->commandsRun());
        controllers.clear();
        state.ResumeTiming();
    }
    state.counters["commands/s"] = benchmark::Counter(commands, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ControllerPrograms)->Arg(kControllers)->Arg(10)->Unit(benchmark::kMillisecond);

// The same arithmetic and movements in C++.
void BM_PlainLoop(benchmark::State& state) {
    struct Enemy {
        float t = 0, x = 0, z = 0, speed = 1.5f;
        int32_t n = 0;
        double clock = 0, lineStart = -1;
        float position = 0, sway = 0, lineFrom = 0, line = 0;
    };
    constexpr double kDt = 1.0 / 60;
    for (auto _ : state) {
        std::vector<Enemy> enemies(kControllers);
        for (int step = 0; step < kSteps; ++step) {
            for (Enemy& e : enemies) {
                e.t += 0.016666668f;
                e.x = e.speed * e.t;
                e.z = std::sin(e.t) * 20.0f;
                if (++e.n > 100) e.n = 0;
                e.x += e.z;
                if (e.lineStart < 0) {
                    e.lineStart = e.clock;
                    e.line = e.lineFrom = e.position;
                }
                e.clock += kDt;
                // The sway's point and the line's point, their movements added.
                const float sway = 20.0f * std::sin(static_cast<float>(e.clock * 0.5 * 6.2831855));
                const double t = std::min(1.0, e.clock - e.lineStart);
                const float line = e.lineFrom + static_cast<float>(t * 10.0);
                e.position += (sway - e.sway) + (line - e.line);
                e.sway = sway;
                e.line = line;
                if (t >= 1.0) e.lineStart = -1;
            }
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(enemies.data());
    }
    state.counters["steps/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kControllers * kSteps,
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const vorn_bench::ScratchDirectory dir;
    Prepare(dir.path());
    return vorn_bench::RunBenchmarks(argc, argv);
}
