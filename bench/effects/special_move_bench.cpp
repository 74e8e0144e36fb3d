// One frame of the heaviest special move at its peak at 800 x 600 on the headless device
// (llvmpipe): the monster move three seconds in, its strike's smoke at its thickest (some
// 700 puffs over the racing rows), run through the effect registry from the move's start
// with every picture a banded texture in memory; against a minimal program straight on
// OpenGL replaying the same rectangles (recorded from the device) in the same run, with
// llvmpipe's default threads and single-threaded. The goal: within 1.5x of the straight
// program. Both wait for the renderer at the end of every frame.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/support/bench_device.h"
#include "bench/support/bench_texture.h"
#include "bench/support/raw_gl_comparison.h"
#include "effects/attack_effects.h"
#include "effects/effect.h"
#include "effects/effect_layer.h"
#include "foundation/d3d_application.h"
#include "foundation/d3d_texture.h"
#include "foundation/log.h"
#include "foundation/time_random.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/gfx_reference.h"

namespace {

using namespace platform;

constexpr uint32_t kWidth = 800, kHeight = 600;
constexpr float kPi = 3.14159265f;

Ref<D3DTexture> g_texture;  // every effect picture of the run

struct Scene {
    EffectState state;
    ReferenceFrame frame;
    int32_t particles = 0;

    Scene() {
        SetLogEnabled(0);
        if (!MakeBenchDevice(kWidth, kHeight, false)) std::abort();
        g_texture = vorn_bench::BandTexture(256, 0xC0FFFFFF, 0x60FFC080);
        if (!g_texture) std::abort();
        GetEffectEngineHooks().loadTexture = [](const char*, D3DTexture** out) {
            g_texture->AddRef();
            *out = g_texture;
            return true;
        };
        SeedRandom(5489);
        ResetEffects();
        D3D_SetLookAt({0, 60, -70}, {0, 0, 0}, {0, 1, 0});
        D3D_SetPerspective(kPi / 4, 4.0f / 3, 1, 1000);

        state.typeId = 47;
        state.drawMask = 1;
        if (!CreateAttackEffect(&state)) std::abort();
        SetEffectCaptureSwitches(true, true);
        CaptureEffectCamera();
        UpdateEffects(0);
        for (int i = 0; i < 180; ++i) UpdateEffects(1.0 / 60);  // three seconds in
        for (int32_t pass = 0; pass < kEffectPassCount; ++pass)
            if (EffectLayer* layer = GetEffectLayer(pass))
                for (int32_t i = 0; i < layer->ParticleSlotCount(); ++i)
                    particles += layer->ParticleInSlot(i) != nullptr;
        SetScreenPassStates();
        Draw();
        frame.Capture(D3DApp()->device, [this] { DrawPasses(); });
    }
    ~Scene() {
        ClearEffects();
        g_texture = {};
    }

    void DrawPasses() {
        GfxDevice* d = D3DApp()->device;
        d->Clear(0, nullptr, kClearTarget, 0xFF000000, 1, 0);
        d->BeginScene();
        CaptureEffectCamera();
        for (int32_t pass : {4, 0, 1, 3, 2, 5}) DrawEffects(pass, kEffectMaskAll);
        d->EndScene();
    }
    void Draw() { DrawPasses(); }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void BM_HeaviestMoveAtItsPeakAgainstRawGl(benchmark::State& state) {
    Scene& scene = TheScene();
    static ReferenceQuadDrawer drawer(kWidth, kHeight);
    if (!vorn_bench::CompareWithReplay(state, drawer, scene.frame, [&] { scene.Draw(); })) return;
    state.counters["particles"] = scene.particles;
    state.counters["skipped"] = static_cast<double>(scene.frame.skipped());
}
BENCHMARK(BM_HeaviestMoveAtItsPeakAgainstRawGl)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    return vorn_bench::RunWithDefaultAndOneThread(argc, argv, [] {});
}
