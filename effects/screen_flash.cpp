/*
 * Covers the screen with one colour while the age is below the duration. Draw asks CurrentColour
 * for the fill, whose alpha is the channel's factor times the colour's own alpha, and picks the
 * blend factors by mode. CreateScreenFlash sets the channel to a linear fade; without that the
 * opacity stays constant.
 */
#include "effects/screen_flash.h"

#include <algorithm>

#include "foundation/d3d_texture.h"
#include "foundation/render_state_guards.h"
#include "platform/gfx/gfx.h"

ScreenFlash::ScreenFlash(double duration_, uint32_t colour_, int32_t blend_mode)
    : Effect(5, 1, 1, 0, true),
      duration(duration_),
      colour(colour_),
      fullAlpha(colour_ >> 24),
      blendMode(blend_mode) {}

bool ScreenFlash::Update(double) {
    return age < duration;
}

uint32_t ScreenFlash::CurrentColour() const {
    float a = 1;
    const float one = 1;
    // The channel runs on a start of 1, so it yields a factor, and the identity leaves the preset
    // 1. Clamping before the multiplication keeps the product within a byte: factor 0.5 of alpha
    // 128 gives 64.
    alpha.Run(&a, &one, age, duration);
    const double byte = std::clamp(static_cast<double>(a), 0.0, 1.0) * fullAlpha;
    return static_cast<uint32_t>(byte) << 24 | (colour & 0xFFFFFFu);
}

bool ScreenFlash::Draw() {
    using namespace platform;
    GfxDevice* device = D3D_Device();
    if (!device) return true;
    static const TextureStageStateItem kStage[] = {{0, kTssColorOp, kTopModulate}};
    static const RenderStateItem kStates[] = {{kRsSrcBlend, kBlendSrcAlpha},
                                              {kRsDestBlend, kBlendInvSrcAlpha},
                                              {kRsZEnable, 0},
                                              {kRsZWriteEnable, 0}};
    TextureStageStateBlockGuard stage(kStage, 1);
    RenderStateBlockGuard states(kStates, 4);
    uint32_t fill = CurrentColour();
    if (blendMode == kFlashAdditive) {
        device->SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
        device->SetRenderState(kRsDestBlend, kBlendOne);
    } else if (blendMode == kFlashDarkening) {
        // The screen times one minus the premultiplied colour: red at half alpha halves red.
        device->SetRenderState(kRsSrcBlend, kBlendZero);
        device->SetRenderState(kRsDestBlend, kBlendInvSrcColor);
        // The inverse source colour factor ignores alpha, so the opacity has to be in the colour
        // bytes.
        fill = PremultiplyArgb(fill);
    }
    D3D_ColorFill(nullptr, fill);
    return true;
}

ScreenFlash* CreateScreenFlash(double duration, double fade_in_end, double fade_out_start,
                               uint32_t colour, int32_t blend_mode) {
    if (EffectSpawningBlocked()) return nullptr;
    auto* flash = new ScreenFlash(duration, colour, blend_mode);
    flash->alpha.function = ChannelFunction::kFade;
    flash->alpha.easing = easing::Linear;
    flash->alpha.p1[0] = static_cast<float>(fade_in_end);
    flash->alpha.p2[0] = static_cast<float>(fade_out_start);
    return flash;
}
