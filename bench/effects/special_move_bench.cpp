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

D3DTexture* g_texture = nullptr;

// A texture of soft bands, in memory: every effect picture of the run.
bool MakeBandTexture(uint32_t size) {
    if (GfxFailed(D3D_CreateTexture(&g_texture, size, size, 0, kFmtA8R8G8B8, kPoolManaged)))
        return false;
    GfxLockedRect locked;
    if (GfxFailed(g_texture->GetTexture()->LockRect(0, &locked, nullptr, 0))) return false;
    for (uint32_t y = 0; y < size; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<char*>(locked.bits) + y * locked.pitch);
        for (uint32_t x = 0; x < size; ++x) row[x] = (x / 8 + y / 8) % 2 ? 0xC0FFFFFF : 0x60FFC080;
    }
    g_texture->GetTexture()->UnlockRect(0);
    return true;
}

struct Scene {
    EffectState state;
    ReferenceFrame frame;
    int32_t particles = 0;

    Scene() {
        SetLogEnabled(0);
        if (!MakeBenchDevice(kWidth, kHeight, false) || !MakeBandTexture(256)) std::abort();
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
    ~Scene() { ClearEffects(); }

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
    if (!drawer.Ok() || scene.frame.draw_count() == 0) {
        state.SkipWithError("no OpenGL context or nothing recorded");
        return;
    }
    GfxDevice* d = D3DApp()->device;
    vorn_bench::CompareFrames(
        state,
        [&] {
            scene.Draw();
            d->WaitIdle();
        },
        [] {
            drawer.DrawFrame(TheScene().frame);
            drawer.WaitIdle();
        });
    state.counters["particles"] = scene.particles;
    state.counters["draws"] = static_cast<double>(scene.frame.draw_count());
    state.counters["skipped"] = static_cast<double>(scene.frame.skipped());
}
BENCHMARK(BM_HeaviestMoveAtItsPeakAgainstRawGl)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    return vorn_bench::RunWithDefaultAndOneThread(argc, argv, [] {});
}
