// Frame time of 2 000 animated sprites at 800 x 600 headless: each frame advances them through
// the BillboardCore (every sprite plays a four-page label at its own phase, so pages change
// every few frames), builds the draw list and draws it; against a minimal program straight
// on OpenGL that draws the same 2 000 textured, alpha-blended 16 x 16 quads, each showing the
// page it would show, from vertices it writes anew every frame. Both wait for the renderer
// at the end of every frame; the two frames alternate, each timed apart. The goal: the sprites
// within 1.5x of the straight program. The run ends with both frame times and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/bench_device.h"
#include "foundation/d3d_application.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/gfx_reference.h"
#include "platform/system/fs.h"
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

void Put(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

float SpriteX(int i) {
    return static_cast<float>((i * 37) % (kWidth - 16));
}
float SpriteY(int i) {
    return static_cast<float>((i * 53) % (kHeight - 16));
}

struct SpriteScene {
    bool ok = false;
    SpriteScene() {
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / "vorn_sprite_bench";
        std::filesystem::remove_all(dir);
        Put(dir / "sprite" / "strip.png", WritePng(Strip()));
        QmaFile f;
        f.pageCount = 4;
        f.images = {{"strip.png", 0}};
        for (uint16_t p = 0; p < 4; ++p)
            f.cells.push_back({0, p, static_cast<int16_t>(16 * p), 0, 16, 16, 0, 0});
        f.labels = {{"walk", "S50P0 1 2 3"}};
        std::vector<uint8_t> qma;
        std::string error;
        if (!WriteQma(f, &qma, &error)) return;
        Put(dir / "sprite" / "walker.qma", qma);
        OverrideProgramDirectory(dir.string() + "/");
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

struct Vertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};

struct RawScene {
    ReferenceQuadDrawer drawer{kWidth, kHeight};
    std::vector<Vertex> v = std::vector<Vertex>(static_cast<size_t>(kSprites) * 6);
    double time = 0;
    RawScene() {
        if (!drawer.Ok()) return;
        const Picture strip = Strip();
        drawer.SetTexture(strip.width, strip.height, strip.argb.data());
    }
    void Frame() {
        time += kFrame;
        for (int i = 0; i < kSprites; ++i) {
            const int page = static_cast<int>((time + (i % 4) * kPage) / kPage) % 4;
            const float x = SpriteX(i) - 0.5f, y = SpriteY(i) - 0.5f, u0 = page * 0.25f,
                        u1 = u0 + 0.25f;
            const Vertex a{x, y, 0, 1, 0xFFFFFFFF, u0, 0}, b{x + 16, y, 0, 1, 0xFFFFFFFF, u1, 0},
                c{x + 16, y + 16, 0, 1, 0xFFFFFFFF, u1, 1}, e{x, y + 16, 0, 1, 0xFFFFFFFF, u0, 1};
            Vertex* q = &v[static_cast<size_t>(i) * 6];
            q[0] = a, q[1] = c, q[2] = e, q[3] = a, q[4] = b, q[5] = c;
        }
        drawer.Draw(v.data(), static_cast<uint32_t>(v.size()));
        drawer.WaitIdle();
    }
};

double Elapsed(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
        .count();
}

double g_sprite_ms = 0, g_raw_ms = 0;

// The two frames alternate, so that a busy machine slows both alike; each is timed apart.
void BM_SpritesAgainstRawGl(benchmark::State& state) {
    static SpriteScene sprites;
    static RawScene raw;
    if (!sprites.ok || !raw.drawer.Ok()) {
        state.SkipWithError("no sprite scene or no OpenGL context");
        return;
    }
    GfxDevice* d = D3DApp()->device;
    BillboardCore* core = GetBillboardCore();
    SpriteFrame(core, d);  // warm: the first frames load the textures and compile the shaders
    raw.Frame();
    double sprite_ms = 0, raw_ms = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        SpriteFrame(core, d);
        sprite_ms += Elapsed(start);
        start = std::chrono::steady_clock::now();
        raw.Frame();
        raw_ms += Elapsed(start);
    }
    const double n = static_cast<double>(state.iterations());
    g_sprite_ms = sprite_ms / n;
    g_raw_ms = raw_ms / n;
    state.counters["sprites_ms"] = g_sprite_ms;
    state.counters["raw_gl_ms"] = g_raw_ms;
    state.counters["ratio"] = g_raw_ms > 0 ? g_sprite_ms / g_raw_ms : 0;
}

BENCHMARK(BM_SpritesAgainstRawGl)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (g_raw_ms > 0)
        std::printf(
            "2000 sprites: %.3f ms a frame, raw OpenGL: %.3f ms, ratio %.2f (goal: at most 1.5)\n",
            g_sprite_ms, g_raw_ms, g_sprite_ms / g_raw_ms);
    GetBillboardCore()->ReleaseAll(1);
    D3D_DeleteApplication();
    benchmark::Shutdown();
    return 0;
}
