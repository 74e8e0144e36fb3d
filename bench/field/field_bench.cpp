// The sample field "test01" of the built game tree: drawn at 800 x 600 with its reflection
// (the environment applied, the reflection texture rendered, the pass sequence), alone and
// against a minimal program straight on OpenGL replaying the same triangles in the same
// passes (every draw of the field's own frame, recorded from the device: the reflection pass
// into a texture of its size, then the main passes) in alternate runs, with llvmpipe's
// default threads and single-threaded (this program runs both); the goal: within 1.5x of
// the straight program. And ground heights queried on its way mesh, 10 000 a step (the time
// per query is printed).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "battle/stage/collision_mesh.h"
#include "battle/stage/field.h"
#include "bench/support/bench_device.h"
#include "bench/support/raw_gl_comparison.h"
#include "bench/support/scratch_directory.h"
#include "foundation/d3d_application.h"
#include "foundation/log.h"
#include "platform/gfx/gfx_reference.h"

namespace {

using namespace platform;

// The sample's map folder is copied into the run's own program directory: the data tree the
// meshes may take their textures from.
vorn_bench::ScratchDirectory* g_dir = nullptr;

std::string GamePath(const char* relative) {
    static const bool copied = [] {
        const std::filesystem::path map = std::filesystem::path(g_dir->path()) / "mesh" / "map";
        std::filesystem::create_directories(map);
        std::filesystem::copy(std::filesystem::path(VORN_SAMPLE_GAME_DIR) / "mesh" / "map", map,
                              std::filesystem::copy_options::recursive);
        return true;
    }();
    (void)copied;
    std::string path = g_dir->path() + relative;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

struct Device {
    Device() {
        SetLogEnabled(std::getenv("FIELD_BENCH_LOG") ? 1 : 0);
        if (!MakeBenchDevice(800, 600, true)) std::abort();
    }
};

void TheDevice() {
    static Device d;
}

// The sample field with its environment, reflecting; one frame is the environment applied,
// the field advanced and drawn.
struct SampleField {
    FieldEnvironment env;
    Field* field = new Field();
    bool ok = false;
    SampleField() {
        TheDevice();
        ok = field->Load(GamePath("mesh/map/test01.x").c_str(), &env, true);
        TheFieldSettings().reflectLevel = 1;
    }
    ~SampleField() { field->Release(); }
    SampleField(const SampleField&) = delete;
    SampleField& operator=(const SampleField&) = delete;
    void Frame() {
        GfxDevice* device = D3DApp()->device.get();
        device->BeginScene();
        env.Apply();
        field->Advance(1.0 / 60);
        field->Draw(nullptr, env, nullptr);
        device->EndScene();
    }
};

constexpr char kNoField[] = "the sample field did not load (build the game tree first)";

void BM_SampleFieldDraw(benchmark::State& state) {
    SampleField sample;
    if (!sample.ok) {
        state.SkipWithError(kNoField);
        return;
    }
    for (auto _ : state) {
        sample.Frame();
        D3DApp()->device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    state.counters["reflection"] = sample.field->reflection ? 1 : 0;
    state.counters["flags"] = sample.field->flags;
}
BENCHMARK(BM_SampleFieldDraw)->Unit(benchmark::kMillisecond);

vorn_bench::FrameComparison g_field;

// Neither side presents: the device's frame is the field's draw, waited for.
void BM_SampleFieldAgainstRawGl(benchmark::State& state) {
    SampleField sample;
    if (!sample.ok) {
        state.SkipWithError(kNoField);
        return;
    }
    auto frame = [&sample] { sample.Frame(); };
    frame();  // the reflection texture and the shaders are made by the first frame
    static platform::ReferenceFrame recorded;
    recorded.Capture(D3DApp()->device.get(), frame);
    static platform::ReferenceSceneDrawer drawer(800, 600);
    if (vorn_bench::CompareWithReplay(state, drawer, recorded, frame, &g_field)) {
        state.counters["world_draws"] = static_cast<double>(recorded.world_draw_count());
        state.counters["reflection_draws"] = static_cast<double>(recorded.off_screen_draw_count());
        state.counters["skipped"] = static_cast<double>(recorded.skipped());
    }
}
BENCHMARK(BM_SampleFieldAgainstRawGl)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_GroundHeights(benchmark::State& state) {
    TheDevice();
    if (GfxFailed(Collision_Load(GamePath("mesh/map/test01way.x").c_str()))) {
        state.SkipWithError("the sample way mesh did not load");
        return;
    }
    CollisionWalker w;
    w.radius = 0.5f;
    Collision_Place(&w, {-5, 0, -5});
    float step = 0.013f;
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i) {
            if (Collision_Move(&w, {step, 0, step * 0.7f}) < 0 || w.position.x > 9 ||
                w.position.x < -9)
                step = -step;
        }
        benchmark::DoNotOptimize(w.position.y);
    }
    state.counters["per_query"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 10000,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    Collision_Release();
}
BENCHMARK(BM_GroundHeights)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    UseHeadlessDrivers();
    vorn_bench::ScratchDirectory dir;
    g_dir = &dir;
    return vorn_bench::RunWithDefaultAndOneThread(argc, argv, [&dir] {
        vorn_bench::PrintComparison("the sample field with reflection", g_field);
        while (!D3D_ObjectList().empty()) D3D_ObjectList().front()->Release();
        while (!D3D_TextureList().empty()) D3D_TextureList().front()->Release();
        D3D_DeleteApplication();
        dir.Remove();
    });
}
