// The ball ring stepped by hand through the registry at 60 steps a second: its timeline
// (sounds, quakes, the darkening and the fade back, the flash, the end at 8.5 s), the
// particles of each stage, and an early end by its unit or by the registry's clearing.
#include "effects/ball_ring_effect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

#include "effects/effect_fade.h"
#include "effects/mesh_effects.h"
#include "effects/particle.h"
#include "effects/screen_flash.h"
#include "foundation/time_random.h"
#include "tests/effects/battle_links_recorder.h"
#include "tests/effects/effect_engine_fixture.h"
#include "tests/effects/particle_picture.h"
#include "tests/effects/sound_requests.h"

namespace {

using platform::Vec3;

constexpr double kStep = 1.0 / 60;
constexpr float kPi = 3.1415927f;
constexpr float k = 1.3f;  // the move's scale
constexpr uint32_t kGreen = 0xC864B478, kGreenSolid = 0xFF64B478;

// A particle flag bit the engine leaves alone.
constexpr uint32_t kSeen = 0x80000000u;

class BallRingTest : public EffectEngineTest {
  protected:
    void SetUp() override {
        EffectEngineTest::SetUp();
        SeedRandom(5489);
        battle = std::make_unique<BattleLinksRecorder>();
        sounds = std::make_unique<SoundRequests>();
        s.typeId = 52;
        s.position = {10, 2, -4};
        s.drawMask = 0x4000;
    }
    void TearDown() override {
        EffectEngineTest::TearDown();
        sounds.reset();
        battle.reset();
    }

    BallRingEffect* Start() {
        ring = dynamic_cast<BallRingEffect*>(CreateAttackEffect(&s));
        EXPECT_NE(ring, nullptr);
        slot = ring ? ring->slot : -1;
        UpdateEffects(0);
        return ring;
    }
    bool Alive() const { return ring && EffectInSlot(slot) == ring; }
    // Steps until the ring's age reaches `age` (or it has gone).
    void RunTo(double age) {
        while (Alive() && ring->age + kStep / 2 < age) UpdateEffects(kStep);
    }
    // One step; the particles of layer 2 made in it (each one seen is marked).
    std::vector<EffectParticle*> StepAndTakeNew() {
        UpdateEffects(kStep);
        std::vector<EffectParticle*> made;
        for (EffectParticle* p : LiveParticles(2)) {
            if (!(p->flags & kSeen)) made.push_back(p);
            p->flags |= kSeen;
        }
        return made;
    }
    static float Distance(const EffectParticle& p, const Vec3& to) {
        return Length(Vec3{p.spawn.position[0], p.spawn.position[1], p.spawn.position[2]} - to);
    }

    DetachCounter s;
    BallRingEffect* ring = nullptr;
    int32_t slot = -1;
    std::unique_ptr<BattleLinksRecorder> battle;
    std::unique_ptr<SoundRequests> sounds;
};

TEST_F(BallRingTest, TheMoveKeepsItsTimeline) {
    ASSERT_NE(Start(), nullptr);
    struct Heard {
        const char* sound;
        std::vector<double> at;  // the ages of the steps that asked for it
    };
    std::vector<Heard> heard = {{"ef104", {}}, {"ef082", {}}, {"ef109", {}}, {"ef933", {}}};
    std::vector<int> counts(heard.size(), 0);
    bool flashed = false;
    double last_age = 0;
    while (Alive()) {
        UpdateEffects(kStep);
        if (!Alive()) break;
        last_age = ring->age;
        for (size_t i = 0; i < heard.size(); ++i) {
            const int n = SoundRequests::Count(heard[i].sound);
            for (; counts[i] < n; ++counts[i]) heard[i].at.push_back(ring->age);
        }
        ForEachEffect(
            [&](Effect* e) {
                auto* flash = dynamic_cast<ScreenFlash*>(e);
                if (!flash || flashed) return;
                EXPECT_GE(ring->age, 5.5 - 1e-9);
                EXPECT_LT(ring->age, 5.5 + kStep);
                EXPECT_EQ(flash->drawMask, 0x4000u);
                flashed = true;
            },
            0, EffectSlotCount());
        if (ring->age < 0.99) {
            EXPECT_EQ(ring->phase(), 0);
        } else if (ring->age > 1.02) {
            EXPECT_EQ(ring->phase(), 1);
        }
        // Dark from the end of its first second on.
        if (ring->age > 1.02 && ring->age < 3) {
            EXPECT_FLOAT_EQ(BattleLinksRecorder::Level(), 0.4f) << ring->age;
        }
    }
    // Over in the step whose age reached 8.5 s.
    EXPECT_GE(last_age, BallRingEffect::kDuration - 2 * kStep);
    EXPECT_LT(last_age, BallRingEffect::kDuration);
    EXPECT_TRUE(flashed);
    auto near = [](const std::vector<double>& ages, const std::vector<double>& expected) {
        if (ages.size() != expected.size()) return false;
        for (size_t i = 0; i < ages.size(); ++i)
            if (ages[i] < expected[i] - 1e-9 || ages[i] > expected[i] + kStep) return false;
        return true;
    };
    EXPECT_TRUE(near(heard[0].at, {1.0, 2.0, 4.5})) << ::testing::PrintToString(heard[0].at);
    EXPECT_TRUE(near(heard[1].at, {3.8, 3.9, 4.0})) << ::testing::PrintToString(heard[1].at);
    EXPECT_TRUE(near(heard[2].at, {4.5}));
    EXPECT_TRUE(near(heard[3].at, {4.5}));
    // Three quakes: the start, the gathering from 1 s, the blast.
    const std::vector<QuakeCall>& quakes = BattleLinksRecorder::Quakes();
    ASSERT_EQ(quakes.size(), 3u);
    const float expected[3][2] = {{1.0f, 0.4f}, {3.0f, 0.8f}, {3.0f, 3.5f}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(quakes[i].duration, expected[i][0]);
        EXPECT_EQ(quakes[i].amplitude, expected[i][1]);
        EXPECT_EQ(quakes[i].frequency, 20.0f);
    }
    // The field brightens again after the move, and the unit hears of its end once.
    EXPECT_EQ(s.detaches, 1);
    for (int i = 0; i < 90; ++i) UpdateEffects(kStep);
    EXPECT_FLOAT_EQ(BattleLinksRecorder::Level(), 1.0f);
}

TEST_F(BallRingTest, BallsConvergeAndOrbsSwell) {
    ASSERT_NE(Start(), nullptr);
    const Vec3 q = s.position;
    int balls = 0, orbs = 0;
    while (Alive() && ring->age < 3.0 - 1e-9) {
        const double before = ring->age;
        for (const EffectParticle* p : StepAndTakeNew()) {
            EXPECT_FALSE(p->depthTest);
            EXPECT_EQ(p->drawMask, 0x4000u);
            if (p->lifetime == 4.2) {
                // The two orbs of the step at 0.5 s: from nothing at the point to 5 k and 10 k.
                ++orbs;
                EXPECT_LT(before, 0.5);
                EXPECT_GE(ring->age, 0.5 - 1e-9);
                EXPECT_EQ(p->spawn.colour, kGreenSolid);
                EXPECT_EQ(Distance(*p, q), 0);
                EXPECT_EQ(p->spawn.halfSize[0], 0);
                EXPECT_FLOAT_EQ(p->halfSize.p1[0], orbs == 1 ? 5 * k : 10 * k);
                EXPECT_EQ(p->halfSize.easing, EasingTable::Get(1));
            } else if (p->halfSize.function == ChannelFunction::kIdentity) {
                // A ball from 10 k to 15 k away, flying onto the point.
                ++balls;
                EXPECT_EQ(p->spawn.colour, kGreen);
                EXPECT_GE(p->lifetime, 0.8);
                EXPECT_LT(p->lifetime, 1.0);
                EXPECT_GE(Distance(*p, q), 10 * k - 1e-3f);
                EXPECT_LE(Distance(*p, q), 15 * k + 1e-3f);
                EXPECT_GE(p->spawn.halfSize[0], 1.8f * k - 1e-5f);
                EXPECT_LE(p->spawn.halfSize[0], 3.6f * k + 1e-5f);
                EXPECT_EQ(p->position.function, ChannelFunction::kToTarget);
                EXPECT_EQ(p->position.easing, EasingTable::Get(4));
                const Vec3 to{p->position.p1[0], p->position.p1[1], p->position.p1[2]};
                EXPECT_EQ(Length(to - q), 0);
                EXPECT_EQ(p->alpha.function, ChannelFunction::kFade);
            }
        }
    }
    EXPECT_EQ(orbs, 2);
    EXPECT_NEAR(balls, 100, 1) << "one every 0.03 s for three seconds";
}

TEST_F(BallRingTest, PillarsRiseInPairsTurningBothWays) {
    ASSERT_NE(Start(), nullptr);
    RunTo(1.0);
    int pairs = 0;
    while (Alive() && ring->age < 3.5) {  // none after the gathering
        const double age = ring->age + kStep;
        int turning[2] = {0, 0};
        for (const EffectParticle* p : StepAndTakeNew()) {
            if (p->spawn.pivot[1] != -1) continue;
            // Standing on a point 2 k below, widening with the time.
            const float radius = (static_cast<float>(age - 1) / 6 + k) * 2.5f;
            const float w = 2 * p->spawn.halfSize[0];
            EXPECT_GE(w, 0.9f * radius - 1e-3f);
            EXPECT_LE(w, 1.1f * radius + 1e-3f);
            EXPECT_FLOAT_EQ(p->spawn.position[1], s.position.y - 2 * k);
            EXPECT_EQ(p->spawn.halfSize[1], 0);
            EXPECT_FLOAT_EQ(p->halfSize.p1[0], 1.25f * w);
            EXPECT_FLOAT_EQ(p->halfSize.p1[1], 5 * w);
            EXPECT_EQ(p->angle.function, ChannelFunction::kToTarget);
            EXPECT_EQ(std::abs(p->angle.p1[0]), kPi);
            ++turning[p->angle.p1[0] > 0];
        }
        EXPECT_EQ(turning[0], turning[1]) << age;
        pairs += turning[0];
    }
    EXPECT_EQ(pairs, 7) << "one pair every 0.3 s from 1.2 s to 3.0 s";
}

TEST_F(BallRingTest, TheBlastAndTheRays) {
    ASSERT_NE(Start(), nullptr);
    struct Expected {
        float w, h, toW, toH;
        uint32_t colour;
        double lifetime;
    };
    const Expected blast[] = {
        {120 * k, k, 120 * k, 0, kGreenSolid, 2.0},      // the flat streaks
        {120 * k, 4 * k, 120 * k, 0, kGreenSolid, 2.0},  //
        {15 * k, 15 * k, 0, 0, kGreenSolid, 2.0},        // the orb's flash
        {30 * k, 30 * k, 36 * k, 0, kGreenSolid, 2.0},   // the orb
        {0, 0, 60 * k, 60 * k, kGreen, 0.6},             // "circle_17"
        {0, 0, 50 * k, 50 * k, 0x64FFFFFFu, 2.0},        // "ring00"
    };
    std::vector<EffectParticle*> made;
    while (Alive() && SoundRequests::Count("ef109") == 0) made = StepAndTakeNew();
    ASSERT_EQ(made.size(), std::size(blast));
    for (const Expected& e : blast) {
        auto it = std::find_if(made.begin(), made.end(), [&](const EffectParticle* p) {
            return p->spawn.halfSize[0] == e.w && p->spawn.halfSize[1] == e.h &&
                   p->halfSize.p1[0] == e.toW && p->halfSize.p1[1] == e.toH &&
                   p->spawn.colour == e.colour && p->lifetime == e.lifetime;
        });
        ASSERT_NE(it, made.end()) << e.w << " x " << e.h;
        EXPECT_EQ((*it)->drawMask, 0x4000u);
        made.erase(it);
    }
    // Rays from 5 s to 7 s, one every 0.03 s, spinning slowly either way.
    RunTo(5.0);
    int rays = 0, spins[2] = {0, 0};
    while (Alive() && ring->age < 7.5)
        for (const EffectParticle* p : StepAndTakeNew()) {
            ++rays;
            EXPECT_FLOAT_EQ(p->halfSize.p1[0], 5 * k);
            EXPECT_FLOAT_EQ(p->halfSize.p1[1], 50 * k);
            EXPECT_EQ(p->angle.function, ChannelFunction::kRate);
            EXPECT_FLOAT_EQ(std::abs(p->angle.p1[0]), kPi * 0.1f);
            ++spins[p->angle.p1[0] > 0];
        }
    EXPECT_NEAR(rays, 67, 1) << "from 5 s to 7 s";
    EXPECT_GT(spins[0], 0);
    EXPECT_GT(spins[1], 0);
}

TEST_F(BallRingTest, EndedEarlyItLeavesTheFieldBright) {
    struct Case {
        const char* name;
        bool by_clearing;
    };
    for (const Case c : {Case{"its unit deletes it", false}, Case{"the registry clears", true}}) {
        SCOPED_TRACE(c.name);
        s.detaches = 0;
        ASSERT_NE(Start(), nullptr);
        RunTo(0.5);  // still darkening
        EXPECT_LT(BattleLinksRecorder::Level(), 1.0f);
        BattleLinksRecorder::Levels().clear();
        if (c.by_clearing) {
            ClearEffects();
            EXPECT_FALSE(HasLiveEffects()) << "the fade back is not made while clearing";
        } else {
            DeleteEffect(ring);
        }
        for (int i = 0; i < 120; ++i) UpdateEffects(kStep);
        // Brightening at once and staying so: the darkening no longer runs beside it.
        for (float level : BattleLinksRecorder::Levels()) EXPECT_EQ(level, 1.0f);
        EXPECT_EQ(BattleLinksRecorder::Levels().empty(), c.by_clearing);
        EXPECT_EQ(s.detaches, 1);
        ClearEffects();
    }
}

TEST_F(BallRingTest, AGoneUnitIsNotTold) {
    ASSERT_NE(Start(), nullptr);
    RunTo(2.0);
    s.Revoke();  // the unit went and its block was pooled
    RunTo(9.0);
    EXPECT_FALSE(Alive()) << "the move plays to its end";
    EXPECT_EQ(s.detaches, 0);
}

TEST_F(BallRingTest, ThreeRingsShrinkOntoThePoint) {
    // Rings are meshes: they need a device (without one each is dropped at once, its sound
    // still heard).
    auto picture = std::make_unique<ParticlePicture>();
    picture->Paint(4, 4, [](int, int) { return 0xFFFFFFFFu; });
    ASSERT_NE(Start(), nullptr);
    RunTo(4.05);
    std::vector<MeshEffect*> rings;
    ForEachEffect(
        [&](Effect* e) {
            if (auto* mesh = dynamic_cast<MeshEffect*>(e)) rings.push_back(mesh);
        },
        0, EffectSlotCount());
    ASSERT_EQ(rings.size(), 3u);
    uint32_t brightest = 0;
    for (const MeshEffect* r : rings) {
        EXPECT_EQ(r->lifetime, 0.5);
        EXPECT_EQ(r->layer, 2);
        EXPECT_FLOAT_EQ(r->spawn.scale[0], 40 * k);
        EXPECT_EQ(r->spawn.scale[1], 0);
        EXPECT_EQ(std::vector<float>(r->spawn.uv, r->spawn.uv + 4),
                  (std::vector<float>{0, 0, 8, 1}));
        EXPECT_EQ(r->scale.function, ChannelFunction::kToTarget);
        EXPECT_EQ(r->scale.easing, EasingTable::Get(4));
        EXPECT_EQ(r->alpha.function, ChannelFunction::kFade);
        EXPECT_TRUE(r->faceCamera);
        EXPECT_FALSE(r->depthTest);
        EXPECT_EQ(r->drawMask, 0x4000u);
        EXPECT_TRUE(r->texture);
        // A band of 32 cells, clear along its bottom row; its top row fades in over the
        // first 0.3 of its time.
        ASSERT_EQ(r->mesh.VertexCount(), 66u);
        brightest = std::max(brightest, r->mesh.vertices.front().colour >> 24);
        EXPECT_GT(r->mesh.vertices.front().colour >> 24, 0u);
        EXPECT_EQ(r->mesh.vertices.back().colour >> 24, 0u);
    }
    EXPECT_EQ(brightest, 255u) << "the first ring, 0.25 s old";
    EXPECT_EQ(SoundRequests::Count("ef082"), 3);
    ClearEffects();
    picture.reset();
}

}  // namespace
