// BATTLESYSTEM::Draw: one battle frame into the current render target, from fixed passes:
// the field, a shadow pass, four blend passes per layer group in which tasks, effects and
// sprites draw, a pass without fog, the screen passes with the head-up display and the pause
// or player-down caption, and the debug overlay. Every pass brackets its device states in
// save-and-restore blocks, so the device leaves the draw as it came in. At its end the draw
// ends the battle when a result is set, or paces the frame.
//
// Index: [SECTION] State tables, [SECTION] Frame, [SECTION] Passes, [SECTION] Debug overlay
#include <cmath>
#include <initializer_list>
#include <iterator>

#include "battle/flow/battle_draw_states.h"
#include "battle/flow/battle_front_end.h"
#include "battle/flow/battle_hud.h"
#include "battle/stage/battle_system.h"
#include "battle/stage/battle_tables.h"
#include "battle/stage/field.h"
#include "battle/stage/view_director.h"
#include "battle/units/unit.h"
#include "effects/effect.h"
#include "foundation/d3d_application.h"
#include "foundation/d3d_texture.h"
#include "foundation/resource_paths.h"
#include "foundation/time_random.h"
#include "platform/gfx/gfx.h"
#include "sprite/billboard/billboard_core.h"
#include "sprite/texture/texture_manager.h"

using namespace platform;

namespace {

// [SECTION] State tables

template <typename T, size_t N>
constexpr int Count(const T (&)[N]) {
    // Takes the array by reference, so the length comes from the type and a plain pointer does not
    // compile. The result is an int because the state blocks take their count that way.
    return static_cast<int>(N);
}

// Frame tables 1-5, opened in this order and closed in reverse at the end of the frame.
constexpr RenderStateItem kFrameSaved[] = {
    {kRsAlphaRef, 0}, {kRsFogEnable, 0}, {kRsFogVertexMode, 0}, {kRsFogStart, 0}, {kRsFogEnd, 0},
    {kRsFogColor, 0}, {kRsSrcBlend, 0},  {kRsDestBlend, 0},     {kRsLighting, 0}, {kRsAmbient, 0},
};
// Opened before the shell's texture filter hook runs, so filter and anisotropy values set by that
// hook on stages 0 and 1 fall within the bracket.
constexpr SamplerStateItem kFrameSamplersSaved[] = {
    {0, kSampMinFilter, 0}, {0, kSampMagFilter, 0}, {0, kSampMaxAnisotropy, 0},
    {1, kSampMinFilter, 0}, {1, kSampMagFilter, 0}, {1, kSampMaxAnisotropy, 0},
};
// The common ground for the passes: depth test on, blending on, and an alpha test that keeps a
// pixel whose alpha is at least the reference. With the reference at 96, alpha 96 is drawn and 95
// is dropped. Blend factors and the reference are absent here because the passes choose their own.
constexpr RenderStateItem kFrameSet[] = {
    {kRsCullMode, kCullCcw},
    {kRsSpecularEnable, 0},
    {kRsStencilEnable, 0},
    {kRsZEnable, 1},
    {kRsZWriteEnable, 1},
    {kRsZFunc, kCmpLessEqual},
    {kRsSeparateAlphaBlendEnable, 0},
    {kRsAlphaBlendEnable, 1},
    {kRsAlphaTestEnable, 1},
    {kRsAlphaFunc, kCmpGreaterEqual},
    {kRsDepthBias, 0},
    {kRsSlopeScaleDepthBias, 0},
};
// Alpha is modulated as well as colour, so the alpha test sees the product of texture and vertex
// alpha. A texel of alpha 200 under a diffuse alpha of 128 comes out near 100 and still passes a
// reference of 96.
constexpr TextureStageStateItem kFrameStages[] = {
    {0, kTssColorOp, kTopModulate}, {0, kTssColorArg1, kTaTexture},
    {0, kTssColorArg2, kTaDiffuse}, {0, kTssAlphaOp, kTopModulate},
    {0, kTssAlphaArg1, kTaTexture}, {0, kTssAlphaArg2, kTaDiffuse},
    {0, kTssTexCoordIndex, 0},      {0, kTssTextureTransformFlags, kTtffDisable},
    {1, kTssColorOp, kTopDisable},  {1, kTssColorArg1, kTaTexture},
    {1, kTssColorArg2, kTaCurrent}, {1, kTssAlphaOp, kTopDisable},
    {1, kTssAlphaArg1, kTaDiffuse}, {1, kTssAlphaArg2, kTaCurrent},
    {1, kTssTexCoordIndex, 0},      {1, kTssTextureTransformFlags, kTtffDisable},
};
// Clamping keeps filtering at a picture's edge from blending in texels of the opposite edge.
constexpr SamplerStateItem kFrameAddress[] = {
    {0, kSampAddressU, kAddressClamp},
    {0, kSampAddressV, kAddressClamp},
    {1, kSampAddressU, kAddressClamp},
    {1, kSampAddressV, kAddressClamp},
};

constexpr RenderStateItem kFieldSaved[] = {
    {kRsFogEnable, 0}, {kRsFogVertexMode, 0}, {kRsFogStart, 0}, {kRsFogEnd, 0},
    {kRsFogColor, 0},  {kRsZFunc, 0},         {kRsAmbient, 0},
};
// Depth writes go off for the shadow and layer passes while the test stays on. They are still
// hidden by nearer depth already in the buffer, but among themselves the drawing order decides
// what covers what.
constexpr RenderStateItem kFieldSet[] = {{kRsZFunc, kCmpLessEqual}, {kRsZWriteEnable, 0}};

constexpr SamplerStateItem kShadowSamplers[] = {
    {0, kSampAddressU, kAddressClamp},
    {0, kSampAddressV, kAddressClamp},
};
// The depth bias is the field environment's first shadow value (0 without a field).
constexpr RenderStateItem kShadowSet[] = {
    {kRsZWriteEnable, 0},      {kRsAlphaRef, 32},
    {kRsSpecularEnable, 0},    {kRsLighting, 0},
    {kRsAlphaTestEnable, 1},   {kRsAlphaBlendEnable, 1},
    {kRsSrcBlend, kBlendZero}, {kRsDestBlend, kBlendInvSrcColor},
    {kRsDepthBias, 0},         {kRsFogColor, 0x00000000},
};

// Uses the blend factors and reference of a layer's first sub-pass, but with fog switched off.
constexpr RenderStateItem kUnfoggedSet[] = {
    {kRsAlphaRef, 96},
    {kRsAlphaTestEnable, 1},
    {kRsAlphaBlendEnable, 1},
    {kRsSrcBlend, kBlendSrcAlpha},
    {kRsDestBlend, kBlendInvSrcAlpha},
    {kRsFogEnable, 0},
};

// Screen drawing ignores depth and drops no pixel by alpha, so whatever is drawn later lies on
// top. The factors still blend by source alpha.
constexpr RenderStateItem kScreenSet[] = {
    {kRsLighting, 0},
    {kRsZEnable, 0},
    {kRsAlphaBlendEnable, 1},
    {kRsAlphaTestEnable, 0},
    {kRsAlphaRef, 0},
    {kRsAlphaFunc, kCmpAlways},
    {kRsFogEnable, 0},
    {kRsSrcBlend, kBlendSrcAlpha},
    {kRsDestBlend, kBlendInvSrcAlpha},
};
constexpr SamplerStateItem kScreenSamplers[] = {
    {0, kSampMinFilter, kFilterLinear},
    {0, kSampMagFilter, kFilterLinear},
};

// An anisotropy of 1 goes with the point filters, and both stages are covered so that a second
// texture is sampled the same way.
constexpr SamplerStateItem kPointFilter[] = {
    {0, kSampMinFilter, kFilterPoint}, {0, kSampMagFilter, kFilterPoint},
    {0, kSampMaxAnisotropy, 1},        {1, kSampMinFilter, kFilterPoint},
    {1, kSampMagFilter, kFilterPoint}, {1, kSampMaxAnisotropy, 1},
};

// Names no depth or fog state: the pass runs after the screen states have been given back, so it
// has the frame's depth test again.
constexpr RenderStateItem kEffectScreenSet[] = {
    {kRsAlphaRef, 96},
    {kRsAlphaTestEnable, 1},
    {kRsAlphaBlendEnable, 1},
    {kRsSrcBlend, kBlendSrcAlpha},
    {kRsDestBlend, kBlendInvSrcAlpha},
};

constexpr RenderStateItem kOverlaySet[] = {
    {kRsSrcBlend, kBlendSrcAlpha},
    {kRsDestBlend, kBlendInvSrcAlpha},
};

// The layer masks in the order the layer passes run; the bits of none of them get one last
// pass of their own.
constexpr int32_t kLayerMasks[] = {0x8000, 0x2000, 0x2,   0x1000, 0x4,   0x8,  0x80,  0x100,
                                   0x20,   0x40,   0x200, 0x400,  0x800, 0x10, 0x4000};

// Sprite groups: the sprite engine's pass masks of the four sub-passes.
constexpr int32_t kSpritesBlend = 17, kSpritesSoft = 2, kSpritesDarken = 8, kSpritesAdditive = 4;

GfxMaterial DefaultMaterial() {
    return BattleDefaultMaterial();
}

// Null both without an application and without a device. Draw tests this once at its gate and then
// uses the device unchecked inside that block.
GfxDevice* Device() {
    D3DApplication* app = D3DApp();
    return app ? app->device.get() : nullptr;
}

}  // namespace

// The span views a constant table with static storage, so it stays valid for the whole run and
// callers may keep it.
std::span<const TextureStageStateItem> BattleFrameStages() {
    return kFrameStages;
}

GfxMaterial BattleDefaultMaterial() {
    GfxMaterial m;
    m.ambient = {1, 1, 1, 1};
    return m;
}

// Binding comes before clearing, so the clear lands on the new target. With a null texture or a
// failed level, no guard is made and the clear goes to the target already bound.
BattleFrameTarget::BattleFrameTarget(GfxTexture* texture) {
    GfxDevice* device = Device();
    if (!device) return;
    GfxSurface* surface = nullptr;
    if (texture && !GfxFailed(texture->GetSurfaceLevel(0, &surface))) {
        guard_ = std::make_unique<RenderTargetGuard>(surface);
        // GetSurfaceLevel hands over a reference of its own, which must be given back here once
        // the guard has been built.
        surface->Release();
    }
    device->Clear(0, nullptr, kClearTarget | kClearZBuffer | kClearStencil, 0xFF000000, 1.0f, 0);
}

// [SECTION] Frame

bool BATTLESYSTEM::Draw(void* target, bool regular_frame, bool vsync) {
    // After a lost device the flag stays set until a state block really exists, so a failed
    // recording is tried again on the next draw.
    if (recapture && ApplyBattleStateBlock(false)) recapture = false;
    // A call that finds drawState at 0 draws nothing but still reaches the end of the function,
    // which sets it to 1. The following call is then the first to draw.
    if (drawState > 0 && Device()) {
        // Declared first so that it is destroyed last: the state guards below close, and the
        // overlay has been drawn, before the earlier render target returns.
        BattleFrameTarget frame_target(static_cast<GfxTexture*>(target));
        RenderStateBlock saved(kFrameSaved, Count(kFrameSaved));
        SamplerStateBlock saved_samplers(kFrameSamplersSaved, Count(kFrameSamplersSaved));
        RenderStateBlockGuard frame_states(kFrameSet, Count(kFrameSet));
        TextureStageStateBlockGuard stages(kFrameStages, Count(kFrameStages));
        SamplerStateBlockGuard address(kFrameAddress, Count(kFrameAddress));
        MaterialGuard material(DefaultMaterial());
        TransformGuard world(MatrixIdentity());
        if (GetBattleShellLinks().applyTextureFilter) GetBattleShellLinks().applyTextureFilter();
        // Forgets the sprite list of the previous frame. Without this, a first layer with the same
        // key and render number would reuse an outdated list.
        spriteCache = BattleSpriteCache{};
        {
            environment.Apply();
            auto viewport = std::make_unique<ViewportGuard>(ViewportOfRect(playRect));
            // Follows environment.Apply and the play area's viewport, so what is captured belongs
            // to the field's own setup. viewsApplied then records the field view as the current
            // one.
            fieldView.Capture();
            viewsApplied = kViewsField;
            BattleCounters::Advance(counters.draws);
            scheduler.DrawPreField();
            // The flag is cleared after the effects' screen pass, so the camera is captured here
            // only if nothing has done so since. If the capture fails the flag stays false and
            // that later pass is skipped.
            if (!effectsCameraTaken) {
                ApplyBoardView();
                effectsCameraTaken = CaptureEffectCamera();
                UpdateEffects(0);
            }
            if (effectsRequested) effectsActive = true;
            if (field) {
                // The casts cut off the fraction, so an edge at 31.9 becomes 31.
                const platform::GfxRect rect{
                    static_cast<int32_t>(playRect[0]), static_cast<int32_t>(playRect[1]),
                    static_cast<int32_t>(playRect[2]), static_cast<int32_t>(playRect[3])};
                // Needed even though the field view was captured above, because the effect capture
                // may have switched to the board view in between.
                ApplyFieldView();
                // The field's passes leave their states behind: the block gives them back.
                GfxStateBlock* before = nullptr;
                // Captures the whole device state, since the frame's own tables cover only the
                // states they list.
                Device()->CreateStateBlock(kSbtAll, &before);
                field->Draw(nullptr, environment, &rect);
                if (before) {
                    before->Apply();
                    before->Release();
                }
            }
            {
                RenderStateBlock field_saved(kFieldSaved, Count(kFieldSaved));
                RenderStateBlockGuard field_set(kFieldSet, Count(kFieldSet));
                // Shadows go down before any layer, so the layers' sprites, tasks and effects are
                // drawn over them.
                DrawShadow(0);
                int32_t all = 0;
                for (int32_t mask : kLayerMasks) {
                    DrawLayer(0, mask, true);
                    all |= mask;
                }
                // The listed masks combine to 0xFFFE, so the complement is 0xFFFF0001: bit 0 and
                // the upper sixteen bits. That pass draws effects only, which means tasks and
                // sprites need a layer from the table.
                if (~all) DrawLayer(0, ~all, false);
            }
            DrawUnfogged();
            viewport.reset();  // the play area's viewport back before the board's is set
            viewport = std::make_unique<ViewportGuard>(ViewportOfRect(boardRect));
            DrawScreen();
            if (effectsCameraTaken) {
                // DrawScreen ends with the head-up display, so the board view is asked for again
                // before the effects draw.
                ApplyBoardView();
                {
                    RenderStateBlockGuard states(kEffectScreenSet, Count(kEffectScreenSet));
                    DrawEffects(5, kEffectMaskAll);
                }
                // Cleared so that the next frame takes a fresh effect camera.
                effectsCameraTaken = false;
                TakeEffectCameraChanged();
            }
            // Runs after the effects' screen pass, which puts the caption and the front tasks
            // above those effects.
            DrawScreenFront();
        }
        ApplyBoardView();

        // The overlay steps off, on with shadowed text, on with outlined text, off.
        if (chordOverlay.Pressed()) {
            if (!debugText.enabled) {
                debugText.enabled = true;
                debugText.outline = false;
            } else if (!debugText.outline) {
                debugText.outline = true;
            } else {
                debugText.enabled = false;
                debugText.outline = false;
            }
        }
        if (debugText.enabled) {
            RenderStateBlockGuard overlay(kOverlaySet, Count(kOverlaySet));
            DrawDebugOverlay();
            debugText.Render();
        } else {
            // With the overlay off, lines written during the frame are dropped instead of piling
            // up until it is switched on.
            debugText.ClearLines();
        }
        debugText << DebugTextAt{'h', 0} << DebugTextAt{'H', 80} << std::flush;

        GfxDevice* device = Device();
        // Leaves no texture, vertex stream or index buffer bound once the frame is over.
        device->SetTexture(0, nullptr);
        device->SetTexture(1, nullptr);
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetStreamSource(1, nullptr, 0, 0);
        device->SetIndices(nullptr);
    }
    if (D3DApplication* app = D3DApp()) app->SetTransform(kTransformWorld, MatrixIdentity());
    // Stands outside the drawing block on purpose: every guard has closed by now, so none of them
    // outlives the battle that EndBattle deletes.
    if (result != kResultNone) {
        // Ends the battle: this object is destroyed, nothing of it may be touched after.
        EndBattle(result);
        return true;
    }
    const bool single_step = GetBattleShellLinks().singleStep && GetBattleShellLinks().singleStep();
    // Only frames of the regular loop are paced. Vertical sync already provides a wait, and single
    // stepping is not held up.
    if (regular_frame && !vsync && !single_step) LimitFrameRate();
    drawState = 1;
    return true;
}

// The state block belongs to the device and has to be released before a reset. Setting recapture
// makes the next Draw record a new one.
void BATTLESYSTEM::SetDeviceLost() {
    ReleaseBattleStateBlock();
    recapture = true;
}

// With create_only the block is recorded but no state, viewport or camera is applied. On failure
// recapture keeps its value, so Draw can still retry.
bool BATTLESYSTEM::RecaptureStateBlock(bool create_only) {
    if (!ApplyBattleStateBlock(create_only)) return false;
    recapture = false;
    return true;
}

void BATTLESYSTEM::LimitFrameRate() {
    // Waits slightly less than a full step: for a step of 0.020 s the wait is 0.0198 s, which
    // leaves a little room for the rest of the loop.
    const double wait = 0.99 * stepTimer.step;
    double now = static_cast<double>(GetTimeSeconds());
    // A busy wait: the frame is short, and a sleep would overshoot it.
    while (now - lastLimitTime < wait && now >= lastLimitTime)
        now = static_cast<double>(GetTimeSeconds());
    // Marks the end of the wait and not the ideal time, so a late frame is not made up for by
    // shortening the next one.
    lastLimitTime = now;
}

// [SECTION] Passes

void BATTLESYSTEM::DrawShadow(int32_t pass) {
    // Returns before any state is touched when there is nothing to draw.
    if (!scheduler.HasShadowTasks()) return;
    SamplerStateBlockGuard samplers(kShadowSamplers, Count(kShadowSamplers));
    // The target is multiplied by one minus the source colour: a texel of 0.25 leaves 75 percent
    // of the ground's brightness, and black leaves it unchanged. The fog colour is black for that
    // reason, as fog then fades a shadow out instead of tinting it.
    RenderStateBlockGuard states(kShadowSet, Count(kShadowSet));
    TextureGuard texture(shadowTexture ? shadowTexture->GetD3DTexture() : nullptr, 0);
    TransformGuard world(MatrixIdentity());
    ApplyFieldView();
    scheduler.DrawShadow(pass);
}

// Draws one layer group in four sub-passes: normal blend, soft, darkening, additive. The first two
// run tasks, effects, sprites; the last two run effects, sprites, tasks. Each sub-pass closes its
// guard before the next opens.
void BATTLESYSTEM::DrawLayer(int32_t pass, int32_t layers, bool with_tasks) {
    ApplyBoardView();
    RenderStateGuard blend(kRsAlphaBlendEnable, 1);
    const uint32_t effect_layers = static_cast<uint32_t>(layers);
    if (!with_tasks) {
        // The same effect order that the four sub-passes below produce, drawn in one go with the
        // states that are current on entry.
        for (int32_t effect_pass : {4, 0, 1, 3, 2}) DrawEffects(effect_pass, effect_layers);
        return;
    }
    // The effects of each sub-pass draw with the alpha reference and test from before the
    // layer pass.
    const bool effects = HasLiveEffects();
    uint32_t ref_before = 0, test_before = 0;
    if (effects) {
        // Must be read before the alpha test guard below is opened, or the value put back for the
        // effects would be that guard's 1.
        Device()->GetRenderState(kRsAlphaRef, &ref_before);
        Device()->GetRenderState(kRsAlphaTestEnable, &test_before);
    }
    auto draw_effects = [&](std::initializer_list<int32_t> effect_passes) {
        if (!effects) return;
        const RenderStateItem put_back[] = {{kRsAlphaRef, ref_before},
                                            {kRsAlphaTestEnable, test_before}};
        // Lives only for this batch of effects, so the sub-pass's own reference and alpha test are
        // in force again for the sprites or tasks that follow.
        RenderStateBlockGuard guard(put_back, Count(put_back));
        for (int32_t effect_pass : effect_passes) DrawEffects(effect_pass, effect_layers);
    };
    RenderStateGuard test(kRsAlphaTestEnable, 1);
    {
        const RenderStateItem states[] = {
            {kRsSrcBlend, kBlendSrcAlpha}, {kRsDestBlend, kBlendInvSrcAlpha}, {kRsAlphaRef, 96}};
        RenderStateBlockGuard guard(states, Count(states));
        scheduler.DrawBlend(pass, layers);
        draw_effects({4, 0});
        DrawBillboardGroup(kSpritesBlend, pass != 0, layers);
    }
    {
        // Changes the reference alone; the blend factors are those from before the first sub-pass,
        // whose guard has closed. A pixel of alpha 40, dropped at 96, is kept at 32.
        RenderStateGuard ref(kRsAlphaRef, 32);
        scheduler.DrawBlendSoft(pass, layers);
        draw_effects({1});
        DrawBillboardGroup(kSpritesSoft, pass != 0, layers);
    }
    {
        const RenderStateItem states[] = {
            {kRsSrcBlend, kBlendZero}, {kRsDestBlend, kBlendInvSrcColor}, {kRsAlphaRef, 32}};
        RenderStateBlockGuard guard(states, Count(states));
        draw_effects({3});
        DrawBillboardGroup(kSpritesDarken, pass != 0, layers);
        scheduler.DrawDarken(pass, layers);
    }
    {
        // The target is kept in full and the source is added by its alpha: 0.4 at alpha 0.5 over
        // 0.3 gives 0.5. Coming last, this light is not dimmed by the darkening sub-pass.
        const RenderStateItem states[] = {
            {kRsSrcBlend, kBlendSrcAlpha}, {kRsDestBlend, kBlendOne}, {kRsAlphaRef, 32}};
        RenderStateBlockGuard guard(states, Count(states));
        draw_effects({2});
        DrawBillboardGroup(kSpritesAdditive, pass != 0, layers);
        scheduler.DrawAdditive(pass, layers);
    }
}

// Draws the sprites of one sub-pass. The list is built once for a layer and shared by its four
// sub-passes, which differ only in mode; a change of layer or of the alternate flag builds it
// again.
void BATTLESYSTEM::DrawBillboardGroup(int32_t mode, bool alternate, int32_t render_number) {
    ApplyFieldView();
    // A mask with every bit set is passed on as render number 0.
    if (render_number == -1) render_number = 0;
    const int32_t key = alternate ? 2 : 1;
    BillboardCore* core = GetBillboardCore();
    if (key != spriteCache.key || render_number != spriteCache.renderNumber) {
        spriteCache.key = key;
        spriteCache.renderNumber = render_number;
        spriteCache.items = core->BuildDrawList(render_number);
    }
    if (!spriteCache.items) return;
    // Reduced character textures are drawn with point filtering.
    const bool point = GetBattleShellLinks().charReduce && GetBattleShellLinks().charReduce() == 1;
    // Held by pointer because the guard is optional yet has to stay open until the core has drawn.
    std::unique_ptr<SamplerStateBlockGuard> filter;
    if (point) filter = std::make_unique<SamplerStateBlockGuard>(kPointFilter, Count(kPointFilter));
    core->Draw(mode, render_number);
}

void BATTLESYSTEM::DrawUnfogged() {
    if (!scheduler.HasUnfoggedTasks()) return;
    RenderStateBlockGuard states(kUnfoggedSet, Count(kUnfoggedSet));
    ApplyBoardView();
    scheduler.DrawUnfogged();
}

void BATTLESYSTEM::DrawScreen() {
    RenderStateBlockGuard states(kScreenSet, Count(kScreenSet));
    SamplerStateBlockGuard samplers(kScreenSamplers, Count(kScreenSamplers));
    MaterialGuard material(DefaultMaterial());
    ApplyBoardView();
    // Tasks draw before the head-up display, so its gauges cover them.
    scheduler.DrawScreen();
    // The boss's gauge shows on the play area once the boss phase has begun.
    if (hud) hud->Draw(statusRect, bossPhase ? playRect : nullptr);
}

void BATTLESYSTEM::DrawScreenFront() {
    // Has to run first: the triangle count it leaves decides whether this pass has anything to
    // draw at all.
    PrepareCaption();
    if (!caption.triangles && !scheduler.HasScreenFrontTasks()) return;
    RenderStateBlockGuard states(kScreenSet, Count(kScreenSet));
    SamplerStateBlockGuard samplers(kScreenSamplers, Count(kScreenSamplers));
    MaterialGuard material(DefaultMaterial());
    scheduler.DrawScreenFront();
    if (!caption.triangles) return;
    // DrawPrimitiveUP reads vertices from memory and clears stream 0 as a side effect, so the
    // previous stream and indices are saved around it.
    IndicesGuard indices(nullptr);
    StreamSourceGuard stream(nullptr, 0, 0);
    FvfGuard fvf(kFvfXyzRhw | kFvfDiffuse | kFvfTex1);
    // The caption texture needs no null test here, because the count is above zero only when
    // PrepareCaption found a picture.
    TextureGuard texture(captionTexture->GetD3DTexture(), 0);
    Device()->DrawPrimitiveUP(kPrimTriangleList, static_cast<uint32_t>(caption.triangles),
                              caption.vertices, sizeof(TexturedScreenVertex));
}

// The count is reset on each call, while the vertices stay in the buffer. caption.kind tells which
// caption they hold, so they are written again only when the caption changes.
void BATTLESYSTEM::PrepareCaption() {
    caption.triangles = 0;
    if (state != kBattlePaused && state != kBattlePlayerDown) return;
    if (!captionTexture) {
        TextureReductionGuard unreduced(0, 1);
        captionTexture = GetTextureManager()->AcquireByName(
            GetFileName(PathKind::Image, GetBtText(5).c_str()), 0, 0, 0, 1, 1);
    }
    D3DTexture* picture = captionTexture ? captionTexture->GetD3DTexture() : nullptr;
    // Without a picture the count stays 0 and no caption is drawn. If the texture could not be
    // acquired, the next call tries again.
    if (!picture) return;
    const float w = static_cast<float>(picture->textureWidth);
    const float h = static_cast<float>(picture->textureHeight);
    const float board_w = boardRect[2] - boardRect[0], board_h = boardRect[3] - boardRect[1];
    const float y = boardRect[1] + board_h / 4;
    if (state == kBattlePaused) {
        caption.triangles = 2;
        if (caption.kind != 1) {
            // Takes the 212 by 72 area at rows 136 to 208 and centres it across the board: on a
            // board 800 wide starting at 0, x is 294.
            WriteTexturedScreenQuad(caption.vertices, boardRect[0] + (board_w - 212) / 2, y, 0, 136,
                                    212, 208, w, h, 0xFFFFFFFF, 0, 1);
            caption.kind = 1;
        }
    } else {
        caption.triangles = 4;
        if (caption.kind != 0) {
            const float x = boardRect[0] + (board_w - 440) / 2;
            // The picture stores this caption as two stacked strips of 220 by 64, laid side by
            // side here to make 440. On a board 800 wide they start at 180 and 400. The returned
            // pointer is where the second quad's vertices go.
            TexturedScreenVertex* next = WriteTexturedScreenQuad(caption.vertices, x, y, 0, 4, 220,
                                                                 68, w, h, 0xFFFFFFFF, 0, 1);
            WriteTexturedScreenQuad(next, x + 220, y, 0, 68, 220, 132, w, h, 0xFFFFFFFF, 0, 1);
            caption.kind = 0;
        }
    }
}

// [SECTION] Debug overlay

void BATTLESYSTEM::DrawDebugOverlay() {
    scheduler.DrawDebug();
    // Tested again because the debug tasks just drawn may have switched the overlay off.
    if (!debugText.enabled) return;
    uint32_t width = 800, height = 600;
    if (GetBattleShellLinks().screenSize) GetBattleShellLinks().screenSize(&width, &height);
    // Lines are placed upwards from the bottom edge in steps of 15, so with a height of 600 they
    // sit at 585, 570, 555 and 540.
    const int32_t h = static_cast<int32_t>(height);
    constexpr double kDegrees = 57.29577951308232;
    const Vec3& at = environment.cameraTarget;
    debugText.Printf(2, h - 15,
                     "Camera At(%7.2f,%7.2f,%7.2f) Axis:%7.2f Angle:%7.2f Dis:%7.2f Fade:%10.5f "
                     "Scroll:%10.5f",
                     at.x, at.y, at.z, environment.azimuth * kDegrees,
                     environment.elevation * kDegrees, environment.distance,
                     director ? director->level : 1.0f, director ? director->speed : 0.0f);
    if (D3DApplication* app = D3DApp()) app->SetTransform(kTransformWorld, MatrixIdentity());
    // Picks the point at height 0 under the mouse once for each value of counters.frames; further
    // draws with the same count reuse it.
    if (mouseWorldFrame != counters.frames) {
        Vec3 world;
        PickPointAtHeight(&world, mouse[0], mouse[1], 0.0f, &boardView);
        mouseWorld[0] = world.x;
        mouseWorld[1] = world.y;
        mouseWorld[2] = world.z;
        mouseWorldFrame = counters.frames;
    }
    Vec3 back;
    // Projects the picked point back to the screen. RC should therefore agree with C, which makes
    // a mismatch between picking and projection visible.
    boardView.Project(&back, {mouseWorld[0], mouseWorld[1], mouseWorld[2]});
    debugText.Printf(2, h - 45, "Mouse  C(%7.2f %7.2f) W(%7.2f %7.2f %7.2f) RC(%7.2f %7.2f %7.2f) ",
                     mouse[0], mouse[1], mouseWorld[0], mouseWorld[1], mouseWorld[2], back.x,
                     back.y, back.z);
    if (player) {
        const Vec3 field_position = player->GetFieldPosition();
        const Vec3 ground = player->GetPosition();
        Vec3 screen;
        // Projects the position printed under G, not the field position printed under W.
        boardView.Project(&screen, ground);
        debugText.Printf(2, h - 60,
                         "Player W(%7.2f %7.2f %7.2f)  G(%7.2f %7.2f %7.2f)  C(%7.2f %7.2f %7.2f) "
                         "%d units ",
                         field_position.x, field_position.y, field_position.z, ground.x, ground.y,
                         ground.z, screen.x, screen.y, screen.z, static_cast<int>(units.size()));
    }
    // Shows the mean frame time in milliseconds, or -1 while no frame has been measured.
    debugText.Printf(2, h - 30, "FPS:%4d Delta:%9.3fms", frameTimes.frames(),
                     frameTimes.frames() ? frameTimes.mean() * 1000.0 : -1.0);
}
