// Damage numbers: the value of the block (its trail-rate field) spelled into the scene as a
// row of digit particles centred on the block's position, one digit every 0.03 s from the
// right; all digits end together the block's extra time after the number began, fading out
// over the last tenth. The digits are cells of the head-up display's sheet "status_01".
#pragma once

#include <cstdint>

#include "effects/attack_effects.h"
#include "effects/effect.h"

class EffectParticle;

// Layer 6, update and draw mask 1; registered by its constructor, which makes the first
// digit at once. It ends on its own once the last digit is made (the digits live on in their
// layer), so its destructor detaches it from the block's unit.
class DamageNumberEffect : public Effect {
  public:
    explicit DamageNumberEffect(EffectState* state);
    ~DamageNumberEffect() override;
    bool Update(double dt) override;

    int32_t digitCount() const { return digitCount_; }
    int32_t digitsMade() const { return digitsMade_; }
    int32_t remaining() const { return remaining_; }

  private:
    // The next digit's particle, at `age`; false once the block is gone.
    bool MakeDigit(double age);

    WeakEffectState state_;
    int32_t digitCount_ = 1;
    int32_t digitsMade_ = 0;
    int32_t remaining_ = 0;
};

// The effect, or null when it cannot be made.
Effect* CreateDamageNumberEffect(EffectState* state);

// The UV rect {uLeft, vTop, uRight, vBottom} of a digit's 24 x 40 texel cell of the sheet.
void DamageDigitUv(int32_t digit, float out[4]);
