// Particle makers the battle's catalogue effects share (wind columns, ring pulses, sparkles,
// explosion sheets, the crystals' end action), and the channel set-ups they are written in.
// Each maker adds its particle to its layer and answers it, or null when the layer refuses
// it (ClearEffects running). Random values come from the effect random functions.
#pragma once

#include <cstdint>

#include "effects/particle.h"
#include "platform/math/math.h"

class MeshEffect;
class TrailParticle;

// Channel set-ups (a null easing is linear).
// Position eased from the spawn point to `target`.
void SetPositionTo(EffectParticle& particle, const platform::Vec3& target, EasingFunction easing);
// Position moving by `velocity` per second (times the eased age).
void SetPositionRate(EffectParticle& particle, const platform::Vec3& velocity,
                     EasingFunction easing);
// Position thrown with `velocity` under `acceleration`.
void SetThrown(EffectParticle& particle, const platform::Vec3& velocity,
               const platform::Vec3& acceleration);
// Half size eased from the spawn size to (w, h).
void SetSizeTo(EffectParticle& particle, float w, float h, EasingFunction easing);
// Angle turning by `rate` radians per second.
void SetAngleRate(EffectParticle& particle, float rate);
// Angle eased to `target`.
void SetAngleTo(EffectParticle& particle, float target, EasingFunction easing);
// Alpha faded in up to `fade_in` and out from `fade_out` (fractions of the lifetime).
void SetFade(EffectParticle& particle, float fade_in, float fade_out);

// A flat "wind_00" quad lying in the horizontal plane at `position`, spinning either way at
// 0.5-1 radians per second from a random angle while its half size grows from
// `start_size` to `end_size` (sqrt easing); depth-tested.
EffectParticle* AddWindColumn(double lifetime, const platform::Vec3& position, float start_size,
                              float end_size, uint32_t colour, int32_t layer);
// A quad growing from nothing to `size` (easing x^(1/4)) and fading out; depth off.
EffectParticle* AddRingPulse(const char* texture, double lifetime, const platform::Vec3& position,
                             float size, uint32_t colour, int32_t layer);
// A trailing point of layer 2 flying `distance` in a random direction (sqrt easing) while
// its alpha rises from 0 towards the colour's alpha along `twinkle`; without one, one of
// |sin 3 pi x|, |sin 4 pi x| and |sin 2 pi x| is drawn. Depth off.
TrailParticle* AddSparkle(const char* texture, double lifetime, const platform::Vec3& position,
                          float half_size, float distance, uint32_t colour, EasingFunction twinkle);
// A 4 x 4 "explo_16" sheet played once over a second on layer 1 (lowest free slot), fading
// out from 0.8; depth off.
EffectParticle* AddExplosionSheet(const platform::Vec3& position, float size, uint32_t draw_mask);

// The end action of an ice crystal: with a nonzero argument (its strength) a textured
// crystal shatters into pieces of its own picture and eight cross sparkles fly off. Answers
// false: the crystal ends.
bool CrystalEndAction(MeshEffect& crystal);
