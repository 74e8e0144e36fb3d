// The strikes the special moves release once their cut-in has crossed the screen: the
// thunder strike (bolts sweeping the stage, then rows of explosions), the monster strike
// (monsters racing across in alternating rows, then smoke) and the horde strike (sprites
// running inwards, each ending in an explosion or, once a wave, a thunder ball). Each is an
// undrawn effect (layer 6) whose picture is the particles it adds; each brightens the field
// again when it ends.
//
// A strike reads its move's block through a weak handle: once the unit is gone it keeps the
// last position and draw mask it saw.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>

#include "effects/attack_effects.h"
#include "effects/effect.h"
#include "platform/math/math.h"

// Plays each named sound effect at volume 100; nothing while ClearEffects runs (a teardown
// makes no noise).
void PlayEffectSounds(std::initializer_list<const char*> names);
// Told of every name PlayEffectSounds plays (tests listen here); empty by default.
std::function<void(const char*)>& EffectSoundListener();

// The two monster pictures of the monster move and strike.
inline constexpr const char* kMonsterPictures[2] = {"monster_00", "monster_01"};

// The position and draw mask of a block, kept from the last time it was alive.
class StrikeOrigin {
  public:
    explicit StrikeOrigin(EffectState* state);
    platform::Vec3 Position();
    uint32_t DrawMask();

  private:
    void Refresh();
    WeakEffectState state_;
    platform::Vec3 position_;
    uint32_t drawMask_ = 1;
};

inline constexpr float kStrikeWidth = 60;

// What the three strikes share: the block they strike from, the width of the stage they
// cover, the waves made so far, and the field brightened again over a second when they end.
class Strike : public Effect {
  public:
    explicit Strike(EffectState* state);
    ~Strike() override;

    StrikeOrigin origin;
    float width = kStrikeWidth;
    int32_t waveCount = 0;
};

class ThunderStrike : public Strike {
  public:
    // Fourteen growing bolts across the stage, the quake and the thunder sounds.
    explicit ThunderStrike(EffectState* state);
    // A row of twelve explosions per tenth of a second, ten rows from the back to the front.
    bool Update(double dt) override;
};

class MonsterStrike : public Strike {
  public:
    // Fourteen rows, each a streak and a monster racing across, even rows one way and odd
    // rows (mirrored) the other.
    explicit MonsterStrike(EffectState* state);
    // From 0.2 s twenty waves of smoke puffs along the rows; the quake at 0.4 s.
    bool Update(double dt) override;
};

class HordeStrike : public Strike {
  public:
    using Strike::Strike;
    // Six waves of twenty sprites running inwards from both sides; ends at 0.7 s.
    bool Update(double dt) override;
};

// Where one horde sprite arrives: when its time is over it bursts into a thunder ball (the
// thunder flag) or an explosion sheet; the sound flag adds the sound.
class HordeBlast : public Effect {
  public:
    HordeBlast(double lifetime, const platform::Vec3& position, float size, uint32_t blast_mask,
               bool thunder, bool sound);
    // The blast; nothing while ClearEffects runs.
    ~HordeBlast() override;
    bool Update(double dt) override;

    double lifetime;
    platform::Vec3 position;
    float size;
    uint32_t blastMask;  // the explosion sheet's draw mask
    bool thunder;
    bool sound;
};

// The strikes as the moves make them: registered, or null (no memory, or ClearEffects).
Effect* CreateThunderStrike(EffectState* state);
Effect* CreateMonsterStrike(EffectState* state);
Effect* CreateHordeStrike(EffectState* state);
