// Battle steps with 250, 500, 1 000 and 2 000 units moving and colliding: the whole step
// (BATTLESYSTEM::RunStep: bodies, pair tests, contact carry-over, then every unit's step).
// Half the units are of a kind that the other half's mask hits and the other way round, so
// every pair whose bodies touch passes the masks. Goal: 1 000 units within 4 ms a step on one
// core; the growth from size to size is printed as "per unit".
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "battle/flow/battle_front_end.h"
#include "battle/stage/battle_records.h"
#include "battle/stage/battle_system.h"
#include "battle/units/unit.h"
#include "battle/units/unit_create_params.h"
#include "bench/battle/bench_stage.h"
#include "foundation/log.h"
#include "foundation/resource_paths.h"
#include "platform/system/fs.h"
#include "shell/modes/game_mode.h"
#include "tools/ved/ved_source.h"

namespace {

// Units wander in [-area, area] on both axes; 60 holds 1 000 units of radius 1 at about one
// contact per two units.
constexpr float kArea = 60;

RaceRecord Race(int32_t kind, int32_t other) {
    RaceRecord r;
    r.id = kind;
    r.kind = kind;
    r.collisionMask = 1u << other;
    r.attackPower = 1;
    r.maxLife = 1000000000;  // they hurt each other without dying during the run
    r.bodyShape = kShapeCircle;
    r.bodyRadius = 1;
    r.defaultScale = 1;
    return r;
}

// A unit that walks in a straight line and turns back at the area's edges.
class Walker : public CharacterUnit {
  public:
    Walker(BATTLESYSTEM* b, const UnitCreateParams& p, const UnitParameters& initial,
           std::ostream& errors, float area, float vx, float vz)
        : CharacterUnit(b, p, initial, errors), area_(area), vx_(vx), vz_(vz) {}

    bool PreUpdate(BattleStepRecord*, UnitMove* move) override {
        if (std::abs(move->from.x) > area_) vx_ = move->from.x > 0 ? -std::abs(vx_) : std::abs(vx_);
        if (std::abs(move->from.z) > area_) vz_ = move->from.z > 0 ? -std::abs(vz_) : std::abs(vz_);
        move->velocity.SetX(vx_);
        move->velocity.SetZ(vz_);
        return true;
    }

  private:
    float area_, vx_, vz_;
};

// Range 0: the number of units; range 1: 0 all in the same area (more units, more crowding:
// contacts grow with the square), 1 an area growing with the count (constant density).
void BM_UnitsStep(benchmark::State& state) {
    static const RaceRecord kRaces[2] = {Race(5, 6), Race(6, 5)};
    SetLogEnabled(0);
    WriteBenchStage();
    GameMode = kGameModeAdventure;
    if (!BeginBattle(0, 0, true)) {
        state.SkipWithError("the battle did not begin");
        return;
    }
    BATTLESYSTEM* battle = BattleInstance(kInstanceGet, 0, 0, false);
    battle->state = kBattlePlaying;
    const int64_t n = state.range(0);
    const float area = state.range(1) ? kArea * std::sqrt(static_cast<float>(n) / 1000.0f) : kArea;
    std::mt19937 random(42);
    std::uniform_real_distribution<float> place(-area, area), speed(-8, 8);
    for (int64_t i = 0; i < n; ++i) {
        UnitCreateParams p;
        p.race = &kRaces[i % 2];
        p.groundPoint = {place(random), 0, place(random)};
        UnitParameters initial;
        initial.life = p.race->maxLife;
        std::ostringstream errors;
        auto* unit = new Walker(battle, p, initial, errors, area, speed(random), speed(random));
        unit->Activate();  // held by itself and the battle's list, freed with the battle
    }
    BattleStepRecord step;
    step.step = 1.0 / 60;
    for (uint8_t& g : step.groups) g = 1;
    battle->RunStep(&step);
    size_t contacts = 0;
    for (auto _ : state) {
        battle->RunStep(&step);
        contacts = 0;
        for (UNIT* u : battle->units) contacts += u->hits.size();
    }
    state.counters["contacts"] = static_cast<double>(contacts);
    state.counters["per unit"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
    ShutdownBattle();
}
BENCHMARK(BM_UnitsStep)
    ->ArgsProduct({{250, 500, 1000, 2000}, {0, 1}})
    ->ArgNames({"units", "spread"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
