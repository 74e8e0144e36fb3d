// The application object and its device for tests: headless, X8R8G8B8, windowed, presenting
// at once, with a D24S8 depth buffer when asked. Header-only, since the support library sits
// below the application object.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "foundation/d3d_application.h"
#include "platform/gfx/gfx.h"
#include "tests/support/pixel_test.h"

namespace vorn_test {

inline ::testing::AssertionResult MakeAppDevice(uint32_t width, uint32_t height, bool depth) {
    if (D3D_CreateApplication() != 1) return ::testing::AssertionFailure() << "no application";
    platform::GfxPresentParams p = TestPresentParams(width, height, depth);
    const auto result =
        D3DApp()->SetDevice(nullptr, &p, 0, platform::kDevTypeHal, kDefaultBehaviourFlags);
    if (result != platform::kGfxOk)
        return ::testing::AssertionFailure() << "the device was refused: " << result;
    return ::testing::AssertionSuccess();
}

}  // namespace vorn_test
