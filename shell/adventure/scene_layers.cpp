/*
 * Holds the picture layers of the adventure scene and draws them: the background, the stands, the
 * face and FADE, a screen-sized texture that keeps a captured scene. ComposeAdvScene(0) captures
 * the scene into FADE and ComposeAdvScene(1) draws to the screen, where the capture serves as
 * cross-fade, shaken picture or backdrop. A capture must therefore come before StartSceneFade,
 * which does nothing without FADE. View rectangle, scale, transition, shake and margin values live
 * in the shared AdventureState, as does fadesRunning, the count of running fades kept here.
 * Flattening and restoring replace the layers by a single background picture.
 */
#include "shell/adventure/scene_layers.h"

#include <algorithm>
#include <cmath>

#include "foundation/d3d_application.h"
#include "foundation/d3d_plane.h"
#include "foundation/d3d_texture.h"
#include "foundation/log.h"
#include "foundation/resource_paths.h"
#include "foundation/time_random.h"
#include "platform/gfx/gfx.h"
#include "shell/adventure/adv_links.h"
#include "shell/adventure/adv_state.h"
#include "shell/settings/app_settings.h"

// Index of this file:
// [SECTION] Helpers
// [SECTION] Background
// [SECTION] Stands
// [SECTION] Face
// [SECTION] FADE and the cross-fade
// [SECTION] Composition
// [SECTION] Flattening and the backup
// [SECTION] Release

using namespace platform;

// ---------------------------------------------------------------------------------------
// [SECTION] Helpers

namespace {

constexpr uint32_t kStandFlags = kSpriteShown | kSpriteRunning | kSpriteLoop;

uint32_t ScreenWidth() {
    return Settings().ScreenWidth;
}
uint32_t ScreenHeight() {
    return Settings().ScreenHeight;
}

// At scale 1 point sampling keeps the pixels exact; at other scales linear sampling smooths them.
uint32_t ViewFilter() {
    return Adv().ViewScale == 1.0 ? kFilterPoint : kFilterLinear;
}

std::string PicturePath(const char* folder, const char* name) {
    const std::string relative = std::string(folder) + "\\" + name;
    return GetFileName(PathKind::Image, relative.c_str());
}

// Level 0 of a texture as a surface, or null.
Ref<GfxSurface> LevelSurface(GfxTexture* texture) {
    Ref<GfxSurface> surface;
    if (texture && GfxFailed(texture->GetSurfaceLevel(0, surface.out()))) surface.reset();
    return surface;
}

Ref<GfxSurface> BackBuffer() {
    GfxDevice* d = D3D_Device();
    Ref<GfxSurface> surface;
    if (d && GfxFailed(d->GetBackBuffer(0, 0, 0, surface.out()))) surface.reset();
    return surface;
}

// Copies, then lets go of both surfaces (the source first).
GfxResult Stretch(Ref<GfxSurface> from, const GfxRect* from_rect, Ref<GfxSurface> to,
                  const GfxRect* to_rect, uint32_t filter) {
    GfxDevice* d = D3D_Device();
    // A missing device or surface counts as a failure, so callers can pass the results of
    // LevelSurface and BackBuffer unchecked.
    GfxResult r = kGfxFail;
    if (d && from && to) r = d->StretchRect(from, from_rect, to, to_rect, filter);
    from.reset();
    to.reset();
    return r;
}

void SetBlend(GfxDevice* d, uint32_t source, uint32_t dest) {
    d->SetRenderState(kRsSrcBlend, source);
    d->SetRenderState(kRsDestBlend, dest);
}

void SetPointFilter(GfxDevice* d) {
    d->SetSamplerState(0, kSampMinFilter, kFilterPoint);
    d->SetSamplerState(0, kSampMagFilter, kFilterPoint);
}

// FADE's countdown runs in its owner value; the callback value is the whole length.
int SceneFadeUpdate(D3DPlane* plane, double dt, uintptr_t total) {
    AdventureState& a = Adv();
    // Seconds to whole milliseconds, the unit of the countdown.
    const uint32_t step = static_cast<uint32_t>(dt * 1000);
    if (!a.skipping && step < plane->ownerValue) {
        plane->ownerValue -= step;
        // Alpha follows the time left: with 250 of 500 ms remaining it is 250 * 255 / 500 = 127.
        // The maximum keeps a length of 0 from dividing by zero.
        const uint32_t alpha =
            static_cast<uint32_t>(plane->ownerValue * 255 / std::max<uintptr_t>(total, 1));
        plane->colour = (plane->colour & 0x00FFFFFF) | alpha << 24;
        plane->flags |= kPlaneAlphaChanged;
    } else {
        // Reached when the time is up or the player skips. An ownerValue of 0 is the mark of a
        // fade that is not running, which ComposeAdvScene, StartSceneFade and ReleaseFade test;
        // the count is lowered here once because the callback removes itself.
        plane->updateCallback = nullptr;
        plane->ownerValue = 0;
        if (a.fadesRunning > 0) --a.fadesRunning;
    }
    return 1;
}

// Slides the face out to the left and fades it along with the message. With half of the message
// hidden, alpha is 255 - 127 = 128 and the face stands half its scaled width left of the view.
// SetFace puts the origin at the bottom left corner, so y is simply the bottom of the view.
int FacePlaneUpdate(D3DPlane* plane, double, uintptr_t) {
    const AdventureState& a = Adv();
    const double b = MessageHiddenFraction();
    const uint32_t alpha = 255 - static_cast<uint32_t>(static_cast<int32_t>(255 * b));
    plane->colour = (plane->colour & 0x00FFFFFF) | alpha << 24;
    plane->position.x = static_cast<float>(a.ViewRect.left - plane->size[0] * b * a.ViewScale);
    plane->position.y = static_cast<float>(a.ViewRect.bottom);
    plane->flags |= kPlaneAlphaChanged | kPlaneGeometryChanged;
    return 1;
}

}  // namespace

// Multiplies the texture by the diffuse colour, in colour and in alpha, and ends the stage chain
// at stage 1.
void SetModulateStages(GfxDevice* d) {
    d->SetTextureStageState(0, kTssColorOp, kTopModulate);
    d->SetTextureStageState(0, kTssColorArg1, kTaTexture);
    d->SetTextureStageState(0, kTssColorArg2, kTaDiffuse);
    d->SetTextureStageState(0, kTssAlphaOp, kTopModulate);
    d->SetTextureStageState(0, kTssAlphaArg1, kTaTexture);
    d->SetTextureStageState(0, kTssAlphaArg2, kTaDiffuse);
    d->SetTextureStageState(1, kTssColorOp, kTopDisable);
    d->SetTextureStageState(1, kTssAlphaOp, kTopDisable);
}

D3DScenePictures::~D3DScenePictures() {
    Release();
}

// ---------------------------------------------------------------------------------------
// [SECTION] Background

bool D3DScenePictures::SetBackground(const char* name) {
    // The old background goes first, so after a failure there is none.
    ReleaseBackground();
    const AdventureState& a = Adv();
    Ref<D3DPlane> plane;
    if (name) {
        const std::string path = PicturePath("visual", name);
        GfxResult r = D3D_LoadPlane(path.c_str(), plane.out(), true, 0, 0, kPoolManaged);
        D3DTexture* t = plane ? plane->texture.get() : nullptr;
        if (GfxFailed(r) || !t || !t->texture) {
            plane.reset();
            LogPrintf("SetBackground: the picture cannot be loaded. (%s)", name);
            return false;
        }
        // The texture may be larger than the picture, so the texture coordinates end at the used
        // part: 800 used of 1024 gives u = 0.78125. The quad itself is scaled, 1200 pixels wide at
        // scale 1.5.
        const float w = static_cast<float>(t->usedWidth), h = static_cast<float>(t->usedHeight);
        const float tw = static_cast<float>(t->textureWidth),
                    th = static_cast<float>(t->textureHeight);
        const float s = static_cast<float>(a.ViewScale);
        // Direct3D 9 puts pixel centres at whole coordinates; the half pixel lines the texels up
        // with them.
        const float l = a.ViewRect.left - 0.5f, top = a.ViewRect.top - 0.5f;
        const PlaneVertex quad[4] = {
            {l, top, 0.1f, 1, 0xFFFFFFFF, 0, 0},
            {l + w * s, top, 0.1f, 1, 0xFFFFFFFF, w / tw, 0},
            {l, top + h * s, 0.1f, 1, 0xFFFFFFFF, 0, h / th},
            {l + w * s, top + h * s, 0.1f, 1, 0xFFFFFFFF, w / tw, h / th},
        };
        if (GfxFailed(plane->CreateVB(kPrimTriangleStrip, sizeof(PlaneVertex), kPlaneFvf, quad, 4,
                                      0, kPoolSystemMem)))
            return false;
    } else {
        // Without a name the background is a black render target of screen size, into which
        // CopyIntoBase and ComposeAdvScene can stretch a finished picture.
        GfxResult r = D3D_CreateTexturePlane(ScreenWidth(), ScreenHeight(), plane.out(),
                                             kUsageRenderTarget, 0, kPoolDefault);
        if (GfxFailed(r) || !plane || !plane->texture || !plane->texture->texture) return false;
        plane->texture->ColorFill(nullptr, 0xFF000000);
    }
    base_ = std::move(plane);
    base_->SetName("BASE");
    base_->texture->SetName("BASE");
    // A new background starts at rest: this drops a transition still running for the old one, and
    // a duration of 0 keeps ComposeAdvScene from applying it.
    BaseTransition& t = Adv().transition;
    t.timer = t.duration = 0;
    t.fromX = t.fromY = t.toX = t.toY = 0;
    t.fromScaleX = t.fromScaleY = t.toScaleX = t.toScaleY = 1;
    t.fromRotation = t.toRotation = 0;
    t.fromAlpha = t.toAlpha = 255;
    base_->filter = ViewFilter();
    return true;
}

void D3DScenePictures::ReleaseBackground() {
    base_.reset();
}

// Changes the pixels of the current background and leaves its placement and transition alone.
// Fails when there is no background.
bool D3DScenePictures::LoadIntoBackground(const char* name, int32_t x, int32_t y) {
    if (!base_ || !base_->texture) return false;
    const std::string path = PicturePath("visual", name);
    return !GfxFailed(base_->texture->LoadAt(path.c_str(), x, y));
}

void D3DScenePictures::FillBackground(uint32_t argb) {
    if (base_ && base_->texture) base_->texture->ColorFill(nullptr, argb);
}

// Sets the colour of the plane, where FillBackground overwrites the pixels. The top byte is the
// alpha that GetBasePlacement reports.
void D3DScenePictures::SetBackgroundColour(uint32_t argb) {
    if (!base_) return;
    base_->colour = argb;
    base_->flags |= kPlaneColourChanged;
}

BasePlacement D3DScenePictures::GetBasePlacement() const {
    BasePlacement p;
    if (!base_) return p;
    p.x = base_->position.x;
    p.y = base_->position.y;
    p.originX = base_->origin.x;
    p.originY = base_->origin.y;
    p.scaleX = base_->scale.x;
    p.scaleY = base_->scale.y;
    p.rotation = base_->rotation;
    p.alpha = static_cast<int32_t>(base_->colour >> 24);
    return p;
}

// Moves the position by the same amount as the origin, so an unscaled, unrotated picture stays
// where it is: from origin 0 and position 10, a pivot at x = 100 gives position 110.
void D3DScenePictures::SetBasePivot(float x, float y) {
    if (!base_) return;
    base_->position.x += x - base_->origin.x;
    base_->position.y += y - base_->origin.y;
    base_->origin = {x, y};
    base_->flags |= kPlaneGeometryChanged;
}

void D3DScenePictures::SetBaseLinearFilter() {
    if (base_) base_->filter = kFilterLinear;
}

void D3DScenePictures::ApplyBaseTransition() {
    if (!base_) return;
    BaseTransition& t = Adv().transition;
    // The timer runs down, so c is 1 at the start values and 0 at the target. A duration of 0
    // gives the target at once.
    const double c = EaseTransition(t.easing, t.duration != 0 ? t.timer / t.duration : 0);
    // With c = 0.25, going from 100 to 300 gives 300 + 0.25 * (100 - 300) = 250.
    auto mix = [c](double from, double to) { return to + c * (from - to); };
    base_->position = {static_cast<float>(mix(t.fromX, t.toX)),
                       static_cast<float>(mix(t.fromY, t.toY)), 0};
    base_->scale = {static_cast<float>(mix(t.fromScaleX, t.toScaleX)),
                    static_cast<float>(mix(t.fromScaleY, t.toScaleY))};
    base_->rotation = static_cast<float>(mix(t.fromRotation, t.toRotation));
    // The clamp is needed because a negative double has no defined conversion to unsigned, and a
    // value above 255 would lose its high bits in the shift.
    const uint32_t alpha =
        static_cast<uint32_t>(std::clamp(mix(t.fromAlpha, t.toAlpha), 0.0, 255.0));
    base_->colour = (base_->colour & 0x00FFFFFF) | alpha << 24;
    base_->flags |= kPlaneGeometryChanged | kPlaneAlphaChanged;
    // The duration is left set here; the last step of ComposeAdvScene needs it to see that a
    // transition has ended.
    if (c == 0) t.Settle();
}

// ---------------------------------------------------------------------------------------
// [SECTION] Stands

namespace {

// Chooses what a stand plays when an animation ends: "stand" again while the blink pause runs,
// otherwise a wink. The pause is checked only at the end of an animation, so a wink never cuts one
// short.
void StandOnAnimeEnd(D3DScenePictures::Stand* stand) {
    SceneSprite* s = stand->sprite.get();
    if (stand->blink > 0) {
        s->SetAnime("stand", kStandFlags);
    } else {
        const char* wink = "wink";
        if (!s->HasLabel(wink)) wink = RandomBelow(3) != 0 ? "wink1" : "wink2";
        if (s->HasLabel(wink)) {
            s->SetAnime(wink, kStandFlags);
        } else {
            // Without the chosen wink the stand does not blink: both callbacks are removed, so
            // this function is not called again for it.
            s->SetUpdateCallback(nullptr);
            s->SetEndCallback(nullptr);
            s->SetAnime("stand", kStandFlags);
        }
    }
    // The next pause is 2, 3, 4 or 5 seconds.
    stand->blink = static_cast<uint32_t>(RandomBelow(4)) * 1000 + 2000;
}

}  // namespace

bool D3DScenePictures::SetStandPicture(int32_t slot, const char* name) {
    const AdventureState& a = Adv();
    std::unique_ptr<Stand> added;
    // The new picture is loaded before the old one is touched, so a failed load leaves the stands
    // as they were. A null or empty name only removes.
    if (name && *name) {
        const std::string relative = std::string("stand\\") + name;
        std::unique_ptr<SceneSprite> sprite = CreateSceneSprite(relative.c_str());
        if (!sprite) {
            LogPrintf("SetStandPicture: the stand picture cannot be loaded. (%s)", name);
            return false;
        }
        added = std::make_unique<Stand>();
        added->sprite = std::move(sprite);
        added->name = name;
        added->sprite->SetPosition(0, 0);
        added->sprite->SetScale(static_cast<float>(a.ViewScale), static_cast<float>(a.ViewScale));
        added->sprite->SetFilter(ViewFilter());
    }
    if (!stands_.empty()) {
        auto chosen = stands_.end();
        // Slot 0 stands for the stand added last, which is at the end of the list.
        if (slot == 0) {
            chosen = std::prev(stands_.end());
        } else {
            chosen =
                std::find_if(stands_.begin(), stands_.end(),
                             [slot](const std::unique_ptr<Stand>& s) { return s->slot == slot; });
        }
        if (chosen != stands_.end()) {
            // With slot 0 the new picture inherits the slot of the one it replaces.
            if (added) added->slot = slot == 0 ? (*chosen)->slot : slot;
            stands_.erase(chosen);
        } else if (added) {
            added->slot = slot == 0 ? -1 : slot;
        }
    } else if (added) {
        // The first stand gets -1 when the script names no slot. It is centred while alone and
        // moves to the left quarter when another joins it.
        added->slot = slot == 0 ? -1 : slot;
    }
    // After a removal the remaining stands are not placed again here.
    if (!added) return true;

    Stand* stand = added.get();
    // The newest stand is drawn last, over the others. The list holds pointers, so the address
    // captured by the callbacks below stays valid when the list grows or other stands are erased.
    stands_.push_back(std::move(added));
    SceneSprite* s = stand->sprite.get();
    s->SetAnime(s->HasLabel("begin") ? "begin" : "stand", kStandFlags);
    s->SetUpdateCallback([stand](uint32_t ms) {
        // Stops at 0, since the unsigned value would otherwise wrap round to a huge pause.
        stand->blink = stand->blink > ms ? stand->blink - ms : 0;
        return 1;
    });
    s->SetEndCallback([stand] {
        StandOnAnimeEnd(stand);
        return 1;
    });
    // With no pause left, the end of the first animation leads straight to a wink.
    stand->blink = 0;
    PlaceStands();
    return true;
}

// In a view 640 wide, a lone stand or slot -3 is placed at 320, slot -1 at 160 and slot -2 at 480,
// measured from the left edge. Any other slot keeps its x and is only set on the bottom of the
// view.
void D3DScenePictures::PlaceStands() {
    const ViewRectangle& v = Adv().ViewRect;
    for (const auto& stand : stands_) {
        int32_t h;
        if (stands_.size() == 1 || stand->slot == -3)
            h = v.width() / 2;
        else if (stand->slot == -1)
            h = v.width() / 4;
        else if (stand->slot == -2)
            h = v.width() * 3 / 4;
        else
            h = static_cast<int32_t>(stand->sprite->X()) - v.left;
        stand->sprite->SetPosition(static_cast<float>(v.left + h), static_cast<float>(v.bottom));
    }
}

bool D3DScenePictures::HasStand(const char* name) const {
    return name && std::any_of(stands_.begin(), stands_.end(),
                               [name](const std::unique_ptr<Stand>& s) { return s->name == name; });
}

void D3DScenePictures::ClearStandPictures() {
    stands_.clear();
}

void D3DScenePictures::PlayStandAnimation(const char* label) {
    for (const auto& stand : stands_) stand->sprite->SetAnime(label, kStandFlags);
}

// ---------------------------------------------------------------------------------------
// [SECTION] Face

void D3DScenePictures::SetFace(const char* name) {
    // The old face goes even if the new one fails to load. A null or empty name, or one that
    // begins with '*', only removes it.
    face_.reset();
    if (!name || !*name || *name == '*') return;
    const std::string path = PicturePath("face", name);
    Ref<D3DPlane> plane;
    GfxResult r = D3D_LoadPlane(path.c_str(), plane.out(), true, 0, 0, kPoolManaged);
    if (GfxFailed(r) || !plane || !plane->texture || !plane->texture->texture) {
        plane.reset();
        LogPrintf("SetFace: the face picture cannot be loaded. (%s)", name);
        return;
    }
    const AdventureState& a = Adv();
    face_ = std::move(plane);
    face_name_ = name;
    face_->SetName(name);
    face_->scale = {static_cast<float>(a.ViewScale), static_cast<float>(a.ViewScale)};
    face_->origin = {0, static_cast<float>(face_->size[1])};
    face_->position = {static_cast<float>(a.ViewRect.left), static_cast<float>(a.ViewRect.bottom),
                       0};
    face_->filter = kFilterLinear;
    face_->updateCallback = FacePlaneUpdate;
    face_->flags |= kPlaneGeometryChanged;
    // An update with no time passed applies the current message state, so the first draw does not
    // show the face at its resting place.
    face_->Update(0);
}

void D3DScenePictures::DrawFace() {
    if (face_) face_->Draw();
}

// ---------------------------------------------------------------------------------------
// [SECTION] FADE and the cross-fade

bool D3DScenePictures::SetFade(uint32_t colour) {
    // A running fade is taken off the count with the old texture. If the new texture cannot be
    // made, there is no FADE.
    ReleaseFade();
    Ref<D3DPlane> plane;
    GfxResult r = D3D_CreateTexturePlane(ScreenWidth(), ScreenHeight(), plane.out(),
                                         kUsageRenderTarget, 0, kPoolDefault);
    if (GfxFailed(r) || !plane || !plane->texture || !plane->texture->texture) return false;
    plane->texture->ColorFill(nullptr, colour);
    plane->SetName("FADE");
    plane->texture->SetName("FADE");
    fade_ = std::move(plane);
    return true;
}

void D3DScenePictures::ReleaseFade() {
    // A cross-fade that cannot finish must not hold the script for ever.
    if (fade_ && fade_->ownerValue != 0 && Adv().fadesRunning > 0) --Adv().fadesRunning;
    fade_.reset();
}

void D3DScenePictures::StartSceneFade(uint32_t ms) {
    if (Adv().skipping || !fade_) return;
    // The capture starts opaque and covers the new scene, which then shows through as
    // SceneFadeUpdate lowers the alpha.
    fade_->colour = 0xFFFFFFFF;
    fade_->flags |= kPlaneColourChanged;
    fade_->updateCallback = SceneFadeUpdate;
    fade_->callbackValue = ms;
    // A running fade is replaced: it is counted once.
    if (fade_->ownerValue == 0) ++Adv().fadesRunning;
    // Set after the test above, which reads the old value to tell whether a fade is already
    // counted.
    fade_->ownerValue = ms;
}

// Makes the capture fully visible again. The countdown is not touched, so a running fade continues
// from its own time.
void D3DScenePictures::WhitenFade() {
    if (!fade_) return;
    fade_->colour = 0xFFFFFFFF;
    fade_->flags |= kPlaneColourChanged;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Composition

void D3DScenePictures::ComposeAdvScene(int32_t draw) {
    // With draw 0 the steps that read FADE are left out, since it is the render target then. The
    // target stays set on return.
    GfxDevice* d = D3D_Device();
    if (!d) return;
    AdventureState& a = Adv();
    const uint32_t sw = ScreenWidth(), sh = ScreenHeight();

    // 1. The target.
    if (draw == 0) {
        if (!fade_ && !SetFade(0xFF000000)) return;
        // Takes back the offset of an earlier shake, so that the new capture is later drawn in
        // place.
        fade_->position = {0, 0, 0};
        fade_->flags |= kPlaneGeometryChanged;
        D3D_SetRenderTarget(fade_->texture);
    } else {
        D3D_SetRenderTarget(nullptr);
    }

    // 2. Depth 0 outside the view and 1 inside: pictures at 0.1 stay inside it.
    d->Clear(0, nullptr, kClearTarget, 0xFF000000, 0.0f, 0);
    d->Clear(0, nullptr, kClearZBuffer, 0, 0.0f, 0);  // fails alone without a depth buffer
    const GfxRect view{a.ViewRect.left, a.ViewRect.top, a.ViewRect.right, a.ViewRect.bottom};
    d->Clear(1, &view, kClearZBuffer, 0, 1.0f, 0);

    // 3. The battle under the scene.
    if (a.battleDrawnBehind &&
        !Links().drawBattle(draw == 0 ? fade_->texture->texture.get() : nullptr))
        a.battleDrawnBehind = false;

    // 4. States, left in force.
    if (D3DApplication* app = D3DApp()) app->SetTransform(kTransformWorld, MatrixIdentity());
    SetPointFilter(d);
    d->SetSamplerState(0, kSampAddressU, kAddressClamp);
    d->SetSamplerState(0, kSampAddressV, kAddressClamp);
    // The less-than test against the cleared depths does the clipping to the view. Writing is off
    // because layers share a depth, and the first one drawn would otherwise shut out the rest.
    d->SetRenderState(kRsZEnable, kZTrue);
    d->SetRenderState(kRsZFunc, kCmpLess);
    d->SetRenderState(kRsZWriteEnable, 0);
    d->SetRenderState(kRsCullMode, kCullNone);
    d->SetRenderState(kRsAlphaBlendEnable, 1);
    d->SetRenderState(kRsAlphaTestEnable, 0);
    d->SetRenderState(kRsFogEnable, 0);
    d->SetRenderState(kRsLighting, 0);
    SetModulateStages(d);
    // One and Zero copy without blending, so the capture in step 6 is opaque whatever its alpha.
    SetBlend(d, kBlendOne, kBlendZero);

    // 5.
    if (a.transition.duration != 0) ApplyBaseTransition();

    // 6. The last captured scene under everything.
    const bool fading = fade_ && fade_->ownerValue != 0;
    // Shows wherever the background is missing or lets it through. During a fade the capture goes
    // on top in step 7 instead, and with the battle behind the scene it would cover the battle.
    if (draw == 1 && fade_ && !fading && !a.battleDrawnBehind) fade_->Draw();

    // 7. The shaken capture, or the background and the stands.
    if (a.shakeTimer != 0 && draw == 1 && fade_) {
        // The shake dies down with the timer: at half time an amplitude of 20 has become 10, and
        // the offset lies from -10 to 9. The capture is moved in place of the layers, so the whole
        // scene shakes as one picture.
        const double k = a.shakeDuration != 0 ? a.shakeTimer / a.shakeDuration : 0;
        const int32_t ay = static_cast<int32_t>(k * a.shakeY);
        const int32_t bx = static_cast<int32_t>(k * a.shakeX);
        const int32_t y = RandomBelow(2 * ay) - ay;
        const int32_t x = RandomBelow(2 * bx) - bx;
        fade_->position = {static_cast<float>(x), static_cast<float>(y), 0};
        fade_->flags |= kPlaneGeometryChanged;
        fade_->Draw();
    } else {
        if (base_ && !a.battleDrawnBehind) {
            // The multiplicative mode multiplies the picture by what is already drawn; the alpha
            // of the background takes no part in it.
            if (a.baseBlendMode == kBlendAdditive)
                SetBlend(d, kBlendSrcAlpha, kBlendOne);
            else if (a.baseBlendMode == kBlendMultiplicative)
                SetBlend(d, kBlendDestColor, kBlendZero);
            else
                SetBlend(d, kBlendSrcAlpha, kBlendInvSrcAlpha);
            base_->Draw();
        }
        SetPointFilter(d);
        // The stands blend by alpha whatever mode the background used.
        SetBlend(d, kBlendSrcAlpha, kBlendInvSrcAlpha);
        for (const auto& stand : stands_) stand->sprite->Draw();
        // The cross-fade: the old scene lies over the new one with falling alpha.
        if (draw == 1 && fading) {
            SetBlend(d, kBlendSrcAlpha, kBlendInvSrcAlpha);
            fade_->Draw();
        }
    }

    // 8. A flattening transition keeps the composed screen.
    if (draw == 1 && a.flattenAtEnd && fade_) {
        // Copied in every frame so that step 10 has the latest one, and before the margins are
        // drawn so that they do not become part of the picture.
        const GfxRect all{0, 0, static_cast<int32_t>(sw), static_cast<int32_t>(sh)};
        Stretch(BackBuffer(), &all, LevelSurface(fade_->texture->texture), &all, kFilterPoint);
    }

    // 9. The margins outside the view.
    if (a.marginTimer != 0 || a.marginDirection != 0) {
        // Darkness m falls with the timer, or rises as the timer falls when a direction is set.
        // The bars grow inward from the screen edges and fill the margins at m = 0.5: m = 0.25
        // gives half-width bars with alpha 63, m = 0.75 full ones with alpha 191.
        const double m = a.marginDirection ? 1 - a.marginTimer : a.marginTimer;
        const uint32_t alpha = static_cast<uint32_t>(static_cast<int32_t>(m * 255)) << 24;
        const double f = std::min(2 * m, 1.0);
        SetBlend(d, kBlendSrcAlpha, kBlendInvSrcAlpha);
        // The margins have depth 0, where the depth test would reject anything drawn.
        d->SetRenderState(kRsZEnable, kZFalse);
        // Only one pair of margins is drawn: left and right if the view is inset from the left,
        // otherwise top and bottom.
        if (a.ViewRect.left > 0) {
            const float l[4] = {0, 0, static_cast<float>(f * a.ViewRect.left),
                                static_cast<float>(sh)};
            const float r[4] = {static_cast<float>(sw - f * (sw - a.ViewRect.right)), 0,
                                static_cast<float>(sw), static_cast<float>(sh)};
            D3D_ColorFill(l, alpha);
            D3D_ColorFill(r, alpha);
        } else if (a.ViewRect.top > 0) {
            const float t[4] = {0, 0, static_cast<float>(sw),
                                static_cast<float>(f * a.ViewRect.top)};
            const float b[4] = {0, static_cast<float>(sh - f * (sh - a.ViewRect.bottom)),
                                static_cast<float>(sw), static_cast<float>(sh)};
            D3D_ColorFill(t, alpha);
            D3D_ColorFill(b, alpha);
        }
        d->SetRenderState(kRsZEnable, kZTrue);
    }

    // 10. The end of a transition.
    BaseTransition& t = a.transition;
    if (draw == 1 && t.duration != 0 && t.timer == 0) {
        // The new black background replaces the transformed one and receives the screen kept in
        // step 8, so the next frame looks the same with nothing left to transform.
        if (a.flattenAtEnd && fade_ && SetBackground(nullptr))
            Stretch(LevelSurface(fade_->texture->texture), nullptr,
                    LevelSurface(base_->texture->texture), nullptr, kFilterPoint);
        // Also needed without flattening, because only SetBackground would have cleared the
        // duration; otherwise this step would run again in every frame.
        t.duration = 0;
        t.Settle();
        a.baseBlendMode = 1;
        a.flattenAtEnd = false;
    }
}

// ---------------------------------------------------------------------------------------
// [SECTION] Flattening and the backup

bool D3DScenePictures::CopyIntoBase(D3DTexture* picture) {
    if (!base_ || !base_->texture) return false;
    Ref<GfxSurface> to = LevelSurface(base_->texture->texture);
    const GfxRect all{0, 0, static_cast<int32_t>(ScreenWidth()),
                      static_cast<int32_t>(ScreenHeight())};
    if (!picture) return !GfxFailed(Stretch(BackBuffer(), &all, std::move(to), &all, ViewFilter()));
    // A picture is stretched over the view alone. FlattenPicture has just made a black background,
    // so the margins stay black.
    const ViewRectangle& v = Adv().ViewRect;
    const GfxRect view{v.left, v.top, v.right, v.bottom};
    const GfxRect used{0, 0, static_cast<int32_t>(picture->usedWidth),
                       static_cast<int32_t>(picture->usedHeight)};
    return !GfxFailed(
        Stretch(LevelSurface(picture->texture), &used, std::move(to), &view, ViewFilter()));
}

bool D3DScenePictures::FlattenScene() {
    // The layers can go before the copy because the source is the back buffer, which must already
    // hold the composed scene. After a failure the stands are gone all the same.
    ClearStandPictures();
    if (!SetBackground(nullptr)) return false;
    return CopyIntoBase(nullptr);
}

bool D3DScenePictures::FlattenPicture(D3DTexture* picture) {
    // Checked before anything is removed, so a missing picture leaves the scene intact.
    if (!picture || !picture->texture) return false;
    ClearStandPictures();
    if (!SetBackground(nullptr)) return false;
    return CopyIntoBase(picture);
}

bool D3DScenePictures::BackupScene() {
    if (!base_) return false;
    // The backup is taken from FADE, so this overwrites any capture kept there.
    ComposeAdvScene(0);
    if (!fade_ || !fade_->texture) return false;
    return !GfxFailed(fade_->texture->Backup(backup_.out())) && backup_;
}

bool D3DScenePictures::RestoreScene() {
    if (!base_ || !backup_) return false;
    // Captures the scene that is about to be replaced, so a following StartSceneFade can fade from
    // it to the restored one.
    ComposeAdvScene(0);
    ClearStandPictures();
    if (!SetBackground(nullptr)) return false;
    const bool ok = !GfxFailed(base_->texture->Restore(backup_));
    // Dropped whether or not the restore worked: a backup serves one attempt. Only the earlier
    // returns keep it.
    backup_.reset();
    return ok;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Release

void D3DScenePictures::Release() {
    ClearStandPictures();
    face_.reset();
    base_.reset();
    // Goes through ReleaseFade so that a fade still running is taken off the count. Release may
    // run again from the destructor, since every step accepts a layer that is already gone.
    ReleaseFade();
    backup_.reset();
}

D3DScenePictures& DeviceScenePictures() {
    // Never destroyed: its layers are released with the scene, before the device goes.
    static D3DScenePictures* pictures = new D3DScenePictures;
    return *pictures;
}
