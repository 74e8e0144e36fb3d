/*
 * Spells a number into the scene as digit particles, one at a time from the last digit to the
 * first. The constructor counts the digits and makes the first one; Update then turns elapsed time
 * into further digits until the remaining value is zero. Each finished particle goes to the
 * particle layer, so this effect keeps only counters and a weak link to its block.
 */
#include "effects/damage_numbers.h"

#include <cmath>
#include <new>

#include "effects/effect_layer.h"
#include "effects/particle.h"

namespace {

constexpr double kDigitsPerSecond = 33.333333333333336;  // one digit every 0.03 s
constexpr double kDigitInterval = 0.03;
constexpr int32_t kDigitLayer = 1;

}  // namespace

void DamageDigitUv(int32_t digit, float out[4]) {
    // Cells are 24 texels apart on a 256-texel-wide sheet: digit 3 starts at 72 / 256 = 0.28125
    // and ends at 0.375.
    out[0] = 24.0f * static_cast<float>(digit) / 256.0f;
    out[1] = 0.3125f;
    out[2] = out[0] + 0.09375f;
    out[3] = 0.46875f;
}

DamageNumberEffect::DamageNumberEffect(EffectState* state)
    : Effect(kEffectUndrawnLayer, 1, 1, 0, true), state_(state), remaining_(state->trailRate) {
    // The count starts at 1, so 0 still gets a digit; 1234 passes through 123, 12 and 1 and ends
    // at 4.
    for (int32_t v = remaining_ / 10; v != 0; v /= 10) ++digitCount_;
    MakeDigit(0);
}

DamageNumberEffect::~DamageNumberEffect() {
    if (EffectState* s = state_.Get()) s->Detach();
}

bool DamageNumberEffect::MakeDigit(double at) {
    const EffectState* s = state_.Get();
    if (!s) return false;
    const float pitch = s->HalfWidth() * 1.4f;
    // With three digits the offsets are +pitch, 0 and -pitch, which keeps the row centred.
    const float d = (pitch * static_cast<float>(digitCount_) - pitch) / 2 -
                    pitch * static_cast<float>(digitsMade_);
    // A negative value spells its magnitude (the sign has no cell).
    int32_t digit = remaining_ % 10;
    if (digit < 0) digit = -digit;
    float uv[4];
    DamageDigitUv(digit, uv);
    const ParticleRecord record = MakeParticleRecord(
        s->position + platform::Vec3{d, 0, 0}, s->HalfWidth(), s->BaseHeight(), 0, s->colour, uv);
    EffectParticle* particle = new (std::nothrow) EffectParticle(record, s->extraTime, kDigitLayer);
    if (particle) {
        particle->alpha.function = ChannelFunction::kFade;
        particle->alpha.easing = easing::Linear;
        particle->alpha.p1[0] = 0;
        particle->alpha.p2[0] = 0.9f;
        particle->age = at;
        particle->depthTest = false;
        AddParticleWithTexture("status_01", particle, false);
    }
    ++digitsMade_;
    remaining_ /= 10;
    return true;
}

bool DamageNumberEffect::Update(double dt) {
    if (remaining_ == 0) return false;
    // Counts the interval boundaries crossed by this step, so a long step makes several digits:
    // from 0.02 to 0.07 gives 2 - 0 = 2.
    const double crossed =
        std::floor(age * kDigitsPerSecond) - std::floor((age - dt) * kDigitsPerSecond);
    for (int32_t i = 0; i < crossed; ++i) {
        if (!MakeDigit(age - dt + kDigitInterval * i)) return false;
        if (remaining_ == 0) return false;
    }
    return true;
}

Effect* CreateDamageNumberEffect(EffectState* state) {
    if (!state || EffectSpawningBlocked()) return nullptr;
    return new (std::nothrow) DamageNumberEffect(state);
}
