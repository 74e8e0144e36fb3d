/*
 * Runs a special move as a timeline on the effect's age: the field darkens at construction, a
 * strike is released when its age is crossed, and the move ends at its end age.
 * CreateSpecialMoveEffect picks the subclass from the block's type, the subclass hands its row of
 * kRows to the base, and the base's Update calls back through Step and ReleaseStrike. The duty to
 * brighten passes to the strike when ReleaseStrike returns true and otherwise falls to Brighten.
 * The ice burst of type 20 is also built here, from wind columns, crystal meshes and sparks.
 */
#include "effects/special_moves.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "effects/cut_in.h"
#include "effects/effect_fade.h"
#include "effects/effect_layer.h"
#include "effects/effect_random.h"
#include "effects/mesh_effects.h"
#include "effects/particle.h"
#include "effects/particle_makers.h"
#include "effects/strikes.h"

using platform::Vec3;

// [SECTION] Rows

namespace {

// A move keeps a reference to its row, so the table needs static storage. Type 19 strikes at 1.5 s
// and lives to 3.5 s, which keeps the freeze up for 2 s after the release.
constexpr SpecialMoveRow kRows[] = {
    {19, {"thunder_04", "explo_16", nullptr, nullptr}, 0, 1.5, 3.5},
    {20, {"ice_00", "cross_00", "wind_00", "ball_02"}, 1, 1.5, 3.5},
    {47, {kMonsterPictures[0], kMonsterPictures[1], "ball_02", "smoke_00"}, 4, 2.0, 4.0},
    {48, {"horde", "explo_16", nullptr, nullptr}, 3, 1.5, 4.0},
};

constexpr int32_t kMonsterSecondCutIn = 2;
constexpr double kMonsterSecondCutInAge = 0.2;

// Stops at the first null name, so a row with two pictures loads just those two; count bounds a
// full row, which has no null at its end.
void LoadAll(TextureBank& bank, const char* const* names, int32_t count) {
    for (int32_t i = 0; i < count && names[i]; ++i) bank.Load(names[i], kBankFieldReduce);
}

}  // namespace

// The subclass constructors dereference the result unchecked, so types 19, 20, 47 and 48 must stay
// in kRows.
const SpecialMoveRow* FindSpecialMoveRow(int32_t type) {
    for (const SpecialMoveRow& row : kRows)
        if (row.type == type) return &row;
    return nullptr;
}

// [SECTION] Special moves

SpecialMoveEffect::SpecialMoveEffect(EffectState* state_, const SpecialMoveRow& row_)
    : Effect(kEffectUndrawnLayer, 1, 1, 0, true), row(row_), state(state_) {
    EnterSpecialMoveFreeze();
    LoadAll(bank, row.textures, 4);
    StartCutIn(row.cutIn, true);
    darkening_ = StartEffectFade(0.5, 0.5f);
    // The fade gets the address of darkening_ to null it when it ends, so Brighten never deletes a
    // fade that is already gone.
    if (darkening_) darkening_->Watch(&darkening_);
    PlayEffectSounds({"ef104"});
}

SpecialMoveEffect::~SpecialMoveEffect() {
    LeaveSpecialMoveFreeze();
    if (!darkHandedOver_) Brighten();
    // The fade can still be running here, after a handover or when Brighten returned early.
    // Without this it would later write into the deleted move.
    if (darkening_) darkening_->Watch(nullptr);
    if (EffectState* s = state.Get()) s->Detach();
}

void SpecialMoveEffect::Brighten() {
    // Set before the early return, so that neither Update nor the destructor brightens a second
    // time.
    darkHandedOver_ = true;
    if (EffectSpawningBlocked()) return;  // ClearEffects deletes the fade and ends the battle
    if (darkening_) {
        darkening_->Watch(nullptr);
        DeleteEffect(darkening_);
        darkening_ = nullptr;
    }
    // A fade of 0 s to full brightness, where the end of a strike takes a second.
    StartEffectFade(0, 1.0f);
}

bool SpecialMoveEffect::Update(double dt) {
    Step(dt);
    // The age already includes dt, so a strike age of 1.5 falls in the step from, say, 1.49 to
    // 1.51. A block that is gone and a strike that fails both lead to Brighten, or the field would
    // stay dark until the move ends.
    if (MomentInStep(row.strikeAge, age, dt) && !darkHandedOver_) {
        EffectState* s = state.Get();
        if (s && ReleaseStrike(s))
            darkHandedOver_ = true;
        else
            Brighten();
    }
    return age < row.endAge;
}

ThunderEffect::ThunderEffect(EffectState* s) : SpecialMoveEffect(s, *FindSpecialMoveRow(19)) {}

bool ThunderEffect::ReleaseStrike(EffectState* s) {
    return CreateThunderStrike(s) != nullptr;
}

ElementEffect::ElementEffect(EffectState* s) : SpecialMoveEffect(s, *FindSpecialMoveRow(20)) {}

bool ElementEffect::ReleaseStrike(EffectState* s) {
    // burstMade is read at once, before the launcher's first update ends it. A launcher without a
    // burst counts as a failure, because it is the burst's destructor that brightens the field.
    if (EffectSpawningBlocked()) return false;
    const auto* launcher = new (std::nothrow) ElementLauncher(s);
    return launcher && launcher->burstMade;
}

MonsterEffect::MonsterEffect(EffectState* s) : SpecialMoveEffect(s, *FindSpecialMoveRow(47)) {}

bool MonsterEffect::ReleaseStrike(EffectState* s) {
    return CreateMonsterStrike(s) != nullptr;
}

void MonsterEffect::Step(double dt) {
    if (MomentInStep(kMonsterSecondCutInAge, age, dt)) StartCutIn(kMonsterSecondCutIn, true);
}

HordeEffect::HordeEffect(EffectState* s) : SpecialMoveEffect(s, *FindSpecialMoveRow(48)) {}

bool HordeEffect::ReleaseStrike(EffectState* s) {
    return CreateHordeStrike(s) != nullptr;
}

Effect* CreateSpecialMoveEffect(EffectState* state) {
    if (!state || EffectSpawningBlocked()) return nullptr;
    // A new type needs a case here as well as a row in kRows.
    switch (state->typeId) {
        case 19:
            return new (std::nothrow) ThunderEffect(state);
        case 20:
            return new (std::nothrow) ElementEffect(state);
        case 47:
            return new (std::nothrow) MonsterEffect(state);
        case 48:
            return new (std::nothrow) HordeEffect(state);
        default:
            return nullptr;
    }
}

// [SECTION] Element burst

ElementLauncher::ElementLauncher(EffectState* state) : Effect(kEffectUndrawnLayer, 1, 1, 0, true) {
    // The burst copies the position, so it stays where the block was at the release even if the
    // block moves or goes away.
    burstMade = new (std::nothrow) ElementBurst(state->position, 2.0f) != nullptr;
}

const Vec3* BurstDirections() {
    static const struct Table {
        Vec3 d[kBurstDirections];
        Table() {
            int32_t n = 0;
            d[n++] = {0, 1, 0};
            const auto ring = [&](int32_t count, float elevation, float first, float step) {
                for (int32_t i = 0; i < count; ++i)
                    d[n++] = DirectionFromAngles(first + static_cast<float>(i) * step, elevation);
            };
            // Count times step closes a full turn in each ring, as in 9 * 0.69813174 = 6.283. With
            // the upright one the rings give 1 + 3 + 6 + 9 + 6 = 25 directions, which must match
            // kBurstDirections, the size of the array.
            ring(3, 1.1780972f, 0, 2.0943952f);
            ring(6, 0.7853982f, 1.0471976f, 1.0471976f);
            ring(9, 0.3926991f, 0.5235988f, 0.69813174f);
            ring(6, 0, 0.34906587f, 1.0471976f);
            const platform::Matrix turn =
                platform::MatrixRotationYawPitchRoll(0.2617994f, 0.2617994f, 0);
            for (Vec3& v : d) v = platform::Vec3TransformNormal(v, turn);
        }
    } table;
    return table.d;
}

namespace {

const char* const kBurstPictures[4] = {"ice_00", "cross_00", "wind_00", "ball_02"};

void LoadPicture(Ref<D3DTexture>& out, const char* name) {
    auto load = GetEffectEngineHooks().loadTexture;
    D3DTexture* texture = nullptr;
    // Adopt takes over the reference the hook handed out; when the load fails, out keeps what it
    // held.
    if (load && load(name, &texture)) out = Ref<D3DTexture>::Adopt(texture);
}

}  // namespace

ElementBurst::ElementBurst(const Vec3& position_, float scale_)
    : Effect(kEffectUndrawnLayer, 1, 1, 0, true), position(position_), scale(scale_) {
    BurstDirections();
    LoadAll(bank, kBurstPictures, 4);
    QuakeCamera(0.7, 0.5f);
    PlayEffectSounds({"ef376", "ef051"});
}

ElementBurst::~ElementBurst() {
    StartEffectFade(1.0, 1.0f);
}

bool ElementBurst::Update(double dt) {
    const float k = scale;
    // The test looks at the start of the step, so a step from 0.55 to 0.75 s still makes the
    // swirls of both 0.6 and 0.7.
    if (TicksUpTo(age - dt, 0.1) < 6) {  // until the step that passes 0.6 s
        const int32_t ticks = TicksCrossed(age, dt, 0.1);
        for (int32_t i = 0; i < ticks; ++i) {
            const double t = RandomLerp(1.4f, 1.8f);
            const float d = RandomLerp(0.8f, 1.2f) * k * 23.8f;
            AddWindColumn(t, position, 0.4f * d, d, 0xC8FFFFFF, 1);
            AddWindColumn(t, position, 0.2f * d, 0.7f * d, 0xC8FFFFFF, 1);
        }
    }
    if (crystalCount < kBurstDirections) {
        const int32_t ticks = TicksCrossed(age, dt, 0.01);
        // The second condition keeps the index in range when a long step crosses more ticks than
        // there are directions left: with 20 crystals made and 10 ticks due, 5 follow.
        for (int32_t i = 0; i < ticks && crystalCount < kBurstDirections; ++i) {
            const Vec3 axis = BurstDirections()[crystalCount++];
            // The rest of the burst's one second, so crystals made at different ages end together:
            // one made at 0.2 s lives 0.8 s.
            const double lifetime = 1.0 - age;
            const float e = RandomLerp(0.8f, 1.2f) * k * 3;
            const uint32_t columns = RandomUIntSpan(3, 5);
            // The factor is 2/pi, which maps the elevation to -1..1. At scale 2 a flat crystal is
            // 24 long, and the first one, tilted 15 degrees from upright, 44.
            const float length = (std::asin(axis.y) * 0.63661975f + 1) * k * 12;
            const float uv[4] = {0, 0, 2, 3};
            MeshRecord record = MakeMeshRecord(position, {e, 0, e}, 0, 0x646464C8, uv);
            record.bottomColour = 0x706464C8;
            auto* crystal = new (std::nothrow) MeshEffect(record, lifetime, 2);
            const float u = RandomScaled(0.1f), v = RandomLerp(0.1f, 0.3f);
            if (crystal) {
                if (crystal->mesh.BuildSphereBand(columns, 2, 0, 3.1415927f)) {
                    crystal->mesh.SetAlphaGradient(100, 112, nullptr);
                    LoadPicture(crystal->texture, "ice_00");
                    crystal->axis = axis;
                    crystal->rotateFromUp = true;
                    crystal->depthTest = false;
                    crystal->scale.function = ChannelFunction::kToTarget;
                    crystal->scale.easing = easing::QuickSqrt;
                    // The record starts with the same e and a height of 0, so the crystal grows in
                    // length alone.
                    crystal->scale.p1[0] = crystal->scale.p1[2] = e;
                    crystal->scale.p1[1] = length;
                    crystal->uv.function = ChannelFunction::kToTarget;
                    crystal->uv.easing = easing::Linear;
                    const float uv_to[4] = {u, v, 2, 3};
                    std::copy(uv_to, uv_to + 4, crystal->uv.p1);
                    crystal->endAction = CrystalEndAction;
                    crystal->endArgument = static_cast<int32_t>(std::trunc(k * 17));
                } else {
                    DeleteEffect(crystal);  // no device buffers: no crystal
                }
            }

            // A spark lives at least as long as its crystal and up to half as long again, starting
            // at a random point along the crystal's length.
            const double spark_life = RandomLerp(1.0f, 1.5f) * lifetime;
            const Vec3 at = position + axis * RandomScaled(length);
            const float q = RandomLerp(1.0f, 4.0f) * k;
            const uint32_t colour = RandomUIntSpan(160, 240) << 24 | 0x643296u;
            const float full[4] = {0, 0, 1, 1};
            auto* spark =
                new EffectParticle(MakeParticleRecord(at, q, q, 0, colour, full), spark_life, 2);
            SetPositionRate(*spark, RandomInShell(1, 3), nullptr);
            SetFade(*spark, 0.3f, 0.9f);
            spark->depthTest = false;
            AddParticleWithTexture("ball_02", spark, false);
        }
    }
    if (age >= 1.0) {
        QuakeCamera(1.2, 1.0f);
        PlayEffectSounds({"ef093", "ef095", "ef376", "ef806"});
        return false;
    }
    return true;
}
