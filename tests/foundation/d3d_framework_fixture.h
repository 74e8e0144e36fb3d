// Shared fixture of the texture, plane and font tests: an application object with a
// headless device of 128 x 96 pixels, 2D drawing states, picture files in the game tree,
// and the framework lists emptied after every test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/d3d_application.h"
#include "foundation/d3d_font.h"
#include "foundation/d3d_plane.h"
#include "foundation/d3d_texture.h"
#include "foundation/log.h"
#include "tests/support/app_device.h"
#include "tests/support/pixel_test.h"
#include "tests/support/test_env.h"
#include "tools/picture/picture_writer.h"

class D3DFrameworkTest : public ::testing::Test {
  protected:
    static constexpr uint32_t kWidth = 128, kHeight = 96;

    void SetUp() override {
        ResetLogState();
        vorn_test::ClearGameDir();
        ASSERT_TRUE(vorn_test::MakeAppDevice(kWidth, kHeight, false));
        device = D3DApp()->device;
        Begin2D();
    }

    void TearDown() override {
        D3D_ReleaseAllFonts();
        while (!D3D_PlaneList().empty()) D3D_PlaneList().front()->Release();
        while (!D3D_TextureList().empty()) D3D_TextureList().front()->Release();
        D3D_DeleteApplication();
        D3D_SetTextureReduction(1);
    }

    // The states the program's 2D drawing runs with: no lighting or depth, alpha blending,
    // texture colour and alpha times the vertex colour.
    void Begin2D(uint32_t background = 0xFF000000) {
        using namespace platform;
        device->SetRenderState(kRsLighting, 0);
        device->SetRenderState(kRsZEnable, 0);
        device->SetRenderState(kRsCullMode, kCullNone);
        device->SetRenderState(kRsAlphaBlendEnable, 1);
        device->SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
        device->SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
        device->SetTextureStageState(0, kTssAlphaOp, kTopModulate);
        device->Clear(0, nullptr, kClearTarget, background, 1, 0);
        device->BeginScene();
    }

    vorn_test::Picture Frame() {
        device->EndScene();
        vorn_test::Picture p = vorn_test::ReadRenderTarget(device);
        device->BeginScene();
        return p;
    }

    // Writes a picture file into the game tree; returns its internal path.
    static std::string PutFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        vorn_test::WriteGameFile(name, AsString(bytes));
        return vorn_test::GamePath(name);
    }

    // Level 0 of a texture as ARGB (32-bit formats only).
    static std::vector<uint32_t> Texels(platform::GfxTexture* texture) {
        platform::GfxSurfaceDesc desc;
        texture->GetLevelDesc(0, &desc);
        platform::GfxLockedRect locked;
        std::vector<uint32_t> out(size_t{desc.width} * desc.height);
        if (texture->LockRect(0, &locked, nullptr, platform::kLockReadOnly) != platform::kGfxOk)
            return {};
        for (uint32_t y = 0; y < desc.height; ++y)
            std::memcpy(&out[size_t{y} * desc.width],
                        static_cast<uint8_t*>(locked.bits) + ptrdiff_t(y) * locked.pitch,
                        desc.width * 4);
        texture->UnlockRect(0);
        return out;
    }

    static int Distance(uint32_t a, uint32_t b) {
        int most = 0;
        for (int shift = 0; shift < 24; shift += 8)
            most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                           static_cast<int>((b >> shift) & 0xFF)));
        return most;
    }

    platform::GfxDevice* device = nullptr;
};
