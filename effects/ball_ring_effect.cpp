/*
 * Plays a timed sequence round a point that the constructor copies from the block, so the weak
 * handle is needed again only to detach. Update sends each step to Gather or to Burst by the age
 * at the step's start. Both turn age and dt into counts of crossed periods or single moments, so
 * the timing does not depend on the frame rate. The particles go to their layer and are not kept;
 * the only object tracked is the darkening, which the destructor must settle before it fades the
 * field back.
 */
#include "effects/ball_ring_effect.h"

#include <new>

#include "effects/effect_fade.h"
#include "effects/effect_layer.h"
#include "effects/effect_random.h"
#include "effects/mesh_effects.h"
#include "effects/particle.h"
#include "effects/particle_makers.h"
#include "effects/screen_flash.h"
#include "foundation/sound_effect.h"

using platform::Vec3;

namespace {

constexpr float kPi = 3.1415927f;
constexpr int32_t kLayer = 2;
constexpr uint32_t kGreen = 0xC864B478;       // the move's colour, translucent
constexpr uint32_t kGreenSolid = 0xFF64B478;  // the orbs and the blast
constexpr float kWholeUv[4] = {0, 0, 1, 1};

constexpr double kGatherEnd = 3.0;
constexpr double kBallInterval = 0.03;  // converging balls, and rays later
constexpr double kPillarInterval = 0.3;
// The last ring starts at 4.0 s and lives 0.5 s, so it ends as the blast goes off at 4.5 s.
constexpr double kRingTimes[] = {3.8, 3.9, 4.0};
constexpr double kBlastTime = 4.5;
constexpr double kFlashTime = 5.5;
// With ordinary steps the last rays start just before 7.0 s and live at most 1.3 s, so they are
// gone by about 8.3 s, ahead of the end at 8.5 s.
constexpr double kRaysFrom = 5.0, kRaysTo = 7.0;

const EasingFunction kSquare = EasingTable::Get(4);
const EasingFunction kSqrt = EasingTable::Get(1);

// Named once, played in this order when the blast goes off.
constexpr const char* kBlastSounds[] = {"ef104", "ef109", "ef090", "ef097", "ef374", "ef933"};

}  // namespace

// The block must not be null: it is read here without a test, and CreateBallRingEffect turns null
// away first.
BallRingEffect::BallRingEffect(EffectState* state)
    : Effect(kEffectUndrawnLayer, 1, 1, 0, true),
      state_(state),
      position_(state->position),
      drawMask_(state->drawMask) {
    darkening_ = StartEffectFade(1.0, 0.4f);
    // The fade gets the address of the member so that the pointer is emptied when the fade ends;
    // the destructor reads a non-null pointer as a fade still running.
    if (darkening_) darkening_->Watch(&darkening_);
    QuakeCamera(1.0, 0.4f);
}

BallRingEffect::~BallRingEffect() {
    // Deleted early (its unit went), the ring must not leave the field dark: a darkening still
    // running would outlast the fade back. While the registry clears, it takes the fade itself.
    if (darkening_) {
        EffectFade* fade = darkening_;
        // The watch goes before the delete, so the fade no longer holds an address inside this
        // object.
        fade->Watch(nullptr);
        darkening_ = nullptr;
        if (!EffectSpawningBlocked()) DeleteEffect(fade);
    }
    StartEffectFade(1.0, 1.0f);
    if (EffectState* s = state_.Get()) s->Detach();
}

namespace {

// A plain quad of the move at `at`, not yet in its layer.
EffectParticle* Quad(const Vec3& at, float w, float h, uint32_t colour, double lifetime,
                     uint32_t draw_mask, float angle = 0) {
    // A failed allocation gives null, and the callers then leave out that one quad and carry on.
    auto* p = new (std::nothrow)
        EffectParticle(MakeParticleRecord(at, w, h, angle, colour, kWholeUv), lifetime, kLayer);
    if (!p) return nullptr;
    p->depthTest = false;
    p->drawMask = draw_mask;
    return p;
}

// Set every channel before this call: the particle passes to its layer here and the callers keep
// no pointer to it.
void Add(const char* texture, EffectParticle* p) {
    if (p) AddParticleWithTexture(texture, p, false);
}

}  // namespace

bool BallRingEffect::Update(double dt) {
    // A step that straddles the 3 s mark belongs wholly to Gather: at age 3.01 with dt 0.02 it
    // started at 2.99.
    return age - dt < kGatherEnd ? Gather(dt) : Burst(dt);
}

bool BallRingEffect::Gather(double dt) {
    const float k = scale_;
    const Vec3 q = position_;
    // A long step makes up for its length: 0.1 s crosses 3 or 4 periods of 0.03 s and sends out as
    // many balls.
    for (int32_t i = PeriodsCrossed(age, dt, kBallInterval); i > 0; --i) {
        const double lifetime = RandomLerp53(0.8, 1.0);
        const float w = RandomLerp(1.8f, 3.6f) * k;
        const Vec3 start = q + RandomDirection() * (RandomLerp(10, 15) * k);
        EffectParticle* ball = Quad(start, w, w, kGreen, lifetime, drawMask_);
        if (!ball) continue;
        SetPositionTo(*ball, q, kSquare);
        SetFade(*ball, 0.2f, 0.9f);
        Add("ball_02", ball);
    }
    // The orbs live 4.2 s from 0.5 s, to about 4.7 s, so they still stand when the blast comes.
    // This test precedes the change of phase_, so a step that crosses both 0.5 and 1.0 still makes
    // them.
    if (phase_ == 0 && MomentInStep(0.5, age, dt)) {
        for (float size : {5 * k, 10 * k}) {
            EffectParticle* orb = Quad(q, 0, 0, kGreenSolid, 4.2, drawMask_);
            if (!orb) continue;
            SetSizeTo(*orb, size, size, kSqrt);
            SetFade(*orb, 0.4f, 0.9f);
            Add("ball_03", orb);
        }
    }
    if (phase_ == 0 && MomentInStep(1.0, age, dt)) {
        phase_ = 1;
        QuakeCamera(3.0, 0.8f);
    }
    if (phase_ == 1) {
        // The pillars widen as the gathering goes on; each pair turns both ways.
        const float radius = (static_cast<float>(age - 1) / 6 + k) * 2.5f;
        // Periods count from age 0, so the first pair normally comes at 1.2 s. With the scale at
        // 1.3 the radius is 3.25 at 1 s and about 4.08 at 3 s.
        const int32_t count = 2 * PeriodsCrossed(age, dt, kPillarInterval);
        for (int32_t u = 0; u < count; ++u) {
            const double lifetime = RandomLerp53(1.0, 1.3);
            const float w = RandomLerp(0.9f, 1.1f) * radius;
            EffectParticle* pillar =
                Quad(Vec3{q.x, q.y - 2 * k, q.z}, w / 2, 0, kGreen, lifetime, drawMask_);
            if (!pillar) continue;
            // A pivot of -1 shifts the quad by its own half height, so one edge stays at the
            // position while the height grows from 0.
            pillar->spawn.pivot[1] = pillar->current.pivot[1] = -1;
            SetSizeTo(*pillar, 1.25f * w, 5 * w, nullptr);
            SetAngleTo(*pillar, u % 2 ? kPi : -kPi, kSqrt);
            SetFade(*pillar, 0.4f, 0.9f);
            Add("ball_02", pillar);
        }
    }
    if (MomentInStep(1.0, age, dt) || MomentInStep(2.0, age, dt)) PlaySoundEffect("ef104", 100);
    return true;
}

bool BallRingEffect::Burst(double dt) {
    // The flag merges the ring times: a step that crosses two of them makes one ring and plays one
    // sound.
    bool ring_now = false;
    for (double t : kRingTimes) ring_now = ring_now || MomentInStep(t, age, dt);
    if (ring_now) {
        AddRings();
    } else if (MomentInStep(kBlastTime, age, dt)) {
        AddBlast();
    } else if (MomentInStep(kFlashTime, age, dt)) {
        if (ScreenFlash* flash = CreateScreenFlash(5.0, 0.5, 0.8, 0xFFFFFFFF, 2))
            flash->drawMask = drawMask_;
    } else if (age >= kDuration) {
        // False ends the effect, and the destructor then starts the fade back.
        return false;
    }
    if (age - dt >= kRaysFrom && age - dt < kRaysTo) {
        const float k = scale_;
        for (int32_t i = PeriodsCrossed(age, dt, kBallInterval); i > 0; --i) {
            const double lifetime = RandomLerp53(1.0, 1.3);
            EffectParticle* ray =
                Quad(position_, 0, 0, kGreen, lifetime, drawMask_, RandomScaled(2 * kPi));
            if (!ray) continue;
            // The rays have no pivot, so they stretch from the point to both sides.
            SetSizeTo(*ray, 5 * k, 50 * k, kSqrt);
            SetAngleRate(*ray, RandomUIntBelow(2) ? -kPi * 0.1f : kPi * 0.1f);
            SetFade(*ray, 0, 0.9f);
            Add("ball_02", ray);
        }
    }
    return true;
}

// One of three rings of light that shrink onto the point, their band bright at the top.
void BallRingEffect::AddRings() {
    const float k = scale_;
    MeshRecord record;
    const float at[3] = {position_.x, position_.y, position_.z};
    std::copy(at, at + 3, record.position);
    record.scale[0] = record.scale[2] = 40 * k;
    record.scale[1] = 0;
    record.topColour = kGreenSolid;
    record.bottomColour = 0x0064B478;
    // The u range of 8 repeats the picture eight times along the band.
    const float uv[4] = {0, 0, 8, 1};
    std::copy(uv, uv + 4, record.uv);
    auto* ring =
        EffectSpawningBlocked() ? nullptr : new (std::nothrow) MeshEffect(record, 0.5, kLayer);
    if (ring && !ring->mesh.BuildConeBand(32, 1, 0.3f, 1.0f)) {
        // The null left here skips the set-up below, but the sound at the end still plays.
        DeleteEffect(ring);
        ring = nullptr;
    }
    if (ring) {
        D3DTexture* texture = nullptr;
        if (auto load = GetEffectEngineHooks().loadTexture; load && load("effect06", &texture))
            ring->texture = Ref<D3DTexture>::Adopt(texture);
        ring->scale.function = ChannelFunction::kToTarget;
        ring->scale.easing = kSquare;
        ring->alpha.function = ChannelFunction::kFade;
        ring->alpha.easing = easing::Linear;
        ring->alpha.p1[0] = 0.3f;
        ring->alpha.p2[0] = 1.0f;
        // The same green as kGreenSolid, as fractions: 100/255, 180/255 and 120/255. Only the
        // alpha differs between top and bottom.
        const float top[4] = {0.392f, 0.706f, 0.47f, 1.0f};
        const float bottom[4] = {0.392f, 0.706f, 0.47f, 0.0f};
        ring->mesh.SetGradient(top, bottom, easing::Linear);
        ring->faceCamera = true;
        ring->depthTest = false;
        ring->drawMask = drawMask_;
    }
    PlaySoundEffect("ef082", 100);
}

// The blast: two flat streaks across, a flash of the orb and a swelling one, two ring pulses,
// the heaviest quake and six sounds at once.
void BallRingEffect::AddBlast() {
    const float k = scale_;
    const Vec3 q = position_;
    for (float h : {k, 4 * k}) {
        EffectParticle* streak = Quad(q, 120 * k, h, kGreenSolid, 2.0, drawMask_);
        if (!streak) continue;
        // The width stays and the height goes to 0, so the streaks thin out to a line.
        SetSizeTo(*streak, 120 * k, 0, nullptr);
        Add("ball_02", streak);
    }
    if (EffectParticle* flash = Quad(q, 15 * k, 15 * k, kGreenSolid, 2.0, drawMask_)) {
        SetFade(*flash, 0, 0.2f);
        Add("ball_03", flash);
    }
    if (EffectParticle* orb = Quad(q, 30 * k, 30 * k, kGreenSolid, 2.0, drawMask_)) {
        // Widens from 39 to 46.8 while its height falls to 0, so the orb flattens as it goes.
        SetSizeTo(*orb, 36 * k, 0, nullptr);
        Add("ball_03", orb);
    }
    if (EffectParticle* p = AddRingPulse("circle_17", 0.6, q, 60 * k, kGreen, kLayer))
        p->drawMask = drawMask_;
    if (EffectParticle* p = AddRingPulse("ring00", 2.0, q, 50 * k, 0x64FFFFFF, kLayer))
        p->drawMask = drawMask_;
    QuakeCamera(3.0, 3.5f);
    for (const char* sound : kBlastSounds) PlaySoundEffect(sound, 100);
}

Effect* CreateBallRingEffect(EffectState* state) {
    // Tested before the construction, because the constructor already darkens the field and shakes
    // the camera.
    if (!state || EffectSpawningBlocked()) return nullptr;
    return new (std::nothrow) BallRingEffect(state);
}
