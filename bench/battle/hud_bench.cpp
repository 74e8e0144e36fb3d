// The battle's screen pass at 800 x 600 on the headless device (llvmpipe): the head-up
// display with its boss gauge, counting every frame, and over it the result tally and the
// name entry (about 70 rectangles from five pictures), against a minimal program straight
// on OpenGL replaying the same draws (recorded from the device) in the same run, with
// llvmpipe's default threads and single-threaded (this program runs both). The goal:
// within 1.5x of the straight program. Both wait for the renderer at the end of every frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "battle/flow/battle_hud.h"
#include "battle/flow/result_panels.h"
#include "bench/support/bench_device.h"
#include "bench/support/raw_gl_comparison.h"
#include "foundation/d3d_application.h"
#include "foundation/log.h"
#include "foundation/resource_paths.h"
#include "platform/gfx/gfx_reference.h"
#include "platform/system/fs.h"
#include "tools/picture/picture_writer.h"

namespace {

using namespace platform;

constexpr uint32_t kWidth = 800, kHeight = 600;
constexpr float kColumn[4] = {560, 0, 800, 600};
constexpr float kPlayArea[4] = {0, 0, 560, 600};
constexpr float kBoard[4] = {0, 0, 800, 600};

void WritePicture(const char* name, uint32_t width, uint32_t height) {
    const std::string path = ToNative(GetFileName(PathKind::EffectImage, name));
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const std::vector<uint8_t> bytes = WritePng(GradientPicture(width, height));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

struct Scene {
    BattleHud hud;
    ResultPanel result;
    NameEntryPanel entry;
    ReferenceFrame frame;
    int32_t count = 0;

    Scene() {
        SetLogEnabled(0);
        if (!MakeBenchDevice(kWidth, kHeight, false)) std::abort();
        WritePicture("status_01", 256, 256);
        WritePicture("status_02", 512, 600);
        WritePicture("status_03", 512, 512);
        WritePicture("status_05", 256, 256);
        WritePicture("ranking01", 512, 512);
        if (GfxFailed(hud.Load(1)) || GfxFailed(result.Load()) || GfxFailed(entry.Load()))
            std::abort();
        hud.SetLevel(3, true);
        hud.SetPlayerLife(5, true);
        hud.SetCharge(2, true);
        hud.SetEnemyLife(800, true);
        result.stageNumber = 2;
        GfxDevice* d = D3DApp()->device;
        SetScreenPassStates();
        d->SetTextureStageState(0, kTssAlphaOp, kTopModulate);
        d->SetTextureStageState(0, kTssAlphaArg1, kTaTexture);
        d->SetTextureStageState(0, kTssAlphaArg2, kTaDiffuse);
        d->SetSamplerState(0, kSampMinFilter, kFilterLinear);
        d->SetSamplerState(0, kSampMagFilter, kFilterLinear);
        Frame();
        frame.Capture(d, [this] { Draw(); });
    }

    // The numbers move every frame, as in a battle: eight-digit counts of score and tally.
    void Frame() {
        count = (count + 7919) % 99999999;
        hud.SetScore(count, false);
        hud.SetHiScore(99999999 - count, false);
        hud.SetPoints(count % 1000, false);
        hud.Update(1.0 / 60);
        result.SetTotal(count, true);
        result.SetScorePart(count / 2, true);
        Draw();
    }
    void Draw() {
        GfxDevice* d = D3DApp()->device;
        d->Clear(0, nullptr, kClearTarget, 0xFF000000, 1, 0);
        d->BeginScene();
        hud.Draw(kColumn, kPlayArea);
        result.Draw(kBoard);
        entry.Draw(kBoard);
        d->EndScene();
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void BM_HudAndPanelsAgainstRawGl(benchmark::State& state) {
    Scene& scene = TheScene();
    static ReferenceQuadDrawer drawer(kWidth, kHeight);
    if (!vorn_bench::CompareWithReplay(state, drawer, scene.frame, [&] { scene.Frame(); })) return;
}
BENCHMARK(BM_HudAndPanelsAgainstRawGl)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    UseHeadlessDrivers();
    return vorn_bench::RunWithDefaultAndOneThread(argc, argv, [] {});
}
