/*
 * Turns an attack's state block into the effect that plays it, and gives the block a token that
 * can be revoked. CreateAttackEffect chooses by the block's typeId, one family of types after
 * another. The token is a shared cell holding the block's address; destroying or revoking the
 * block nulls the cell, so a holder can tell that the block is gone.
 */
#include "effects/attack_effects.h"

#include <cmath>
#include <new>

#include "effects/ball_ring_effect.h"
#include "effects/beam_effect.h"
#include "effects/damage_numbers.h"
#include "effects/explosion_effect.h"
#include "effects/particle.h"
#include "effects/shot_effect.h"
#include "effects/special_moves.h"

// [SECTION] The block

EffectState::EffectState() : token_(std::make_shared<EffectState*>(this)) {}

EffectState::~EffectState() {
    *token_ = nullptr;
}

void EffectState::Revoke() {
    *token_ = nullptr;
    // Holders of the old token keep its null; only tokens taken from now on lead to the block.
    token_ = std::make_shared<EffectState*>(this);
}

// These defaults stand for a block with no target that takes no part in hits.
float* EffectState::TargetPosition(float*) {
    return nullptr;
}

bool EffectState::MoveTo(const EffectHitShape*) {
    return false;
}

int32_t EffectState::Follow(const EffectHitShape*, float*) {
    return 0;
}

void EffectState::Detach() {}

EffectHitShape MakeHitShape(const EffectParticle& p, int32_t kind) {
    const float w = p.current.halfSize[0], h = p.current.halfSize[1];
    const float a = p.current.angle;
    const float x = p.current.pivot[0] * w, z = p.current.pivot[1] * h;
    const float c = std::cos(a), s = std::sin(a);
    // Boxes get twice the particle's half size: a halfSize of 3 gives 6, for other kinds 3.
    const float d = kind == kHitShapeBox ? 2.0f : 1.0f;
    EffectHitShape shape;
    shape.kind = kind;
    // The pivot, in half sizes, is turned about y: an offset of 2 along x at a quarter turn
    // becomes -2 along z.
    shape.centre[0] = p.current.position[0] + x * c + z * s;
    shape.centre[1] = p.current.position[1];
    shape.centre[2] = p.current.position[2] + z * c - x * s;
    shape.halfExtents[0] = d * w;
    shape.halfExtents[2] = d * h;
    shape.rotation[1] = a;
    return shape;
}

// [SECTION] Factory

bool IsShotEffectType(int32_t type) {
    if (type >= 1 && type <= 18) return true;
    switch (type) {
        case 27:
        case 29:
        case 30:
        case 32:
        case 40:
        case 41:
        case 43:
        case 44:
        case 45:
            return true;
        default:
            return false;
    }
}

namespace {

constexpr int32_t kShotParticleLayer = 1;

}  // namespace

// The first matching family wins. Null comes back for no state, blocked spawning, an unknown type
// or, where nothrow is used, failed allocation.
Effect* CreateAttackEffect(EffectState* state) {
    if (!state || EffectSpawningBlocked()) return nullptr;
    const int32_t type = state->typeId;
    if (IsShotEffectType(type)) return new (std::nothrow) ShotEffect(state, kShotParticleLayer);
    if (type == 38) return CreateDamageNumberEffect(state);
    if (type == 28 || type == 49) return new (std::nothrow) BeamEffect(state, kShotParticleLayer);
    if (FindSpecialMoveRow(type)) return CreateSpecialMoveEffect(state);
    if (IsExplosionEffectType(type)) return CreateExplosionEffect(state);
    if (type == 52) return CreateBallRingEffect(state);
    return nullptr;
}
