// Effect layers: one Effect per draw pass 0-5 that owns the particles of that pass, updates
// them and draws them in batches through one shared scratch buffer of 1024 vertices and one
// quad index pattern. A batch is flushed when the texture, the depth-test flag or the vertex
// format changes, or when 1024 vertices wait, so particles of one texture made one after
// another go out in one draw call.
//
// A layer exists while it has live particles: the registry deletes it when its last one
// died, and the next particle of that pass makes a new one.
#pragma once

#include <cstdint>
#include <vector>

#include "effects/effect.h"
#include "effects/particle.h"

inline constexpr int32_t kBatchVertices = 1024;
inline constexpr int32_t kBatchQuads = kBatchVertices / 4;

class EffectLayer : public Effect {
  public:
    // Enters itself in the layer table and registers; `pass` is 0-5.
    explicit EffectLayer(int32_t pass);
    // Deletes every particle still in it that is not owned elsewhere (those are only let
    // go) and leaves the layer table.
    ~EffectLayer() override;

    bool Update(double dt) override;
    // Draws with the particle view of the current camera; false without live particles.
    bool Draw() override;

    // No-op for a particle already in a layer. `lowest_free` takes the lowest freed slot,
    // else the most recently freed one, else a new one at the end.
    void AddParticle(EffectParticle* particle, bool lowest_free);
    // Gives the particle's slot back without deleting it.
    void Detach(EffectParticle* particle);

    bool HasLiveParticles() const {
        return !particles_.empty() && particles_.size() != freeSlots_.size();
    }
    int32_t ParticleSlotCount() const { return static_cast<int32_t>(particles_.size()); }
    EffectParticle* ParticleInSlot(int32_t index) const;

  private:
    // Takes a dead particle out: its slot back; deleted unless owned elsewhere.
    void Retire(EffectParticle* particle);
    void Flush(int32_t* pending);

    std::vector<EffectParticle*> particles_;
    std::vector<int32_t> freeSlots_;
    int32_t pass_;
    uint32_t batchFvf_ = 0;
    int32_t batchStride_ = 0;
    bool batchDepth_ = true;
    D3DTexture* batchTexture_ = nullptr;  // not owned
};

// The layer of a pass, or null.
EffectLayer* GetEffectLayer(int32_t pass);

// Puts the particle into the layer of its pass, making the layer when there is none. When
// that fails (a pass outside 0-5, or ClearEffects running) the particle is deleted and the
// answer is null; otherwise it is the particle.
EffectParticle* GetOrCreateEffectLayer(EffectParticle* particle, bool lowest_free);
// As GetOrCreateEffectLayer, then the effect picture `name` as its texture; a picture that
// does not load leaves it untextured.
EffectParticle* AddParticleWithTexture(const char* name, EffectParticle* particle,
                                       bool lowest_free);
// Takes the particle out of its layer without deleting it.
void DetachParticle(EffectParticle* particle);
// Takes the particle out of its layer (if in one) and deletes it.
void RemoveParticle(EffectParticle* particle);
