// The four special moves (thunder, element, monster, horde): staged scenes rather than
// projectiles. While any move lives every attack particle stands still (the freeze of bit
// 31); the field darkens to half, a cut-in crosses the screen, and at the move's strike age
// the strike is released as an effect of its own. The move keeps its pictures loaded while
// it lives.
//
// The field is brightened again by whoever ends the dark: the strike when it ends, or the
// move itself when no strike took over (the move deleted before its strike, or a strike that
// could not be made).
#pragma once

#include <cstdint>

#include "effects/attack_effects.h"
#include "effects/effect.h"
#include "effects/texture_bank.h"
#include "platform/math/math.h"

class EffectFade;

// What sets one move apart.
struct SpecialMoveRow {
    int32_t type;
    const char* textures[4];  // null-terminated when fewer
    int32_t cutIn;
    double strikeAge;
    double endAge;
};

// The row of an effect type (19, 20, 47, 48), or null.
const SpecialMoveRow* FindSpecialMoveRow(int32_t type);

class SpecialMoveEffect : public Effect {
  public:
    // Freezes (the first move alive), loads the row's pictures, starts the cut-in on top,
    // darkens the field to half over 0.5 s and plays "ef104".
    SpecialMoveEffect(EffectState* state, const SpecialMoveRow& row);
    // Thaws (the last move alive), brightens the field when no strike took it over, detaches
    // from the block and releases the pictures.
    ~SpecialMoveEffect() override;

    // Releases the strike in the step that crosses the strike age; false once the end age
    // is reached.
    bool Update(double dt) override;

    const SpecialMoveRow& row;
    WeakEffectState state;
    TextureBank bank;

  protected:
    // Makes the strike from the block; true when something now owns the dark (it brightens
    // the field when it ends).
    virtual bool ReleaseStrike(EffectState* state) = 0;
    // Per-step extras before the strike check.
    virtual void Step(double) {}

  private:
    void Brighten();
    EffectFade* darkening_ = nullptr;  // emptied when the fade ends
    bool darkHandedOver_ = false;
};

class ThunderEffect : public SpecialMoveEffect {
  public:
    explicit ThunderEffect(EffectState* state);

  protected:
    bool ReleaseStrike(EffectState* state) override;
};

class ElementEffect : public SpecialMoveEffect {
  public:
    explicit ElementEffect(EffectState* state);

  protected:
    bool ReleaseStrike(EffectState* state) override;
};

class MonsterEffect : public SpecialMoveEffect {
  public:
    explicit MonsterEffect(EffectState* state);

  protected:
    bool ReleaseStrike(EffectState* state) override;
    // The second cut-in at 0.2 s.
    void Step(double dt) override;
};

class HordeEffect : public SpecialMoveEffect {
  public:
    explicit HordeEffect(EffectState* state);

  protected:
    bool ReleaseStrike(EffectState* state) override;
};

// The special move of the block's type (19, 20, 47, 48), registered; null for other types,
// a null block, no memory, or while ClearEffects runs.
Effect* CreateSpecialMoveEffect(EffectState* state);

// [SECTION] Element burst

// The burst of ice the element move sets off: it ends in its first update, having made the
// burst at the block's position with scale 2.
class ElementLauncher : public Effect {
  public:
    explicit ElementLauncher(EffectState* state);
    bool Update(double) override { return false; }

    bool burstMade = false;
};

inline constexpr int32_t kBurstDirections = 25;
// The 25 directions of the crystals: straight up, then rings of 3, 6, 9 and 6 directions
// from steep to flat, all turned by 15 degrees of yaw and pitch.
const platform::Vec3* BurstDirections();

class ElementBurst : public Effect {
  public:
    // Loads the ice pictures, quakes the camera and plays its two sounds.
    ElementBurst(const platform::Vec3& position, float scale);
    // Brightens the field again over a second.
    ~ElementBurst() override;
    // Wind swirls each tenth until 0.6 s, a crystal and a spark each hundredth until 25
    // crystals; at 1.0 s the big quake and four sounds, and the burst ends.
    bool Update(double dt) override;

    TextureBank bank;
    platform::Vec3 position;
    float scale;
    int32_t crystalCount = 0;
};
