#include "effects/explosion_effect.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "effects/effect_layer.h"
#include "effects/effect_random.h"
#include "effects/effect_uv_table.h"
#include "effects/particle.h"
#include "effects/particle_makers.h"
#include "foundation/sound_effect.h"

namespace {

// What one burst of a type looks like. Sheet bursts step through `count` cells of a
// columns x rows sheet from `first` and hold the last; the others are one plain cell of the
// shared shot picture, cut by the UV table.
struct BurstKind {
    int32_t type;
    const char* texture;
    double lifetime;
    int32_t columns, rows, count, first;  // columns 0: no sheet
    float uvExtent;                       // the used part of the picture, from (0, 0)
    float pivotY;
    bool scatter;
    const char* sounds[2];
};

constexpr BurstKind kBurstKinds[] = {
    {21, "explo_16", 1.0, 4, 4, 16, 0, 1, 0, true, {"ef060", "ef061"}},
    // The boom's sheet fills 15/16 of its picture.
    {22, "boom01a", 0.7, 3, 3, 9, 0, 0.9375f, 0, true, {"ef072", "ef073"}},
    // Blood: the first eight cells splash, the last eight run down; both stand on their
    // lower part.
    {24, "blood_00", 0.7, 4, 4, 8, 0, 1, 0.6f, false, {}},
    {26, "blood_01", 0.7, 4, 4, 8, 0, 1, 0.6f, false, {}},
    {25, "blood_00", 0.7, 4, 4, 8, 8, 1, 0.8f, false, {}},
    {50, "blood_01", 0.7, 4, 4, 8, 8, 1, 0.8f, false, {}},
    {35, "shot00", 0.2, 0, 0, 0, 0, 1, 0, false, {}},
    {36, "shot00", 0.2, 0, 0, 0, 0, 1, 0, false, {}},
    {37, "shot00", 0.2, 0, 0, 0, 0, 1, 0, false, {}},
    {46, "shot00", 0.2, 0, 0, 0, 0, 1, 0, false, {}},
    {51, "shot00", 0.2, 0, 0, 0, 0, 1, 0, false, {}},
};

const BurstKind* FindBurstKind(int32_t type) {
    for (const BurstKind& kind : kBurstKinds)
        if (kind.type == type) return &kind;
    return nullptr;
}

// A burst stands still while a special move freezes the field.
constexpr uint32_t kFreezableMask = 0x80000000u;

}  // namespace

bool IsExplosionEffectType(int32_t type) {
    return FindBurstKind(type) != nullptr;
}

ExplosionEffect::ExplosionEffect(EffectState* state, int32_t particle_layer)
    : Effect(kEffectUndrawnLayer, 1, 1, 0, true),
      state_(state),
      layer_(particle_layer),
      burstCount_(std::clamp(state->trailRate, 1, kMaxBursts)),
      heading_(std::atan2(state->direction.x, state->direction.z)) {
    if (const BurstKind* kind = FindBurstKind(state->typeId)) scatter_ = kind->scatter;
    AddBurst(state->position, state->HalfWidth(), state->BaseHeight(), heading_);
}

ExplosionEffect::~ExplosionEffect() {
    if (EffectState* s = state_.Get()) s->Detach();
}

void ExplosionEffect::AddBurst(const platform::Vec3& position, float w, float h, float angle) {
    ++burstsMade_;
    const EffectState* s = state_.Get();
    const BurstKind* kind = s ? FindBurstKind(s->typeId) : nullptr;
    if (!kind) return;
    const float sheet_uv[4] = {0, 0, kind->uvExtent, kind->uvExtent};
    const float* rect = kind->columns ? sheet_uv : GetEffectUv(static_cast<uint32_t>(kind->type));
    const ParticleRecord record =
        MakeParticleRecord(position, w, h, angle, s->colour, rect, 0, kind->pivotY);
    EffectParticle* p = nullptr;
    if (kind->columns) {
        SpriteSheet sheet;
        sheet.mode = SpriteSheet::kHold;
        sheet.duration = kind->lifetime;
        sheet.columns = kind->columns;
        sheet.rows = kind->rows;
        sheet.count = kind->count;
        sheet.first = kind->first;
        sheet.easing = easing::Linear;
        p = new (std::nothrow) SheetParticle(record, kind->lifetime, layer_, sheet);
    } else {
        p = new (std::nothrow) EffectParticle(record, kind->lifetime, layer_);
    }
    if (p) {
        if (s->speed != 0) {
            const platform::Vec3 drift{std::sin(angle) * s->speed, 0, std::cos(angle) * s->speed};
            SetPositionRate(*p, drift, EasingTable::Get(s->curve));
        }
        SetFade(*p, 0, 0.8f);
        p->updateMask = kFreezableMask;
        p->drawMask = s->drawMask;
        p->depthTest = false;
        AddParticleWithTexture(kind->texture, p, true);
    }
    for (const char* sound : kind->sounds)
        if (sound) PlaySoundEffect(sound, 100);
}

bool ExplosionEffect::Update(double dt) {
    if (burstsMade_ >= burstCount_) return false;
    const EffectState* s = state_.Get();
    if (!s) return false;
    // Negative or undefined extra times from data count as none.
    const double interval = s->extraTime / burstCount_;
    if (!(interval > 0)) return true;
    const double ticks = std::floor(age / interval) - std::floor((age - dt) / interval);
    for (double i = 0; i < ticks; ++i) {
        platform::Vec3 offset;
        if (scatter_) {
            const platform::Vec3 d = RandomDirection();
            offset = {d.x * s->HalfWidth(), d.y * s->sizes[1], d.z * s->BaseHeight()};
        }
        const float w = RandomLerp(0.6f, 0.9f) * s->HalfWidth();
        const float h = RandomLerp(0.6f, 0.9f) * s->BaseHeight();
        const float angle = heading_ + (RandomUnit() - 0.5f) * s->spin;
        AddBurst(s->position + offset, w, h, angle);
        if (burstsMade_ >= burstCount_) return false;
    }
    return true;
}

Effect* CreateExplosionEffect(EffectState* state) {
    if (!state || EffectSpawningBlocked()) return nullptr;
    return new (std::nothrow) ExplosionEffect(state, 1);
}
