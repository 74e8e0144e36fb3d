/*
 * Holds one long head particle at the block's position and, each step, reports its box to the unit
 * through MoveTo and Follow, either of which can end the beam. The constructor builds the head, a
 * root flash and the sounds; Update then adds short flashes at a rate tied to the beam's lifetime.
 * The particles sit in a layer but belong to the beam, so Update removes spent flashes and the
 * destructor removes the rest. Without a head or a living block the next Update ends the effect.
 */
#include "effects/beam_effect.h"

#include <algorithm>
#include <cmath>

#include "effects/effect_layer.h"
#include "effects/effect_random.h"
#include "effects/effect_uv_table.h"
#include "effects/particle.h"
#include "foundation/sound_effect.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kDegrees = 0.017453292f;
// Each flash lives a thirtieth of the beam's lifetime, so about ten of them are alive at once.
constexpr double kFlashesPerLifetime = 300;

// Owned by the beam, frozen by special moves, drawn by the beam's draw mask over everything.
void Adopt(EffectParticle* p, uint32_t draw_mask) {
    p->flags |= kParticleOwnedElsewhere;
    p->updateMask = 0x80000000u;
    p->drawMask = draw_mask;
    p->depthTest = false;
}

// The size starts from its spawn value and the easing sets how far it has gone to the target; a
// curve that returns to 0, as BeamOpening does, brings the spawn size back.
void SetTarget(ParticleChannel<2>& channel, float w, float h, EasingFunction easing) {
    channel.function = ChannelFunction::kToTarget;
    channel.easing = easing;
    channel.p1[0] = w;
    channel.p1[1] = h;
}

void FadeAtTheEnd(EffectParticle* p) {
    p->alpha.function = ChannelFunction::kFade;
    p->alpha.easing = easing::Linear;
    p->alpha.p1[0] = 0;
    p->alpha.p2[0] = 0.9f;
}

const float* FlashUv(int32_t type) {
    return GetEffectUv(type == 49 ? 13 : 14);
}

// Both copies move: current is read by MakeHitShape in the same step, and spawn keeps the starting
// point in line with it.
void Place(EffectParticle* p, const platform::Vec3& at) {
    const float xyz[3] = {at.x, at.y, at.z};
    std::copy(xyz, xyz + 3, p->spawn.position);
    std::copy(xyz, xyz + 3, p->current.position);
}

}  // namespace

// Takes the age as a fraction of the lifetime: 0.025 and 0.95 both give about 0.5. Past 1 the
// result would fall below 0.
double BeamOpening(double x) {
    if (x < 0.05) return 20 * x;
    if (x <= 0.9) return 1;
    return std::min(10.000000000000002 * (1 - x), 1.0);
}

BeamEffect::BeamEffect(EffectState* state, int32_t particle_layer)
    : Effect(kEffectUndrawnLayer, 1, 1, 0, true), state_(state), layer_(particle_layer) {
    const EffectState& s = *state;
    const double lifetime = s.extraTime;
    // Only the ratio of x and z counts, so the direction need not be of unit length; a heading of
    // 0 looks along +z.
    const float heading = std::atan2(s.direction.x, s.direction.z);
    // A negative type becomes 0 before the cast, which would otherwise turn it into a huge index.
    const float* uv = GetEffectUv(static_cast<uint32_t>(std::max(s.typeId, 0)));
    const float w = s.HalfWidth();
    // Keeps the picture's proportions: a strip 0.25 wide and 1 high in uv, with a base height of
    // 5, gives 20.
    const float h = (uv[3] - uv[1]) / (uv[2] - uv[0]) * s.BaseHeight();
    auto* head = new EffectParticle(
        MakeParticleRecord(s.position, 0, h, heading, s.colour, uv, 0, 1), lifetime, layer_);
    Adopt(head, s.drawMask);
    // The height starts at h and stays there, so the beam opens only sideways.
    SetTarget(head->halfSize, w, h, BeamOpening);
    if (s.spin != 0) {
        head->angle.function = ChannelFunction::kRate;
        head->angle.easing = easing::Linear;
        head->angle.p1[0] = s.spin;
    }
    if (s.speed != 0) {
        head->uv.function = ChannelFunction::kRate;
        head->uv.easing = EasingTable::Get(s.curve);
        // Both v edges move at the same rate, so the picture flows without stretching.
        head->uv.p1[1] = head->uv.p1[3] = s.speed;
    }
    head_ = AddParticleWithTexture("beam_00", head, true);
    if (head_) {
        auto* root = new EffectParticle(
            MakeParticleRecord(s.position, 0, 0, heading + kPi, s.colour, FlashUv(s.typeId)),
            lifetime, layer_);
        Adopt(root, s.drawMask);
        SetTarget(root->halfSize, 2 * w, 2 * w, BeamOpening);
        FadeAtTheEnd(root);
        if (AddParticleWithTexture("shot00", root, true)) flashes_.push_back(root);
    }
    PlaySoundEffect("ef933", 100);
    SoundEffectParams hum;
    hum.duration = lifetime;
    hum.volume = hum.startVolume = 100;
    hum.endVolume = 80;
    hum.fadeInFraction = 0;
    // The hum starts to fade at 90 % of its time, just as BeamOpening starts to close the beam.
    hum.fadeOutFraction = 0.9;
    PlaySoundEffectEx("ef925", hum);
}

BeamEffect::~BeamEffect() {
    RemoveParticle(head_);
    for (EffectParticle* flash : flashes_) RemoveParticle(flash);
    if (EffectState* s = state_.Get()) s->Detach();
}

// Refills emptied slots first, so the list stays near the number of flashes alive instead of
// growing by one for each flash made.
void BeamEffect::AddFlash(EffectParticle* flash) {
    auto empty = std::find(flashes_.begin(), flashes_.end(), nullptr);
    if (empty != flashes_.end()) {
        *empty = flash;
    } else {
        flashes_.push_back(flash);
    }
}

bool BeamEffect::Update(double dt) {
    EffectState* s = state_.Get();
    if (!head_ || !s) return false;
    Place(head_, s->position);
    for (EffectParticle*& flash : flashes_) {
        if (!flash) continue;
        if (flash->age < flash->lifetime) {
            Place(flash, s->position);
        } else {
            RemoveParticle(flash);
            flash = nullptr;
        }
    }
    // The box of the beam, its pivot moved back by the width over the length (a beam of no
    // length keeps its pivot).
    const float w = head_->current.halfSize[0], h = head_->current.halfSize[1];
    const float pivot = head_->current.pivot[1];
    // The pivot changes only for the hit shape and is put back before any return. With w 2, h 40
    // and pivot 1 it becomes 0.95, which moves the centre from 40 to 38, back by exactly w.
    head_->current.pivot[1] = pivot - (h != 0 ? w / h : 0);
    const EffectHitShape shape = MakeHitShape(*head_, kHitShapeBox);
    head_->current.pivot[1] = pivot;
    if (s->MoveTo(&shape)) return false;
    if (s->Follow(&shape, nullptr) != 0) return false;
    const double period = head_->lifetime / kFlashesPerLifetime;
    // At most a lifetime's worth in one step (counted in double): a beam of almost no
    // lifetime would ask for billions in its first step.
    const double crossed =
        period > 0 ? std::min(std::floor(age / period) - std::floor((age - dt) / period),
                              kFlashesPerLifetime)
                   : 0;
    // With a lifetime of 3 s the period is 0.01 s, so a step of 0.05 s adds about five flashes.
    for (double i = 0; i < crossed; ++i) {
        const float angle = head_->current.angle + kPi + RandomLerp(-5, 5) * kDegrees;
        const platform::Vec3 at{head_->current.position[0], head_->current.position[1],
                                head_->current.position[2]};
        auto* flash =
            new EffectParticle(MakeParticleRecord(at, 0, 0, angle, s->colour, FlashUv(s->typeId)),
                               head_->lifetime * 0.03333333333333333, layer_);
        Adopt(flash, s->drawMask);
        // Taken from the current width, so the flashes are small while the beam opens or closes.
        const float size = 2 * head_->current.halfSize[0];
        SetTarget(flash->halfSize, size, size, easing::Linear);
        FadeAtTheEnd(flash);
        if (AddParticleWithTexture("shot00", flash, false)) AddFlash(flash);
    }
    return head_->age < head_->lifetime;
}
