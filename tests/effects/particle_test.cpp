/*
 * Checks the particle core: easing curves, channels, colour packing, sprite sheet cells, layers
 * with their slots, trails and the corners of world quads. The numeric tests build a particle or
 * channel on the stack, set its age and compare the result of one call with a value worked out by
 * hand. The layer tests hand heap particles to a layer and drive them through the registry, whose
 * first update of a new layer runs with 0, so ages lag one step behind the calls. Registry and
 * update mask are global, which is why the fixture resets them before a test and clears the
 * effects after it.
 */
#include "effects/particle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "effects/effect.h"
#include "effects/effect_layer.h"
#include "foundation/log.h"
#include "tests/support/test_env.h"

namespace {

// The defaults give a white, unrotated square that shows the whole picture, so a test names only
// what it cares about.
ParticleRecord Spawn(float x = 0, float y = 0, float z = 0.5f, float half = 0.25f,
                     uint32_t colour = 0xFFFFFFFF) {
    const float uv[4] = {0, 0, 1, 1};
    return MakeParticleRecord({x, y, z}, half, half, 0, colour, uv);
}

class ParticleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        vorn_test::ClearGameDir();
        ResetLogState();
        ResetEffects();
        // The mask is global; one left frozen would hold back the particles of the next test.
        SetEffectUpdateMask(kEffectMaskAll);
    }
    void TearDown() override { ClearEffects(); }
};

TEST_F(ParticleTest, EasingTableByCurveId) {
    struct Case {
        int32_t id;
        double x, expected;
    };
    // Inputs are picked so that the results come out round: ids 1 to 3 are the square, fourth and
    // eighth root, 4 to 6 the powers 2 to 4. Id 8 at 0.5 gives the same as a linear curve, so it
    // is id 17 at 1/3, giving 0.25, that tells the cosine curve from a straight line.
    const Case cases[] = {
        {0, 0.3, 0.3},   {1, 0.25, 0.5},      {2, 0.0625, 0.5}, {3, 1.0 / 256, 0.5},
        {4, 0.5, 0.25},  {5, 0.5, 0.125},     {6, 0.5, 0.0625}, {7, 1.0 / 3, 0.5},  // sin(pi/6)
        {8, 0.5, 0.5},   {9, 0.3, 0.3},        // 9-17 repeat 0-8
        {13, 0.5, 0.25}, {17, 1.0 / 3, 0.25},  // (1 - cos(pi/3)) / 2
        {18, 0.7, 0.7},  {25, 0.7, 0.7},       // outside the table: linear
        {-1, 0.7, 0.7},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(EasingTable::Get(c.id)(c.x), c.expected, 1e-12) << "id " << c.id;
}

TEST_F(ParticleTest, NamedCurvesAtTheirCorners) {
    struct Case {
        const char* name;
        EasingFunction f;
        double x, expected;
    };
    // The early quick sqrt is the root of 6.67 x 0.0375 = 0.25, so 0.5, and it reaches 1 at 0.15.
    // Plateau20 falls with a slope of 10, not 20: at 0.95 it is 10 x 0.05 = 0.5. The last curve
    // gives 0.5 + 2 x 0.25 squared = 0.625 at 0.75.
    const Case cases[] = {
        {"peak", easing::Peak, 0.5, 1},
        {"peak late", easing::Peak, 0.75, 0.5},
        {"abs sin 3 pi", easing::AbsSin3Pi, 0.5, 1},
        {"quick sqrt early", easing::QuickSqrt, 0.15 / 4, std::sqrt(6.666666666666667 * 0.0375)},
        {"quick sqrt late", easing::QuickSqrt, 0.15, 1},
        {"ramp 20", easing::Ramp20, 0.025, 0.5},
        {"plateau 10 in", easing::Plateau10, 0.05, 0.5},
        {"plateau 10 out", easing::Plateau10, 0.95, 0.5},
        {"plateau 20 out", easing::Plateau20, 0.95, 10.000000000000002 * 0.05},
        {"sine then square", easing::SineThenSquare, 0.75, 0.5 + 2 * 0.0625},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.f(c.x), c.expected, 1e-6) << c.name;
}

// Each channel kind at an explicit age, against values worked out by hand.
TEST_F(ParticleTest, ChannelsAtExplicitTimes) {
    {
        // A null easing means linear: 2 + 0.25 x (10 - 2) = 4. With the square curve the share is
        // 1/16, giving 2.5.
        ParticleChannel<1> c{ChannelFunction::kToTarget, nullptr, {10}, {}};
        const float start = 2;
        float v = 0;
        c.Run(&v, &start, 0.5, 2);  // t = 0.25
        EXPECT_FLOAT_EQ(v, 4);
        c.easing = EasingTable::Get(4);  // t^2 = 1/16
        c.Run(&v, &start, 0.5, 2);
        EXPECT_FLOAT_EQ(v, 2.5f);
    }
    {
        ParticleChannel<1> c{ChannelFunction::kRate, nullptr, {3}, {}};
        const float start = 1;
        float v = 0;
        // A rate works on the age in seconds and ignores the lifetime: 1 + 3 x 0.5 = 2.5. Scaled
        // by the lifetime of 10 it would be 1.15.
        c.Run(&v, &start, 0.5, 10);
        EXPECT_FLOAT_EQ(v, 2.5f);
    }
    {
        // Fade in over the first 20 %, hold to 80 %, fade out.
        ParticleChannel<1> c{ChannelFunction::kFade, nullptr, {0.2f}, {0.8f}};
        // The bounds are shares of the lifetime: 0.1 / 0.2 gives 0.5 on the way in, (1 - 0.9) /
        // 0.2 gives 0.5 on the way out.
        const float start = 1;
        const double ages[] = {0.1, 0.5, 0.9};
        const float expected[] = {0.5f, 1, 0.5f};
        for (int i = 0; i < 3; ++i) {
            // Starts at a value no fade yields, so a channel that wrote nothing would show.
            float v = -1;
            c.Run(&v, &start, ages[i], 1);
            EXPECT_NEAR(v, expected[i], 1e-6) << "age " << ages[i];
        }
    }
    {
        // The second vector is an acceleration and counts with half the squared age: y is 2 x 0.5
        // - 10 x 0.25 / 2 = -0.25.
        ParticleChannel<3> c{ChannelFunction::kThrown, nullptr, {1, 2, 3}, {0, -10, 0}};
        const float start[3] = {0, 0, 0};
        float v[3];
        c.Run(v, start, 0.5, 10);
        EXPECT_FLOAT_EQ(v[0], 0.5f);
        EXPECT_FLOAT_EQ(v[1], -0.25f);
        EXPECT_FLOAT_EQ(v[2], 1.5f);
    }
    {
        // Radius 2 at the start shrinking to 0 at age 1; angle 0 to pi over a second.
        ParticleChannel<3> c{ChannelFunction::kCircling,
                             easing::One,
                             {0, 0, 2},
                             {0, static_cast<float>(std::numbers::pi), 0}};
        // The start is the centre of the circle. With radius 1 and a quarter turn the point lies
        // at +x from it, so angle 0 points along +z, and y stays as it was.
        const float start[3] = {1, 2, 3};
        float v[3];
        c.Run(v, start, 0.5, 10);  // r = 1, a = pi / 2
        EXPECT_NEAR(v[0], 2, 1e-6);
        EXPECT_FLOAT_EQ(v[1], 2);
        EXPECT_NEAR(v[2], 3, 1e-6);
    }
    {
        ParticleChannel<4> c{ChannelFunction::kToTarget, nullptr, {1, 1, 1, 1}, {}};
        const float start[4] = {0, 0.5f, 1, 0};
        float v[4];
        c.Run(v, start, 1, 4);
        EXPECT_FLOAT_EQ(v[0], 0.25f);
        EXPECT_FLOAT_EQ(v[1], 0.625f);
        EXPECT_FLOAT_EQ(v[2], 1);
        EXPECT_FLOAT_EQ(v[3], 0.25f);
    }
}

TEST_F(ParticleTest, UpdateRewritesColourAndAlphaFromTheSpawnValues) {
    EffectParticle p(Spawn(0, 0, 0.5f, 0.25f, 0xFF0000FF), 2, 0);
    p.colour = {ChannelFunction::kToTarget, nullptr, {1, 1, 1, 1}, {}};
    // A fade-in share of 0 means fully visible from the start; the fade-out runs from half the
    // life to its end, so at 0.75 the alpha is (1 - 0.75) / 0.5 = 0.5.
    p.alpha = {ChannelFunction::kFade, nullptr, {0}, {0.5f}};
    p.age = 1.5;  // t = 0.75: colour 3/4 of the way to white, alpha half faded
    ASSERT_TRUE(p.Update(0));
    // Each part is cut off, not rounded: 0.75 x 255 = 191.25 gives BF and 0.5 x 255 = 127.5 gives
    // 7F. Blue was full already, and the alpha comes from its own channel although the colour
    // target also has a fourth value.
    EXPECT_EQ(p.current.colour, 0x7FBFBFFFu);
    p.age = 2;
    EXPECT_FALSE(p.Update(0)) << "its lifetime is reached";
}

TEST_F(ParticleTest, ColourHelpers) {
    const float white_half[4] = {1, 1, 1, 0.5f};
    EXPECT_EQ(ColourToArgb(white_half), 0x7FFFFFFFu);
    const float out_of_range[4] = {2, -1, NAN, 1};
    // The floats come as red, green, blue, alpha, the result has alpha on top. Red 2 is held at
    // FF, while -1 and NaN both become 0.
    EXPECT_EQ(ColourToArgb(out_of_range), 0xFFFF0000u) << "clamped, never undefined";
    // Each colour part is multiplied by 128 / 255 and the alpha kept: FF becomes 80, 80 becomes 40
    // and 40 becomes 20.
    EXPECT_EQ(PremultiplyArgb(0x80FF8040u), 0x80804020u);
    EXPECT_EQ(PeriodsCrossed(1.05, 0.1, 0.5), 1);
    // The step runs from -0.05 to 1.05 and crosses 0, 0.5 and 1, so the multiple 0 counts too. A
    // period of 0 must give no crossings instead of dividing by it.
    EXPECT_EQ(PeriodsCrossed(1.05, 1.1, 0.5), 3);
    EXPECT_EQ(PeriodsCrossed(1.05, 0.1, 0), 0);
    // A moment at the very end of a step belongs to it, one at its start does not, so consecutive
    // steps see each moment once.
    EXPECT_TRUE(MomentInStep(1.0, 1.0, 0.1));
    EXPECT_FALSE(MomentInStep(0.5, 1.0, 0.5)) << "the step's start belongs to the one before";
}

TEST_F(ParticleTest, SpriteSheetCells) {
    struct Case {
        int32_t mode;
        double age;
        int32_t cell;
    };
    // Within one run the cells of this 4 x 2 sheet follow 7 x age cut off: 3 at 0.5, 7 at 1. Past
    // the end kOnce falls back to 0, kLoop starts again, so 2.25 acts as 0.25 and gives 1, and
    // kHold stays on 7.
    const Case cases[] = {
        {SpriteSheet::kOnce, 0, 0},   {SpriteSheet::kOnce, 0.5, 3}, {SpriteSheet::kOnce, 1, 7},
        {SpriteSheet::kOnce, 1.5, 0}, {SpriteSheet::kLoop, 1.5, 3}, {SpriteSheet::kLoop, 2.25, 1},
        {SpriteSheet::kHold, 1.5, 7}, {SpriteSheet::kHold, 9, 7},
    };
    for (const Case& c : cases) {
        SpriteSheet sheet;
        sheet.mode = c.mode;
        sheet.columns = 4;
        sheet.rows = 2;
        EXPECT_EQ(sheet.CellAt(c.age), c.cell) << "mode " << c.mode << " age " << c.age;
    }

    // The cell's part of the spawn rect: cell 5 of 4 x 2 is column 1, row 1.
    SpriteSheet sheet;
    sheet.columns = 4;
    sheet.rows = 2;
    sheet.first = 5;
    // The sheet fills only this part of the texture. A cell is 0.5 / 4 = 0.125 wide and 0.5 / 2 =
    // 0.25 high, so column 1, row 1 runs from 0.625 to 0.75 and from 0.25 to 0.5.
    const float uv[4] = {0.5f, 0, 1, 0.5f};
    SheetParticle p(MakeParticleRecord({0, 0, 0}, 1, 1, 0, 0xFFFFFFFF, uv), 10, 0, sheet);
    ASSERT_TRUE(p.Update(0));
    EXPECT_FLOAT_EQ(p.current.uv[0], 0.625f);
    EXPECT_FLOAT_EQ(p.current.uv[1], 0.25f);
    EXPECT_FLOAT_EQ(p.current.uv[2], 0.75f);
    EXPECT_FLOAT_EQ(p.current.uv[3], 0.5f);
}

TEST_F(ParticleTest, LayerRunsParticlesFirstWithZeroAndFreesTheDead) {
    // Despite its name the call answers the particle, or null if it could not be placed. The last
    // argument picks the slot: true for the lowest free one, false for the one freed last.
    auto* short_lived = GetOrCreateEffectLayer(new EffectParticle(Spawn(), 0.15, 2), false);
    auto* owned = new EffectParticle(Spawn(), 0.15, 2);
    // Must be set before the layer gets the particle: the layer then only lets go of it at its
    // end, and the test has to delete it.
    owned->flags |= kParticleOwnedElsewhere;
    GetOrCreateEffectLayer(owned, false);
    ASSERT_NE(short_lived, nullptr);
    EffectLayer* layer = GetEffectLayer(2);
    ASSERT_NE(layer, nullptr);
    UpdateEffects(0.1);  // the layer's first update: everything gets 0
    EXPECT_EQ(short_lived->age, 0);
    UpdateEffects(0.1);
    EXPECT_DOUBLE_EQ(short_lived->age, 0.1);
    UpdateEffects(0.1);  // 0.2 >= 0.15: both die
    EXPECT_EQ(GetEffectLayer(2), nullptr) << "the registry deleted the empty layer";
    // Only `owned` may still be read here; `short_lived` was deleted with its slot.
    EXPECT_FALSE(owned->flags & kParticleRegistered);
    EXPECT_TRUE(owned->flags & kParticleUpdated);
    delete owned;

    EXPECT_EQ(GetOrCreateEffectLayer(new EffectParticle(Spawn(), 1, 6), false), nullptr)
        << "no layer for pass 6: the particle is deleted";
}

TEST_F(ParticleTest, LayerSlotsLowestFreeOrMostRecent) {
    std::vector<EffectParticle*> made;
    for (int i = 0; i < 5; ++i)
        made.push_back(GetOrCreateEffectLayer(new EffectParticle(Spawn(), 1, 0), false));
    // Slots 1, 3 and 2 are freed in this order. The lowest is 1, and once that is taken the latest
    // freed one left is 2, so the two policies give different slots.
    RemoveParticle(made[1]);
    RemoveParticle(made[3]);
    RemoveParticle(made[2]);
    auto* lowest = GetOrCreateEffectLayer(new EffectParticle(Spawn(), 1, 0), true);
    auto* recent = GetOrCreateEffectLayer(new EffectParticle(Spawn(), 1, 0), false);
    EXPECT_EQ(lowest->slot, 1);
    EXPECT_EQ(recent->slot, 2);
    delete made[0];  // deleted directly: it leaves its slot itself
    EXPECT_EQ(GetEffectLayer(0)->ParticleInSlot(0), nullptr);
}

TEST_F(ParticleTest, SpecialMoveFreezesAttackParticlesButNotTheLayer) {
    auto* attack = GetOrCreateEffectLayer(new EffectParticle(Spawn(), 10, 1), false);
    // This bit is not in the mask that stays active during the freeze.
    attack->updateMask = 0x80000000u;
    attack->position = {ChannelFunction::kRate, nullptr, {1, 0, 0}, {}};
    auto* plain = GetOrCreateEffectLayer(new EffectParticle(Spawn(), 10, 1), false);
    // The first of these updates counts as 0, so both particles are 1.0 s old when the freeze
    // begins.
    for (int i = 0; i < 3; ++i) UpdateEffects(0.5);
    EnterSpecialMoveFreeze();
    const float x = attack->current.position[0];
    const double age = attack->age;
    UpdateEffects(0.5);
    EXPECT_EQ(attack->age, age);
    EXPECT_EQ(attack->current.position[0], x);
    EXPECT_DOUBLE_EQ(plain->age, 1.5) << "default mask 1 keeps running";
    LeaveSpecialMoveFreeze();
    UpdateEffects(0.5);
    // The frozen time is not made up: the particle goes on from the age it had.
    EXPECT_DOUBLE_EQ(attack->age, age + 0.5);
}

TEST_F(ParticleTest, TrailLeavesStillCopiesAtEachInterval) {
    auto* trail = new TrailParticle(Spawn(), 10, 0, 0.25, 0.5);
    // With a rate of 1 the x position equals the emitter's age, so the place of a copy tells when
    // it was made.
    trail->position = {ChannelFunction::kRate, nullptr, {1, 0, 0}, {}};
    GetOrCreateEffectLayer(trail, false);
    EffectLayer* layer = GetEffectLayer(0);
    UpdateEffects(0);
    UpdateEffects(0);                                // now updated once: later steps count
    for (int i = 0; i < 3; ++i) UpdateEffects(0.1);  // crosses 0.25 once
    ASSERT_EQ(layer->ParticleSlotCount(), 2);
    EffectParticle* copy = layer->ParticleInSlot(1);
    EXPECT_DOUBLE_EQ(copy->lifetime, 0.5);
    EXPECT_EQ(copy->position.function, ChannelFunction::kIdentity);
    // The copy is taken at the end of the step that crosses 0.25, so it stands at 0.3 and not at
    // 0.25.
    EXPECT_FLOAT_EQ(copy->current.position[0], 0.3f) << "where the emitter was";
    UpdateEffects(0.1);
    EXPECT_FLOAT_EQ(copy->current.position[0], 0.3f) << "and stays there";
}

TEST_F(ParticleTest, ClearEffectsTakesTheLayersAndTheirParticles) {
    for (int32_t pass = 0; pass < kEffectPassCount; ++pass)
        GetOrCreateEffectLayer(new EffectParticle(Spawn(), 1, pass), false);
    ClearEffects();
    for (int32_t pass = 0; pass < kEffectPassCount; ++pass)
        EXPECT_EQ(GetEffectLayer(pass), nullptr);
}

}  // namespace

namespace {

using platform::Vec3;

// The corners a world quad writes, as vectors from its position.
std::vector<Vec3> Corners(WorldQuadParticle& p, const ParticleView& view) {
    ParticleWorldVertex v[4];
    // The corners come from the current values, so a test can set the angle without running an
    // update.
    EXPECT_EQ(p.FillVertices(v, view), 4);
    std::vector<Vec3> out;
    for (const ParticleWorldVertex& c : v)
        out.push_back(Vec3{c.x, c.y, c.z} -
                      Vec3{p.current.position[0], p.current.position[1], p.current.position[2]});
    return out;
}

TEST_F(ParticleTest, WorldQuadsLieTurnOrStandTowardsTheEye) {
    const float uv[4] = {0, 0, 1, 1};
    const ParticleRecord spawn = MakeParticleRecord({1, 2, 3}, 2, 1, 0, ~0u, uv);
    ParticleView view;
    // The eye lies straight along z from the quad's centre, so a quad that stands along y and
    // faces it must have its plane square to z.
    view.eye = {1, 2, -7};  // in front of the quad, along -z
    struct Case {
        const char* name;
        Vec3 axis;
        bool fromUp, faceCamera;
        float angle;
        Vec3 normal;  // what the quad's plane must be perpendicular to
    };
    const Case cases[] = {
        {"flat", {0, 1, 0}, true, false, 0, {0, 1, 0}},
        {"turned onto the axis", {0, 0, -1}, true, false, 0, {0, 0, -1}},
        {"spun in its plane, then turned", {1, 0, 0}, true, false, 0.7f, {1, 0, 0}},
        {"turned about the axis", {0, 1, 0}, false, false, 1.2f, {0, 1, 0}},
        {"standing along y, facing the eye", {0, 1, 0}, true, true, 0, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorldQuadParticle p(spawn, 1, 0, c.axis, c.fromUp, c.faceCamera);
        p.current.angle = c.angle;
        const std::vector<Vec3> k = Corners(p, view);
        for (const Vec3& corner : k) {
            // A zero product only proves that the corner lies in the plane; which side the quad
            // shows is left open.
            EXPECT_NEAR(platform::Dot(corner, platform::Normalize(c.normal)), 0, 1e-5);
            // The half sizes are 2 and 1, so each corner is the root of 4 + 1 away from the centre
            // however the quad is turned.
            EXPECT_NEAR(platform::Length(corner), std::sqrt(5.0f), 1e-5) << "sizes are kept";
        }
        EXPECT_NEAR(platform::Length(k[1] - k[0]), 4, 1e-5) << "the width is twice w";
        EXPECT_NEAR(platform::Length(k[2] - k[0]), 2, 1e-5) << "the height is twice h";
    }
    // Standing: its v runs along the axis, so the top edge is up.
    WorldQuadParticle standing(spawn, 1, 0, {0, 1, 0}, true, true);
    const std::vector<Vec3> k = Corners(standing, view);
    // The half height of 1 goes up for the first corner and down for the third.
    EXPECT_NEAR(k[0].y, 1, 1e-5);
    EXPECT_NEAR(k[2].y, -1, 1e-5);
}

}  // namespace
