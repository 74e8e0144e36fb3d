// Explosions: hit marks, bursts and splashes of blood. An explosion makes one burst when it
// starts and, when its unit's row asks for more, further bursts spread over the row's extra
// time, scattered about the unit's point; each burst is one short-lived particle (most of them
// a sheet of frames) that fades out and may drift along the unit's heading. Main thread only.
#pragma once

#include <cstdint>

#include "effects/attack_effects.h"
#include "effects/effect.h"
#include "platform/math/math.h"

// Layer 6, update and draw mask 1; registered by its constructor, which makes the first
// burst.
class ExplosionEffect : public Effect {
  public:
    // The row's burst count (its trail rate) is taken as 1 to kMaxBursts.
    static constexpr int32_t kMaxBursts = 1024;

    ExplosionEffect(EffectState* state, int32_t particle_layer);
    // Tells the unit.
    ~ExplosionEffect() override;

    // False once every burst is made (at once for a single burst). With no extra time there
    // is no interval, and the effect waits for its unit to end it.
    bool Update(double dt) override;
    // One burst of the state's type at `position`, half size (w, h), turned by `angle`, with
    // the type's sounds.
    void AddBurst(const platform::Vec3& position, float w, float h, float angle);

    int32_t burstCount() const { return burstCount_; }
    int32_t burstsMade() const { return burstsMade_; }

  private:
    WeakEffectState state_;
    int32_t layer_ = 1;
    int32_t burstCount_ = 1;
    int32_t burstsMade_ = 0;
    bool scatter_ = false;
    float heading_ = 0;
};

// The types explosions are made for: 21, 22, 24, 25, 26, 35, 36, 37, 46, 50, 51.
bool IsExplosionEffectType(int32_t type);

// The explosion of the block, registered, or null: for a null block, a failed allocation, and
// while ClearEffects runs.
Effect* CreateExplosionEffect(EffectState* state);
