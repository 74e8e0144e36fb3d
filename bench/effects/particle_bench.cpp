// Frame time of 20 000 particles spread over the six effect layers at 800 x 600 headless:
// each frame updates them through the effect registry (a moving position and an eased
// alpha per particle) and draws every pass in its batches; against a minimal program
// straight on OpenGL that draws the same 16 x 16 quads, textured and alpha-blended, from
// vertices it works out anew every frame, in one draw call. Both wait for the renderer at the
// end of every frame; the frames alternate, each timed apart. The goal: the particles within
// 1.5x of the straight program.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/support/bench_device.h"
#include "bench/support/bench_texture.h"
#include "bench/support/raw_gl_comparison.h"
#include "effects/effect.h"
#include "effects/effect_layer.h"
#include "effects/particle.h"
#include "foundation/d3d_application.h"
#include "foundation/d3d_texture.h"
#include "platform/gfx/gfx.h"

namespace {

using namespace platform;

constexpr uint32_t kWidth = 800, kHeight = 600;
constexpr int kParticles = 20000;
constexpr double kFrame = 1.0 / 60;
constexpr float kHalf = 8.0f / 400;  // 8 pixels at the view's size scale of 400
constexpr int32_t kPassOrder[] = {4, 0, 1, 3, 2, 5};

// Start and speed of particle i, in the view's -1..1 square.
float StartX(int i) {
    return static_cast<float>((i * 37) % 1000) / 500 - 1;
}
float StartY(int i) {
    return static_cast<float>((i * 91) % 1000) / 500 - 1;
}
float Speed(int i) {
    return static_cast<float>(i % 7 - 3) * 0.01f;
}

std::vector<uint32_t> Texels() {
    std::vector<uint32_t> t(16 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) t[y * 16 + x] = (x + y) % 4 ? 0xFFFFFFFF : 0x80FFFFFF;
    return t;
}

struct ParticleScene {
    bool ok = false;
    Ref<D3DTexture> texture;
    ParticleScene() {
        if (!MakeBenchDevice(kWidth, kHeight, false)) return;
        const std::vector<uint32_t> texels = Texels();
        texture = vorn_bench::PaintedTexture(
            16, 16, [&](uint32_t x, uint32_t y) { return texels[y * 16 + x]; });
        if (!texture) return;
        ResetEffects();
        ParticleView& view = CurrentParticleView();
        view.halfWidth = kWidth / 2.0f;
        view.halfHeight = kHeight / 2.0f;
        view.sizeScale = 400;
        const float uv[4] = {0, 0, 1, 1};
        for (int i = 0; i < kParticles; ++i) {
            auto* p = new EffectParticle(
                MakeParticleRecord({StartX(i), StartY(i), 0.5f}, kHalf, kHalf, 0, 0xFFFFFFFF, uv),
                1e9, kPassOrder[i % kEffectPassCount]);
            p->texture = texture;
            p->depthTest = false;
            p->position = {ChannelFunction::kRate, nullptr, {Speed(i), 0, 0}, {}};
            p->alpha = {ChannelFunction::kFade, nullptr, {0}, {0.9f}};
            if (!GetOrCreateEffectLayer(p, false)) return;
        }
        ok = true;
    }
    ~ParticleScene() { ClearEffects(); }
    void Frame() {
        GfxDevice* d = D3DApp()->device;
        UpdateEffects(kFrame);
        d->BeginScene();
        d->SetRenderState(kRsAlphaBlendEnable, 1);
        for (int32_t pass : kPassOrder) DrawEffects(pass, kEffectMaskAll);
        d->EndScene();
        d->WaitIdle();
    }
};

struct RawScene {
    const std::vector<uint32_t> texels = Texels();
    vorn_bench::RawQuads quads{kWidth, kHeight, kParticles, 16, 16, texels.data()};
    double age = 0;
    void Frame() {
        age += kFrame;
        for (int i = 0; i < kParticles; ++i) {
            const float x = (StartX(i) + static_cast<float>(age) * Speed(i) + 1) * 400 - 8;
            const float y = (1 - StartY(i)) * 300 - 8;
            quads.Put(static_cast<size_t>(i), x, y, 16, 16, 0.5f, 0xFFFFFFFF, 0, 0, 1, 1);
        }
        quads.Draw();
    }
};

vorn_bench::FrameComparison g_particles;

void BM_ParticlesAgainstRawGl(benchmark::State& state) {
    static ParticleScene particles;
    static RawScene raw;
    if (!particles.ok || !raw.quads.Ok()) {
        state.SkipWithError("no particle scene or no OpenGL context");
        return;
    }
    g_particles = vorn_bench::CompareFrames(
        state, [] { particles.Frame(); }, [] { raw.Frame(); });
}

BENCHMARK(BM_ParticlesAgainstRawGl)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    UseHeadlessDrivers();
    return vorn_bench::RunWithDefaultAndOneThread(
        argc, argv, [] { vorn_bench::PrintComparison("20000 particles", g_particles); });
}
