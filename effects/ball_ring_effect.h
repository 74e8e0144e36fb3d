// The ball ring: a staged finishing move of 8.5 seconds round one point. The field darkens,
// balls of light converge on the point while two orbs swell there and pillars rise turning,
// three rings shrink onto it, then a blast of streaks, orbs and ring pulses goes off with a
// heavy quake, the screen flashes white and rays spin out. Main thread only.
#pragma once

#include <cstdint>

#include "effects/attack_effects.h"
#include "effects/effect.h"
#include "platform/math/math.h"

class EffectFade;

// Layer 6, update and draw mask 1; registered by its constructor, which darkens the field and
// starts a quake. Its particles are plain quads of particle layer 2 over everything.
class BallRingEffect : public Effect {
  public:
    static constexpr double kDuration = 8.5;

    explicit BallRingEffect(EffectState* state);
    // Cancels a darkening still under way, fades the field back and tells the unit.
    ~BallRingEffect() override;

    // False in the update whose age reaches 8.5 s.
    bool Update(double dt) override;

    int32_t phase() const { return phase_; }

  private:
    bool Gather(double dt);  // the first three seconds
    bool Burst(double dt);   // the rest
    void AddRings();
    void AddBlast();

    WeakEffectState state_;
    EffectFade* darkening_ = nullptr;  // the registry's; emptied when it ends
    int32_t phase_ = 0;
    platform::Vec3 position_;
    float scale_ = 1.3f;
    uint32_t drawMask_ = 1;
};

// The ball ring of the block, registered, or null: for a null block, a failed allocation, and
// while ClearEffects runs.
Effect* CreateBallRingEffect(EffectState* state);
