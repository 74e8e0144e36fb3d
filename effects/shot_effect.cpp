/*
 * Flies one shot with a particle borrowed from a pool. The constructor turns an EffectState into a
 * spawn record and channels; each Update steers the particle if the shot homes, passes its hit
 * shape to the state, which can end the shot, and leaves trail copies; the destructor gives the
 * particle back. The pool owns the particles, while the layers only hold them. A homing shot keeps
 * its velocity in the position channel's p1, where Steer writes it and ShotParticle::Update reads
 * it.
 */
#include "effects/shot_effect.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "effects/effect_layer.h"
#include "effects/effect_random.h"
#include "effects/effect_uv_table.h"
#include "foundation/log.h"

using platform::Vec3;

// [SECTION] Shot particle

ShotParticle::ShotParticle(const ParticleRecord& spawn_values, double lifetime_, int32_t layer_,
                           bool incremental_)
    : EffectParticle(spawn_values, lifetime_, layer_), incremental(incremental_) {}

// An incremental particle adds velocity times dt to where it is, because the rate function would
// measure from the spawn point with the latest velocity: 1 s at 10 and then 0.1 s at -10 would
// jump to -11 instead of reaching 9. The position channel is masked while the base class runs the
// others, and its easing plays no part in this motion.
bool ShotParticle::Update(double dt) {
    if (!incremental) return EffectParticle::Update(dt);
    const ChannelFunction kept = position.function;
    position.function = ChannelFunction::kIdentity;
    const bool alive = EffectParticle::Update(dt);
    position.function = kept;
    if (!alive) return false;
    for (int i = 0; i < 3; ++i) current.position[i] += static_cast<float>(dt * position.p1[i]);
    return true;
}

// Must cover every field a new particle starts with; one left out would carry over from the
// previous shot.
void ShotParticle::Reset(const ParticleRecord& spawn_values, double lifetime_, int32_t layer_,
                         bool incremental_) {
    slot = -1;
    layer = layer_;
    spawn = spawn_values;
    lifetime = lifetime_;
    spawnAlpha = static_cast<float>(spawn_values.colour >> 24) / 255.0f;
    flags = 0;
    updateMask = drawMask = 1;
    age = 0;
    texture = Ref<D3DTexture>();
    depthTest = true;
    current = spawn_values;
    position = {};
    halfSize = {};
    pivot = {};
    angle = {};
    colour = {};
    alpha = {};
    uv = {};
    incremental = incremental_;
}

// [SECTION] Pool

namespace {

struct PoolEntry {
    std::unique_ptr<ShotParticle> particle;
    bool free = false;
};
std::vector<PoolEntry> pool;

void LoadInto(EffectParticle* particle, const char* name) {
    auto load = GetEffectEngineHooks().loadTexture;
    D3DTexture* texture = nullptr;
    if (load && load(name, &texture)) particle->texture = Ref<D3DTexture>::Adopt(texture);
}

bool LayerTakes(int32_t layer) {
    return layer >= 0 && layer < kEffectPassCount && !EffectSpawningBlocked();
}

}  // namespace

ShotParticle* AcquireShotParticle(const char* name, const ParticleRecord& record, double lifetime,
                                  int32_t layer, bool incremental) {
    GetEffectEngineHooks().clearShotParticles = ClearShotParticles;
    // Checked first: a layer that refuses a particle deletes it, and the pool's must stay.
    if (!LayerTakes(layer)) return nullptr;
    for (PoolEntry& entry : pool) {
        if (!entry.free) continue;
        ShotParticle* particle = entry.particle.get();
        particle->Reset(record, lifetime, layer, incremental);
        // Reset has cleared the flags. Without this one the layer would delete a particle that the
        // pool owns.
        particle->flags |= kParticleOwnedElsewhere;
        GetOrCreateEffectLayer(particle, false);
        LoadInto(particle, name);
        entry.free = false;
        return particle;
    }
    auto made = std::make_unique<ShotParticle>(record, lifetime, layer, incremental);
    made->flags |= kParticleOwnedElsewhere;
    ShotParticle* particle = made.get();
    GetOrCreateEffectLayer(particle, false);
    LoadInto(particle, name);
    // Growth of the vector moves the unique_ptrs, not the particles, so the raw pointer stays
    // valid.
    pool.push_back({std::move(made), false});
    return particle;
}

void ReleaseShotParticle(ShotParticle* particle) {
    if (!particle) return;
    // Matched by address before anything is read through the pointer; a particle that is not in
    // the pool or already free is left alone.
    for (PoolEntry& entry : pool) {
        if (entry.particle.get() != particle || entry.free) continue;
        particle->texture = Ref<D3DTexture>();
        DetachParticle(particle);
        entry.free = true;
        return;
    }
}

void ClearShotParticles() {
    // Swapped out first so that the pool is already empty while the layers let go. The particles
    // are deleted when the local goes out of scope, and pointers handed out before are invalid
    // from then on.
    std::vector<PoolEntry> gone;
    gone.swap(pool);
    for (PoolEntry& entry : gone) DetachParticle(entry.particle.get());
}

int32_t ShotParticlePoolSize() {
    return static_cast<int32_t>(pool.size());
}

int32_t FreeShotParticles() {
    int32_t n = 0;
    for (const PoolEntry& entry : pool) n += entry.free ? 1 : 0;
    return n;
}

// [SECTION] Shot

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr double kTicksPerSecond = 60;

const char* TextureOf(int32_t type) {
    if (type == 27) return "shot01";
    if (type == 29) return "shot02";
    return "shot00";
}

bool StillCurve(int32_t curve) {
    return curve == 16 || curve == 17;
}

void SetRate(ParticleChannel<3>& channel, const Vec3& v, EasingFunction easing) {
    channel.function = ChannelFunction::kRate;
    channel.easing = easing;
    channel.p1[0] = v.x;
    channel.p1[1] = v.y;
    channel.p1[2] = v.z;
}

void SetSize(ParticleChannel<2>& channel, ChannelFunction function, float w, float h,
             EasingFunction easing) {
    channel.function = function;
    channel.easing = easing;
    channel.p1[0] = w;
    channel.p1[1] = h;
}

// The motion channels of a new shot (construction steps 7 to 9).
void SetUpChannels(ShotParticle& p, const EffectState& s, float heading, double flight,
                   const Vec3& velocity) {
    const int32_t type = s.typeId, curve = s.curve;
    const EasingFunction eased = EasingTable::Get(curve);
    if (s.speed != 0) {
        if (type == 30) {
            SetRate(p.position, velocity, easing::SineThenSquare);
        } else if (type == 41) {
            SetRate(p.position, velocity, eased);
            // Replaces the rate function just set: with linear easing the shot drops by 30 age^2
            // in z, which is 7.5 after half a second.
            p.position.function = ChannelFunction::kThrown;
            p.position.p2[2] = -60;
        } else if (curve >= 9 && curve <= 15) {
            p.position.function = ChannelFunction::kCircling;
            p.position.easing = eased;
            // Speed serves as the radius here. Speed 100 and extra time 2 make a flight of 4 s, so
            // the shot goes half a circle.
            const float turn = static_cast<float>(kTwoPi * s.extraTime / flight);
            const float first[3] = {0, heading, s.speed};
            const float second[3] = {0, heading + turn, s.speed};
            std::copy(first, first + 3, p.position.p1);
            std::copy(second, second + 3, p.position.p2);
        } else if (StillCurve(curve)) {
            // Stands where it is and grows out of its pivot; the pivot is the direction's
            // length in base heights (none for a base height of 0, which has no height).
            const float h = s.BaseHeight();
            const float pivot = h != 0 ? -Length(s.direction) / h : 0;
            p.spawn.pivot[1] = p.current.pivot[1] = pivot;
            p.lifetime = s.extraTime;
        } else {
            SetRate(p.position, velocity, eased);
        }
    }
    // Read before grow_from overwrites them, since they become the channel's parameters.
    const float w = p.spawn.halfSize[0], h = p.spawn.halfSize[1];
    auto grow_from = [&](float w0, float h0) {
        p.spawn.halfSize[0] = p.current.halfSize[0] = w0;
        p.spawn.halfSize[1] = p.current.halfSize[1] = h0;
    };
    if (type == 32) {
        grow_from(0, 0);
        SetSize(p.halfSize, ChannelFunction::kRate, w, h, easing::SqrtClamped);
    } else if (type == 40) {
        grow_from(h, h / 2);
        SetSize(p.halfSize, ChannelFunction::kToTarget, w, h, easing::SqrtRamp10);
    } else if (type == 43 || type == 44) {
        grow_from(0, 0);
        // This growth has no end: after 3 s the size is three times w by h.
        SetSize(p.halfSize, ChannelFunction::kRate, w, h, easing::Linear);
    } else if (curve >= 4 && curve <= 6) {
        grow_from(0, 0);
        // Runs on seconds, not on the share of the lifetime: full size after 0.05 s.
        SetSize(p.halfSize, ChannelFunction::kRate, w, h, easing::Ramp20);
    } else if (StillCurve(curve)) {
        grow_from(0, 0);
        SetSize(p.halfSize, ChannelFunction::kToTarget, w, h, easing::Plateau10);
    }
    if (s.spin != 0) {
        p.angle.function = ChannelFunction::kRate;
        p.angle.easing = easing::Linear;
        p.angle.p1[0] = s.spin;
    }
}

Vec3 VelocityOf(const ShotParticle& p) {
    return {p.position.p1[0], p.position.p1[1], p.position.p1[2]};
}

Vec3 CurrentPosition(const ShotParticle& p) {
    return {p.current.position[0], p.current.position[1], p.current.position[2]};
}

Vec3 LimitSpeed(const Vec3& v, float speed) {
    return Length(v) > speed ? Normalize(v) * speed : v;
}

}  // namespace

ShotEffect::ShotEffect(EffectState* state, int32_t particle_layer)
    : Effect(kEffectUndrawnLayer, 1, 1, 0, true), state_(state) {
    const EffectState& s = *state;
    // Time to cover 200 units plus the extra time: speed 50 and 1 s give 5 s. A shot of speed 0
    // gets no practical time limit.
    flightTime_ = s.speed != 0 ? 200.0 / s.speed + s.extraTime : std::numeric_limits<double>::max();
    const float heading =
        s.typeId == 41 ? RandomScaled(-1.0471975f) : std::atan2(s.direction.x, s.direction.z);
    const float* uv = GetEffectUv(static_cast<uint32_t>(std::max(s.typeId, 0)));
    // The cell's aspect sets the height: a cell 0.25 wide and 0.5 high stands at twice the base
    // height.
    const float height = (uv[3] - uv[1]) / (uv[2] - uv[0]) * s.BaseHeight();
    const ParticleRecord record =
        MakeParticleRecord(s.position, s.HalfWidth(), height, heading, s.colour, uv);
    particle_ = AcquireShotParticle(TextureOf(s.typeId), record, flightTime_, particle_layer,
                                    s.homing != 0);
    if (!particle_) return;
    Vec3 velocity = s.direction * s.speed;
    // These shots start at rest and gain their speed in Steer.
    if (s.homing != 0 && s.curve >= 4 && s.curve <= 6) velocity = {};
    SetUpChannels(*particle_, s, heading, flightTime_, velocity);
    flightTime_ = particle_->lifetime;
    particle_->updateMask = 0x80000000u;
    particle_->drawMask = s.drawMask;
    particle_->depthTest = false;
}

ShotEffect::~ShotEffect() {
    ReleaseShotParticle(particle_);
    if (EffectState* s = state_.Get()) s->Detach();
}

void ShotEffect::Steer(EffectState& s, double dt) {
    // Whole 60ths of a second passed in this step, so that turning does not depend on the frame
    // rate: age 0.11 with dt 0.05 gives 6 - 3 = 3 rounds, and a short step may give none.
    const double ticks =
        std::floor(age * kTicksPerSecond) - std::floor((age - dt) * kTicksPerSecond);
    const bool linear = EasingTable::Get(s.curve) == EasingTable::Get(0);
    const float k = s.homing / static_cast<float>(kTicksPerSecond);
    for (double i = 0; i < ticks; ++i) {
        Vec3 v = VelocityOf(*particle_);
        float target[3];
        const float* t = s.TargetPosition(target);
        const Vec3 to_target =
            t ? Normalize(Vec3{t[0], t[1], t[2]} - CurrentPosition(*particle_)) : Vec3{};
        if (age < s.extraTime) {
            if (t && linear) {
                // Homing 6 makes k 0.1: each tick mixes a tenth of the target's direction into
                // nine tenths of the old one, then restores the full speed.
                v = Normalize(to_target * k + Normalize(v) * (1 - k)) * s.speed;
            } else if (t) {
                // A push with a cap: from rest, k 0.1 takes ten ticks in a straight line to reach
                // full speed.
                v = LimitSpeed(v + to_target * (k * s.speed), s.speed);
            }
        } else if (!linear) {
            // After the homing time: turn towards a target still behind, then fly on.
            Vec3 push = Normalize(v);
            if (steering_ && t) {
                if (Dot(to_target, Normalize(v)) <= 0) {
                    push = to_target;
                } else {
                    // Cleared once the target lies ahead and not set again here, so a target
                    // passed later is not chased.
                    steering_ = false;
                }
            }
            v = LimitSpeed(v + push * (k * s.speed), s.speed);
        }
        // Without spin the angle channel is the identity, so a value written to current stays.
        if (s.spin == 0) particle_->current.angle = std::atan2(v.x, v.z);
        SetRate(particle_->position, v, EasingTable::Get(s.curve));
    }
}

void ShotEffect::LeaveTrail(const EffectState& s, double dt) {
    const double interval = 1.0 / s.trailRate;
    // At most one copy per step, however many intervals it spans. At rate 20, age 0.11 and dt 0.02
    // go from interval 1 to 2 and leave one.
    if (std::floor(age / interval) == std::floor((age - dt) / interval) || dt == 0) return;
    EffectParticle* copy = CloneParticle(*particle_, 0);
    copy->lifetime =
        s.speed != 0 ? particle_->lifetime / std::fabs(s.speed) : kStandingTrailLifetime;
    // The clone carries this flag over, but the pool does not own it, so the layer has to delete
    // it.
    copy->flags &= ~kParticleOwnedElsewhere;
    // An identity channel keeps the copy where the shot was. The size and angle channels stay and
    // run again from age 0.
    copy->position = {};
    std::copy(particle_->current.position, particle_->current.position + 3, copy->spawn.position);
    const uint32_t a = (particle_->spawn.colour >> 24) * 7 / 10;
    const uint32_t colour = (particle_->spawn.colour & 0xFFFFFFu) | a << 24;
    copy->spawn.colour = copy->current.colour = colour;
    copy->spawnAlpha = static_cast<float>(a) / 255.0f;
    copy->colour = {};
    copy->alpha = {};
    // p1 and p2 are 0 after the reset, so the fade out starts at once and lasts the whole
    // lifetime.
    copy->alpha.function = ChannelFunction::kFade;
    copy->alpha.easing = easing::Linear;
    GetOrCreateEffectLayer(copy, false);
}

bool ShotEffect::Update(double dt) {
    EffectState* s = state_.Get();
    if (!particle_ || !s) return false;
    if (s->speed == 0) {
        // The state, not a velocity, places a shot of speed 0. Both records are written: spawn is
        // where channels start, current is what the hit shape and trail go by.
        const float at[3] = {s->position.x, s->position.y, s->position.z};
        std::copy(at, at + 3, particle_->spawn.position);
        std::copy(at, at + 3, particle_->current.position);
    }
    if (s->homing != 0) Steer(*s, dt);
    // Built after steering. A shot that ends in either of the next two calls leaves no trail copy
    // in that step.
    const EffectHitShape shape = MakeHitShape(*particle_, kHitShapeCircle);
    if (s->MoveTo(&shape)) return false;
    if (s->Follow(&shape, nullptr) != 0) return false;
    if (s->trailRate != 0) LeaveTrail(*s, dt);
    return particle_->age < particle_->lifetime;
}
