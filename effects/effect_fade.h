// The battle's effect fade and camera quakes as the effects ask for them: EffectFade moves
// the field's effect fade channel from full brightness towards a level over a time, and
// QuakeCamera shakes the battle camera. The effects sit below the battle, so both go through
// links the battle installs; without them (no battle) nothing happens.
#pragma once

#include <cstdint>

#include "effects/effect.h"

// What the effects ask of the running battle. Each answers false when no battle takes it.
struct EffectBattleLinks {
    // The effect fade channel's level (1 full brightness, 0 black); mode 0 sets it at once.
    bool (*setEffectFade)(float level, int32_t mode) = nullptr;
    // A quake of the battle camera; a zero direction gives three of random directions.
    bool (*addCameraQuake)(double duration, float amplitude, float frequency,
                           const float* direction, float envelope_time,
                           float envelope_level) = nullptr;
};
EffectBattleLinks& GetEffectBattleLinks();

// Sets the effect fade channel through the link; false without one or without a battle.
bool SetEffectFadeLevel(float level);

// Layer 6, masks 1: updated during a special move's freeze.
class EffectFade : public Effect {
  public:
    EffectFade(double duration, float target_level);
    ~EffectFade() override;

    // level = 1 + min(age / duration, 1) (target - 1); true while the age is below the
    // duration. The start level is always full brightness, so a fade to 1 holds 1.
    bool Update(double dt) override;

    // `*slot` is emptied when this fade is destroyed (by its end or by anyone else), so an
    // owner can cancel a fade it started without keeping a dangling pointer. Null unwatches.
    void Watch(EffectFade** slot) { watcher_ = slot; }

    double duration;
    float startLevel = 1.0f;
    float targetLevel;

  private:
    EffectFade** watcher_ = nullptr;
};

// With a duration of 0 (or less) the channel takes the level at once and the answer is null;
// otherwise the new fade. Nothing at all (null) while ClearEffects runs.
EffectFade* StartEffectFade(double duration, float target_level);

// A quake of the given duration and amplitude, frequency 20, three random directions and
// envelope fractions 0.75 and 0.75. Without a running battle there is none.
void QuakeCamera(double duration, float amplitude);
