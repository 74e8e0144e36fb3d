// One frame of a special move's peak at 800 x 600 on the headless device (llvmpipe): two
// cut-ins with their trails and streaks, an additive screen flash, 24 textured rings (grid
// meshes of 32 x 1 cells) and a shattered crystal (1 024 flying triangles), drawn through
// the effect registry; against a minimal program straight on OpenGL replaying the same
// rectangles and triangles (recorded from the device; the rings' world triangles projected
// by hand) in the same run, with llvmpipe's default threads and single-threaded. The goal:
// within 1.5x of the straight program. Both wait for the renderer at the end of every frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench/support/bench_device.h"
#include "bench/support/bench_texture.h"
#include "bench/support/raw_gl_comparison.h"
#include "effects/cut_in.h"
#include "effects/effect.h"
#include "effects/effect_camera.h"
#include "effects/effect_layer.h"
#include "effects/mesh_effects.h"
#include "effects/mesh_shatter.h"
#include "effects/screen_flash.h"
#include "foundation/d3d_application.h"
#include "foundation/d3d_texture.h"
#include "foundation/log.h"
#include "foundation/time_random.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/gfx_reference.h"

namespace {

using namespace platform;

constexpr uint32_t kWidth = 800, kHeight = 600;
constexpr int kRings = 24;
constexpr float kPi = 3.14159265f;

struct Scene {
    Ref<D3DTexture> texture;
    std::vector<MeshEffect*> rings;  // the registry's
    ReferenceFrame frame;

    Scene() {
        SetLogEnabled(0);
        if (!MakeBenchDevice(kWidth, kHeight, false)) std::abort();
        texture = vorn_bench::BandTexture(256, 0xFFFFFFFF, 0x80FFC080);
        if (!texture) std::abort();
        SeedRandom(5489);
        ResetEffects();
        D3D_SetLookAt({0, 40, -80}, {0, 0, 0}, {0, 1, 0});
        D3D_SetPerspective(kPi / 4, 4.0f / 3, 1, 1000);

        for (int i = 0; i < kRings; ++i) {
            const float uv[4] = {0, 0, 2, 1};
            auto* ring = new MeshEffect(MakeMeshRecord({static_cast<float>(i % 6) * 12 - 30, 0,
                                                        static_cast<float>(i / 6) * 12 - 18},
                                                       {5, 2, 5}, 0, 0xC0FFFFFF, uv),
                                        1e9, 2);
            if (!ring->mesh.BuildConeBand(32, 1, 0.6f, 1)) std::abort();
            ring->texture = texture;
            ring->depthTest = false;
            rings.push_back(ring);
        }
        GridMesh crystal;
        if (!crystal.BuildSphereBand(32, 16, 0, kPi)) std::abort();
        const Matrix world = MatrixScaling(10, 10, 10);
        ShatterSettings shatter;
        shatter.lifetime = 1e9;
        shatter.speed = 10;
        shatter.layer = 2;
        shatter.world = &world;
        ShatterTriangles(crystal.vertices,
                         std::vector<uint32_t>(crystal.indices.begin(), crystal.indices.end()),
                         shatter);
        if (EffectLayer* layer = GetEffectLayer(2))
            for (int32_t i = 0; i < layer->ParticleSlotCount(); ++i)
                if (EffectParticle* p = layer->ParticleInSlot(i)) {
                    p->texture = texture;
                    p->depthTest = false;
                }

        for (int32_t kind : {0, 1}) {
            CutInManager* manager = StartCutIn(kind, true);
            if (!manager) std::abort();
            CutIn& c = *manager->cutIns.back();
            c.picture = texture;
            c.sizeRatio = CutInSizeRatio(texture, 0.5f);
            for (EffectParticle* streak : c.streaks) streak->texture = texture;
        }
        CreateScreenFlash(1e9, 0.1, 0.9, 0x60FFFFFF, kFlashAdditive);

        // Half a second into the move: everything in flight, then the frame stands still.
        SetEffectCaptureSwitches(true, true);
        CaptureEffectCamera();
        UpdateEffects(0);
        for (int i = 0; i < 30; ++i) UpdateEffects(1.0 / 60);
        GfxDevice* d = D3DApp()->device;
        d->SetRenderState(kRsLighting, 0);
        d->SetRenderState(kRsAlphaBlendEnable, 1);
        d->SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
        d->SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
        d->SetTextureStageState(0, kTssAlphaOp, kTopModulate);
        Draw();
        frame.Capture(d, [this] { DrawForReference(); });
    }
    ~Scene() { ClearEffects(); }

    void Draw() {
        GfxDevice* d = D3DApp()->device;
        d->Clear(0, nullptr, kClearTarget, 0xFF000000, 1, 0);
        d->BeginScene();
        CaptureEffectCamera();
        DrawEffects(2, kEffectMaskAll);
        DrawEffects(5, kEffectMaskAll);
        d->EndScene();
    }

    // The same frame with the rings' triangles projected on the CPU, so the straight program
    // gets them as screen triangles like everything else.
    void DrawForReference() {
        GfxDevice* d = D3DApp()->device;
        d->Clear(0, nullptr, kClearTarget, 0xFF000000, 1, 0);
        d->BeginScene();
        const EffectCamera& camera = GetEffectCamera();
        struct Vertex {
            float x, y, z, rhw;
            uint32_t colour;
            float u, v;
        };
        std::vector<Vertex> triangles;
        for (MeshEffect* ring : rings) {
            const Matrix world = ring->WorldMatrix();
            const float* uv = ring->current.uv;
            for (uint16_t index : ring->mesh.indices) {
                const MeshVertex& v = ring->mesh.vertices[index];
                const EffectScreenPoint p =
                    camera.Project(Vec3TransformCoord({v.x, v.y, v.z}, world));
                triangles.push_back({p.x, p.y, p.depth, p.rhw, v.colour,
                                     uv[0] + v.u * (uv[2] - uv[0]), uv[1] + v.v * (uv[3] - uv[1])});
            }
        }
        d->SetRenderState(kRsZEnable, 0);
        D3DTexture::DrawPrimitive(texture, kPrimTriangleList, kFvfXyzRhw | kFvfDiffuse | kFvfTex1,
                                  static_cast<uint32_t>(triangles.size() / 3), triangles.data(),
                                  sizeof(Vertex));
        if (EffectLayer* layer = GetEffectLayer(2)) layer->Draw();
        for (int i = 0; i < EffectSlotCount(); ++i)
            if (Effect* e = EffectInSlot(i); e && e->layer == 5) e->Draw();
        d->EndScene();
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void BM_MoveAtItsPeakAgainstRawGl(benchmark::State& state) {
    Scene& scene = TheScene();
    static ReferenceQuadDrawer drawer(kWidth, kHeight);
    if (!vorn_bench::CompareWithReplay(state, drawer, scene.frame, [&] { scene.Draw(); })) return;
    state.counters["skipped"] = static_cast<double>(scene.frame.skipped());
}
BENCHMARK(BM_MoveAtItsPeakAgainstRawGl)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    return vorn_bench::RunWithDefaultAndOneThread(argc, argv, [] {});
}
