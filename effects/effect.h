// Battle effects: the root class of every effect object, the one registry that updates and
// draws them in numbered passes, the engine's global masks (with the freeze of special
// moves), and the battle-level entry points.
//
// An effect registers itself when constructed and unregisters when destroyed, so deleting
// one at any time is safe; the registry deletes an effect whose update answers false unless
// the effect is owned elsewhere. Everything here runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/object_lifetime.h"

struct D3DTexture;

// Draw passes 0-5; effects of layer 6 are updated but never drawn by the pass loop.
inline constexpr int32_t kEffectPassCount = 6;
inline constexpr int32_t kEffectLayerCount = 7;
inline constexpr int32_t kEffectUndrawnLayer = 6;

// Bits of Effect::flags.
enum : uint32_t {
    kEffectRegistered = 0x1,
    kEffectUpdated = 0x2,         // an update has answered true
    kEffectOwnedElsewhere = 0x4,  // when it dies the registry only unregisters it
};

inline constexpr uint32_t kEffectMaskAll = 0xFFFFFFFFu;
// The global update mask while a special move lives: masks of bit 31 alone stand still.
inline constexpr uint32_t kEffectMaskFrozen = 0x7FFFFFFFu;

// Every effect class derives from it by single inheritance and is destroyed through its
// virtual destructor, which may throw: SafeEffectRelease reports such exceptions.
class Effect {
  public:
    // `layer` outside 0-6 (a number from data) is kept as 6: updated, never drawn.
    Effect(int32_t layer, uint32_t update_mask, uint32_t draw_mask, double start_age,
           bool register_now);
    // Unregisters the effect.
    virtual ~Effect() noexcept(false);

    // True while the effect stays alive; `dt` is 0 in its first update and while its update
    // mask does not meet the global one.
    virtual bool Update(double dt) = 0;
    // Called in the pass of its layer once its first update answered true. The answer is
    // not used.
    virtual bool Draw() { return true; }

    int32_t slot = -1;
    int32_t layer = 0;
    uint32_t flags = 0;
    uint32_t updateMask = 1;
    uint32_t drawMask = 1;
    double age = 0;  // the start age plus every step passed to Update

  protected:
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;
};

// Destroys and frees the effect; null does nothing. Exceptions from the destructor pass on.
void DeleteEffect(Effect* effect);

// Empties the owner's slot, then deletes the effect with DeleteEffect; an exception becomes
// the "effect release." report and goes no further. Nothing happens for an empty slot.
void SafeEffectRelease(Effect*& slot) noexcept;

// Registry operations; no-ops when the effect already is (or is not) registered. Layer 1
// always appends (its effects draw in creation order); the other layers take the most
// recently freed slot first. While ClearEffects runs nothing lands in the registry: an
// effect registered then is kept aside and deleted before ClearEffects returns.
void RegisterEffect(Effect* effect);
void UnregisterEffect(Effect* effect);

// True while ClearEffects runs: factories make nothing then.
bool EffectSpawningBlocked();

// One battle step of every registered effect; effects appended during the walk are first
// updated in the next call. Always true.
bool UpdateEffects(double dt);
// Draws the effects of `pass` whose draw mask meets `draw_mask`, inside the pass's render
// states; a pass without live effects touches no state. Always true.
bool DrawEffects(int32_t pass, uint32_t draw_mask);

void SetEffectUpdateMask(uint32_t mask);
uint32_t GetEffectUpdateMask();
// The draw mask and pass of the DrawEffects call that runs (or ran last); the particle
// layers read them.
uint32_t GetEffectDrawMask();
int32_t GetEffectPass();
// The step UpdateEffects runs with; 0 outside it.
double GetEffectTimeStep();

// Special moves count themselves: the first to start freezes the masks of bit 31 alone,
// the last to end thaws them. A leave without an enter changes nothing.
void EnterSpecialMoveFreeze();
void LeaveSpecialMoveFreeze();
int32_t SpecialMoveCount();

// Deletes every effect (owned elsewhere or not), frees the registry, clears the effect
// texture bank, stops every enveloped sound and resets the camera motion.
void ClearEffects();
// ClearEffects, then both capture switches on.
void ResetEffects();

// The battle's two switches, written by its update while it has no result: whether it is
// in control and neither paused nor down, and whether it has been drawn.
void SetEffectCaptureSwitches(bool in_play, bool drawn);
// False when both switches are off or no effect lives; otherwise the effect camera takes
// its snapshot and the answer is true.
bool CaptureEffectCamera();
// Clears the effect camera's changed flag. Always true.
bool TakeEffectCameraChanged();
// Loads the textures most battles use into the effect texture bank.
void PreloadEffectTextures();

// Calls `visit` with the pointer in each slot from `first` up to `end`, reading the slot
// array again before each call; null slots are passed as null.
void ForEachEffect(const std::function<void(Effect*)>& visit, int32_t first, int32_t end);

// What tests and reports read of the registry.
int32_t EffectSlotCount();
Effect* EffectInSlot(int32_t index);  // null outside the array
int32_t EffectLiveCount(int32_t layer);
bool HasLiveEffects();

// What the registry asks of the effect camera, the texture bank and the shot particles,
// as replaceable entries (tests put recorders in). They start as the real ones (the shot
// particles' entry stays null until shots exist); an entry set to null does nothing, except
// `captureCamera`, without which CaptureEffectCamera logs once and answers false.
struct EffectEngineHooks {
    void (*captureCamera)() = nullptr;              // the snapshot of viewport and transforms
    void (*takeCameraChanged)() = nullptr;          // clears the changed flag
    void (*stepCameraMotion)(double dt) = nullptr;  // advance and apply
    void (*resetCameraMotion)() = nullptr;
    void (*clearTextureBank)() = nullptr;
    void (*preloadTexture)(const char* name, int32_t size_option) = nullptr;
    void (*clearShotParticles)() = nullptr;
    // Loads an effect picture by name into `*out` (null when it fails); true on success.
    bool (*loadTexture)(const char* name, D3DTexture** out) = nullptr;
};
EffectEngineHooks& GetEffectEngineHooks();
