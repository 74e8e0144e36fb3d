// Beams: a ray from its unit along the unit's direction, one long quad whose picture flows
// along it, opening sideways, staying for the beam's time and closing again, with a stream of
// bright flashes at its root and a sound as long as the beam. The unit's body follows the
// beam's box, so the beam hurts what it touches while it lasts. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "effects/attack_effects.h"
#include "effects/effect.h"

class EffectParticle;

// Layer 6, update and draw mask 1; registered by its constructor, which starts the sounds.
class BeamEffect : public Effect {
  public:
    BeamEffect(EffectState* state, int32_t particle_layer);
    // Removes the head and every flash, then tells the unit.
    ~BeamEffect() override;

    bool Update(double dt) override;

    EffectParticle* head() const { return head_; }
    const std::vector<EffectParticle*>& flashes() const { return flashes_; }

  private:
    void AddFlash(EffectParticle* flash);

    WeakEffectState state_;
    int32_t layer_ = 1;
    EffectParticle* head_ = nullptr;        // owned, in its layer
    std::vector<EffectParticle*> flashes_;  // owned; null once a flash has died
};

// The beam's open-and-close curve: up in the first 5 %, held to 90 %, then down.
double BeamOpening(double x);
