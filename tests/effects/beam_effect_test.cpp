// Beams stepped by hand: the flash stream, the flowing texture, the box the unit follows,
// and the special move's freeze.
#include "effects/beam_effect.h"

#include <gtest/gtest.h>

#include <vector>

#include "effects/effect_layer.h"
#include "effects/particle.h"
#include "foundation/log.h"
#include "tests/effects/effect_engine_fixture.h"
#include "tests/support/test_env.h"

namespace {

struct BoxRecorder : EffectState {
    bool MoveTo(const EffectHitShape* shape) override {
        shapes.push_back(*shape);
        return false;
    }
    void Detach() override { ++detaches; }
    std::vector<EffectHitShape> shapes;
    int32_t detaches = 0;
};

class BeamEffectTest : public EffectEngineTest {
  protected:
    void SetUp() override {
        EffectEngineTest::SetUp();
        s.typeId = 28;
        s.direction = {1, 0, 0};
        s.position = {2, 0, 3};
        s.sizes[0] = 1;    // half width
        s.sizes[2] = 0.5;  // base height: the strip's 5 : 0.25 aspect makes it 10 long
        s.extraTime = 2;
        s.colour = 0xFFFFFFFF;
        s.drawMask = 1;
    }
    static size_t LiveFlashes(const BeamEffect& beam) {
        size_t n = 0;
        for (const EffectParticle* f : beam.flashes()) n += f != nullptr;
        return n;
    }

    BoxRecorder s;
};

TEST_F(BeamEffectTest, FlashesStreamFromTheRoot) {
    auto* beam = static_cast<BeamEffect*>(CreateAttackEffect(&s));
    ASSERT_NE(beam, nullptr);
    ASSERT_NE(beam->head(), nullptr);
    EXPECT_EQ(beam->flashes().size(), 1u) << "the root flash";
    UpdateEffects(0);
    UpdateEffects(0.035);  // a flash every 1/150 s: five in a frame of 0.035 s
    EXPECT_EQ(LiveFlashes(*beam), 6u);
    // Each lives a thirtieth of the beam (two frames, gone in the frame after): the root
    // and at most three frames' worth; dead ones leave their slots to new ones.
    for (int i = 0; i < 10; ++i) UpdateEffects(0.035);
    EXPECT_LE(LiveFlashes(*beam), 16u);
    const size_t slots = beam->flashes().size();
    for (int i = 0; i < 20; ++i) UpdateEffects(0.035);
    EXPECT_EQ(beam->flashes().size(), slots);
}

TEST_F(BeamEffectTest, StillOrFlowingTextureAndHeading) {
    struct Case {
        float speed, spin;
        ChannelFunction uv, angle;
    };
    const Case cases[] = {{0, 0, ChannelFunction::kIdentity, ChannelFunction::kIdentity},
                          {3, 0, ChannelFunction::kRate, ChannelFunction::kIdentity},
                          {0, 1, ChannelFunction::kIdentity, ChannelFunction::kRate}};
    for (const Case& c : cases) {
        s.speed = c.speed;
        s.spin = c.spin;
        auto* beam = static_cast<BeamEffect*>(CreateAttackEffect(&s));
        ASSERT_NE(beam, nullptr);
        EXPECT_EQ(beam->head()->uv.function, c.uv) << c.speed;
        EXPECT_EQ(beam->head()->angle.function, c.angle) << c.spin;
        EXPECT_FLOAT_EQ(beam->head()->spawn.angle, 1.5707964f);
        DeleteEffect(beam);
    }
    EXPECT_EQ(s.detaches, 3);
}

TEST_F(BeamEffectTest, TheBoxOpensAndReachesAlongTheBeam) {
    auto* beam = static_cast<BeamEffect*>(CreateAttackEffect(&s));
    ASSERT_NE(beam, nullptr);
    UpdateEffects(0);
    for (int i = 0; i < 12; ++i) UpdateEffects(1.0 / 60);  // open after 5 % of 2 s
    ASSERT_FALSE(s.shapes.empty());
    const EffectHitShape& box = s.shapes.back();
    EXPECT_EQ(box.kind, kHitShapeBox);
    EXPECT_FLOAT_EQ(box.halfExtents[0], 2) << "twice the half width";
    EXPECT_FLOAT_EQ(box.halfExtents[2], 20) << "twice the half length";
    // Pivot 1 - w / h = 0.9 of the half length, turned onto +x from the root at (2, 3).
    EXPECT_NEAR(box.centre[0], 2 + 0.9f * 10, 1e-4);
    EXPECT_NEAR(box.centre[2], 3, 1e-4);
}

TEST_F(BeamEffectTest, FreezeStopsItsParticlesButNotItsFlashes) {
    auto* beam = static_cast<BeamEffect*>(CreateAttackEffect(&s));
    ASSERT_NE(beam, nullptr);
    UpdateEffects(0);
    UpdateEffects(1.0 / 60);
    const double age = beam->head()->age;
    const size_t before = beam->flashes().size();
    SetEffectUpdateMask(kEffectMaskFrozen);
    for (int i = 0; i < 6; ++i) UpdateEffects(1.0 / 60);
    EXPECT_EQ(beam->head()->age, age);
    EXPECT_GT(beam->flashes().size(), before);
    for (const EffectParticle* f : beam->flashes()) {
        if (!f) continue;
        EXPECT_EQ(f->updateMask, 0x80000000u);
    }
}

TEST_F(BeamEffectTest, ABeamOfNoTimeMakesNoFlashStorm) {
    s.extraTime = 1.0e-12;
    auto* beam = static_cast<BeamEffect*>(CreateAttackEffect(&s));
    ASSERT_NE(beam, nullptr);
    const int32_t slot = beam->slot;
    UpdateEffects(0);
    UpdateEffects(1.0 / 15);  // at most a lifetime's worth of flashes
    EXPECT_LE(beam->flashes().size(), 301u);
    UpdateEffects(1.0 / 15);
    EXPECT_EQ(EffectInSlot(slot), nullptr) << "over once its head has aged";
    EXPECT_EQ(s.detaches, 1);
}

}  // namespace
