// Shots: a projectile drawn as one particle that flies straight, curves, circles, is thrown
// or homes on the point its unit gives, reports its body to the unit each step and may
// leave a fading trail. Shot particles are pooled: once the pool has grown to the number of
// shots alive at once, rapid fire allocates no particle. Main thread only.
#pragma once

#include <cstdint>

#include "effects/attack_effects.h"
#include "effects/effect.h"
#include "effects/particle.h"

// A particle that, when incremental, integrates its velocity (the position channel's first
// parameter) step by step instead of running the position channel: a homing shot's velocity
// changes every tick.
class ShotParticle : public EffectParticle {
  public:
    ShotParticle(const ParticleRecord& spawn, double lifetime, int32_t layer, bool incremental);
    bool Update(double dt) override;
    // Every field and channel as a new particle's: not in a layer, no texture.
    void Reset(const ParticleRecord& spawn, double lifetime, int32_t layer, bool incremental);

    bool incremental = false;
};

// A pooled particle, in its layer with the picture `name` and owned elsewhere; null when
// no layer takes it (a pass outside 0-5, ClearEffects running).
ShotParticle* AcquireShotParticle(const char* name, const ParticleRecord& record, double lifetime,
                                  int32_t layer, bool incremental);
// The particle's pool entry becomes free: its texture is released and it leaves its layer.
// A particle the pool does not hold (the pool was emptied since) is not touched.
void ReleaseShotParticle(ShotParticle* particle);
// Detaches and deletes every pooled particle (ClearEffects calls it).
void ClearShotParticles();
// Pool entries and free entries, for tests.
int32_t ShotParticlePoolSize();
int32_t FreeShotParticles();

// Layer 6, update and draw mask 1; registered by its constructor.
class ShotEffect : public Effect {
  public:
    ShotEffect(EffectState* state, int32_t particle_layer);
    ~ShotEffect() override;

    bool Update(double dt) override;

    ShotParticle* particle() const { return particle_; }
    double flightTime() const { return flightTime_; }
    bool steering() const { return steering_; }

  private:
    void Steer(EffectState& s, double dt);
    void LeaveTrail(const EffectState& s, double dt);

    WeakEffectState state_;
    ShotParticle* particle_ = nullptr;  // the pool's
    double flightTime_ = 0;             // the particle's lifetime at launch
    bool steering_ = true;
};

// How long the trail copies of a shot that does not move (speed 0) live, in seconds: their
// lifetime is otherwise the shot's flight time over its speed.
inline constexpr double kStandingTrailLifetime = 0.25;
