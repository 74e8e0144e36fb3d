// Draw calls per second of pre-transformed, textured, alpha-blended 32 x 32 quads at
// 800 x 600, with 1 and 300 quads per call, through the drawing device and through a
// minimal program straight on OpenGL in the same run. The goal: the device within 1.5x of
// the straight program for 300-quad batches. Both wait for the renderer every 64 calls, so
// the work is counted and not only queued.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/ref.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/gfx_reference.h"

namespace {

using namespace platform;

constexpr uint32_t kWidth = 800, kHeight = 600;
constexpr int kSyncEvery = 64;

// The field order must match the vertex format given to SetFVF: position with rhw, colour, one
// texture coordinate pair. It takes 28 bytes, the stride passed to DrawPrimitiveUP.
struct Vertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};

// Spreads the quads by two strides wrapped to the window less 32 pixels, so they stay within its
// right and bottom edges. Quad 21 gives 777 % 768 = 9 and 1113 % 568 = 545, then half a pixel is
// taken off, since Direct3D 9 puts pixel centres at whole coordinates.
std::vector<Vertex> Quads(int count) {
    std::vector<Vertex> v;
    v.reserve(static_cast<size_t>(count) * 6);
    for (int i = 0; i < count; ++i) {
        float x = static_cast<float>((i * 37) % (kWidth - 32)) - 0.5f;
        float y = static_cast<float>((i * 53) % (kHeight - 32)) - 0.5f;
        uint32_t c = 0xC0FFFFFF;
        Vertex a{x, y, 0, 1, c, 0, 0}, b{x + 32, y, 0, 1, c, 1, 0}, d{x, y + 32, 0, 1, c, 0, 1},
            e{x + 32, y + 32, 0, 1, c, 1, 1};
        // Two triangles share the diagonal b-d, and both run clockwise on screen.
        v.insert(v.end(), {a, b, d, b, e, d});
    }
    return v;
}

std::vector<uint32_t> Texels() {
    std::vector<uint32_t> t(64 * 64);
    // The OR overrides the top byte, so all texels are opaque and the blending comes from the
    // vertex alpha 0xC0. Texel 1 is 0x9E3779B1 >> 8 = 0x9E3779, stored as 0xFF9E3779.
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
    return t;
}

struct DeviceScene {
    // Released from the last: the texture, the device, the system.
    Ref<GfxSystem> system;
    Ref<GfxDevice> device;
    Ref<GfxTexture> texture;
    DeviceScene() {
        system.reset(GfxSystem::Create());
        if (!system) return;
        GfxPresentParams p;
        p.back_buffer_width = kWidth;
        p.back_buffer_height = kHeight;
        p.back_buffer_format = kFmtX8R8G8B8;
        p.presentation_interval = kPresentIntervalImmediate;
        if (GfxFailed(system->CreateDevice(0, kDevTypeHal, nullptr, kCreateHardwareVertexProcessing,
                                           &p, device.out())))
            return;
        device->CreateTexture(64, 64, 1, 0, kFmtA8R8G8B8, kPoolManaged, texture.out());
        std::vector<uint32_t> texels = Texels();
        GfxLockedRect l;
        texture->LockRect(0, &l, nullptr, 0);
        // One copy of 16 384 bytes relies on locked rows lying exactly 64 * 4 = 256 bytes apart.
        std::memcpy(l.bits, texels.data(), texels.size() * 4);
        texture->UnlockRect(0);
        device->SetRenderState(kRsLighting, 0);
        device->SetRenderState(kRsAlphaBlendEnable, 1);
        device->SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
        device->SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
        device->SetTexture(0, texture);
        device->SetFVF(kFvfXyzRhw | kFvfDiffuse | kFvfTex1);
        // The scene stays open across all runs of the benchmark until the destructor ends it.
        device->BeginScene();
    }
    ~DeviceScene() {
        if (device) {
            device->EndScene();
            device->SetTexture(0, nullptr);
        }
    }
};

void BM_DeviceQuads(benchmark::State& state) {
    // The library calls this function several times, for both batch sizes and while it settles the
    // iteration count; the static scene is built once for all of them.
    static DeviceScene scene;
    if (!scene.device) {
        state.SkipWithError("no device");
        return;
    }
    int quads = static_cast<int>(state.range(0));
    std::vector<Vertex> v = Quads(quads);
    int n = 0;
    for (auto _ : state) {
        // The count is in triangles: 300 quads make 600, read from 1800 vertices.
        scene.device->DrawPrimitiveUP(kPrimTriangleList, static_cast<uint32_t>(quads * 2), v.data(),
                                      sizeof(Vertex));
        if (++n % kSyncEvery == 0) scene.device->WaitIdle();
    }
    // Finishes the up to 63 calls since the last wait, so they do not spill into the next run.
    scene.device->WaitIdle();
    // An item is one draw call, whatever its batch size; quads/s scales that by the batch.
    state.SetItemsProcessed(state.iterations());
    state.counters["quads/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * quads,
                                                   benchmark::Counter::kIsRate);
}

void BM_RawGlQuads(benchmark::State& state) {
    static ReferenceQuadDrawer drawer(kWidth, kHeight);
    // The texture belongs to the static drawer, so it is uploaded on the first usable run and
    // kept.
    static bool textured = false;
    if (!drawer.Ok()) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    if (!textured) {
        std::vector<uint32_t> texels = Texels();
        drawer.SetTexture(64, 64, texels.data());
        textured = true;
    }
    int quads = static_cast<int>(state.range(0));
    std::vector<Vertex> v = Quads(quads);
    int n = 0;
    for (auto _ : state) {
        // Takes the number of vertices, 1800 for 300 quads, where the device call takes triangles.
        drawer.Draw(v.data(), static_cast<uint32_t>(v.size()));
        if (++n % kSyncEvery == 0) drawer.WaitIdle();
    }
    drawer.WaitIdle();
    state.SetItemsProcessed(state.iterations());
    state.counters["quads/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * quads,
                                                   benchmark::Counter::kIsRate);
}

// Wall-clock time, because a software renderer may work on threads whose time the main thread's
// CPU clock does not show.
BENCHMARK(BM_DeviceQuads)->Arg(1)->Arg(300)->UseRealTime();
BENCHMARK(BM_RawGlQuads)->Arg(1)->Arg(300)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Headless unless told otherwise.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // Must be set before the first context exists; the benchmarks create theirs on first use,
    // after this point.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
