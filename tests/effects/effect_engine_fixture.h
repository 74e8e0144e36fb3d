// A clean effect engine for each test: every effect layer on, no effect left from the last
// test, and textures that never load (the tests read geometry, not pictures). The engine's
// hooks are given back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "effects/attack_effects.h"
#include "effects/effect.h"
#include "effects/effect_layer.h"
#include "foundation/log.h"
#include "tests/support/test_env.h"

class EffectEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        vorn_test::ClearGameDir();
        ResetLogState();
        ResetEffects();
        SetEffectUpdateMask(kEffectMaskAll);
        saved_ = GetEffectEngineHooks();
        GetEffectEngineHooks().loadTexture = [](const char*, D3DTexture**) { return false; };
    }
    void TearDown() override {
        ClearEffects();
        GetEffectEngineHooks() = saved_;
    }

  public:
    // The live particles of a pass, in slot order (also for tests on other fixtures).
    static std::vector<EffectParticle*> LiveParticles(int32_t pass) {
        std::vector<EffectParticle*> out;
        if (EffectLayer* layer = GetEffectLayer(pass))
            for (int32_t i = 0; i < layer->ParticleSlotCount(); ++i)
                if (EffectParticle* p = layer->ParticleInSlot(i)) out.push_back(p);
        return out;
    }

  private:
    EffectEngineHooks saved_;
};

// A block that counts how often its effect let go of it.
struct DetachCounter : EffectState {
    void Detach() override { ++detaches; }
    int32_t detaches = 0;
};
