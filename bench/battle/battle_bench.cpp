// One battle step with 2 000 registered tasks (the scheduler's update pass with its stamps,
// inside BATTLESYSTEM::RunStep) against a plain loop calling the same virtual handler of the
// same tasks. Goal: the step within 1.3 times the plain loop.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "battle/flow/battle_front_end.h"
#include "battle/stage/battle_system.h"
#include "bench/battle/bench_stage.h"
#include "foundation/log.h"
#include "foundation/resource_paths.h"
#include "platform/system/fs.h"
#include "shell/modes/game_mode.h"
#include "tools/ved/ved_source.h"

namespace {

constexpr int kTasks = 2000;

// A task with a little work of the kind a unit's step starts with.
struct Mover : BattleTask {
    Mover(BATTLESYSTEM* owner, int priority) : BattleTask(owner) {
        SetPhaseEnable(kPhaseUpdate, true);
        SetPhasePriority(kPhaseUpdate, priority);
        AttachToOwner();
    }
    bool OnUpdate(BattleStepRecord* step) override {
        position += velocity * step->step;
        return step->groups[1] != 0;
    }
    double position = 0, velocity = 1;
};

BATTLESYSTEM* MakeBattle(std::vector<Mover*>* movers) {
    SetLogEnabled(0);
    WriteBenchStage();
    GameMode = kGameModeAdventure;
    if (!BeginBattle(0, 0, true)) return nullptr;
    BATTLESYSTEM* battle = BattleInstance(kInstanceGet, 0, 0, false);
    for (int i = 0; i < kTasks; ++i) movers->push_back(new Mover(battle, (i * 7919) % 997));
    battle->state = kBattlePlaying;
    return battle;
}

BattleStepRecord Step() {
    BattleStepRecord step;
    step.step = 1.0 / 60;
    for (uint8_t& g : step.groups) g = 1;
    return step;
}

void BM_BattleStep(benchmark::State& state) {
    std::vector<Mover*> movers;
    BATTLESYSTEM* battle = MakeBattle(&movers);
    if (!battle) {
        state.SkipWithError("the battle did not begin");
        return;
    }
    BattleStepRecord step = Step();
    battle->RunStep(&step);  // sorts once
    for (auto _ : state) battle->RunStep(&step);
    state.SetItemsProcessed(state.iterations() * kTasks);
    ShutdownBattle();
}
BENCHMARK(BM_BattleStep);

void BM_PlainLoop(benchmark::State& state) {
    std::vector<Mover*> movers;
    BATTLESYSTEM* battle = MakeBattle(&movers);
    if (!battle) {
        state.SkipWithError("the battle did not begin");
        return;
    }
    // The same tasks in the order the scheduler calls them.
    BattleStepRecord step = Step();
    battle->RunStep(&step);
    std::vector<Task*> tasks;
    for (const PhaseEntry& e : battle->scheduler.phases[kPhaseUpdate].tasks)
        tasks.push_back(e.task);
    for (auto _ : state) {
        bool all = true;
        for (Task* t : tasks) all &= t->OnUpdate(&step);
        benchmark::DoNotOptimize(all);
    }
    state.SetItemsProcessed(state.iterations() * kTasks);
    ShutdownBattle();
}
BENCHMARK(BM_PlainLoop);

}  // namespace

BENCHMARK_MAIN();
