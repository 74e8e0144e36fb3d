// Textures the benches paint in memory: no file is read, so a bench measures drawing only.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/d3d_texture.h"
#include "foundation/ref.h"
#include "platform/gfx/gfx.h"

namespace vorn_bench {

// A managed A8R8G8B8 texture of `width` x `height` whose texel (x, y) is `texel(x, y)`; null
// when the device refuses it.
inline Ref<D3DTexture> PaintedTexture(uint32_t width, uint32_t height,
                                      const std::function<uint32_t(uint32_t, uint32_t)>& texel) {
    using namespace platform;
    D3DTexture* t = nullptr;
    if (GfxFailed(D3D_CreateTexture(&t, width, height, 0, kFmtA8R8G8B8, kPoolManaged))) return {};
    Ref<D3DTexture> texture = Ref<D3DTexture>::Adopt(t);
    GfxLockedRect locked;
    if (GfxFailed(t->GetTexture()->LockRect(0, &locked, nullptr, 0))) return {};
    for (uint32_t y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<char*>(locked.bits) + y * locked.pitch);
        for (uint32_t x = 0; x < width; ++x) row[x] = texel(x, y);
    }
    t->GetTexture()->UnlockRect(0);
    return texture;
}

// A square of 8-texel checks in two colours, soft enough to show blending.
inline Ref<D3DTexture> BandTexture(uint32_t size, uint32_t on, uint32_t off) {
    return PaintedTexture(size, size,
                          [=](uint32_t x, uint32_t y) { return (x / 8 + y / 8) % 2 ? on : off; });
}

}  // namespace vorn_bench
