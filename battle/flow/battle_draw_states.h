// What the battle's frame and the battle-side screens' draws share: the texture-stage table
// of the frame, the default material and the frame's render target.
#pragma once

#include <memory>
#include <span>

#include "foundation/render_state_guards.h"
#include "foundation/transform_snapshot.h"
#include "platform/gfx/gfx.h"

// Stages 0 and 1: texture times diffuse on stage 0, stage 1 off, no texture transforms.
std::span<const TextureStageStateItem> BattleFrameStages();
// White ambient, everything else zero.
platform::GfxMaterial BattleDefaultMaterial();

// The render target for one frame: level 0 of the texture (the back buffer when null or
// when the level cannot be had), cleared to opaque black with depth 1; the previous target
// comes back when the object goes. Nothing without a device.
class BattleFrameTarget {
  public:
    explicit BattleFrameTarget(platform::GfxTexture* texture);
    BattleFrameTarget(const BattleFrameTarget&) = delete;
    BattleFrameTarget& operator=(const BattleFrameTarget&) = delete;

  private:
    std::unique_ptr<RenderTargetGuard> guard_;
};
