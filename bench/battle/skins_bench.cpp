// 1 000 texture-skinned units on one texture drawn in a blend pass of the battle (each skin
// moves, rebuilds its quad and appends it to its batch, which draws all of them in one call
// through the drawing device) against raw OpenGL drawing the same moving quads with one
// call in the same run. Goal: the batch within 1.3 times the raw draw. Both wait for the
// renderer at the end of every frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "battle/flow/battle_front_end.h"
#include "battle/stage/battle_system.h"
#include "battle/units/texture_skin.h"
#include "bench/battle/bench_stage.h"
#include "bench/support/bench_device.h"
#include "foundation/d3d_application.h"
#include "foundation/log.h"
#include "foundation/resource_paths.h"
#include "platform/math/math.h"
#include "platform/system/fs.h"
#include "platform/yardstick/skin_reference.h"
#include "shell/modes/game_mode.h"
#include "tools/picture/picture_writer.h"
#include "tools/ved/ved_source.h"

namespace {

using namespace platform;

constexpr int kUnits = 1000;
constexpr uint32_t kWidth = 800, kHeight = 600;
// Each skin gets this value through SetRenderNumber and the draw passes the same one to DrawLayer,
// so change it for both together.
constexpr int32_t kLayer = 0x2;

void WriteGameFile(const std::string& internal, const std::vector<uint8_t>& bytes) {
    const std::string path = ToNative(internal);
    // An output stream does not create missing folders, so they are made first; folders that
    // already exist are left as they are.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// A 64 x 64 texture of four coloured quarters, opaque.
Picture Texture() {
    Picture p{64, 64, std::vector<uint32_t>(64 * 64)};
    // The left half starts red and the right half green, and rows from 32 on gain full blue: texel
    // (40, 50) becomes 0xFF00FFFF.
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            p.at(x, y) = (x < 32 ? 0xFFFF0000u : 0xFF00FF00u) | (y < 32 ? 0 : 0xFFu);
    return p;
}

// Looks straight down from 100 above the board, with x to the right and z up, and maps 560 x 600
// board units onto the whole target. Vectors multiply from the left, so the view comes before the
// projection.
Matrix BoardViewProjection() {
    return MatrixLookAtLH({0, 100, 0}, {0, 0, 0}, {0, 0, 1}) *
           MatrixOrthoOffCenterLH(0, 560, 0, 600, 1, 1000);
}

// Where unit i stands in frame `frame`.
void Place(int i, int frame, float* x, float* z) {
    *x = static_cast<float>((i * 37 + frame) % 540) + 10;
    *z = static_cast<float>((i * 53) % 580) + 10;
}

struct Battle {
    Battle() {
        ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        SetLogEnabled(0);
        if (!MakeBenchDevice(kWidth, kHeight, true)) std::abort();
        WriteBenchStage();
        // Written before the loop below, whose skins ask for this picture by its name without the
        // extension.
        WriteGameFile(GetFileName(PathKind::Image, "bench_skins.png"), WritePng(Texture()));
        GameMode = kGameModeAdventure;
        if (!BeginBattle(0, 0, true)) std::abort();
        battle = BattleInstance(kInstanceGet, 0, 0, false);
        battle->state = kBattlePlaying;
        // The same view and projection as BoardViewProjection, kept apart here; change both places
        // together or the two benchmarks draw different scenes.
        battle->boardView.view = MatrixLookAtLH({0, 100, 0}, {0, 0, 0}, {0, 0, 1});
        battle->boardView.projection = MatrixOrthoOffCenterLH(0, 560, 0, 600, 1, 1000);
        const float uv[2] = {32, 32}, quad[2] = {12, 12};
        std::ostringstream report;
        for (int i = 0; i < kUnits; ++i) {
            // Odd units start 32 texels to the right: unit 7 shows the green quarter and unit 6
            // the red one, which matches u0 of 0.5 and 0 in the raw loop.
            TEXTURESKIN* skin = TEXTURESKIN::Create(battle, nullptr, "bench_skins", uv, quad,
                                                    static_cast<float>(i % 2) * 32, 0, 0, report);
            if (!skin) std::abort();
            skin->SetRenderNumber(kLayer);
            skin->AttachToOwner();
            skins.push_back(skin);
        }
    }
    BATTLESYSTEM* battle = nullptr;
    std::vector<TEXTURESKIN*> skins;  // held by the battle's scheduler
};

// Built on the first call and kept, because the library may call a benchmark function several
// times while it settles the number of iterations.
Battle& TheBattle() {
    static Battle b;
    return b;
}

void BM_TextureSkinBatch(benchmark::State& state) {
    Battle& b = TheBattle();
    GfxDevice* device = D3DApp()->device;
    // Both benchmarks count from 0 in each run, so the same frame number puts the same unit in the
    // same place.
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        for (int i = 0; i < kUnits; ++i) {
            float x, z;
            Place(i, frame, &x, &z);
            b.skins[static_cast<size_t>(i)]->SetPosition(x, 0, z);
        }
        device->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 1, 0);
        device->BeginScene();
        b.battle->ApplyBoardView();
        b.battle->DrawLayer(0, kLayer, true);
        device->EndScene();
        // Without this wait the loop could time only the queuing of the draw and not its
        // rendering.
        device->WaitIdle();
    }
    // The rate divides by elapsed time: 500 frames in 2 seconds give 250 000 units a second.
    state.counters["units/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kUnits,
                                                   benchmark::Counter::kIsRate);
}

// The same quads built by a plain loop and drawn straight on OpenGL.
void BM_RawGlQuads(benchmark::State& state) {
    static ReferenceSkinDrawer drawer(kWidth, kHeight);
    if (!drawer.Ok()) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    const Picture texture = Texture();
    drawer.SetTexture(texture.argb.data(), texture.width, texture.height);
    const Matrix view_projection = BoardViewProjection();
    // Allocated once, outside the timed loop, which then only overwrites the six vertices of each
    // unit.
    std::vector<SkinVertex> vertices(static_cast<size_t>(kUnits) * 6);
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        for (int i = 0; i < kUnits; ++i) {
            float x, z;
            // Centres stay within 10 to 549 in x and 10 to 589 in z, so quads reaching 6 either
            // way never cross the board's edge.
            Place(i, frame, &x, &z);
            const float u0 = static_cast<float>(i % 2) * 0.5f, u1 = u0 + 0.5f;
            const float x0 = x - 6, x1 = x + 6, z0 = z - 6, z1 = z + 6;
            SkinVertex* v = &vertices[static_cast<size_t>(i) * 6];
            // Two triangles share the diagonal from v[0] to v[2], hence the two copies. v runs
            // from 0.5 at the low z edge to 0 at the high one, which selects the texture's top
            // half.
            v[0] = {x0, 0, z0, 0xFFFFFFFF, u0, 0.5f};
            v[1] = {x1, 0, z0, 0xFFFFFFFF, u1, 0.5f};
            v[2] = {x1, 0, z1, 0xFFFFFFFF, u1, 0};
            v[3] = v[0];
            v[4] = v[2];
            v[5] = {x0, 0, z1, 0xFFFFFFFF, u0, 0};
        }
        drawer.BeginFrame();
        drawer.Draw(vertices.data(), static_cast<uint32_t>(vertices.size()),
                    &view_projection.m[0][0]);
        drawer.WaitIdle();
    }
    state.counters["units/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kUnits,
                                                   benchmark::Counter::kIsRate);
}

// Wall time is measured because the renderer's worker threads do work that the calling thread's
// CPU time leaves out.
BENCHMARK(BM_TextureSkinBatch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawGlQuads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
