/*
 * Builds the shared particles by one pattern: fill a spawn record, allocate the particle with its
 * lifetime and layer, overwrite the channels that should move, then hand it to
 * AddParticleWithTexture. Callers get that call's result, so the makers set everything before it
 * and do not touch their own pointer afterwards. The set-ups write only a channel's function,
 * easing and parameters; the spawn values stay the channel's start. CrystalEndAction builds on
 * AddSparkle and adjusts the particle it returns.
 */
#include "effects/particle_makers.h"

#include <cmath>
#include <string>

#include "effects/effect.h"
#include "effects/effect_layer.h"
#include "effects/effect_random.h"
#include "effects/mesh_effects.h"

using platform::Vec3;

namespace {

constexpr float kPi = 3.1415927f;

void Put(float* out, const Vec3& v) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// The picture's own name: the path without its folders and extension.
std::string PictureName(const D3DTexture& texture) {
    const char* path = texture.path ? texture.path : texture.name;
    if (!path) return {};
    const char* start = path;
    for (const char* c = path; *c; ++c)
        if (*c == '\\' || *c == '/') start = c + 1;
    std::string name(start);
    // The extension is cut after the folders are gone, so a dot in a folder name does no harm:
    // "fx.1/ice" gives "ice" and "fx/ice.v2.png" gives "ice.v2".
    if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
    return name;
}

}  // namespace

// [SECTION] Channel set-ups

void SetPositionTo(EffectParticle& particle, const Vec3& target, EasingFunction easing) {
    particle.position.function = ChannelFunction::kToTarget;
    particle.position.easing = easing;
    Put(particle.position.p1, target);
}

// The curve gets the age in seconds here, not the share of the lifetime, so x^2 goes on rising
// past 1: velocity 3 at age 2 has moved 3 * 4 = 12.
void SetPositionRate(EffectParticle& particle, const Vec3& velocity, EasingFunction easing) {
    particle.position.function = ChannelFunction::kRate;
    particle.position.easing = easing;
    Put(particle.position.p1, velocity);
}

// Velocity 10 and acceleration -60 put the particle at 5 - 7.5 = -2.5 from its start after half a
// second.
void SetThrown(EffectParticle& particle, const Vec3& velocity, const Vec3& acceleration) {
    particle.position.function = ChannelFunction::kThrown;
    particle.position.easing = nullptr;
    Put(particle.position.p1, velocity);
    Put(particle.position.p2, acceleration);
}

void SetSizeTo(EffectParticle& particle, float w, float h, EasingFunction easing) {
    particle.halfSize.function = ChannelFunction::kToTarget;
    particle.halfSize.easing = easing;
    particle.halfSize.p1[0] = w;
    particle.halfSize.p1[1] = h;
}

void SetAngleRate(EffectParticle& particle, float rate) {
    particle.angle.function = ChannelFunction::kRate;
    particle.angle.easing = nullptr;
    particle.angle.p1[0] = rate;
}

void SetAngleTo(EffectParticle& particle, float target, EasingFunction easing) {
    particle.angle.function = ChannelFunction::kToTarget;
    particle.angle.easing = easing;
    particle.angle.p1[0] = target;
}

// With 0.2 and 0.6 on a lifetime of 2 s, the alpha is full from 0.4 s to 1.2 s.
void SetFade(EffectParticle& particle, float fade_in, float fade_out) {
    particle.alpha.function = ChannelFunction::kFade;
    particle.alpha.easing = easing::Linear;
    particle.alpha.p1[0] = fade_in;
    particle.alpha.p2[0] = fade_out;
}

// [SECTION] Makers

namespace {
const float kFullUv[4] = {0, 0, 1, 1};
}

EffectParticle* AddWindColumn(double lifetime, const Vec3& position, float start_size,
                              float end_size, uint32_t colour, int32_t layer) {
    const float angle = RandomScaled(2 * kPi);
    auto* particle = new WorldQuadParticle(
        MakeParticleRecord(position, start_size, start_size, angle, colour, kFullUv), lifetime,
        layer, Vec3{0, 1, 0}, true, false);
    SetSizeTo(*particle, end_size, end_size, EasingTable::Get(1));
    const float rate = RandomLerp(0.5f, 1.0f);
    SetAngleRate(*particle, RandomUIntBelow(2) ? rate : -rate);
    SetFade(*particle, 0.2f, 0.6f);
    return AddParticleWithTexture("wind_00", particle, false);
}

EffectParticle* AddRingPulse(const char* texture, double lifetime, const Vec3& position, float size,
                             uint32_t colour, int32_t layer) {
    auto* particle =
        new EffectParticle(MakeParticleRecord(position, 0, 0, 0, colour, kFullUv), lifetime, layer);
    // The spawn size of 0 is where this channel starts. The fourth root opens fast: at 1/16 of the
    // lifetime the ring already has half its size.
    SetSizeTo(*particle, size, size, EasingTable::Get(2));
    SetFade(*particle, 0, 0.7f);
    particle->depthTest = false;
    return AddParticleWithTexture(texture, particle, false);
}

TrailParticle* AddSparkle(const char* texture, double lifetime, const Vec3& position,
                          float half_size, float distance, uint32_t colour,
                          EasingFunction twinkle) {
    // The spawn colour loses its alpha because the alpha channel set below starts from it: from 0,
    // the curve alone decides how much shows. A copy is left every 0.1 s and lives as long as the
    // sparkle unless the caller changes trailLifetime.
    auto* particle = new TrailParticle(
        MakeParticleRecord(position, half_size, half_size, 0, colour & 0xFFFFFFu, kFullUv),
        lifetime, 2, 0.1, lifetime);
    SetPositionTo(*particle, position + RandomDirection() * distance, EasingTable::Get(1));
    if (!twinkle) {
        // The second draw happens only when the first gives 0, so the count of random numbers used
        // varies.
        if (RandomUIntBelow(2))
            twinkle = easing::AbsSin3Pi;
        else if (RandomUIntBelow(2))
            twinkle = easing::AbsSin4Pi;
        else
            twinkle = easing::AbsSin2Pi;
    }
    particle->alpha.function = ChannelFunction::kToTarget;
    particle->alpha.easing = twinkle;
    // The curve scales this peak: a colour alpha of 0x80 gives about 0.5, shown as about 0.25
    // where the curve is at one half.
    particle->alpha.p1[0] = static_cast<float>(colour >> 24) / 255.0f;
    particle->depthTest = false;
    return static_cast<TrailParticle*>(AddParticleWithTexture(texture, particle, false));
}

EffectParticle* AddExplosionSheet(const Vec3& position, float size, uint32_t draw_mask) {
    SpriteSheet sheet;
    sheet.mode = SpriteSheet::kHold;
    // Equals the particle's lifetime below, so the 16 cells run through once; change both
    // together.
    sheet.duration = 1.0;
    sheet.columns = sheet.rows = 4;
    auto* particle = new SheetParticle(
        MakeParticleRecord(position, size, size, 0, 0xFFFFFFFF, kFullUv), 1.0, 1, sheet);
    SetFade(*particle, 0, 0.8f);
    particle->drawMask = draw_mask;
    particle->depthTest = false;
    return AddParticleWithTexture("explo_16", particle, true);
}

bool CrystalEndAction(MeshEffect& crystal) {
    const auto strength = static_cast<uint32_t>(crystal.endArgument);
    if (strength == 0) return false;
    if (crystal.texture) {
        const platform::Matrix world = crystal.WorldMatrix();
        const platform::Matrix uv = crystal.TextureMatrix();
        crystal.mesh.Shatter(PictureName(*crystal.texture).c_str(), 1.0,
                             static_cast<float>(strength) * 0.5f, crystal.layer, &world, &uv);
    }
    const Vec3 at{crystal.current.position[0], crystal.current.position[1],
                  crystal.current.position[2]};
    for (int i = 0; i < 8; ++i) {
        const float lifetime = RandomLerp(0.7f, 1.1f);
        const float size = RandomLerp(0.6f, 1.2f);
        const float distance = RandomLerp(0.7f, 1.3f) * static_cast<float>(strength);
        const uint32_t colour = RandomUIntSpan(90, 180) << 24 | 0x6464C8u;
        // Null when the layer refuses the sparkle. Copies that come every 0.1 s and live a third
        // of the lifetime keep the tail short: about three at a time for 0.9 s.
        if (TrailParticle* sparkle =
                AddSparkle("cross_00", lifetime, at, size, distance, colour, easing::AbsSin10Pi))
            sparkle->trailLifetime = lifetime / 3;
    }
    return false;
}
