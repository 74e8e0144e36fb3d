// The effect registry and the engine's module state.
//
// Index: [SECTION] Module state, [SECTION] Effect, [SECTION] Registry, [SECTION] Update and
// draw, [SECTION] Masks, [SECTION] Battle entry points
#include "effects/effect.h"

#include <memory>
#include <vector>

#include "effects/effect_camera.h"
#include "effects/particle.h"
#include "effects/texture_bank.h"
#include "foundation/d3d_application.h"
#include "foundation/log.h"
#include "foundation/render_state_guards.h"
#include "foundation/sound_effect.h"

namespace {

// [SECTION] Module state

struct EffectRegistry {
    std::vector<Effect*> slots;  // null once the effect has left
    // Holds the index of each emptied slot once; HasLive compares its size with that of the slot
    // array.
    std::vector<int32_t> freeSlots;
    // Registered effects per layer, so that DrawEffects can skip an empty pass without walking the
    // slots.
    int32_t live[kEffectLayerCount] = {};
    // Effects made while ClearEffects runs: never in a slot, deleted before it returns.
    std::vector<Effect*> strays;
    // Set for the length of ClearEffects' deletions; it diverts registrations to the strays and
    // stops a nested clear.
    bool clearing = false;

    bool HasLive() const { return !slots.empty() && slots.size() != freeSlots.size(); }
};

EffectRegistry& Registry() {
    static EffectRegistry registry;
    return registry;
}

uint32_t updateMask = kEffectMaskAll;
uint32_t drawMask = kEffectMaskAll;
int32_t currentPass = kEffectUndrawnLayer;
double timeStep = 0;
bool switchInPlay = true, switchDrawn = true;
int32_t specialMoves = 0;

// Keeps the layer a legal index into the live counts, whatever number arrives.
int32_t ValidLayer(int32_t layer) {
    return layer >= 0 && layer < kEffectLayerCount ? layer : kEffectUndrawnLayer;
}

}  // namespace

// [SECTION] Effect

Effect::Effect(int32_t layer_, uint32_t update_mask, uint32_t draw_mask, double start_age,
               bool register_now)
    : layer(ValidLayer(layer_)), updateMask(update_mask), drawMask(draw_mask), age(start_age) {
    // Only the pointer is stored here. The derived part is not built yet, so registration must not
    // call a virtual method.
    if (register_now) RegisterEffect(this);
}

Effect::~Effect() noexcept(false) {
    // Empties the slot before the memory goes, so a walk in progress finds null there instead of a
    // dead pointer.
    UnregisterEffect(this);
}

void DeleteEffect(Effect* effect) {
    delete effect;
}

void SafeEffectRelease(Effect*& slot) noexcept {
    FreeGuarded(slot, DeleteEffect, LogEffectReleaseException);
}

// [SECTION] Registry

void RegisterEffect(Effect* effect) {
    if (!effect || effect->flags & kEffectRegistered) return;
    EffectRegistry& r = Registry();
    // The layer is a public field and may have changed since construction, so it is checked again.
    // While the effect is registered it must stay fixed, because UnregisterEffect counts down the
    // layer it finds then.
    effect->layer = ValidLayer(effect->layer);
    if (r.clearing) {
        // A destructor run by ClearEffects spawned it: the slot array is being freed.
        for (Effect* stray : r.strays)
            if (stray == effect) return;
        // The registered flag stays clear for a stray, which is how UnregisterEffect knows to look
        // in this list.
        r.strays.push_back(effect);
        return;
    }
    effect->flags |= kEffectRegistered;
    // With five slots and slot 2 free, a layer 1 effect gets slot 5 while an effect of another
    // layer gets slot 2. Reusing a slot on layer 1 would draw a new effect before older ones.
    if (effect->layer == 1 || r.freeSlots.empty()) {
        effect->slot = static_cast<int32_t>(r.slots.size());
        r.slots.push_back(effect);
    } else {
        effect->slot = r.freeSlots.back();
        r.freeSlots.pop_back();
        r.slots[static_cast<size_t>(effect->slot)] = effect;
    }
    ++r.live[effect->layer];
}

void UnregisterEffect(Effect* effect) {
    if (!effect) return;
    EffectRegistry& r = Registry();
    if (!(effect->flags & kEffectRegistered)) {
        // A stray deleted by someone else during the clear must leave the list, or ClearEffects
        // would delete it a second time.
        if (!r.strays.empty()) std::erase(r.strays, effect);
        return;
    }
    effect->flags &= ~kEffectRegistered;
    const size_t slot = static_cast<size_t>(effect->slot);
    // The slot is emptied only if it still holds this effect, so an index is not put on the free
    // list for a slot that belongs to another.
    if (slot < r.slots.size() && r.slots[slot] == effect) {
        r.slots[slot] = nullptr;
        r.freeSlots.push_back(effect->slot);
    }
    --r.live[effect->layer];
}

bool EffectSpawningBlocked() {
    return Registry().clearing;
}

void ForEachEffect(const std::function<void(Effect*)>& visit, int32_t first, int32_t end) {
    for (int32_t i = first < 0 ? 0 : first; i < end; ++i) {
        // The array is fetched anew for each index because a visit may register effects and move
        // the storage, or clear it altogether. An effect that takes a freed slot ahead of the walk
        // is still visited in this walk; one placed behind it waits for the next.
        const std::vector<Effect*>& slots = Registry().slots;
        visit(static_cast<size_t>(i) < slots.size() ? slots[static_cast<size_t>(i)] : nullptr);
    }
}

int32_t EffectSlotCount() {
    return static_cast<int32_t>(Registry().slots.size());
}

Effect* EffectInSlot(int32_t index) {
    const std::vector<Effect*>& slots = Registry().slots;
    return index >= 0 && static_cast<size_t>(index) < slots.size()
               ? slots[static_cast<size_t>(index)]
               : nullptr;
}

int32_t EffectLiveCount(int32_t layer) {
    return layer >= 0 && layer < kEffectLayerCount ? Registry().live[layer] : 0;
}

bool HasLiveEffects() {
    return Registry().HasLive();
}

// [SECTION] Update and draw

namespace {

void UpdateOne(Effect* effect) {
    if (!effect) return;
    // The step is 0 until an update has answered true, and also while the masks share no bit.
    // Under the frozen mask 0x7FFFFFFF, an effect with mask 0x80000000 gets 0 and one with mask 1
    // gets the full step. A frozen effect is still called and can still end.
    const double d =
        effect->flags & kEffectUpdated && (effect->updateMask & updateMask) != 0 ? timeStep : 0;
    effect->age += d;
    if (effect->Update(d)) {
        effect->flags |= kEffectUpdated;
    } else if (effect->flags & kEffectOwnedElsewhere) {
        // The owner still holds the object, so only its registration ends. The updated flag is set
        // even so: if the owner registers it again, it gets full steps and may be drawn at once.
        UnregisterEffect(effect);
        effect->flags |= kEffectUpdated;
    } else {
        // This clears only the local pointer; the registry's slot is emptied by the effect's own
        // destructor.
        SafeEffectRelease(effect);
    }
}

void DrawOne(Effect* effect) {
    if (effect && (effect->drawMask & drawMask) != 0 && effect->layer == currentPass &&
        effect->flags & kEffectUpdated)
        effect->Draw();
}

// Drops pixels whose alpha is below 8 of 255 and blends the others over the scene by their alpha.
constexpr RenderStateItem kPass0States[] = {
    {platform::kRsAlphaRef, 8},
    {platform::kRsAlphaFunc, platform::kCmpGreaterEqual},
    {platform::kRsAlphaTestEnable, 1},
    {platform::kRsAlphaBlendEnable, 1},
    {platform::kRsSrcBlend, platform::kBlendSrcAlpha},
    {platform::kRsDestBlend, platform::kBlendInvSrcAlpha},
};
constexpr RenderStateItem kPass4States[] = {
    {platform::kRsSpecularEnable, 0},
    {platform::kRsFogEnable, 0},
    {platform::kRsLighting, 0},
};
// Doubles the product of the stage's two colour inputs, so an input of 0.5 leaves the other as it
// is and a higher one brightens it.
constexpr TextureStageStateItem kPass2Stages[] = {
    {0, platform::kTssColorOp, platform::kTopModulate2x},
};

template <typename T, int N>
constexpr int Count(const T (&)[N]) {
    return N;
}

}  // namespace

bool UpdateEffects(double dt) {
    // The camera moves before the effects, so their updates see this step's position. It receives
    // the unmasked step and keeps moving during a special move's freeze.
    if (auto step = GetEffectEngineHooks().stepCameraMotion) step(dt);
    timeStep = dt;
    // The slot count is read once, before the walk, which is why effects appended by an update
    // wait for the next call.
    ForEachEffect(UpdateOne, 0, EffectSlotCount());
    if (dt != 0) SoundEffectPlayer_Update(dt);
    timeStep = 0;
    return true;
}

bool DrawEffects(int32_t pass, uint32_t draw_mask) {
    // The range test comes first and also turns away layer 6, which has a live count but no pass.
    if (pass < 0 || pass >= kEffectPassCount || EffectLiveCount(pass) == 0 || !HasLiveEffects())
        return true;
    D3DApplication* app = D3DApp();
    platform::Matrix world = platform::MatrixIdentity();
    // An effect may set its own world matrix while drawing, so the current one is kept and put
    // back after the walk.
    if (app) app->GetTransform(platform::kTransformWorld, &world);
    currentPass = pass;
    drawMask = draw_mask;
    {
        // Created only for the passes that need them; the inner block ends their lifetime before
        // the world matrix is restored.
        std::unique_ptr<RenderStateBlockGuard> states;
        std::unique_ptr<TextureStageStateBlockGuard> stages;
        if (pass == 0)
            states = std::make_unique<RenderStateBlockGuard>(kPass0States, Count(kPass0States));
        if (pass == 4)
            states = std::make_unique<RenderStateBlockGuard>(kPass4States, Count(kPass4States));
        if (pass == 2)
            stages =
                std::make_unique<TextureStageStateBlockGuard>(kPass2Stages, Count(kPass2Stages));
        ForEachEffect(DrawOne, 0, EffectSlotCount());
    }
    if (app) app->SetTransform(platform::kTransformWorld, world);
    return true;
}

// [SECTION] Masks

void SetEffectUpdateMask(uint32_t mask) {
    updateMask = mask;
}

uint32_t GetEffectUpdateMask() {
    return updateMask;
}

uint32_t GetEffectDrawMask() {
    return drawMask;
}

int32_t GetEffectPass() {
    return currentPass;
}

double GetEffectTimeStep() {
    return timeStep;
}

void EnterSpecialMoveFreeze() {
    // Overlapping moves count 1, 2, 1, 0: only the first enter freezes and only the last leave
    // thaws. That leave sets the full mask, replacing any other mask set in between.
    if (specialMoves++ == 0) SetEffectUpdateMask(kEffectMaskFrozen);
}

void LeaveSpecialMoveFreeze() {
    if (specialMoves <= 0) return;
    if (--specialMoves == 0) SetEffectUpdateMask(kEffectMaskAll);
}

int32_t SpecialMoveCount() {
    return specialMoves;
}

// [SECTION] Battle entry points

namespace {

// The snapshot also becomes the view the particle batches project with.
void CaptureCameraIntoParticleView() {
    EffectCamera& camera = GetEffectCamera();
    camera.Capture();
    // The matrices and sizes are copied, so camera changes made after this reach the particle view
    // with the next capture.
    ParticleView& view = CurrentParticleView();
    view.viewProjection = camera.viewProjection;
    view.halfWidth = camera.halfWidth;
    view.halfHeight = camera.halfHeight;
    view.offsetX = camera.offsetX;
    view.offsetY = camera.offsetY;
    view.sizeScale = camera.sizeScale;
    view.eye = camera.eye;
    // Unlike the copied fields, the fog function asks the camera at each call. It is null without
    // fog, so the view carries no function to call.
    if (camera.fog.enabled)
        view.fog = [](float w) { return GetEffectCamera().FogSpecular(w); };
    else
        view.fog = nullptr;
}

EffectEngineHooks DefaultEffectEngineHooks() {
    EffectEngineHooks hooks;
    hooks.captureCamera = CaptureCameraIntoParticleView;
    hooks.takeCameraChanged = [] { GetEffectCamera().TakeChanged(); };
    hooks.stepCameraMotion = [](double dt) {
        EffectCameraMotion& motion = GetEffectCameraMotion();
        motion.Step(dt);
        motion.Apply();
    };
    hooks.resetCameraMotion = [] { GetEffectCameraMotion().Reset(); };
    hooks.clearTextureBank = [] { GetEffectTextureBank().Clear(); };
    hooks.preloadTexture = [](const char* name, int32_t option) {
        GetEffectTextureBank().Load(name, option);
    };
    hooks.loadTexture = [](const char* name, D3DTexture** out) {
        Ref<D3DTexture> texture;
        const bool loaded =
            LoadEffectTexture(texture, name, 0, 0, 0, platform::kPoolManaged, kD3DXFilterNone);
        *out = texture.release();
        return loaded;
    };
    return hooks;
}

}  // namespace

EffectEngineHooks& GetEffectEngineHooks() {
    // Built on first use, and handed out by reference so that a replaced entry takes effect from
    // the next call.
    static EffectEngineHooks hooks = DefaultEffectEngineHooks();
    return hooks;
}

void ClearEffects() {
    EffectRegistry& r = Registry();
    if (r.clearing) return;  // a destructor asked again: the outer call finishes the job
    const EffectEngineHooks& hooks = GetEffectEngineHooks();
    r.clearing = true;
    if (hooks.clearShotParticles) hooks.clearShotParticles();
    // The array cannot grow here, because registrations go to the strays. If a destructor deletes
    // another effect, that one's slot is null by the time the loop arrives and the release does
    // nothing.
    for (size_t i = 0; i < r.slots.size(); ++i) {
        // The release empties the pointer it is given. Working on a copy leaves the slot filled
        // until the destructor unregisters the effect, which checks that the slot still holds it.
        Effect* effect = r.slots[i];
        SafeEffectRelease(effect);
    }
    // Effects spawned by those destructors; theirs may spawn again, which lands here too.
    while (!r.strays.empty()) {
        // Taken off the list before the release, so the loop always advances and the destructor's
        // own search no longer finds it.
        Effect* stray = r.strays.back();
        r.strays.pop_back();
        SafeEffectRelease(stray);
    }
    r.slots.clear();
    r.slots.shrink_to_fit();
    r.freeSlots.clear();
    for (int32_t& count : r.live) count = 0;
    r.clearing = false;
    // The bank is emptied only after the effects are gone, so their destructors run while it is
    // still filled.
    if (hooks.clearTextureBank) hooks.clearTextureBank();
    SoundEffectPlayer_StopAll();
    if (hooks.resetCameraMotion) hooks.resetCameraMotion();
}

void ResetEffects() {
    ClearEffects();
    switchInPlay = switchDrawn = true;
}

void SetEffectCaptureSwitches(bool in_play, bool drawn) {
    switchInPlay = in_play;
    switchDrawn = drawn;
}

bool CaptureEffectCamera() {
    // One switch being on is enough; without a live effect the snapshot is skipped.
    if ((!switchInPlay && !switchDrawn) || !HasLiveEffects()) return false;
    if (auto capture = GetEffectEngineHooks().captureCamera) {
        capture();
        return true;
    }
    static bool reported = false;
    if (!reported) {
        reported = true;
        LogPrintf("CaptureEffectCamera: no effect camera; particles are not drawn.");
    }
    return false;
}

bool TakeEffectCameraChanged() {
    if (auto take = GetEffectEngineHooks().takeCameraChanged) take();
    return true;
}

void PreloadEffectTextures() {
    auto preload = GetEffectEngineHooks().preloadTexture;
    if (!preload) return;
    preload("shot00", 0);
    preload("explo_16", 1);
    preload("blood_00", 1);
}
