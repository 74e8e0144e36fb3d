// Shots and the attack effect factory, stepped by hand through the registry: flight,
// homing in 1/60 s ticks, trails, the particle pool, the weak block handle, and a picture
// of a shot with its trail and of a beam.
#include "effects/shot_effect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "effects/attack_effects.h"
#include "effects/effect_layer.h"
#include "foundation/log.h"
#include "tests/effects/effect_engine_fixture.h"
#include "tests/effects/particle_picture.h"
#include "tests/support/pixel_test.h"
#include "tests/support/test_env.h"

namespace {

using platform::Vec3;

// A block that answers a fixed target and records what the shot reports.
struct RecordingState : EffectState {
    float* TargetPosition(float out[3]) override {
        ++targetCalls;
        if (!hasTarget) return nullptr;
        out[0] = target.x, out[1] = target.y, out[2] = target.z;
        return out;
    }
    bool MoveTo(const EffectHitShape* shape) override {
        shapes.push_back(*shape);
        return endOnMove;
    }
    int32_t Follow(const EffectHitShape*, float*) override { return 0; }
    void Detach() override { ++detaches; }

    bool hasTarget = false;
    Vec3 target;
    bool endOnMove = false;
    int32_t targetCalls = 0;
    int32_t detaches = 0;
    std::vector<EffectHitShape> shapes;
};

void Aim(EffectState& s, int32_t type, float speed, const Vec3& direction) {
    s.typeId = type;
    s.speed = speed;
    s.direction = direction;
    s.sizes[0] = 0.5f;
    s.sizes[2] = 0.5f;
    s.colour = 0xFFFFFFFF;
    s.drawMask = 1;
}

Vec3 PositionOf(const EffectParticle& p) {
    return {p.current.position[0], p.current.position[1], p.current.position[2]};
}

float Speed(const EffectParticle& p) {
    return Length(Vec3{p.position.p1[0], p.position.p1[1], p.position.p1[2]});
}

class ShotEffectTest : public EffectEngineTest {
  protected:
    // The first update (a step of 0) and then `n` steps of `dt`.
    static void Run(int n, double dt) {
        UpdateEffects(0);
        for (int i = 0; i < n; ++i) UpdateEffects(dt);
    }
    static int32_t LiveIn(int32_t pass) {
        EffectLayer* layer = GetEffectLayer(pass);
        if (!layer) return 0;
        int32_t n = 0;
        for (int32_t i = 0; i < layer->ParticleSlotCount(); ++i)
            n += layer->ParticleInSlot(i) != nullptr;
        return n;
    }
};

TEST_F(ShotEffectTest, FactoryMakesTheClassOfTheTypeId) {
    struct Case {
        int32_t type;
        bool shot, made;
    };
    const Case cases[] = {
        {1, true, true},    {18, true, true},   {27, true, true},   {45, true, true},
        {38, false, true},  // a damage number
        {0, false, false},  {23, false, false}, {31, false, false}, {53, false, false},
        {55, false, false}, {-1, false, false}, {21, false, true},  // an explosion
        {52, false, true},                                          // a ball ring
    };
    for (const Case& c : cases) {
        RecordingState s;
        Aim(s, c.type, 10, {0, 0, 1});
        s.trailRate = 7;  // the damage number's value
        Effect* e = CreateAttackEffect(&s);
        EXPECT_EQ(e != nullptr, c.made) << c.type;
        EXPECT_EQ(dynamic_cast<ShotEffect*>(e) != nullptr, c.shot) << c.type;
        EXPECT_EQ(IsShotEffectType(c.type), c.shot) << c.type;
        DeleteEffect(e);
    }
    EXPECT_EQ(CreateAttackEffect(nullptr), nullptr);
}

TEST_F(ShotEffectTest, LifetimeFromSpeedAndExtraTime) {
    RecordingState s;
    Aim(s, 1, 400, {0, 0, 1});
    s.extraTime = 0.5;
    ShotEffect* shot = new ShotEffect(&s, 1);
    EXPECT_DOUBLE_EQ(shot->flightTime(), 1.0);
    Run(59, 1.0 / 60);
    EXPECT_EQ(EffectInSlot(shot->slot), shot);
    EXPECT_EQ(s.detaches, 0);
    // The shot sees its particle's age of the walk before: it ends within three more steps.
    for (int i = 0; i < 3; ++i) UpdateEffects(1.0 / 60);
    EXPECT_EQ(s.detaches, 1) << "the shot ended on its own and told its unit";
}

TEST_F(ShotEffectTest, StandingShotFollowsItsBlockAndNeverEnds) {
    RecordingState s;
    Aim(s, 1, 0, {0, 0, 1});
    ShotEffect* shot = new ShotEffect(&s, 1);
    EXPECT_EQ(shot->flightTime(), std::numeric_limits<double>::max());
    Run(3, 1.0);
    s.position = {4, 0, -2};
    UpdateEffects(1.0e6);
    EXPECT_EQ(EffectInSlot(shot->slot), shot);
    EXPECT_EQ(PositionOf(*shot->particle()), (Vec3{4, 0, -2}));
}

TEST_F(ShotEffectTest, StraightFlightByExplicitSteps) {
    RecordingState s;
    Aim(s, 1, 6, {0, 0, 1});
    s.position = {1, 0, 2};
    s.curve = 0;
    ShotEffect* shot = new ShotEffect(&s, 1);
    Run(30, 1.0 / 60);  // half a second
    const Vec3 p = PositionOf(*shot->particle());
    EXPECT_NEAR(p.x, 1, 1e-5);
    EXPECT_NEAR(p.z, 2 + 6 * 0.5, 1e-4);
    ASSERT_FALSE(s.shapes.empty());
    EXPECT_EQ(s.shapes.back().kind, kHitShapeCircle);
    // The shot runs before its particle's layer: it reports where the particle stood after
    // the step before.
    EXPECT_NEAR(s.shapes.back().centre[2], p.z - 6.0 / 60, 1e-4);
}

TEST_F(ShotEffectTest, HomingTurnsOncePerTickAndKeepsItsSpeedLimit) {
    struct Case {
        const char* name;
        int32_t curve;
        bool exact;  // a linear curve keeps the speed exactly
    };
    const Case cases[] = {{"linear", 0, true}, {"squared", 4, false}, {"sine", 7, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingState s;
        Aim(s, 1, 10, {0, 0, 1});
        s.curve = c.curve;
        s.homing = 6;
        s.extraTime = 10;
        s.hasTarget = true;
        s.target = {20, 0, 0};
        ShotEffect* shot = new ShotEffect(&s, 1);
        UpdateEffects(0);
        EXPECT_EQ(s.targetCalls, 0) << "no tick is crossed by a step of 0";
        UpdateEffects(0.04);
        EXPECT_EQ(s.targetCalls, 2) << "two ticks crossed in a step of 0.04 s";
        for (int i = 0; i < 60; ++i) {
            UpdateEffects(1.0 / 60);
            if (c.exact) {
                EXPECT_NEAR(Speed(*shot->particle()), 10, 1e-4);
            } else {
                EXPECT_LE(Speed(*shot->particle()), 10 + 1e-4);
            }
        }
        const EffectParticle& p = *shot->particle();
        EXPECT_GT(p.position.p1[0], 0) << "turned towards the target at +x";
        EXPECT_FLOAT_EQ(p.current.angle, std::atan2(p.position.p1[0], p.position.p1[2]));
        ClearEffects();
    }
}

TEST_F(ShotEffectTest, AfterTheHomingTimeATargetAheadEndsTheSteering) {
    RecordingState s;
    Aim(s, 1, 10, {0, 0, 1});
    s.curve = 4;
    s.homing = 6;
    s.extraTime = 0;  // no homing time at all
    s.hasTarget = true;
    s.target = {0, 0, 50};  // straight ahead
    ShotEffect* shot = new ShotEffect(&s, 1);
    UpdateEffects(0);
    UpdateEffects(0.02);  // one tick: at rest it has no heading, so nothing lies ahead yet
    EXPECT_TRUE(shot->steering());
    UpdateEffects(0.02);  // the second tick finds the target ahead
    EXPECT_FALSE(shot->steering());
    // Curve 4 homing starts at rest and speeds up along its own heading.
    EXPECT_GT(shot->particle()->position.p1[2], 0);
}

TEST_F(ShotEffectTest, FreezeStopsTheParticleButNotTheShot) {
    RecordingState s;
    Aim(s, 1, 10, {0, 0, 1});
    s.homing = 6;
    s.extraTime = 10;
    s.hasTarget = true;
    s.target = {20, 0, 0};
    s.trailRate = 60;
    ShotEffect* shot = new ShotEffect(&s, 1);
    Run(6, 1.0 / 60);
    const Vec3 at = PositionOf(*shot->particle());
    const double age = shot->particle()->age;
    const float vx = shot->particle()->position.p1[0];
    const int32_t before = LiveIn(1);
    SetEffectUpdateMask(kEffectMaskFrozen);
    for (int i = 0; i < 6; ++i) UpdateEffects(1.0 / 60);
    EXPECT_EQ(PositionOf(*shot->particle()), at);
    EXPECT_EQ(shot->particle()->age, age);
    EXPECT_GT(shot->particle()->position.p1[0], vx) << "homing still turns the velocity";
    EXPECT_GT(LiveIn(1), before) << "trail copies are still made";
}

TEST_F(ShotEffectTest, TrailCopiesFadeFromTheShotsColour) {
    struct Case {
        const char* name;
        float speed;
        double lifetime;  // of a copy
    };
    const Case cases[] = {{"flying", 10, (200.0 / 10) / 10},
                          {"standing", 0, kStandingTrailLifetime}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingState s;
        Aim(s, 1, c.speed, {0, 0, 1});
        s.colour = 0xC8204080;
        s.trailRate = 10;
        ShotEffect* shot = new ShotEffect(&s, 1);
        Run(14, 0.015);  // 0.21 s: two multiples of 1/10 s crossed
        EffectLayer* layer = GetEffectLayer(1);
        ASSERT_NE(layer, nullptr);
        std::vector<EffectParticle*> copies;
        for (int32_t i = 0; i < layer->ParticleSlotCount(); ++i) {
            EffectParticle* p = layer->ParticleInSlot(i);
            if (p && p != shot->particle()) copies.push_back(p);
        }
        ASSERT_EQ(copies.size(), 2u);
        for (EffectParticle* copy : copies) {
            EXPECT_EQ(copy->spawn.colour, 0x8C204080u) << "alpha 0xC8 x 7 / 10";
            EXPECT_DOUBLE_EQ(copy->lifetime, c.lifetime);
            EXPECT_EQ(copy->flags & kParticleOwnedElsewhere, 0u);
            EXPECT_EQ(copy->alpha.function, ChannelFunction::kFade);
        }
        ClearEffects();
    }
}

TEST_F(ShotEffectTest, PoolReusesParticlesOfEndedShots) {
    RecordingState s;
    Aim(s, 1, 400, {0, 0, 1});
    ShotEffect* first = new ShotEffect(&s, 1);
    ShotParticle* particle = first->particle();
    Run(40, 1.0 / 60);  // 0.5 s of flight: the shot has ended
    EXPECT_EQ(FreeShotParticles(), 1);
    ShotEffect* second = new ShotEffect(&s, 1);
    EXPECT_EQ(second->particle(), particle);
    EXPECT_EQ(second->particle()->age, 0);
    EXPECT_EQ(ShotParticlePoolSize(), 1);
    EXPECT_EQ(FreeShotParticles(), 0);
    new ShotEffect(&s, 1);
    EXPECT_EQ(ShotParticlePoolSize(), 2);
    ClearEffects();
    EXPECT_EQ(ShotParticlePoolSize(), 0);
}

TEST_F(ShotEffectTest, ABlockGivenBackIsNeverReadAgain) {
    RecordingState s;
    Aim(s, 1, 10, {0, 0, 1});
    ShotEffect* shot = new ShotEffect(&s, 1);
    const int32_t slot = shot->slot;
    Run(2, 1.0 / 60);
    const size_t reports = s.shapes.size();
    s.Revoke();  // the unit went and its block was pooled
    UpdateEffects(1.0 / 60);
    EXPECT_EQ(EffectInSlot(slot), nullptr) << "the shot ended";
    EXPECT_EQ(s.shapes.size(), reports);
    EXPECT_EQ(s.detaches, 0) << "the pooled block is not told";
}

TEST_F(ShotEffectTest, MoveToEndsTheShot) {
    RecordingState s;
    Aim(s, 1, 10, {0, 0, 1});
    s.endOnMove = true;
    new ShotEffect(&s, 1);
    UpdateEffects(0);
    EXPECT_EQ(s.detaches, 1);
}

TEST_F(ShotEffectTest, StillCurvesGrowOutOfTheirPivot) {
    struct Case {
        float base_height;
        float pivot;
    };
    // The pivot is the direction's length in base heights; a base height of 0 has none.
    const Case cases[] = {{2, -1.5f}, {0, 0}};
    for (const Case& c : cases) {
        RecordingState s;
        Aim(s, 1, 10, {0, 0, 3});
        s.curve = 16;
        s.extraTime = 0.75;
        s.sizes[2] = c.base_height;
        ShotEffect* shot = new ShotEffect(&s, 1);
        EXPECT_FLOAT_EQ(shot->particle()->spawn.pivot[1], c.pivot) << c.base_height;
        EXPECT_DOUBLE_EQ(shot->flightTime(), 0.75);
        EXPECT_FALSE(std::isnan(shot->particle()->current.pivot[1]));
        ClearEffects();
    }
}

TEST_F(ShotEffectTest, HitShapesOfParticles) {
    struct Case {
        const char* name;
        int32_t kind;
        float pivot_x, pivot_y, angle;
        float cx, cz, ex, ez;
    };
    // Half size (2, 1) at (10, 0, 20): the pivot offset (px w, py h) turned by the angle.
    const Case cases[] = {
        {"circle at the centre", kHitShapeCircle, 0, 0, 0, 10, 20, 2, 1},
        {"box doubles its extents", kHitShapeBox, 0, 0, 0, 10, 20, 4, 2},
        {"pivot ahead", kHitShapeCircle, 0, 1, 0, 10, 21, 2, 1},
        {"pivot turned a quarter", kHitShapeCircle, 0, 1, 1.5707964f, 11, 20, 2, 1},
    };
    for (const Case& c : cases) {
        const float uv[4] = {0, 0, 1, 1};
        EffectParticle p(
            MakeParticleRecord({10, 0, 20}, 2, 1, c.angle, 0, uv, c.pivot_x, c.pivot_y), 1, 1);
        const EffectHitShape shape = MakeHitShape(p, c.kind);
        EXPECT_NEAR(shape.centre[0], c.cx, 1e-5) << c.name;
        EXPECT_NEAR(shape.centre[2], c.cz, 1e-5) << c.name;
        EXPECT_FLOAT_EQ(shape.halfExtents[0], c.ex) << c.name;
        EXPECT_FLOAT_EQ(shape.halfExtents[2], c.ez) << c.name;
        EXPECT_FLOAT_EQ(shape.rotation[1], c.angle) << c.name;
    }
}

// [SECTION] Picture

class ShotPictureTest : public ShotEffectTest {
  protected:
    void SetUp() override {
        ShotEffectTest::SetUp();
        picture_ = std::make_unique<ParticlePicture>();
        picture_->Paint(4, 4, [](int, int) { return 0xFFFFFFFFu; });
    }
    void TearDown() override {
        ShotEffectTest::TearDown();
        picture_.reset();
    }
    vorn_test::Picture DrawLayer(int32_t pass) { return picture_->Draw(pass); }

    std::unique_ptr<ParticlePicture> picture_;
};

TEST_F(ShotPictureTest, OpenBeamWithItsRootFlashes) {
    // From x = -0.8 along +x: the strip's aspect makes it 2 x 0.6 long, so it ends at 0.4.
    RecordingState s;
    Aim(s, 28, 0, {1, 0, 0});
    s.position = {-0.8f, 0, 0.5f};
    s.sizes[0] = 0.08f;
    s.sizes[2] = 0.03f;
    s.extraTime = 2;
    s.colour = 0xFF60D0FF;
    ASSERT_NE(CreateAttackEffect(&s), nullptr);
    Run(12, 1.0 / 60);  // open after 5 % of 2 s
    const vorn_test::Picture picture = DrawLayer(1);
    EXPECT_EQ(picture.Rgb(32, 32), 0x60D0FFu) << "inside the beam";
    EXPECT_EQ(picture.Rgb(52, 32), 0x102040u) << "beyond its end";
    EXPECT_EQ(picture.Rgb(32, 20), 0x102040u) << "beside it";
    EXPECT_TRUE(
        vorn_test::MatchesGolden(picture, std::string(VORN_TEST_SOURCE_DIR) + "/golden/beam.png"));
}

TEST_F(ShotPictureTest, ShotWithItsTrail) {
    // In the test view world x and y span the target; the shot flies right along +x.
    RecordingState s;
    Aim(s, 1, 1, {1, 0, 0});
    s.position = {-0.9f, 0, 0.5f};
    s.sizes[0] = 0.06f;
    s.sizes[2] = 0.08f;
    s.colour = 0xFFFFC040;
    s.trailRate = 4;
    new ShotEffect(&s, 1);
    Run(60, 1.0 / 60);  // one second of flight: a copy every quarter unit behind
    const vorn_test::Picture picture = DrawLayer(1);
    // The shot at x = 0.1 (pixel 35.2, 3.4 pixels long), copies about 8 pixels apart behind
    // it (one at pixel 18.9), nothing ahead.
    EXPECT_EQ(picture.Rgb(36, 32), 0xFFC040u);
    const uint32_t trail = picture.Rgb(19, 32);
    EXPECT_NE(trail, 0x102040u);
    EXPECT_NE(trail, 0xFFC040u) << "copies are drawn at seven tenths";
    EXPECT_EQ(picture.Rgb(45, 32), 0x102040u);
    EXPECT_TRUE(vorn_test::MatchesGolden(
        picture, std::string(VORN_TEST_SOURCE_DIR) + "/golden/shot_trail.png"));
}

}  // namespace
