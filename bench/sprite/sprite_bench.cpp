// Frame time of 2 000 animated sprites at 800 x 600 headless: each frame advances them through
// the BillboardCore (every sprite plays a four-page label at its own phase, so pages change
// every few frames), builds the draw list and draws it; against a minimal program straight
// on OpenGL that draws the same 2 000 textured, alpha-blended 16 x 16 quads, each showing the
// page it would show, from vertices it writes anew every frame. Both wait for the renderer
// at the end of every frame; the two frames alternate, each timed apart. The goal: the sprites
// within 1.5x of the straight program. The run ends with both frame times and their ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/bench_device.h"
#include "bench/support/raw_gl_comparison.h"
#include "bench/support/scratch_directory.h"
#include "foundation/d3d_application.h"
#include "platform/gfx/gfx.h"
#include "sprite/billboard/billboard.h"
#include "sprite/billboard/billboard_core.h"
#include "tools/picture/picture_writer.h"
#include "tools/qma/qma_writer.h"

namespace {

using namespace platform;

constexpr uint32_t kWidth = 800, kHeight = 600;
constexpr int kSprites = 2000;
constexpr double kFrame = 1.0 / 60;
// Four pages of 50 ms, so a sprite changes page every third frame.
constexpr double kPage = 0.05;

// The strip: four 16 x 16 blocks of colour with an alpha edge, one per page.
Picture Strip() {
    Picture p{64, 16, std::vector<uint32_t>(64 * 16)};
    const uint32_t colours[4] = {0xE04040, 0x40E040, 0x4040E0, 0xE0E040};
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const bool edge = x % 16 == 0 || x % 16 == 15 || y == 0 || y == 15;
            p.at(x, y) = (edge ? 0x80000000u : 0xFF000000u) | colours[x / 16];
        }
    return p;
}

float SpriteX(int i) {
    return static_cast<float>((i * 37) % (kWidth - 16));
}
float SpriteY(int i) {
    return static_cast<float>((i * 53) % (kHeight - 16));
}

// The game tree of the run: the strip and its animation.
vorn_bench::ScratchDirectory* g_dir = nullptr;

struct SpriteScene {
    bool ok = false;
    SpriteScene() {
        const std::string& dir = g_dir->path();
        vorn_bench::WriteFile(dir + "sprite/strip.png", WritePng(Strip()));
        QmaFile f;
        f.pageCount = 4;
        f.images = {{"strip.png", 0}};
        for (uint16_t p = 0; p < 4; ++p)
            f.cells.push_back({0, p, static_cast<int16_t>(16 * p), 0, 16, 16, 0, 0});
        f.labels = {{"walk", "S50P0 1 2 3"}};
        std::vector<uint8_t> qma;
        std::string error;
        if (!WriteQma(f, &qma, &error)) return;
        vorn_bench::WriteFile(dir + "sprite/walker.qma", qma);
        if (!MakeBenchDevice(kWidth, kHeight, false)) return;
        GfxDevice* d = D3DApp()->device;
        d->SetRenderState(kRsZEnable, 0);
        d->SetRenderState(kRsLighting, 0);
        BillboardCore* core = GetBillboardCore();
        for (int i = 0; i < kSprites; ++i) {
            Billboard* s =
                CreateBillboard(new Billboard, "walker", kFlagVisible | kFlagPlaying | kFlagLoop);
            if (!s) return;
            const float at[3] = {SpriteX(i), SpriteY(i), 0};
            s->SetScreenPosition(at);
            s->SetAnime("walk", kKeepFlags, (i % 4) * kPage + 0.01);
        }
        ok = core->Billboards().size() == kSprites;
    }
};

void SpriteFrame(BillboardCore* core, GfxDevice* d) {
    core->Update(kFrame, false, 0);
    d->BeginScene();
    core->BuildDrawList(0);
    core->Draw(kPassOpaque, 0);
    d->EndScene();
    d->WaitIdle();
}

struct RawScene {
    const Picture strip = Strip();
    vorn_bench::RawQuads quads{kWidth,      kHeight,      kSprites,
                               strip.width, strip.height, strip.argb.data()};
    double time = 0;
    void Frame() {
        time += kFrame;
        for (int i = 0; i < kSprites; ++i) {
            const int page = static_cast<int>((time + (i % 4) * kPage) / kPage) % 4;
            const float u0 = page * 0.25f;
            quads.Put(static_cast<size_t>(i), SpriteX(i) - 0.5f, SpriteY(i) - 0.5f, 16, 16, 0,
                      0xFFFFFFFF, u0, 0, u0 + 0.25f, 1);
        }
        quads.Draw();
    }
};

vorn_bench::FrameComparison g_sprites;

// The two frames alternate, so that a busy machine slows both alike; each is timed apart.
void BM_SpritesAgainstRawGl(benchmark::State& state) {
    static SpriteScene sprites;
    static RawScene raw;
    if (!sprites.ok || !raw.quads.Ok()) {
        state.SkipWithError("no sprite scene or no OpenGL context");
        return;
    }
    GfxDevice* d = D3DApp()->device;
    BillboardCore* core = GetBillboardCore();
    // The first frames load the textures and compile the shaders: CompareFrames warms.
    g_sprites = vorn_bench::CompareFrames(
        state, [&] { SpriteFrame(core, d); }, [] { raw.Frame(); }, "sprites_ms");
}

BENCHMARK(BM_SpritesAgainstRawGl)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    UseHeadlessDrivers();
    vorn_bench::ScratchDirectory dir;
    g_dir = &dir;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    vorn_bench::PrintComparison("2000 sprites", g_sprites);
    GetBillboardCore()->ReleaseAll(1);
    D3D_DeleteApplication();
    benchmark::Shutdown();
    return 0;
}
