/*
 * Builds the thunder, monster and horde strikes out of bolts, sheets and particles around a
 * block's position, and plays the effect sounds. A creator makes the strike, Update turns the
 * ticks crossed in a step into numbered waves, and a false return ends it, whereupon the base
 * destructor fades the field back to full. StrikeOrigin supplies position and draw mask and
 * outlives the block. Horde sprites are paired with blasts that explode on deletion, after the
 * strike itself may be gone.
 */
#include "effects/strikes.h"

#include <new>

#include "effects/effect_fade.h"
#include "effects/effect_layer.h"
#include "effects/effect_random.h"
#include "effects/lightning.h"
#include "effects/particle.h"
#include "effects/particle_makers.h"
#include "foundation/sound_effect.h"

using platform::Vec3;

// [SECTION] Sounds and origin

std::function<void(const char*)>& EffectSoundListener() {
    // Returned by reference, so a caller installs a listener by assigning to it and removes it by
    // assigning an empty function.
    static std::function<void(const char*)> listener;
    return listener;
}

// The listener hears each name before the sound is played; while spawning is blocked it hears
// nothing either.
void PlayEffectSounds(std::initializer_list<const char*> names) {
    if (EffectSpawningBlocked()) return;
    for (const char* name : names) {
        if (const auto& listener = EffectSoundListener()) listener(name);
        PlaySoundEffect(name, 100);
    }
}

StrikeOrigin::StrikeOrigin(EffectState* state) : state_(state) {
    Refresh();
}

// Once the block is gone the last values stay, so a strike under way finishes where the block was
// last seen.
void StrikeOrigin::Refresh() {
    if (const EffectState* s = state_.Get()) {
        position_ = s->position;
        drawMask_ = s->drawMask;
    }
}

Vec3 StrikeOrigin::Position() {
    Refresh();
    return position_;
}

uint32_t StrikeOrigin::DrawMask() {
    Refresh();
    return drawMask_;
}

namespace {

constexpr float kTwoPi = kEffectTwoPi;
const float kFullUv[4] = {0, 0, 1, 1};
const float kMirroredUv[4] = {1, 0, 0, 1};

// The strikes' particles: the block's draw mask, no depth test.
EffectParticle* Finish(EffectParticle* particle, uint32_t draw_mask) {
    // Returns its argument so the call can sit inside AddParticleWithTexture.
    particle->drawMask = draw_mask;
    particle->depthTest = false;
    return particle;
}

// Row i of 14 across the strike's width.
float RowOffset(int32_t i, float width) {
    // Row 0 lies at -width/2 and row 13 at +width/2; a width of 26 puts the rows 2 apart.
    return (static_cast<float>(i) / 13.0f - 0.5f) * width;
}

}  // namespace

Strike::Strike(EffectState* state) : Effect(kEffectUndrawnLayer, 1, 1, 0, true), origin(state) {}

// This is the other half of the handover: a move whose ReleaseStrike returned true no longer
// brightens the field, so each strike must do it however it ends.
Strike::~Strike() {
    StartEffectFade(1.0, 1.0f);
}

// [SECTION] Thunder strike

ThunderStrike::ThunderStrike(EffectState* state) : Strike(state) {
    const Vec3 s = origin.Position();
    const float w = width;
    // The 14 bolts stand side by side along x, each running in z from 0.6 widths before the origin
    // to 0.6 behind it. A bolt that could not be made is skipped.
    for (int32_t i = 0; i < 14; ++i) {
        const float x = s.x + RowOffset(i, w);
        if (GrowingLightningBolt* bolt = CreateGrowingLightningBolt(
                "thunder_04", 0.6, 6.0f, {x, s.y, s.z - 0.6f * w}, {x, s.y, s.z},
                {x, s.y, s.z + 0.6f * w}, 1.8f, true, 0, 0)) {
            bolt->drawMask = origin.DrawMask();
            bolt->depthTest = false;
        }
    }
    QuakeCamera(2.2, 1.0f);
    PlayEffectSounds({"ef930", "ef931", "ef929b", "ef078b", "ef079"});
}

bool ThunderStrike::Update(double dt) {
    const int32_t ticks = TicksCrossed(age, dt, 0.1);
    for (int32_t t = 0; t < ticks; ++t) {
        const Vec3 s = origin.Position();
        const float w = width;
        // The wave's place comes from its number rather than the age, so several waves in one long
        // step still land apart. The front moves from -0.5 w at wave 0 to +0.4 w at wave 9.
        const float z = s.z + w * (static_cast<float>(waveCount) * 0.1f - 0.5f);
        for (int32_t i = 0; i < 12; ++i) {
            const float x = s.x + (RandomUnit() - 0.5f) * w;
            const float dz = (RandomUnit() / 3.0f - 1.0f / 6.0f) * w;
            AddExplosionSheet({x, s.y, z + dz}, RandomLerp(w / 8, w / 4), origin.DrawMask());
        }
        // The tenth wave ends the strike at once, dropping ticks left in this step.
        if (++waveCount > 9) return false;
    }
    return true;
}

// [SECTION] Monster strike

MonsterStrike::MonsterStrike(EffectState* state) : Strike(state) {
    const Vec3 s = origin.Position();
    const float w = width;
    const uint32_t mask = origin.DrawMask();
    for (int32_t i = 0; i < 14; ++i) {
        const bool odd = i % 2 != 0;
        // Even rows run towards +x and odd rows towards -x; the odd ones use the second picture
        // and mirrored coordinates.
        const float g = odd ? 1.0f : -1.0f;
        const float z = s.z + RowOffset(i, w);
        const Vec3 from{s.x + g * 0.6f * w, s.y, z}, to{s.x - g * 0.6f * w, s.y, z};

        // The streak has the monster's path, easing and lifetime, so the two stay together all the
        // way.
        auto* streak =
            new EffectParticle(MakeParticleRecord(from, 0, 1.8f, 0, 0xF0C85032, kFullUv), 0.5, 2);
        SetPositionTo(*streak, to, easing::SineThenSquare);
        SetSizeTo(*streak, w / 2, 1.8f, easing::Peak);
        AddParticleWithTexture("ball_02", Finish(streak, mask), false);

        auto* monster = new EffectParticle(
            MakeParticleRecord(from, 3, 3, 0, 0xFFFFFFFF, odd ? kMirroredUv : kFullUv), 0.5, 1);
        SetPositionTo(*monster, to, easing::SineThenSquare);
        AddParticleWithTexture(kMonsterPictures[odd ? 1 : 0], Finish(monster, mask), false);
    }
    PlayEffectSounds({"ef047"});
}

bool MonsterStrike::Update(double dt) {
    // Smoke waits until 0.2 s, while the monsters are already on their way.
    if (age < 0.2) return true;
    if (MomentInStep(0.4, age, dt)) {
        QuakeCamera(2.1, 1.0f);
        PlayEffectSounds({"ef929b", "ef078b", "ef079", "ef063", "ef064"});
    }
    const int32_t ticks = TicksCrossed(age, dt, 0.05);
    for (int32_t t = 0; t < ticks; ++t) {
        const Vec3 s = origin.Position();
        const uint32_t mask = origin.DrawMask();
        const float w = width;
        for (int32_t l = 0; l < 14; ++l) {
            const float sign = l % 2 != 0 ? 1.0f : -1.0f;
            // In odd rows the smoke moves from -0.5 w at wave 0 to +0.45 w at wave 19; even rows
            // mirror this.
            const Vec3 row{s.x + sign * w * (static_cast<float>(waveCount) * 0.05f - 0.5f), s.y,
                           s.z + RowOffset(l, w)};
            for (int32_t puff = 0; puff < 3; ++puff) {
                // Each random value is drawn in a statement of its own, which fixes the order of
                // the draws; among function arguments C++ leaves that order open.
                const float a = RandomLerp(6, 8);
                const Vec3 at = row + RandomInDisc(a);
                const float g = RandomLerp(0.4f, 0.6f) * a;
                const float angle = RandomScaled(kTwoPi);
                const uint32_t colour = RandomUIntSpan(100, 160) << 24 | 0xC85032u;
                const double lifetime = RandomLerp(0.8f, 1.2f);
                const Vec3 d = RandomDirectionXZ();
                const float k = RandomScaled(5.0f);
                const float n = RandomLerp(-1.3f, -1.6f);
                const float p = RandomLerp(5, 8);
                auto* smoke = new EffectParticle(
                    MakeParticleRecord(at, g, g, angle, colour, kFullUv), lifetime, 2);
                // The horizontal part of the second vector is the first times n, between -1.3 and
                // -1.6, so it points against the throw.
                SetThrown(*smoke, {k * a * d.x, a, k * a * d.z},
                          {n * k * a * d.x, p * a, n * k * a * d.z});
                SetSizeTo(*smoke, 2.4f * g, 2.4f * g, nullptr);
                SetFade(*smoke, 0.2f, 0.6f);
                AddParticleWithTexture("smoke_00", Finish(smoke, mask), false);
            }
        }
        // Twenty waves of 14 rows with 3 puffs make 840 smoke particles in a full strike.
        if (++waveCount > 19) return false;
    }
    return true;
}

// [SECTION] Horde strike

bool HordeStrike::Update(double dt) {
    // The end is tested before the waves. Six waves at 0.05 s are normally done long before 0.7 s,
    // so the strike then just waits for its quake.
    if (MomentInStep(0.7, age, dt)) {
        QuakeCamera(2.0, 1.0f);
        PlayEffectSounds({"ef930", "ef929b", "ef078b", "ef079"});
        return false;
    }
    const int32_t ticks = TicksCrossed(age, dt, 0.05);
    for (int32_t t = 0; t < ticks && waveCount <= 5; ++t) {
        const Vec3 s = origin.Position();
        const uint32_t mask = origin.DrawMask();
        const float w = width;
        const int32_t thunder_column = RandomIntSpan(2, 8);
        for (int32_t j = 0; j < 10; ++j) {
            const bool odd = j % 2 != 0;
            const float f = odd ? 1.0f : -1.0f;
            // Even groups start at the -x edge and odd ones at +x. Each sprite runs inwards by 0.1
            // to 0.6 w, so before the scatter it gets at most 0.1 w past the middle.
            const Vec3 c{s.x + f * w / 2, s.y, s.z + (static_cast<float>(j) / 9.0f - 0.5f) * w};
            for (int32_t k = 0; k < 2; ++k) {
                const double lifetime = RandomLerp(0.7f, 1.0f);
                const float v = RandomLerp(3.0f, 4.5f);
                SpriteSheet sheet;
                sheet.mode = SpriteSheet::kLoop;
                sheet.duration = 0.2;
                sheet.columns = sheet.rows = 2;
                sheet.count = 4;
                auto* sprite =
                    new SheetParticle(MakeParticleRecord(c + RandomInDisc(2 * v), v, v, 0,
                                                         0xFFFFFFFF, odd ? kMirroredUv : kFullUv),
                                      lifetime, 1, sheet);
                const float run = RandomLerp(0.1f * w, 0.6f * w);
                const Vec3 target = Vec3{c.x - f * run, c.y, c.z} + RandomInDisc(4 * v);
                SetPositionTo(*sprite, target, nullptr);
                AddParticleWithTexture("horde", Finish(sprite, mask), false);
                // The blast has the sprite's lifetime and target, so it goes off where and when
                // the sprite ends. One blast per wave is thunder, and only the first of each pair
                // in even waves has sound. Without memory the sprite just has no blast.
                new (std::nothrow)
                    HordeBlast(lifetime, target, v * RandomLerp(2, 4), mask,
                               j == thunder_column && k == 0, k == 0 && waveCount % 2 == 0);
            }
        }
        ++waveCount;
    }
    return true;
}

HordeBlast::HordeBlast(double lifetime_, const Vec3& position_, float size_, uint32_t blast_mask,
                       bool thunder_, bool sound_)
    : Effect(kEffectUndrawnLayer, 1, 1, 0, true),
      lifetime(lifetime_),
      position(position_),
      size(size_),
      blastMask(blast_mask),
      thunder(thunder_),
      sound(sound_) {}

// The explosion happens on deletion, which Update brings about by returning false at the end of
// the lifetime. The check stops ClearEffects from spawning new effects while it deletes the old
// ones.
HordeBlast::~HordeBlast() {
    if (EffectSpawningBlocked()) return;
    if (thunder) {
        CreateThunderBall(1.0, position, 2 * size, 1.0f, true);
        if (sound) PlayEffectSounds({"ef931"});
    } else {
        AddExplosionSheet(position, size, blastMask);
        if (sound) PlayEffectSounds({"ef060", "ef061"});
    }
}

bool HordeBlast::Update(double) {
    return age < lifetime;
}

// [SECTION] Creators

Effect* CreateThunderStrike(EffectState* state) {
    // Null tells the calling move that nothing took over the dark, so it brightens the field
    // itself.
    if (EffectSpawningBlocked()) return nullptr;
    return new (std::nothrow) ThunderStrike(state);
}

Effect* CreateMonsterStrike(EffectState* state) {
    if (EffectSpawningBlocked()) return nullptr;
    return new (std::nothrow) MonsterStrike(state);
}

Effect* CreateHordeStrike(EffectState* state) {
    if (EffectSpawningBlocked()) return nullptr;
    return new (std::nothrow) HordeStrike(state);
}
