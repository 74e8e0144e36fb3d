// Attack effects: the block an effect unit shares with the effect it carries, the hit shape
// an effect reports each step, the weak handle effects keep on the block, and the factory
// that makes an effect by its type number.
//
// The effect engine sits below the units, so the block's operations are virtual: the units
// bind a block to themselves (battle/units/effect_unit.h) and answer them; the plain block
// answers "no point", "keep going", 0 and does nothing. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/math/math.h"

class Effect;
class EffectParticle;

// What an effect reports of its body: kind 1 (shots, circles) or 0 (beams, boxes), the
// centre, the half extents (x, y, z) and the rotations about x, y (the vertical) and z.
struct EffectHitShape {
    int32_t kind = 1;
    float centre[3] = {};
    float halfExtents[3] = {};
    float rotation[3] = {};
};
static_assert(sizeof(EffectHitShape) == 40);
enum : int32_t { kHitShapeBox = 0, kHitShapeCircle = 1 };

// The shape of a particle as it stands: the pivot offset (px w, 0, py h) turned about the
// vertical by the particle's angle, added to its position; half extents (d w, 0, d h) with
// d = 2 for boxes and 1 for circles.
EffectHitShape MakeHitShape(const EffectParticle& particle, int32_t kind);

// The per-unit block: the values taken from the unit's effect row and the position and
// direction the unit sets. Effects read it, never free it.
struct EffectState {
    EffectState();
    virtual ~EffectState();
    EffectState(const EffectState&) = delete;
    EffectState& operator=(const EffectState&) = delete;

    // The point to steer at in `out`, or null when the block gives none.
    virtual float* TargetPosition(float out[3]);
    // The effect moved; true when it must end.
    virtual bool MoveTo(const EffectHitShape* shape);
    // Nonzero ends the effect; a given out point is set by the unit.
    virtual int32_t Follow(const EffectHitShape* shape, float out[3]);
    // The unit forgets its effect; every effect's destructor calls it.
    virtual void Detach();

    // Every weak handle taken so far lets go: the block is pooled or freed.
    void Revoke();

    int32_t effectId = 0;
    platform::Vec3 position;
    platform::Vec3 direction;  // not necessarily of unit length
    int32_t typeId = 0;        // the effect's class, CreateAttackEffect's table
    uint32_t drawMask = 0;     // 1 << (record kind & 31)
    int32_t curve = 0;         // an easing id that also picks a shot's motion
    float speed = 0;
    float homing = 0;  // steering strength; 0 = not homing
    float spin = 0;    // radians per second
    // Half width, a middle value and the base height.
    float sizes[3] = {};
    uint32_t colour = 0;  // ARGB
    double extraTime = 0;
    int32_t trailRate = 0;  // trail copies per second; a damage number's value

    float HalfWidth() const { return sizes[0]; }
    float BaseHeight() const { return sizes[2]; }

  private:
    friend class WeakEffectState;
    std::shared_ptr<EffectState*> token_;
};

// What an effect keeps of its block: it reads nothing once the unit has gone and its block
// went back to the pool (Get answers null then).
class WeakEffectState {
  public:
    WeakEffectState() = default;
    explicit WeakEffectState(EffectState* state)
        : token_(state ? state->token_ : std::shared_ptr<EffectState*>()) {}
    EffectState* Get() const { return token_ ? *token_ : nullptr; }
    EffectState* operator->() const { return Get(); }
    explicit operator bool() const { return Get() != nullptr; }

  private:
    std::shared_ptr<EffectState*> token_;
};

// The effect of the block's type, registered, or null: for types without a class (0, 23,
// 31, 33, 34, 39, 42, 53 and above, negative ones, and classes not built here), a null
// block, a failed allocation, and while ClearEffects runs.
Effect* CreateAttackEffect(EffectState* state);

// Whether the type makes a shot.
bool IsShotEffectType(int32_t type);
