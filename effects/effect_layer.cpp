/*
 * Keeps the particles of each draw pass in numbered slots, ages them, and turns them into batched
 * quads. A particle enters through GetOrCreateEffectLayer, which finds or makes the layer for its
 * pass in the layer table and gives it a slot. Update advances it and retires it once it reports
 * its end; Draw writes its vertices into the static batch array, which Flush submits. All layers
 * share that array, so a Draw has to flush its own vertices before it returns. Flags on the
 * particle record whether it sits in a layer and who deletes it.
 */
#include "effects/effect_layer.h"

#include <algorithm>

#include "foundation/d3d_application.h"
#include "foundation/log.h"
#include "foundation/render_state_guards.h"

namespace {

EffectLayer* layerTable[kEffectPassCount] = {};

// The shared batch: vertices of up to 32 bytes, and the quad pattern (quad q: 4q+0, 4q+1,
// 4q+2, 4q+2, 4q+1, 4q+3), filled by the first layer made.
alignas(16) unsigned char batchVertices[kBatchVertices * 32];
uint16_t quadIndices[kBatchQuads * 6] = {0xFFFF};

// The 0xFFFF in the first element marks the pattern as not yet made; once filled it holds 0, so
// later layers return at once. Quad 1 becomes 4, 5, 6, 6, 5, 7, and the highest index, 1023, fits
// 16 bits.
void FillQuadIndices() {
    if (quadIndices[0] != 0xFFFF) return;
    for (int q = 0; q < kBatchQuads; ++q) {
        const uint16_t base = static_cast<uint16_t>(4 * q);
        const uint16_t quad[6] = {base,
                                  static_cast<uint16_t>(base + 1),
                                  static_cast<uint16_t>(base + 2),
                                  static_cast<uint16_t>(base + 2),
                                  static_cast<uint16_t>(base + 1),
                                  static_cast<uint16_t>(base + 3)};
        std::copy(std::begin(quad), std::end(quad), quadIndices + 6 * q);
    }
}

bool MasksMeet(const EffectParticle* particle) {
    return (particle->drawMask & GetEffectDrawMask()) != 0;
}

constexpr SamplerStateItem kLayerSamplers[] = {
    {0, platform::kSampAddressU, platform::kAddressWrap},
    {0, platform::kSampAddressV, platform::kAddressWrap},
};
constexpr RenderStateItem kLayerStates[] = {
    {platform::kRsZEnable, 0},
    {platform::kRsLighting, 0},
};

}  // namespace

EffectLayer::EffectLayer(int32_t pass)
    : Effect(pass, kEffectMaskAll, kEffectMaskAll, 0, false), pass_(pass) {
    FillQuadIndices();
    if (pass >= 0 && pass < kEffectPassCount) layerTable[pass] = this;
    RegisterEffect(this);
}

EffectLayer::~EffectLayer() {
    // A later layer of the same pass overwrites the table entry, so it is cleared only while it
    // still points here.
    if (pass_ >= 0 && pass_ < kEffectPassCount && layerTable[pass_] == this)
        layerTable[pass_] = nullptr;
    // The slots are emptied and the registered flag is cleared before a particle is deleted, so a
    // Detach of that particle from its own destructor returns at once instead of touching the
    // slots.
    std::vector<EffectParticle*> particles;
    particles.swap(particles_);
    freeSlots_.clear();
    for (EffectParticle* particle : particles) {
        if (!particle) continue;
        particle->flags &= ~kParticleRegistered;
        if (!(particle->flags & kParticleOwnedElsewhere)) delete particle;
    }
}

// Null stands both for an index out of range and for a slot whose particle has gone.
EffectParticle* EffectLayer::ParticleInSlot(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < particles_.size()
               ? particles_[static_cast<size_t>(index)]
               : nullptr;
}

void EffectLayer::AddParticle(EffectParticle* particle, bool lowest_free) {
    if (!particle || particle->flags & kParticleRegistered) return;
    int32_t slot;
    if (freeSlots_.empty()) {
        slot = static_cast<int32_t>(particles_.size());
        particles_.push_back(particle);
    } else {
        // Draw walks the slots upwards, so the choice also decides what is drawn over what. With
        // 5, 2 and 7 freed in that order, lowest_free takes 2, otherwise 7 is taken.
        auto pick = lowest_free ? std::min_element(freeSlots_.begin(), freeSlots_.end())
                                : freeSlots_.end() - 1;
        slot = *pick;
        freeSlots_.erase(pick);
        particles_[static_cast<size_t>(slot)] = particle;
    }
    particle->slot = slot;
    particle->flags |= kParticleRegistered;
}

void EffectLayer::Detach(EffectParticle* particle) {
    if (!particle || !(particle->flags & kParticleRegistered)) return;
    particle->flags &= ~kParticleRegistered;
    const size_t slot = static_cast<size_t>(particle->slot);
    // The slot is set to null rather than erased, so the slot numbers stored in other particles
    // stay right and a loop over the slots can go on. The comparison keeps a stale slot number
    // from freeing another particle's place.
    if (slot < particles_.size() && particles_[slot] == particle) {
        particles_[slot] = nullptr;
        freeSlots_.push_back(particle->slot);
    }
}

// Detaching comes first because it reads the particle's flags and slot, and so that no slot points
// at a deleted particle.
void EffectLayer::Retire(EffectParticle* particle) {
    Detach(particle);
    if (particle->flags & kParticleOwnedElsewhere)
        particle->flags |= kParticleUpdated;
    else
        delete particle;
}

bool EffectLayer::Update(double dt) {
    const uint32_t global = GetEffectUpdateMask();
    // The size is read again at each turn and the slots are reached by index, so a particle added
    // during an Update may grow the vector; if appended, it gets its turn in this same pass.
    for (size_t i = 0; i < particles_.size(); ++i) {
        EffectParticle* particle = particles_[i];
        if (!particle) continue;
        // A particle not updated before gets a step of 0, so its first update leaves its age as it
        // was made. One whose mask misses the global mask also gets 0: it stands still but is
        // still called and can still end.
        const double d =
            particle->flags & kParticleUpdated && (particle->updateMask & global) != 0 ? dt : 0;
        particle->age += d;
        if (particle->Update(d))
            particle->flags |= kParticleUpdated;
        else
            Retire(particle);
    }
    return HasLiveParticles();
}

void EffectLayer::Flush(int32_t* pending) {
    if (*pending == 0) return;
    D3DApplication* app = D3DApp();
    if (app && app->device) {
        platform::GfxDevice* device = app->device.get();
        device->SetFVF(batchFvf_);
        device->SetTexture(0, batchTexture_ ? batchTexture_->GetTexture() : nullptr);
        device->SetRenderState(platform::kRsZEnable, batchDepth_ ? 1 : 0);
        // Four vertices make a quad of two triangles, hence half as many triangles as vertices: 8
        // waiting vertices are drawn as 4 triangles.
        device->DrawIndexedPrimitiveUP(
            platform::kPrimTriangleList, 0, static_cast<uint32_t>(*pending),
            static_cast<uint32_t>(*pending / 2), quadIndices, platform::kFmtIndex16, batchVertices,
            static_cast<uint32_t>(batchStride_));
    }
    *pending = 0;
}

bool EffectLayer::Draw() {
    if (!HasLiveParticles()) return false;
    SamplerStateBlockGuard samplers(kLayerSamplers, 2);
    RenderStateBlockGuard states(kLayerStates, 2);
    if (D3DApplication* app = D3DApp())
        app->SetTransform(platform::kTransformWorld, platform::MatrixIdentity());
    const ParticleView& view = CurrentParticleView();
    int32_t pending = 0;
    // Starts the batch from the first particle to be drawn, replacing what the previous Draw left
    // in these members. The texture pointer holds no reference, so an old value must not be relied
    // on.
    for (EffectParticle* particle : particles_) {
        if (particle && MasksMeet(particle)) {
            batchTexture_ = particle->texture.get();
            batchDepth_ = particle->depthTest;
            batchFvf_ = particle->VertexFormat();
            batchStride_ = particle->VertexStride();
            break;
        }
    }
    for (size_t i = 0; i < particles_.size(); ++i) {
        EffectParticle* particle = particles_[i];
        if (!particle || !MasksMeet(particle)) continue;
        // A particle added since the last Update has its first, zero-length update here, before
        // its vertices are asked for. Setting the flag lets the next Update give it the full step.
        if (!(particle->flags & kParticleUpdated)) {
            if (!particle->Update(0)) {
                Retire(particle);
                continue;
            }
            particle->flags |= kParticleUpdated;
        }
        const uint32_t fvf = particle->VertexFormat();
        // The vertex count is known only after FillVertices has written, so room for the largest
        // particle is required beforehand. Flush reads the batch members and must run before they
        // change.
        if (particle->texture.get() != batchTexture_ || particle->depthTest != batchDepth_ ||
            fvf != batchFvf_ || pending + kParticleMaxVertices > kBatchVertices) {
            Flush(&pending);
            batchTexture_ = particle->texture.get();
            batchDepth_ = particle->depthTest;
            batchFvf_ = fvf;
            batchStride_ = particle->VertexStride();
        }
        // Vertices are packed by the stride of the batch: with 8 waiting and a stride of 28,
        // writing starts at byte 224.
        pending += particle->FillVertices(
            batchVertices + static_cast<size_t>(pending) * static_cast<size_t>(batchStride_), view);
    }
    Flush(&pending);
    return HasLiveParticles();
}

EffectLayer* GetEffectLayer(int32_t pass) {
    return pass >= 0 && pass < kEffectPassCount ? layerTable[pass] : nullptr;
}

EffectParticle* GetOrCreateEffectLayer(EffectParticle* particle, bool lowest_free) {
    if (!particle) return nullptr;
    const int32_t pass = particle->layer;
    EffectLayer* layer = GetEffectLayer(pass);
    if (!layer && pass >= 0 && pass < kEffectPassCount && !EffectSpawningBlocked())
        layer = new EffectLayer(pass);
    // A layer that already exists takes nothing while spawning is blocked. The particle is deleted
    // here, so a caller that gets null must not touch its pointer again.
    if (!layer || EffectSpawningBlocked()) {
        delete particle;
        return nullptr;
    }
    layer->AddParticle(particle, lowest_free);
    return particle;
}

EffectParticle* AddParticleWithTexture(const char* name, EffectParticle* particle,
                                       bool lowest_free) {
    if (!GetOrCreateEffectLayer(particle, lowest_free)) return nullptr;
    auto load = GetEffectEngineHooks().loadTexture;
    if (!load) {
        static bool reported = false;
        if (!reported) {
            reported = true;
            LogPrintf(
                "AddParticleWithTexture: no effect texture loader; particles are drawn "
                "untextured.");
        }
        return particle;
    }
    D3DTexture* texture = nullptr;
    if (load(name, &texture)) particle->texture = Ref<D3DTexture>::Adopt(texture);
    return particle;
}

void DetachParticle(EffectParticle* particle) {
    if (!particle) return;
    // The layer is looked up by the particle's own pass number, so that field must not change
    // while the particle holds a slot.
    if (EffectLayer* layer = GetEffectLayer(particle->layer)) layer->Detach(particle);
}

void RemoveParticle(EffectParticle* particle) {
    if (!particle) return;
    DetachParticle(particle);
    delete particle;
}
