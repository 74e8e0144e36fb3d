// Pixel tests of the drawing device: read what a device drew and compare it with a
// reference PNG.
//
// References live beside the tests (tests/<suite>/golden/<name>.png). A comparison looks at
// colour only (alpha is ignored) with a small tolerance per channel, since a Mesa update may
// shift single pixels. On failure it writes <name>.actual.png (what was drawn) and
// <name>.diff.png (differing pixels in red over a dimmed copy) beside the reference.
//
// Run the tests with VORN_UPDATE_GOLDEN=1 to write the references anew from what is drawn;
// check the new pictures by eye before committing them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/ref.h"
#include "platform/gfx/gfx.h"

namespace vorn_test {

struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> argb;  // rows top-down
    uint32_t At(uint32_t x, uint32_t y) const { return argb[static_cast<size_t>(y) * width + x]; }
    // The colour without alpha, 0x00RRGGBB.
    uint32_t Rgb(uint32_t x, uint32_t y) const { return At(x, y) & 0xFFFFFF; }
};

// Render target 0 of the device, read through a system-memory copy.
Picture ReadRenderTarget(platform::GfxDevice* device);
// Any render target or level surface of 32-bit (A8R8G8B8 or X8R8G8B8) format.
Picture ReadSurface(platform::GfxDevice* device, platform::GfxSurface* surface);

bool WritePng(const std::string& native_path, const Picture& picture);
std::optional<Picture> ReadPng(const std::string& native_path);

// Compares with the reference; `tolerance` per channel, `max_bad` pixels may exceed it.
::testing::AssertionResult MatchesGolden(const Picture& actual, const std::string& golden_path,
                                         int tolerance = 3, size_t max_bad = 0);

// The present parameters of a headless test device: back buffer `width` x `height` in
// X8R8G8B8, windowed, presenting at once, with a D24S8 depth buffer when asked.
platform::GfxPresentParams TestPresentParams(uint32_t width, uint32_t height, bool depth);

// A headless device for tests: back buffer `width` x `height` in X8R8G8B8, with a D24S8
// depth buffer when asked. The device goes before the system object.
struct TestDevice {
    Ref<platform::GfxSystem> system;
    Ref<platform::GfxDevice> device;
    platform::GfxPresentParams params;
    TestDevice(uint32_t width, uint32_t height, bool depth);
    TestDevice(const TestDevice&) = delete;
    TestDevice& operator=(const TestDevice&) = delete;
};

}  // namespace vorn_test
