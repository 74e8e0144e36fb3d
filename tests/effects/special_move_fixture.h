// A clean effect engine on the headless device (the crystals are meshes) for the special
// moves and their strikes: every layer on, the battle's fades, quakes and the sounds
// recorded, the pictures' names recorded (only those a test puts into the game tree load),
// and helpers to step the registry.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects/attack_effects.h"
#include "effects/effect.h"
#include "effects/effect_layer.h"
#include "effects/strikes.h"
#include "effects/texture_bank.h"
#include "foundation/time_random.h"
#include "tests/effects/battle_links_recorder.h"
#include "tests/foundation/d3d_framework_fixture.h"

// A block that counts how often its effect let it go.
struct CountingState : EffectState {
    void Detach() override { ++detaches; }
    int32_t detaches = 0;
};

class SpecialMoveTest : public D3DFrameworkTest {
  protected:
    void SetUp() override {
        D3DFrameworkTest::SetUp();
        ResetEffects();
        SetEffectUpdateMask(kEffectMaskAll);
        SeedRandom(5489);
        saved_ = GetEffectEngineHooks();
        Pictures().clear();
        Sounds().clear();
        GetEffectEngineHooks().loadTexture = [](const char* name, D3DTexture** out) {
            Pictures().push_back(name);
            Ref<D3DTexture> texture;
            const bool loaded =
                LoadEffectTexture(texture, name, 0, 0, 0, platform::kPoolManaged, kD3DXFilterNone);
            *out = texture.release();
            return loaded;
        };
        EffectSoundListener() = [](const char* name) { Sounds().push_back(name); };
    }
    void TearDown() override {
        ClearEffects();
        EffectSoundListener() = nullptr;
        GetEffectEngineHooks() = saved_;
        D3DFrameworkTest::TearDown();
    }

    static std::vector<std::string>& Pictures() {
        static std::vector<std::string> names;
        return names;
    }
    static std::vector<std::string>& Sounds() {
        static std::vector<std::string> names;
        return names;
    }
    static int32_t CountOf(const std::vector<std::string>& names, const char* name) {
        int32_t n = 0;
        for (const std::string& s : names) n += s == name;
        return n;
    }

  public:
    // Every registered effect of class T.
    template <class T>
    static std::vector<T*> Live() {
        std::vector<T*> out;
        for (int32_t i = 0; i < EffectSlotCount(); ++i)
            if (auto* e = dynamic_cast<T*>(EffectInSlot(i))) out.push_back(e);
        return out;
    }
    // Every particle of class T in a pass's layer.
    template <class T>
    static std::vector<T*> Particles(int32_t pass) {
        std::vector<T*> out;
        if (EffectLayer* layer = GetEffectLayer(pass))
            for (int32_t i = 0; i < layer->ParticleSlotCount(); ++i)
                if (auto* p = dynamic_cast<T*>(layer->ParticleInSlot(i))) out.push_back(p);
        return out;
    }

  protected:
    // A block for a move or strike of `type` at `at`, drawn through mask 0x10.
    static void Aim(EffectState& s, int32_t type, const platform::Vec3& at = {0, 0, 0}) {
        s.typeId = type;
        s.position = at;
        s.drawMask = 0x10;
    }

    BattleLinksRecorder battle;

  private:
    EffectEngineHooks saved_;
};
