// Rapid fire: volleys of homing shots with trails fired every step for two seconds of
// battle time, each shot flying three quarters of a second. Measures the registry and layer updates
// of the shots (no drawing) and reports the particle pool's size, which stays at the number of
// shots alive at once however long the fire goes on.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "effects/attack_effects.h"
#include "effects/effect.h"
#include "effects/shot_effect.h"

namespace {

struct TargetState : EffectState {
    float* TargetPosition(float out[3]) override {
        out[0] = 30, out[1] = 0, out[2] = 60;
        return out;
    }
};

void BM_RapidFireShots(benchmark::State& bench) {
    const int per_step = static_cast<int>(bench.range(0));
    GetEffectEngineHooks().loadTexture = [](const char*, D3DTexture**) { return false; };
    std::vector<std::unique_ptr<TargetState>> states(static_cast<size_t>(per_step));
    for (auto& s : states) {
        s = std::make_unique<TargetState>();
        s->typeId = 1;
        s->speed = 400;  // 0.5 s of flight
        s->direction = {0, 0, 1};
        s->homing = 4;
        s->extraTime = 0.25;
        s->trailRate = 20;
        s->sizes[0] = s->sizes[2] = 1;
        s->colour = 0xFFFFFFFF;
        s->drawMask = 1;
    }
    for (auto _ : bench) {
        ResetEffects();
        for (int step = 0; step < 120; ++step) {
            for (auto& s : states) new ShotEffect(s.get(), 1);
            UpdateEffects(1.0 / 60);
        }
    }
    bench.counters["pool"] = ShotParticlePoolSize();
    bench.counters["shots/step"] = per_step;
    ClearEffects();
}

}  // namespace

BENCHMARK(BM_RapidFireShots)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
