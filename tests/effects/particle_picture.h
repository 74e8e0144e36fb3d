// A headless device of 64 x 64 pixels for pictures of particle layers: every effect picture
// loads as one texture the test paints, the particle view maps world x and y onto the target
// (32 pixels a unit at depth 0.5), and a layer is drawn as the battle draws it over dark blue.
// Made after the effect engine's fixture set its hooks; the device goes when it is destroyed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "effects/effect.h"
#include "effects/particle.h"
#include "foundation/d3d_application.h"
#include "foundation/d3d_texture.h"
#include "foundation/ref.h"
#include "tests/support/app_device.h"
#include "tests/support/pixel_test.h"

class ParticlePicture {
  public:
    static constexpr uint32_t kSize = 64;
    static constexpr uint32_t kBackground = 0x102040;

    ParticlePicture() {
        EXPECT_TRUE(vorn_test::MakeAppDevice(kSize, kSize, true));
        device = D3DApp()->device.get();
        GetEffectEngineHooks().loadTexture = [](const char*, D3DTexture** out) {
            if (!Shared()) return false;
            Shared()->AddRef();
            *out = Shared();
            return true;
        };
        ParticleView& view = CurrentParticleView();
        view = ParticleView{};
        view.halfWidth = view.halfHeight = kSize / 2;
        view.sizeScale = kSize / 2;
    }
    ~ParticlePicture() {
        texture_ = Ref<D3DTexture>();
        Shared() = nullptr;
        D3D_DeleteApplication();
    }
    ParticlePicture(const ParticlePicture&) = delete;
    ParticlePicture& operator=(const ParticlePicture&) = delete;

    // The picture every effect texture loads as: w x h texels of `texel` (x, y) in ARGB.
    void Paint(int w, int h, const std::function<uint32_t(int x, int y)>& texel) {
        D3DTexture* t = nullptr;
        ASSERT_EQ(D3D_CreateTexture(&t, w, h, 0, platform::kFmtA8R8G8B8, platform::kPoolManaged),
                  platform::kGfxOk);
        texture_ = Ref<D3DTexture>::Adopt(t);
        platform::GfxLockedRect locked;
        ASSERT_EQ(t->GetTexture()->LockRect(0, &locked, nullptr, 0), platform::kGfxOk);
        for (int y = 0; y < h; ++y) {
            auto* row =
                reinterpret_cast<uint32_t*>(static_cast<char*>(locked.bits) + y * locked.pitch);
            for (int x = 0; x < w; ++x) row[x] = texel(x, y);
        }
        t->GetTexture()->UnlockRect(0);
        Shared() = t;
    }

    // As the battle draws: texture times vertex colour, alpha too, blended over dark blue.
    vorn_test::Picture Draw(int32_t pass) {
        device->BeginScene();
        device->Clear(0, nullptr, platform::kClearTarget | platform::kClearZBuffer,
                      0xFF000000 | kBackground, 1, 0);
        device->SetRenderState(platform::kRsAlphaBlendEnable, 1);
        device->SetRenderState(platform::kRsSrcBlend, platform::kBlendSrcAlpha);
        device->SetRenderState(platform::kRsDestBlend, platform::kBlendInvSrcAlpha);
        device->SetTextureStageState(0, platform::kTssAlphaOp, platform::kTopModulate);
        device->SetTextureStageState(0, platform::kTssAlphaArg1, platform::kTaTexture);
        device->SetTextureStageState(0, platform::kTssAlphaArg2, platform::kTaDiffuse);
        DrawEffects(pass, kEffectMaskAll);
        device->EndScene();
        return vorn_test::ReadRenderTarget(device);
    }

    platform::GfxDevice* device = nullptr;

  private:
    static D3DTexture*& Shared() {
        static D3DTexture* shared = nullptr;
        return shared;
    }
    Ref<D3DTexture> texture_;
};
