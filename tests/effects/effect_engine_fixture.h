// A clean effect engine for each test: every effect layer on, no effect left from the last
// test, and textures that never load (the tests read geometry, not pictures). The engine's
// hooks are given back afterwards.
#pragma once

#include <gtest/gtest.h>

#include "effects/effect.h"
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

  private:
    EffectEngineHooks saved_;
};
