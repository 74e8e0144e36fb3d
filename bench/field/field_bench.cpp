// The sample field "test01" of the built game tree: drawn at 800 x 600 with its reflection
// (the environment applied, the reflection texture rendered, the pass sequence), and ground
// heights queried on its way mesh, 10 000 a step (the time per query is printed).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "battle/stage/collision_mesh.h"
#include "battle/stage/field.h"
#include "bench/support/bench_device.h"
#include "foundation/d3d_application.h"
#include "foundation/log.h"

namespace {

using namespace platform;

// The sample's map folder is copied beside the program, whose folder is the data tree the
// meshes may take their textures from.
std::string GamePath(const char* relative) {
    static const std::filesystem::path here =
        std::filesystem::read_symlink("/proc/self/exe").parent_path();
    static const bool copied = [] {
        std::filesystem::create_directories(here / "mesh" / "map");
        std::filesystem::copy(std::filesystem::path(VORN_SAMPLE_GAME_DIR) / "mesh" / "map",
                              here / "mesh" / "map",
                              std::filesystem::copy_options::overwrite_existing |
                                  std::filesystem::copy_options::recursive);
        return true;
    }();
    (void)copied;
    std::string path = (here / relative).string();
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

struct Device {
    Device() {
        ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        SetLogEnabled(std::getenv("FIELD_BENCH_LOG") ? 1 : 0);
        if (!MakeBenchDevice(800, 600, true)) std::abort();
    }
};

void TheDevice() {
    static Device d;
}

void BM_SampleFieldDraw(benchmark::State& state) {
    TheDevice();
    GfxDevice* device = D3DApp()->device.get();
    FieldEnvironment env;
    Field* field = new Field();
    if (!field->Load(GamePath("mesh/map/test01.x").c_str(), &env, true)) {
        state.SkipWithError("the sample field did not load (build the game tree first)");
        field->Release();
        return;
    }
    TheFieldSettings().reflectLevel = 1;
    for (auto _ : state) {
        device->BeginScene();
        env.Apply();
        field->Advance(1.0 / 60);
        field->Draw(nullptr, env, nullptr);
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    state.counters["reflection"] = field->reflection ? 1 : 0;
    state.counters["flags"] = field->flags;
    field->Release();
}
BENCHMARK(BM_SampleFieldDraw)->Unit(benchmark::kMillisecond);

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
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    while (!D3D_ObjectList().empty()) D3D_ObjectList().front()->Release();
    while (!D3D_TextureList().empty()) D3D_TextureList().front()->Release();
    D3D_DeleteApplication();
    return 0;
}
