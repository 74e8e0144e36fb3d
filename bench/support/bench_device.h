// The benches' device: the application's device without a window of its own, windowed,
// presenting at once so that no frame waits for a vertical blank; with a 24-bit depth buffer
// when asked. The video driver is the caller's choice (the environment's).
#pragma once

#include <cstdint>
#include <cstdlib>

#include "foundation/d3d_application.h"
#include "platform/gfx/gfx.h"

// Headless unless the caller's environment chose otherwise: an off-screen video driver, no
// sound card, software OpenGL. Before the first window or context.
inline void UseHeadlessDrivers() {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
}

// `window`: the window presented into (a hidden one of the bench's own, to pay a real present);
// without it the context's own tiny window.
inline bool MakeBenchDevice(uint32_t width, uint32_t height, bool depth,
                            platform::Window* window = nullptr) {
    using namespace platform;
    if (D3D_CreateApplication() != 1) return false;
    GfxPresentParams p;
    p.back_buffer_width = width;
    p.back_buffer_height = height;
    p.back_buffer_format = kFmtX8R8G8B8;
    p.windowed = 1;
    p.presentation_interval = kPresentIntervalImmediate;
    if (depth) {
        p.enable_auto_depth_stencil = 1;
        p.auto_depth_stencil_format = kFmtD24S8;
    }
    return !GfxFailed(D3DApp()->SetDevice(window, &p, 0, kDevTypeHal, kDefaultBehaviourFlags));
}

// The states of a screen pass: no lighting, no depth test, blending by the source's alpha.
inline void SetScreenPassStates() {
    using namespace platform;
    GfxDevice* d = D3DApp()->device;
    d->SetRenderState(kRsLighting, 0);
    d->SetRenderState(kRsZEnable, 0);
    d->SetRenderState(kRsAlphaBlendEnable, 1);
    d->SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
    d->SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
}
