/*
 * Checks the lightning effects as geometry, as state over time and as drawn pixels. Geometry tests
 * build a bolt directly, project it through a flat camera and compare the vertices from
 * BuildStrips with figures worked out by hand. Timing tests mostly step one effect through
 * RegistryStep, so the bolts a ball registers along the way stand still and can be examined
 * afterwards. The closing test uses UpdateEffects and ClearEffects instead, where the registry
 * runs and deletes everything itself. The registry is shared between tests, so the fixtures empty
 * it in TearDown.
 */
#include "effects/lightning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effects/effect_layer.h"
#include "effects/effect_random.h"
#include "foundation/log.h"
#include "foundation/time_random.h"
#include "tests/foundation/d3d_framework_fixture.h"
#include "tests/support/test_env.h"

namespace {

using namespace platform;

void ExpectNear(const Vec3& a, const Vec3& b, float tolerance, const char* what) {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

// A camera that maps world x and y in -1..1 onto an 800 x 600 screen at depth w = 1, with
// z kept: points with z < 0 are behind it. One world unit covers 400 pixels.
EffectCamera FlatCamera(float half_width = 400, float half_height = 300) {
    EffectCamera c;
    c.halfWidth = half_width;
    c.halfHeight = half_height;
    // With an offset of 1, world x -0.5 lands at (-0.5 + 1) x 400 = 200, the first x that
    // StripsOfTheRibbon expects.
    c.offsetX = c.offsetY = 1;
    c.viewProjection = c.projection = MatrixIdentity();
    return c;
}

// A straight bolt along x at depth z 0.5, without jitter: its points are (-0.5 + k / 4, 0).
LightningBolt StraightBolt(int32_t segments = 4) {
    // Jitter 0 keeps the inner points on the curve and interval 0 keeps the bolt from re-shaping,
    // so the tests can state exact pixels.
    return LightningBolt({-0.5f, 0, 0.5f}, {0, 0, 0.5f}, {0.5f, 0, 0.5f}, 0.01f, 0, segments, 0);
}

// What the registry does for an effect in one step.
bool RegistryStep(Effect& effect, double dt) {
    // The age moves on before Update runs, so Update sees the age at the end of the step; the
    // start of the step is age - dt.
    effect.age += dt;
    return effect.Update(dt);
}

// Bolts and balls register themselves: each test leaves the registry empty.
class LightningBoltTest : public ::testing::Test {
  protected:
    void TearDown() override { ClearEffects(); }
};
using ThunderBallTest = LightningBoltTest;

TEST(LightningCurveTest, TheCurvePassesTheControlPointParallelToTheChord) {
    const Vec3 s{0, 0, 0}, c{3, 4, 0}, e{10, 0, 2};
    ExpectNear(BoltCurvePoint(s, c, e, 0), s, 1e-6f, "start");
    ExpectNear(BoltCurvePoint(s, c, e, 0.5f), c, 1e-6f, "control");
    ExpectNear(BoltCurvePoint(s, c, e, 1), e, 1e-5f, "end");
    // A central difference around 0.5 stands in for the tangent. The cross product near zero shows
    // it parallel to the chord, and the positive dot product rules out the opposite direction.
    const Vec3 tangent = BoltCurvePoint(s, c, e, 0.501f) - BoltCurvePoint(s, c, e, 0.499f);
    const Vec3 chord = e - s;
    EXPECT_NEAR(Length(Cross(tangent, chord)), 0, 1e-4f);
    EXPECT_GT(Dot(tangent, chord), 0);
}

TEST_F(LightningBoltTest, RebuildClampsTheCountAndJittersOnlyTheInnerPoints) {
    SeedRandom(5489);
    struct Case {
        int32_t segments, drawn;
    };
    // Counts are held to 1..32: 0 and -5 give one segment, 7 stays, 40 becomes 32.
    for (const Case c : {Case{0, 1}, Case{-5, 1}, Case{7, 7}, Case{40, 32}}) {
        // In front of the flat camera (z > 0) however it is jittered.
        LightningBolt bolt({0, 0, 5}, {5, 5, 5}, {10, 0, 5}, 1, 0.5f, c.segments, 0);
        EXPECT_EQ(bolt.segments, c.drawn) << c.segments;
        EXPECT_EQ(bolt.BuildStrips(FlatCamera()).size(), 1u) << c.segments;
        EXPECT_EQ(bolt.cachedSegments, c.drawn) << c.segments;
        const int32_t n = bolt.segments;
        // Exact comparison is intended: the two ends take no jitter, so bolts keep meeting the
        // points they were given.
        EXPECT_EQ(bolt.points[0], bolt.start);
        EXPECT_EQ(bolt.points[n], bolt.end);
        for (int32_t i = 0; i <= n; ++i) {
            ExpectNear(bolt.basePoints[i],
                       BoltCurvePoint(bolt.start, bolt.control, bolt.end, float(i) / n), 1e-5f,
                       "base");
            // The jitter radius limits the distance from the base point, not the shift along one
            // axis, so the length of the difference is what is bounded.
            EXPECT_LE(Length(bolt.points[i] - bolt.basePoints[i]), 0.5f + 1e-5f) << i;
        }
        // Each rebuild shifts the texture pattern by one draw in [0, 1], both edges alike.
        const float top = bolt.vTop;
        bolt.Rebuild();
        EXPECT_GE(bolt.vTop - top, 0);
        EXPECT_LE(bolt.vTop - top, 1);
        EXPECT_NEAR(bolt.vBottom - bolt.vTop, 0.25f, 1e-6f);
    }
}

TEST_F(LightningBoltTest, ReshapesInTheStepsThatCrossTheInterval) {
    SeedRandom(5489);
    LightningBolt bolt({0, 0, 0}, {5, 5, 0}, {10, 0, 0}, 1, 0.5f, 8, 0.03);
    std::vector<int> rebuilt;
    for (int step = 1; step <= 10; ++step) {
        const float top = bolt.vTop;
        const Vec3 inner = bolt.points[3];
        EXPECT_TRUE(RegistryStep(bolt, 0.01));
        // A rebuild shows in the texture shift or in an inner point. Point 3 of 8 segments is an
        // inner one; points 0 and 8 would never move.
        if (bolt.vTop != top || !(bolt.points[3] == inner)) rebuilt.push_back(step);
    }
    EXPECT_EQ(rebuilt, (std::vector<int>{3, 6, 9}));
    LightningBolt still({0, 0, 0}, {5, 5, 0}, {10, 0, 0}, 1, 0.5f, 8, 0);
    const float top = still.vTop;
    RegistryStep(still, 1);
    EXPECT_EQ(still.vTop, top) << "interval 0 never re-shapes";
}

TEST_F(LightningBoltTest, StripsOfTheRibbon) {
    const EffectCamera camera = FlatCamera();
    LightningBolt bolt = StraightBolt();
    const float v0 = bolt.vTop;
    auto strips = bolt.BuildStrips(camera);
    ASSERT_EQ(strips.size(), 1u);
    // Four segments have five points, and a point gives two vertices, one for either edge of the
    // ribbon.
    ASSERT_EQ(strips[0].size(), 10u);
    // Point k at x 200 + 100 k; the half width 0.01 x 400 = 4 pixels across the bolt.
    for (int k = 0; k < 5; ++k) {
        const BoltVertex& a = strips[0][2 * k];
        const BoltVertex& b = strips[0][2 * k + 1];
        EXPECT_FLOAT_EQ(a.x, 200 + 100 * k);
        EXPECT_FLOAT_EQ(a.y, 304);
        EXPECT_FLOAT_EQ(b.y, 296);
        EXPECT_FLOAT_EQ(a.z, 0.5f);
        EXPECT_FLOAT_EQ(a.rhw, 1);
        EXPECT_EQ(a.diffuse, 0xFFFFA0FFu);
        EXPECT_EQ(a.specular, 0u) << "fog off";
        // The texture's u runs across the ribbon, from 0 to 0.25, and v runs along it, so both
        // vertices of a pair share their v.
        EXPECT_FLOAT_EQ(a.u, 0);
        EXPECT_FLOAT_EQ(b.u, 0.25f);
        EXPECT_FLOAT_EQ(a.v, v0 + 0.25f * k);
        EXPECT_FLOAT_EQ(b.v, a.v);
    }

    struct Case {
        const char* name;
        int behind;  // the point put behind the camera, or -1
        int32_t first, last;
        std::vector<size_t> strip_sizes;
    };
    // Points behind the camera cut the ribbon into runs, and a run needs two points to make a
    // strip. With point 2 behind, points 0-1 and 3-4 give 4 vertices each; with point 1 behind,
    // point 0 stands alone and points 2-4 give 6. The drawn range is clamped to 0..4 first, so
    // 3..10 leaves points 3 and 4.
    const Case cases[] = {
        {"middle point behind: two strips", 2, 0, 4, {4, 4}},
        {"second point behind: a lone first point is dropped", 1, 0, 4, {6}},
        {"last point behind", 4, 0, 4, {8}},
        {"drawn range clamped to the points", -1, 3, 10, {4}},
        {"negative first clamped", -1, -3, 1, {4}},
        {"empty range", -1, 2, 2, {}},
        {"last before first", -1, 3, 1, {}},
    };
    for (const Case& c : cases) {
        LightningBolt b = StraightBolt();
        // The point is moved after the bolt has been built; BuildStrips works from the stored
        // points and does not recompute them, so the change holds.
        if (c.behind >= 0) b.points[c.behind].z = -1;
        b.firstDrawn = c.first;
        b.lastDrawn = c.last;
        std::vector<size_t> sizes;
        for (const auto& s : b.BuildStrips(camera)) sizes.push_back(s.size());
        EXPECT_EQ(sizes, c.strip_sizes) << c.name;
    }

    LightningBolt stale = StraightBolt();
    // The stored points still belong to 4 segments. Changing the count needs a Rebuild before
    // drawing; until then BuildStrips returns nothing.
    stale.segments = 5;
    EXPECT_TRUE(stale.BuildStrips(camera).empty()) << "not rebuilt for its count";
}

TEST_F(LightningBoltTest, PointedEndsAndFog) {
    EffectCamera camera = FlatCamera();
    camera.fog.enabled = true;
    // Linear fog over 0..2 at depth 1 leaves (2 - 1) / 2 = 0.5; 0.5 x 255 is cut to 127, the 0x7F
    // in the top byte of the specular colour.
    camera.fog.fog = {kFogLinear, 0, 0, 2};
    LightningBolt bolt = StraightBolt();
    bolt.pointedEnds = true;
    bolt.firstDrawn = 1;
    const auto strips = bolt.BuildStrips(camera);
    ASSERT_EQ(strips.size(), 1u);
    ASSERT_EQ(strips[0].size(), 8u);
    // Points 1 to 4 are drawn, so the tips are the vertex pairs at 0 and 6. Both vertices of a tip
    // collapse onto the centre line, hence y 300 and a u halfway between 0 and 0.25. The first tip
    // follows firstDrawn, not the start of the bolt.
    for (size_t tip : {size_t{0}, size_t{6}}) {
        EXPECT_EQ(strips[0][tip].diffuse, 0xFF603EFAu);
        EXPECT_FLOAT_EQ(strips[0][tip].x, strips[0][tip + 1].x);
        EXPECT_FLOAT_EQ(strips[0][tip].y, 300) << "both at the point itself";
        EXPECT_FLOAT_EQ(strips[0][tip].u, 0.125f);
    }
    EXPECT_FLOAT_EQ(strips[0][0].x, 300) << "the first drawn point";
    EXPECT_EQ(strips[0][2].diffuse, 0xFFFFA0FFu);
    for (const BoltVertex& v : strips[0]) EXPECT_EQ(v.specular, 0x7F000000u) << "w 1 of 0..2";
}

TEST_F(LightningBoltTest, CreatorsDefaultJitterAndCountFromTheControlPolygon) {
    ResetLogState();
    struct Case {
        float thickness, jitter;
        int32_t segments;
        float expected_jitter;
        int32_t expected_segments;
    };
    // The control polygon (0,0,0)-(10,0,0)-(20,0,0) is 20 long.
    const Case cases[] = {
        {0.5f, 0, 0, 1.0f, 8},   // a fifth of 20 / 0.5
        {0.1f, 0, 0, 0.2f, 32},  // 40 segments: the most a bolt has
        {0.5f, 3, 6, 3.0f, 6},   // given values win
        {0, 0, 0, 0.0f, 32},     // no thickness: no division by it
        {-1, 0, 0, -2.0f, 32},   // nor by a negative one
        {200, 0, 0, 400.0f, 1},  // a count of 0 after the defaults becomes 1
    };
    // A jitter of 0 asks for twice the thickness and a count of 0 for the polygon's length /
    // thickness / 5. For thickness 0.5 that is a jitter of 1 and 20 / 0.5 / 5 = 8 segments; for
    // 200 it is 0.02, cut to 0 and then raised to 1.
    for (const Case& c : cases) {
        auto bolt = CreateTimedLightningBolt(1.0, {0, 0, 0}, {10, 0, 0}, {20, 0, 0}, c.thickness,
                                             true, c.jitter, c.segments);
        EXPECT_FLOAT_EQ(bolt->jitterRadius, c.expected_jitter) << c.thickness;
        EXPECT_EQ(bolt->segments, c.expected_segments) << c.thickness;
        EXPECT_EQ(bolt->reshapeInterval, 0.03);
        EXPECT_FALSE(bolt->pointedEnds);
        EXPECT_FALSE(bolt->texture) << "no device, no picture: the bolt goes without";
        EXPECT_EQ(bolt->lastDrawn, c.expected_segments) << "drawn whole";
    }
    // Without the re-shape flag the interval is 0, which turns re-shaping off.
    auto still = CreateTimedLightningBolt(1.0, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, 1, false, 0, 0);
    EXPECT_EQ(still->reshapeInterval, 0);
    auto growing = CreateGrowingLightningBolt("spark", 1.0, 6, {0, 0, 0}, {10, 0, 0}, {20, 0, 0},
                                              0.5f, true, 0, 0);
    EXPECT_TRUE(growing->pointedEnds);
    EXPECT_EQ(growing->window, 6);
    EXPECT_EQ(growing->segments, 8);
}

TEST_F(LightningBoltTest, TimedBoltsFadeFreezeAndEnd) {
    auto bolt = CreateTimedLightningBolt(1.0, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, 0.1f, true, 0, 0);
    // The alpha is 255 x (1 - age / lifetime), cut to a whole number: age 0.5 gives 127, 0.75
    // gives 63 and 0.85 gives 38. By 0.85 the shape is frozen too. The last step reaches 1.05,
    // past the lifetime, and ends the bolt without touching its colours.
    struct Step {
        double dt;
        bool alive;
        uint32_t alpha;
        bool reshaping;
    };
    const Step steps[] = {
        {0, true, 255, true},   {0.5, true, 127, true},  {0.25, true, 63, true},
        {0.1, true, 38, false}, {0.2, false, 38, false},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(RegistryStep(*bolt, s.dt), s.alive) << bolt->age;
        EXPECT_EQ(bolt->edgeColour >> 24, s.alpha) << bolt->age;
        EXPECT_EQ(bolt->endColour >> 24, s.alpha) << bolt->age;
        EXPECT_EQ(bolt->reshapeInterval != 0, s.reshaping) << bolt->age;
    }
    EXPECT_EQ(bolt->edgeColour & 0xFFFFFF, 0xFFA0FFu) << "only the alpha changes";

    auto instant = CreateTimedLightningBolt(0, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, 0.1f, true, 0, 0);
    // A bolt ends only when its age is greater than its lifetime, so at age 0 of 0 it still lives,
    // already fully transparent.
    EXPECT_TRUE(RegistryStep(*instant, 0));
    EXPECT_EQ(instant->edgeColour >> 24, 0u) << "a lifetime of 0 is over at once, no NaN";
    EXPECT_FALSE(RegistryStep(*instant, 0.01));
}

TEST_F(LightningBoltTest, GrowingBoltsRunOutAndWithdraw) {
    // Window 6 and 7 segments: one segment per 1/49 of the lifetime. The bolt lies in front
    // of the flat camera (z 5) however its inner points are jittered.
    auto bolt = CreateGrowingLightningBolt("thunder_00", 1.0, 6, {0, 0, 5}, {1, 0, 5}, {2, 0, 5}, 1,
                                           false, 0, 7);
    struct Sample {
        double age;
        int32_t first, last;
    };
    // Running out takes 1 / (window + 1) = 1/7 of the lifetime, and withdrawing takes the last
    // 1/7. Within these, the drawn end is the whole part of age x 49: 3.5 / 49 gives 3. The first
    // point starts to follow at 6/7, so 1.5 / 49 later it is 1. The samples keep off the exact
    // boundaries, where rounding could decide.
    const Sample samples[] = {
        {0, 0, 0},
        {0.5 / 49, 0, 0},
        {1.5 / 49, 0, 1},
        {3.5 / 49, 0, 3},
        {1.0 / 7 + 0.001, 0, 7},
        {0.5, 0, 7},
        {6.0 / 7 - 0.001, 0, 7},
        {6.0 / 7 + 1.5 / 49, 1, 7},
        {1.0, 7, 7},
    };
    const EffectCamera camera = FlatCamera();
    for (const Sample& s : samples) {
        // The step is the distance from the bolt's present age, so the samples have to be listed
        // in rising order.
        ASSERT_TRUE(RegistryStep(*bolt, s.age - bolt->age)) << s.age;
        EXPECT_EQ(bolt->firstDrawn, s.first) << s.age;
        EXPECT_EQ(bolt->lastDrawn, s.last) << s.age;
        // An equal first and last leave a single point, which makes no strip: nothing shows at
        // birth or at the very end.
        EXPECT_EQ(bolt->BuildStrips(camera).empty(), s.first == s.last) << s.age;
    }
    EXPECT_FALSE(RegistryStep(*bolt, 0.01));
}

TEST(LightningTest, FlickerEasingIsTheValueOrZero) {
    SeedRandom(5489);
    // This has to be the first draw after seeding, because the expected value rests on that one
    // number: an even draw passes the value through, an odd one gives 0.
    EXPECT_EQ(FlickerEasing(0.75), 0.75) << "3499211612 is even";
    int zeros = 0;
    for (int i = 0; i < 1000; ++i) {
        const double f = FlickerEasing(0.5);
        ASSERT_TRUE(f == 0 || f == 0.5) << f;
        zeros += f == 0;
    }
    // With 1000 even chances the spread is about 16, so 400 to 600 is wide enough for a fair coin
    // and still catches a lopsided one.
    EXPECT_GT(zeros, 400);
    EXPECT_LT(zeros, 600);
}

// Collects what a ball reports. The bolt pointers stay usable because these tests step only the
// ball: its bolts do not age and remain registered until TearDown.
struct RecordingSink : ThunderBallObserver {
    void BoltMade(TimedLightningBolt* bolt) override { bolts.push_back(bolt); }
    void SparkMade(const ThunderSpark& spark) override { sparks.push_back(spark); }
    std::vector<TimedLightningBolt*> bolts;  // the registry's
    std::vector<ThunderSpark> sparks;
};

TEST_F(ThunderBallTest, ThirtyFiveBoltsOnePerTickThenTheEnd) {
    RecordingSink sink;
    auto ball = CreateThunderBall(1.0, {1, 2, 3}, 36, 1.0f, true, &sink);
    EXPECT_FLOAT_EQ(ball->unit, 2);
    EXPECT_TRUE(RegistryStep(*ball, 0)) << "the first update has no time";
    EXPECT_TRUE(sink.bolts.empty());
    // Starts at 1 to count the step that ends the loop, since that one returns false and skips the
    // increment. 31 steps reach 0.517 s, short of 35 x 15 ms = 0.525 s; 32 reach 0.533 s.
    int steps = 1;
    while (RegistryStep(*ball, 1.0 / 60)) ++steps;
    EXPECT_EQ(sink.bolts.size(), 35u);
    EXPECT_EQ(sink.sparks.size(), 70u);
    EXPECT_EQ(steps, 32) << "the 35th tick of 15 ms comes in the 32nd step of 1/60 s";

    for (const auto& bolt : sink.bolts) {
        EXPECT_EQ(bolt->start, (Vec3{1, 2, 3}));
        EXPECT_TRUE(bolt->pointedEnds);
        EXPECT_FALSE(bolt->depthTest);
        EXPECT_EQ(bolt->lifetime, 0.7f);
        EXPECT_TRUE(bolt->segments >= 5 && bolt->segments <= 8) << bolt->segments;
        // Sizes scale with the unit, here 2: this range is 0.6 to 1.0 units, the jitter below 1.8
        // to 2.2, and a spark's flight 1 to 17.
        EXPECT_TRUE(bolt->thickness >= 1.2f && bolt->thickness <= 2.0f) << bolt->thickness;
        EXPECT_TRUE(bolt->jitterRadius >= 3.6f && bolt->jitterRadius <= 4.4f);
        ExpectNear(bolt->control, (bolt->start + bolt->end) * 0.5f, 1e-4f, "middle");
    }
    for (const ThunderSpark& s : sink.sparks) {
        EXPECT_EQ(s.from, (Vec3{1, 2, 3}));
        EXPECT_TRUE(s.halfSize >= 1.6f && s.halfSize <= 4.8f) << s.halfSize;
        EXPECT_TRUE(s.lifetime >= 0.5 && s.lifetime <= 0.8 + 1e-6) << s.lifetime;
        const float flight = Length(s.to - s.from);
        EXPECT_TRUE(flight >= 2 - 1e-4f && flight <= 34 + 1e-4f) << flight;
        EXPECT_EQ(s.colour, 0xFF6464C8u);
    }
}

TEST_F(ThunderBallTest, ALongStepMakesSeveralBoltsThatReachFurtherAsTheBallAges) {
    RecordingSink sink;
    auto ball = CreateThunderBall(1.0, {0, 0, 0}, 18, 1.0f, false, &sink);
    // The step covers three whole ticks; bolts are made per tick passed, not per update.
    EXPECT_TRUE(RegistryStep(*ball, 0.05)) << "ticks at 15, 30 and 45 ms";
    EXPECT_EQ(sink.bolts.size(), 3u);
    // However long the step, the total stops at 35. The reach is not capped at 18: the last bolt
    // has i - 3 = 31, so (0.05 + 0.93) / 0.5 = 1.96, and its fourth root of about 1.18 gives a
    // length near 21.3.
    EXPECT_FALSE(RegistryStep(*ball, 10)) << "the rest at once, then the end";
    ASSERT_EQ(sink.bolts.size(), 35u);
    EXPECT_TRUE(sink.sparks.empty());
    // Bolt i of a step that began at age a reaches unit x reach x ((a + 0.03 i) / 0.5)^(1/4).
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(Length(sink.bolts[i]->end), 18 * std::pow(0.06 * i, 0.25), 1e-4) << i;
    for (size_t i = 3; i < 35; ++i)
        EXPECT_NEAR(Length(sink.bolts[i]->end), 18 * std::pow((0.05 + 0.03 * (i - 3)) / 0.5, 0.25),
                    1e-4)
            << i;

    RecordingSink none;
    EXPECT_FALSE(RegistryStep(*CreateThunderBall(0.01, {0, 0, 0}, 18, 1, true, &none), 1));
    EXPECT_TRUE(none.bolts.empty()) << "a lifetime too short for one bolt makes none";
}

class LightningDrawTest : public D3DFrameworkTest {
  protected:
    // The bolts hold textures: they go before the framework's lists are emptied.
    void TearDown() override {
        ClearEffects();
        D3DFrameworkTest::TearDown();
    }
};

TEST_F(LightningDrawTest, TheRibbonIsDrawnWithTheDepthTestRestored) {
    device->Clear(0, nullptr, kClearZBuffer, 0, 1, 0);
    // The 128 x 96 target: the bolt runs across its middle row, 0.04 x 64 = 2.56 pixels
    // either side.
    const EffectCamera camera = FlatCamera(64, 48);
    LightningBolt bolt({-0.5f, 0, 0.5f}, {0, 0, 0.5f}, {0.5f, 0, 0.5f}, 0.04f, 0, 4, 0);
    bolt.edgeColour = 0xFF20C040;
    // The ribbon's width follows the device's projection; identity: 64 pixels a unit.
    D3DApp()->SetTransform(kTransformProjection, MatrixIdentity());
    bolt.DrawFor(camera);
    // 7 is neither on nor off, so reading 0 shows that the call really wrote the state.
    uint32_t z = 7;
    device->GetRenderState(kRsZEnable, &z);
    EXPECT_EQ(z, 0u);
    const vorn_test::Picture p = Frame();
    // The bolt spans x 32 to 96 and y about 45.4 to 50.6. The first two samples lie inside, the
    // third is above the ribbon and the fourth is left of its start.
    EXPECT_EQ(p.Rgb(64, 48), 0x20C040u);
    EXPECT_EQ(p.Rgb(40, 47), 0x20C040u);
    EXPECT_EQ(p.Rgb(64, 40), 0u) << "outside the ribbon";
    EXPECT_EQ(p.Rgb(20, 48), 0u) << "before its start";
}

TEST_F(LightningDrawTest, TimedBoltsWearTheThunderPicture) {
    Picture green{16, 16, std::vector<uint32_t>(256, 0xFF00FF00)};
    // The picture has to be in place before the bolt is made, because the creator loads the
    // texture.
    PutFile("bmp\\effect\\thunder_00.png", WritePng(green));
    device->Clear(0, nullptr, kClearZBuffer, 0, 1, 0);
    D3DApp()->SetTransform(kTransformProjection, MatrixIdentity());
    // The jitter is tiny but not 0: 0 would ask for the default of 0.08, up to 5 pixels here, and
    // could move the ribbon off the sampled row.
    auto bolt = CreateTimedLightningBolt(1.0, {-0.5f, 0, 0.5f}, {0, 0, 0.5f}, {0.5f, 0, 0.5f},
                                         0.04f, false, 0.0001f, 4);
    ASSERT_TRUE(bolt->texture);
    EXPECT_EQ(bolt->texture->pool, static_cast<uint32_t>(kPoolManaged));
    EXPECT_EQ(bolt->texture->filter, kD3DXFilterNone);
    // The usual edge colour has a green of 0xA0 and would darken the picture; white leaves its
    // colours as they are.
    bolt->edgeColour = 0xFFFFFFFF;
    bolt->DrawFor(FlatCamera(64, 48));
    const vorn_test::Picture p = Frame();
    EXPECT_EQ(p.Rgb(64, 48), 0x00FF00u) << "the picture times the white edge colour";
    EXPECT_EQ(p.Rgb(64, 40), 0u);
}

}  // namespace

namespace {

// Its destructor makes bolts and balls, as a move torn down by ClearEffects might.
struct MakesLightningWhenDeleted : Effect {
    MakesLightningWhenDeleted() : Effect(2, 1, 1, 0, true) {}
    ~MakesLightningWhenDeleted() override {
        // The chain goes on to the next creator only while the one before returned null, so false
        // means that all three were tried and made nothing.
        made = CreateTimedLightningBolt(1, {}, {1, 0, 0}, {2, 0, 0}, 0.1f, true, 0, 0) ||
               CreateGrowingLightningBolt("thunder_00", 1, 6, {}, {1, 0, 0}, {2, 0, 0}, 0.1f, true,
                                          0, 0) ||
               CreateThunderBall(1, {}, 18, 1, true);
    }
    bool Update(double) override { return true; }
    // Starts true so that a destructor that never ran cannot pass for one that was refused. It is
    // static because it is read after the object is gone.
    static inline bool made = true;
};

TEST_F(ThunderBallTest, TheRegistryRunsTheBallAndItsBoltsAndClearingMakesNone) {
    SeedRandom(5489);
    ThunderBall* ball = CreateThunderBall(1.0, {0, 0, 0}, 36, 1, true);
    ASSERT_NE(ball, nullptr);
    EXPECT_EQ(ball->layer, 6);
    UpdateEffects(0);
    UpdateEffects(0.05);  // ticks at 15, 30 and 45 ms
    EffectLayer* sparks = GetEffectLayer(2);
    ASSERT_NE(sparks, nullptr);
    // Three ticks have passed and a bolt brings two sparks.
    EXPECT_EQ(sparks->ParticleSlotCount(), 6);
    const EffectParticle* spark = sparks->ParticleInSlot(0);
    EXPECT_FALSE(spark->depthTest);
    EXPECT_EQ(spark->alpha.easing, &FlickerEasing);
    EXPECT_EQ(spark->current.colour & 0xFFFFFF, 0x6464C8u);
    EXPECT_EQ(EffectLiveCount(2), 4) << "three bolts and the spark layer";

    // The ball ends after its 35th bolt; each bolt 0.7 s after it was made.
    for (int i = 0; i < 60 && EffectLiveCount(6) > 0; ++i) UpdateEffects(1.0 / 60);
    EXPECT_EQ(EffectLiveCount(6), 0);
    // One more second outlasts the 0.7 s of the last bolt and the 0.8 s at most of its sparks.
    for (int i = 0; i < 60; ++i) UpdateEffects(1.0 / 60);
    EXPECT_EQ(EffectLiveCount(2), 0) << "bolts and sparks over, the layer gone";

    // The effect registers itself on construction, so the pointer is not kept; ClearEffects
    // deletes it, and its destructor then runs in the middle of the clearing.
    new MakesLightningWhenDeleted;
    ClearEffects();
    EXPECT_FALSE(MakesLightningWhenDeleted::made);
    EXPECT_EQ(EffectSlotCount(), 0);
}

}  // namespace
