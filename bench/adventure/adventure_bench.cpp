// Frame time of the adventure scene at 800 x 600 headless: a background, two stand
// pictures, a face and a full message window (speaker and four lines), composed and drawn
// as the adventure mode draws a frame, against a minimal program straight on OpenGL that
// draws the very rectangles of that frame (recorded from the device: the same textures,
// blending, filters and sizes) after one clear. Both wait for the renderer at the end of
// every frame, in alternate runs. Run once with llvmpipe's default threads and once with
// LP_NUM_THREADS=1 (this program does both). The goal: the scene within 1.3x of the
// straight program.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_device.h"
#include "bench/support/raw_gl_comparison.h"
#include "bench/support/scratch_directory.h"
#include "foundation/d3d_application.h"
#include "foundation/d3d_texture.h"
#include "foundation/resource_paths.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/gfx_reference.h"
#include "platform/system/fs.h"
#include "platform/text/text.h"
#include "shell/adventure/adv_mode.h"
#include "shell/adventure/adv_scene.h"
#include "shell/adventure/adv_state.h"
#include "shell/adventure/message_canvas.h"
#include "shell/adventure/message_window.h"
#include "shell/adventure/scene_layers.h"
#include "shell/settings/app_settings.h"
#include "tools/picture/picture_writer.h"
#include "tools/qma/qma_writer.h"

namespace {

using namespace platform;

constexpr uint32_t kWidth = 800, kHeight = 600;

Picture Solid(uint32_t w, uint32_t h, uint32_t argb) {
    Picture p = GradientPicture(w, h);
    for (uint32_t& c : p.argb) c = (c & 0x00FFFFFF) | (argb & 0xFF000000);
    return p;
}

// The game tree lives in a folder of this run alone, removed at the end.
vorn_bench::ScratchDirectory* g_dir = nullptr;

void DrawFrame() {
    GfxDevice* d = D3DApp()->device;
    d->BeginScene();
    DrawAdv();
    d->EndScene();
}

struct SceneFixture {
    bool ok = false;
    ReferenceFrame frame;
    SceneFixture() {
        const std::string& dir = g_dir->path();
        vorn_bench::WriteFile(dir + "bmp/visual/bg.png",
                              WritePng(GradientPicture(800, 600), PngKind::kRgb));
        vorn_bench::WriteFile(dir + "bmp/face/face.png", WritePng(Solid(192, 224, 0xFF000000)));
        // Two stand pictures of one 300 x 500 cell each, their origin at the bottom centre.
        vorn_bench::WriteFile(dir + "sprite/stand/stand.png",
                              WritePng(Solid(300, 500, 0xC0000000)));
        QmaFile stand;
        stand.pageCount = 1;
        stand.images = {{"stand.png", 0}};
        stand.cells = {{0, 0, 0, 0, 300, 500, -150, -500}};
        stand.labels = {{"stand", "s4000p0"}};
        std::vector<uint8_t> qma;
        std::string error;
        if (!WriteQma(stand, &qma, &error)) return;
        vorn_bench::WriteFile(dir + "sprite/stand/left.qma", qma);
        vorn_bench::WriteFile(dir + "sprite/stand/right.qma", qma);
        if (!MakeBenchDevice(kWidth, kHeight, true)) return;
        UpdateViewFromSettings();
        Adv().marginTimer = 0;
        SetScenePictures(&DeviceScenePictures());
        SetMessageCanvas(&DeviceMessageCanvas());
        ScenePictures& scene = DeviceScenePictures();
        GfxDevice* d = D3DApp()->device;
        d->BeginScene();
        scene.SetBackground("bg");
        scene.SetStandPicture(-1, "left");
        scene.SetStandPicture(-2, "right");
        scene.ComposeAdvScene(0);
        scene.SetFace("face");
        SetSpeakerName(Utf8ToCp936("苏月").c_str());
        for (int i = 0; i < 3; ++i)
            RenderText(Utf8ToCp936("星灯节的夜晚，就这样静静地过去了。河面上，一盏又一盏灯漂远。")
                           .c_str());
        Adv().windowVisible = true;
        d->EndScene();
        frame.Capture(d, DrawFrame);
        ok = Adv().pageLineCounter >= 4 && DeviceScenePictures().Stands().size() == 2 &&
             frame.draw_count() > 0 && frame.skipped() == 0;
    }
};

std::unique_ptr<SceneFixture> g_scene;

void BM_AdventureFrameAgainstRawGl(benchmark::State& state) {
    if (!g_scene) g_scene = std::make_unique<SceneFixture>();
    static ReferenceQuadDrawer drawer(kWidth, kHeight);
    if (!g_scene->ok) {
        state.SkipWithError("no scene");
        return;
    }
    GfxDevice* d = D3DApp()->device;
    const uint64_t tested_before = d->TotalStats().depth_tested_draws;
    if (!vorn_bench::CompareWithReplay(state, drawer, g_scene->frame, DrawFrame)) return;
    state.counters["Mpixels"] = static_cast<double>(g_scene->frame.pixels()) / 1e6;
    state.counters["depth_tested"] =
        static_cast<double>(d->TotalStats().depth_tested_draws - tested_before) /
        static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_AdventureFrameAgainstRawGl)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    UseHeadlessDrivers();
    vorn_bench::ScratchDirectory dir;
    g_dir = &dir;
    return vorn_bench::RunWithDefaultAndOneThread(argc, argv, [&dir] { dir.Remove(); });
}
