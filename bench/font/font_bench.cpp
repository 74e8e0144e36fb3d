// Text drawing of 1000 GB2312 characters a frame with a warm cell cache, on the headless
// device (llvmpipe): the time of one frame's Draw, and with the frame presented.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/d3d_application.h"
#include "foundation/d3d_font.h"
#include "foundation/log.h"

namespace {

using namespace platform;

struct Scene {
    D3DFont* font = nullptr;
    std::string text;

    Scene() {
        ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        SetLogEnabled(0);
        if (!D3D_CreateApplication()) std::abort();
        GfxPresentParams p;
        p.back_buffer_width = 800;
        p.back_buffer_height = 600;
        p.back_buffer_format = kFmtX8R8G8B8;
        p.windowed = 1;
        p.presentation_interval = kPresentIntervalImmediate;
        if (GfxFailed(D3DApp()->SetDevice(nullptr, &p, 0, kDevTypeHal, kDefaultBehaviourFlags)))
            std::abort();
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
        GfxDevice* d = D3DApp()->device;
        d->SetRenderState(kRsLighting, 0);
        d->SetRenderState(kRsZEnable, 0);
        d->SetRenderState(kRsAlphaBlendEnable, 1);
        d->SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
        d->SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
        Frame(false);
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
    state.counters["draw_calls"] =
        static_cast<double>(D3DApp()->device->LastFrameStats().draw_calls);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_DrawGb2312Text)->Arg(0)->Arg(1)->ArgName("present")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
