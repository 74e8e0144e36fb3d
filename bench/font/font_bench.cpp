// Text drawing of 1000 GB2312 characters a frame with a warm cell cache, on the headless
// device (llvmpipe): the time of one frame's Draw as issued, and the whole frame waited for
// against a minimal program straight on OpenGL drawing the same glyph quads (recorded from
// the device) in one call, in alternate runs, with llvmpipe's default threads and
// single-threaded (this program runs both). The goal: within 1.5x of the straight program.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/support/bench_device.h"
#include "bench/support/raw_gl_comparison.h"
#include "foundation/d3d_application.h"
#include "foundation/d3d_font.h"
#include "foundation/log.h"
#include "platform/gfx/gfx_reference.h"

namespace {

using namespace platform;

constexpr uint32_t kWidth = 800, kHeight = 600;

struct Scene {
    D3DFont* font = nullptr;
    std::string text;
    ReferenceFrame frame;

    Scene() {
        SetLogEnabled(0);
        if (!MakeBenchDevice(kWidth, kHeight, false)) std::abort();
        LogFont f;
        f.height = 20;  // the message window's height at 800 x 600
        f.charSet = 134;
        std::memcpy(f.faceName, "\xCB\xCE\xCC\xE5", 4);
        if (GfxFailed(D3D_CreateFont(&font, f, 256))) std::abort();
        // 120 distinct characters fit the 144 cells of a 20-pixel font: a warm cache.
        for (int i = 0; i < 1000; ++i) {
            const int n = i % 120;
            text += static_cast<char>(0xB0 + n / 94);
            text += static_cast<char>(0xA1 + n % 94);
            if (i % 38 == 37) text += '\n';
        }
        SetScreenPassStates();
        Frame(false);
        frame.Capture(D3DApp()->device, [this] { Frame(false); });
    }
    void Frame(bool present) {
        GfxDevice* d = D3DApp()->device;
        d->Clear(0, nullptr, kClearTarget, 0xFF000000, 1, 0);
        d->BeginScene();
        font->Draw(10, 10, text.c_str(), nullptr);
        d->EndScene();
        if (present) D3DApp()->Present(nullptr, nullptr, nullptr, nullptr);
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void BM_DrawGb2312Text(benchmark::State& state) {
    Scene& scene = TheScene();
    const bool present = state.range(0) != 0;
    for (auto _ : state) scene.Frame(present);
    D3DApp()->device->WaitIdle();  // what was only queued is not left to the next benchmark
    state.counters["draw_calls"] =
        static_cast<double>(D3DApp()->device->LastFrameStats().draw_calls);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_DrawGb2312Text)->Arg(0)->Arg(1)->ArgName("present")->Unit(benchmark::kMicrosecond);

void BM_TextFrameAgainstRawGl(benchmark::State& state) {
    Scene& scene = TheScene();
    static ReferenceQuadDrawer drawer(kWidth, kHeight);
    if (!vorn_bench::CompareWithReplay(state, drawer, scene.frame, [&] { scene.Frame(false); }))
        return;
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_TextFrameAgainstRawGl)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    UseHeadlessDrivers();
    return vorn_bench::RunWithDefaultAndOneThread(argc, argv, [] {});
}
