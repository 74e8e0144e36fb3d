// Damage numbers spelled digit by digit, and the effect UV table.
#include "effects/damage_numbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "effects/effect_layer.h"
#include "effects/effect_uv_table.h"
#include "foundation/log.h"
#include "tests/effects/effect_engine_fixture.h"
#include "tests/support/test_env.h"

namespace {

// The digits are separate particles in layer 1. The tests index the list in order of creation, so
// the first entry is the units digit.
class DamageNumberTest : public EffectEngineTest {
  protected:
    static std::vector<EffectParticle*> Digits() { return LiveParticles(1); }
};

// Fills the caller's block and returns the same one, so it can be passed on in a single
// expression. The value to spell travels in trailRate; sizes[0] is a digit's half width and
// sizes[2] its half height.
EffectState& Number(EffectState& s, int32_t value) {
    s.trailRate = value;
    s.sizes[0] = 10;
    s.sizes[2] = 12;
    s.position = {100, 5, 50};
    s.colour = 0xFFFF8000;
    s.extraTime = 1;
    return s;
}

TEST_F(DamageNumberTest, DigitsAppearRightToLeftEveryThirtiethOfASecond) {
    EffectState s;
    Effect* e = CreateDamageNumberEffect(&Number(s, 1234));
    ASSERT_NE(e, nullptr);
    // Kept while the effect still exists: the registry deletes it during the updates, so
    // afterwards only the slot may be asked, not the pointer.
    const int32_t slot = e->slot;
    EXPECT_EQ(Digits().size(), 1u) << "the first digit is made at once";
    // An update that adds no time, so the steps below sum to 0.025, 0.05, 0.075 and 0.1 s.
    UpdateEffects(0);
    // Steps of 0.025 s cross 0.03, 0.06 and 0.09 in the second, third and fourth step.
    const size_t expected[] = {1, 2, 3, 4};
    for (size_t n : expected) {
        UpdateEffects(0.025);
        EXPECT_EQ(Digits().size(), n);
    }
    EXPECT_EQ(EffectInSlot(slot), nullptr) << "the effect ends with its last digit";

    struct Digit {
        float x;
        int32_t digit;
    };
    // Pitch 14 (half width x 1.4): "4" at +21, "3" at +7, "2" at -7, "1" at -21.
    const Digit digits[] = {{121, 4}, {107, 3}, {93, 2}, {79, 1}};
    // The effect is gone by now, but its digits live on as particles of their own.
    const std::vector<EffectParticle*> made = Digits();
    for (size_t i = 0; i < std::size(digits); ++i) {
        SCOPED_TRACE(i);
        const EffectParticle& p = *made[i];
        EXPECT_FLOAT_EQ(p.spawn.position[0], digits[i].x);
        EXPECT_FLOAT_EQ(p.spawn.position[1], 5);
        float uv[4];
        DamageDigitUv(digits[i].digit, uv);
        // Exact equality shows only that the right digit was chosen; the cells themselves are
        // pinned down in DigitCellsOfTheSheet.
        EXPECT_TRUE(std::equal(uv, uv + 4, p.spawn.uv));
        EXPECT_FLOAT_EQ(p.spawn.halfSize[1], 12);
        EXPECT_EQ(p.spawn.colour, 0xFFFF8000u);
        EXPECT_EQ(p.alpha.function, ChannelFunction::kFade);
        EXPECT_FLOAT_EQ(p.alpha.p2[0], 0.9f);
        EXPECT_FALSE(p.depthTest);
    }
    // Each digit starts at the number's age, so all of them end together.
    for (const EffectParticle* p : made)
        EXPECT_NEAR(p->lifetime - p->age, made[0]->lifetime - made[0]->age, 0.03);
}

TEST_F(DamageNumberTest, ZeroShowsOneDigitAndEndsInItsFirstUpdate) {
    DetachCounter s;
    Effect* e = CreateDamageNumberEffect(&Number(s, 0));
    ASSERT_NE(e, nullptr);
    // Zero has no significant digits, yet it must still count as one or nothing would be shown.
    EXPECT_EQ(static_cast<DamageNumberEffect*>(e)->digitCount(), 1);
    const int32_t slot = e->slot;
    UpdateEffects(0);
    EXPECT_EQ(EffectInSlot(slot), nullptr);
    // The unit holding the block must forget the effect the registry deleted.
    EXPECT_EQ(s.detaches, 1);
    ASSERT_EQ(Digits().size(), 1u);
    EXPECT_FLOAT_EQ(Digits()[0]->spawn.position[0], 100) << "one digit sits on the position";
    EXPECT_FLOAT_EQ(Digits()[0]->spawn.uv[0], 0);
}

// No sign is drawn: -42 makes two particles, 2 and then 4.
TEST_F(DamageNumberTest, ANegativeValueSpellsItsMagnitude) {
    EffectState s;
    ASSERT_NE(CreateDamageNumberEffect(&Number(s, -42)), nullptr);
    UpdateEffects(0);
    // Crosses 0.03 s once, which brings out the second and last digit.
    UpdateEffects(0.035);
    const std::vector<EffectParticle*> made = Digits();
    ASSERT_EQ(made.size(), 2u);
    float two[4], four[4];
    DamageDigitUv(2, two);
    DamageDigitUv(4, four);
    EXPECT_FLOAT_EQ(made[0]->spawn.uv[0], two[0]);
    EXPECT_FLOAT_EQ(made[1]->spawn.uv[0], four[0]);
}

TEST_F(DamageNumberTest, DigitCellsOfTheSheet) {
    struct Case {
        int32_t digit;
        float u0, u1;
    };
    // Each cell is 0.09375 wide and starts at digit x 0.09375, so 9 spans 0.84375 to 0.9375. All
    // digits share one row, so v does not depend on the digit.
    const Case cases[] = {{0, 0, 0.09375f}, {1, 0.09375f, 0.1875f}, {9, 0.84375f, 0.9375f}};
    for (const Case& c : cases) {
        float uv[4];
        DamageDigitUv(c.digit, uv);
        EXPECT_FLOAT_EQ(uv[0], c.u0) << c.digit;
        EXPECT_FLOAT_EQ(uv[2], c.u1) << c.digit;
        EXPECT_FLOAT_EQ(uv[1], 80.0f / 256) << c.digit;
        EXPECT_FLOAT_EQ(uv[3], 120.0f / 256) << c.digit;
    }
}

TEST(EffectUvTableTest, RowsByType) {
    struct Case {
        uint32_t type;
        float uv[4];
    };
    // v may pass 1: rows 28 and 49 reach 5. The beam tests, of type 28, rely on that for their
    // length: 0.5 x 5 / 0.25 = 10. The largest type guards the upper limit against a signed
    // comparison, where it would be -1 and index before the table.
    const Case cases[] = {
        {0, {0, 0, 1, 1}},
        {1, {0, 0.25f, 0.1875f, 0.5f}},
        {8, {0.125f, 0, 0.25f, 0.125f}},
        {30, {0.125f, 0, 0.25f, 0.125f}},
        {28, {0.75f, 0, 1, 5}},
        {49, {0.5f, 0, 0.75f, 5}},
        {38, {0, 0, 1, 1}},
        {51, {0.75f, 0.125f, 0.875f, 0.25f}},
        {52, {0, 0, 1, 1}},
        {53, {0, 0, 1, 1}},  // beyond the table: row 52
        {0xFFFFFFFF, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        const float* uv = GetEffectUv(c.type);
        EXPECT_TRUE(std::equal(uv, uv + 4, c.uv)) << c.type;
    }
}

}  // namespace
