// The headless drawing device of fuzz targets that load models onto the device's buffers.
#pragma once

#include <cstdlib>

#include "platform/gfx/gfx.h"

// A 16x16 device on an offscreen window, made on the first call and kept for the process;
// null when none can be made (the target then skips what needs it).
inline platform::GfxDevice* FuzzDevice() {
    using namespace platform;
    static GfxDevice* device = [] {
        ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        GfxSystem* system = GfxSystem::Create();
        GfxDevice* made = nullptr;
        if (!system) return made;
        GfxPresentParams p;
        p.back_buffer_width = 16;
        p.back_buffer_height = 16;
        p.back_buffer_format = kFmtX8R8G8B8;
        if (GfxFailed(system->CreateDevice(0, kDevTypeHal, nullptr, kCreateHardwareVertexProcessing,
                                           &p, &made)))
            made = nullptr;
        return made;
    }();
    return device;
}
