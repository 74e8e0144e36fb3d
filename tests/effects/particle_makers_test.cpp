/*
 * Checks the functions that build ready-made effects: brightness fades, camera quakes, wind
 * columns, ring pulses, explosion sheets, sparkles and the end of a crystal, plus the tick
 * counting for periodic work. A test calls a maker, then either steps the whole registry through
 * UpdateEffects or sets one particle's age by hand, and compares the channels with values worked
 * out from the curve. Fades and quakes are observed through a recorder of the battle links, random
 * draws through ranges or the set of outcomes. The crystal tests replace the global texture hook
 * with one that only notes names, and restore it afterwards. Effects, hooks and recorded levels
 * are shared state, so leftovers count in later checks unless cleared.
 */
#include "effects/particle_makers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "effects/effect_fade.h"
#include "effects/effect_layer.h"
#include "effects/mesh_effects.h"
#include "effects/texture_bank.h"
#include "foundation/time_random.h"
#include "tests/effects/battle_links_recorder.h"
#include "tests/effects/effect_engine_fixture.h"
#include "tests/foundation/d3d_framework_fixture.h"

namespace {

using namespace platform;

constexpr float kPi = 3.14159265358979f;

// Reads the current values, which equal the spawn values until the first update has run.
Vec3 Position(const EffectParticle& p) {
    return {p.current.position[0], p.current.position[1], p.current.position[2]};
}

// The particle's channels at `age` (its layer would run the same).
void RunTo(EffectParticle& p, double age) {
    p.age = age;
    // A step of 0 adds no time, so the channels are evaluated at exactly the age set above. The
    // answer is dropped: an age at or past the lifetime goes unnoticed here.
    p.Update(0);
}

std::vector<EffectParticle*> Particles(int32_t pass) {
    return EffectEngineTest::LiveParticles(pass);
}

using EffectFadeTest = EffectEngineTest;

TEST_F(EffectFadeTest, FadesMoveTheChannelFromFullBrightnessAndEndAtTheirDuration) {
    BattleLinksRecorder battle;
    struct Case {
        double duration;
        float target;
        std::vector<float> levels;  // one a step of 0.25 s, the first step 0
        int32_t steps_alive;        // updates answered true
    };
    // The level falls in a straight line from 1 to the target. For 1.0 s down to 0.4 a step of
    // 0.25 s takes 0.6 x 0.25 = 0.15, giving 0.85, 0.7, 0.55 and 0.4.
    const Case cases[] = {
        {0.5, 0.5f, {1.0f, 0.75f, 0.5f}, 2},
        {1.0, 0.4f, {1.0f, 0.85f, 0.7f, 0.55f, 0.4f}, 4},
        {0.5, 1.0f, {1.0f, 1.0f, 1.0f}, 2},  // a fade back holds full brightness
    };
    for (const Case& c : cases) {
        // The recorder's list outlives one case, so levels of the case before would spoil the
        // count.
        BattleLinksRecorder::Levels().clear();
        EffectFade* fade = StartEffectFade(c.duration, c.target);
        ASSERT_NE(fade, nullptr);
        EffectFade* watched = fade;
        // The registry deletes the fade when it ends. The loop below stops only because the
        // watched pointer then turns null, and `fade` must not be used after that.
        fade->Watch(&watched);
        UpdateEffects(0.25);  // the fade's first update runs with 0
        int32_t alive = 0;
        while (watched) {
            // Entering the loop body means that the update before kept the fade alive. With 0.5 s
            // these are the updates at 0 and 0.25; the one reaching 0.5 ends it, so three levels
            // go with a count of two.
            ++alive;
            UpdateEffects(0.25);
        }
        const std::vector<float>& got = BattleLinksRecorder::Levels();
        ASSERT_EQ(got.size(), c.levels.size()) << c.duration << " " << c.target;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.levels[i], 1e-6f) << i;
        EXPECT_EQ(alive, c.steps_alive);
    }
}

TEST_F(EffectFadeTest, AFadeOfNoDurationSetsTheLevelAtOnceAndNothingFadesWhileClearing) {
    BattleLinksRecorder battle;
    // Zero and negative durations take the same path: the level goes straight to the battle and no
    // effect is made, hence the null answer.
    EXPECT_EQ(StartEffectFade(0, 0.5f), nullptr);
    EXPECT_EQ(StartEffectFade(-1, 0.25f), nullptr);
    EXPECT_EQ(BattleLinksRecorder::Levels(), (std::vector<float>{0.5f, 0.25f}));
    EXPECT_FALSE(HasLiveEffects());

    // An effect whose destructor fades the field back, deleted by ClearEffects.
    struct FadesBack : Effect {
        FadesBack() : Effect(6, 1, 1, 0, true) {}
        ~FadesBack() override {
            StartEffectFade(0, 1.0f);
            // Together the two calls cover both paths, the immediate level and the fade that would
            // need a new effect. Neither may have a result while the registry is being emptied.
            StartEffectFade(1.0, 1.0f);
        }
        bool Update(double) override { return true; }
    };
    new FadesBack;
    // Cleared after the effect is made and before the clearing, so that any level found later can
    // only come from the destructor.
    BattleLinksRecorder::Levels().clear();
    ClearEffects();
    EXPECT_TRUE(BattleLinksRecorder::Levels().empty());
    EXPECT_FALSE(HasLiveEffects());
}

TEST_F(EffectFadeTest, QuakesGoToTheBattleCameraWithTheirFixedShapeAndNowhereWithoutABattle) {
    {
        BattleLinksRecorder battle;
        QuakeCamera(0.7, 0.5f);
        ASSERT_EQ(BattleLinksRecorder::Quakes().size(), 1u);
        const QuakeCall q = BattleLinksRecorder::Quakes()[0];
        EXPECT_EQ(q.duration, 0.7);
        EXPECT_EQ(q.amplitude, 0.5f);
        EXPECT_EQ(q.frequency, 20.0f);
        EXPECT_EQ(q.direction[0], 0);
        EXPECT_EQ(q.direction[1], 0);
        EXPECT_EQ(q.direction[2], 0);
        EXPECT_EQ(q.envelopeTime, 0.75f);
        EXPECT_EQ(q.envelopeLevel, 0.75f);
    }
    // Empties all the links, so the quake below has no receiver; it passes by simply returning,
    // while setting a level reports the lack with false.
    GetEffectBattleLinks() = {};
    QuakeCamera(1, 1);
    EXPECT_FALSE(SetEffectFadeLevel(0.5f));
}

using ParticleMakerTest = EffectEngineTest;

TEST(TicksTest, StepsThatAddUpToAMultipleNeverLoseIt) {
    struct Case {
        double dt, period;
        int32_t steps, ticks;
    };
    // Expected ticks are the whole span divided by the period: 5 steps of 0.05 s hold 25 periods
    // of 0.01 s, and 60 steps of 1/60 s hold 20 of 0.05 s. Neither 0.05 nor 0.1 has an exact
    // binary form, so a summed age can land just beside a multiple, and a tick must be neither
    // lost nor counted twice there.
    const Case cases[] = {
        {0.05, 0.1, 12, 6},  // 0.6 s of twentieths: six tenths
        {0.05, 0.01, 5, 25}, {1.0 / 60, 0.05, 60, 20}, {0.3, 0.1, 2, 6},  // several in one step
        {0.05, 0, 4, 0},                                                  // no period, no ticks
    };
    for (const Case& c : cases) {
        double age = 0;
        int32_t ticks = 0;
        for (int32_t i = 0; i < c.steps; ++i) {
            // The age moves on first, because TicksCrossed takes the age at the end of the step
            // together with the step's length.
            age += c.dt;
            ticks += TicksCrossed(age, c.dt, c.period);
        }
        EXPECT_EQ(ticks, c.ticks) << c.dt << " " << c.period;
    }
}

TEST_F(ParticleMakerTest, AWindColumnLiesFlatSpinsEitherWayAndGrows) {
    // A fixed seed makes the 16 draws repeatable, so the check for both turning directions cannot
    // fail by chance.
    SeedRandom(5489);
    std::set<bool> turns;
    for (int i = 0; i < 16; ++i) {
        auto* wind =
            dynamic_cast<WorldQuadParticle*>(AddWindColumn(1.6, {1, 2, 3}, 4, 16, 0xC8FFFFFF, 1));
        ASSERT_NE(wind, nullptr);
        EXPECT_EQ(wind->layer, 1);
        EXPECT_EQ(wind->axis, (Vec3{0, 1, 0}));
        EXPECT_TRUE(wind->rotateFromUp);
        EXPECT_FALSE(wind->faceCamera);
        EXPECT_TRUE(wind->depthTest);
        EXPECT_GE(wind->spawn.angle, 0);
        EXPECT_LE(wind->spawn.angle, 2 * kPi);
        // The sign is the turning direction and the size the speed in radians a second, so the
        // range is checked on the absolute value.
        const float rate = wind->angle.p1[0];
        EXPECT_GE(std::fabs(rate), 0.5f);
        EXPECT_LE(std::fabs(rate), 1.0f);
        turns.insert(rate > 0);
        RunTo(*wind, 0.4);  // a quarter of its life: sqrt gives half the growth
        // The half size grows from 4 to 16: at 0.4 of 1.6 s the square root of 0.25 is 0.5, and 4
        // + 0.5 x 12 = 10. The angle below uses the 0.4 s themselves, not the fraction of life.
        EXPECT_NEAR(wind->current.halfSize[0], 10, 1e-4f);
        EXPECT_NEAR(wind->current.angle, wind->spawn.angle + 0.4f * rate, 1e-5f);
        EXPECT_EQ(wind->current.colour >> 24, 0xC8u) << "fully in from 0.2 to 0.6";
    }
    EXPECT_EQ(turns.size(), 2u) << "both turning directions are drawn";
}

TEST_F(ParticleMakerTest, ARingPulseSpringsOpenAndAnExplosionSheetHoldsItsLastCell) {
    EffectParticle* ring = AddRingPulse("ring00", 2.0, {0, 1, 0}, 40, 0x64FFFFFF, 2);
    ASSERT_NE(ring, nullptr);
    EXPECT_FALSE(ring->depthTest);
    EXPECT_EQ(ring->spawn.halfSize[0], 0);
    RunTo(*ring, 2.0 / 16);  // x^(1/4) of 1/16 is a half
    EXPECT_NEAR(ring->current.halfSize[0], 20, 1e-4f);
    EXPECT_NEAR(ring->current.halfSize[1], 20, 1e-4f);

    // Explosion sheets take the lowest free slot of layer 1, not the most recently freed.
    EffectParticle* first = AddExplosionSheet({0, 0, 0}, 3, 0x10);
    EffectParticle* second = AddExplosionSheet({1, 0, 0}, 3, 0x10);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Noted before the removals, since the particle must not be read once it has been removed.
    const int32_t low = first->slot;
    ASSERT_LT(low, second->slot);
    RemoveParticle(first);
    // Removing the higher slot last makes it the most recently freed one. A maker that reused the
    // latest slot would therefore get this one and fail the check.
    RemoveParticle(second);
    EffectParticle* third = AddExplosionSheet({2, 0, 0}, 3, 0x10);
    EXPECT_EQ(third->slot, low);
    auto* sheet = static_cast<SheetParticle*>(third);
    EXPECT_EQ(sheet->drawMask, 0x10u);
    EXPECT_FALSE(sheet->depthTest);
    EXPECT_EQ(sheet->layer, 1);
    EXPECT_EQ(sheet->sheet.CellAt(0.55), 8);
    EXPECT_EQ(sheet->sheet.CellAt(0.99), 15);
    EXPECT_EQ(sheet->sheet.CellAt(5.0), 15);
    RunTo(*sheet, 0.9);
    // Half of 255 is 127.5; the tolerance of 1 accepts it whether the byte was rounded or cut off.
    EXPECT_NEAR(static_cast<double>(sheet->current.colour >> 24), 127.5, 1.0) << "fading out";
}

TEST_F(ParticleMakerTest, ASparkleFliesItsDistanceAndTwinklesUpToItsAlpha) {
    SeedRandom(7);
    const Vec3 p{5, 0, -5};
    TrailParticle* sparkle =
        AddSparkle("cross_00", 1.0, p, 0.8f, 3, 0xB46464C8, easing::AbsSin10Pi);
    ASSERT_NE(sparkle, nullptr);
    EXPECT_EQ(sparkle->layer, 2);
    EXPECT_EQ(sparkle->spawn.colour, 0x006464C8u) << "it starts unseen";
    EXPECT_EQ(sparkle->trailInterval, 0.1);
    EXPECT_EQ(sparkle->trailLifetime, 1.0);
    EXPECT_FALSE(sparkle->depthTest);
    RunTo(*sparkle, 0.05);  // |sin 10 pi x| is 1 here
    EXPECT_EQ(sparkle->current.colour >> 24, 0xB4u);
    RunTo(*sparkle, 0.1);
    // sin(10 pi x 0.1) is sin(pi), zero but for rounding, so a last bit of alpha is allowed.
    EXPECT_LE(sparkle->current.colour >> 24, 1u);
    // Just short of the lifetime, where nearly the whole distance of 3 is covered. Only the length
    // of the path is checked, not its direction.
    RunTo(*sparkle, 0.9999);
    EXPECT_NEAR(Length(Position(*sparkle) - p), 3, 1e-2f);

    // Without a twinkle one of three sine curves is drawn; over many draws all three come.
    std::set<EasingFunction> curves;
    for (int i = 0; i < 64; ++i)
        curves.insert(AddSparkle("cross_00", 1, p, 1, 1, 0xFF000000, nullptr)->alpha.easing);
    // Comparing whole sets proves two things: no curve is missing and no fourth one is ever drawn
    // in these 64 calls.
    EXPECT_EQ(curves,
              (std::set<EasingFunction>{easing::AbsSin2Pi, easing::AbsSin3Pi, easing::AbsSin4Pi}));
}

TEST_F(ParticleMakerTest, MakersAnswerNullWhileClearing) {
    // Starts as true so that the test also fails if the destructor never runs. It is static
    // because a local struct cannot use the function's automatic variables.
    static bool made = true;
    struct MakesParticles : Effect {
        MakesParticles() : Effect(6, 1, 1, 0, true) {}
        ~MakesParticles() override {
            // The chain goes on only while the makers answer null, so all four are called exactly
            // when the result is false.
            made = AddWindColumn(1, {}, 1, 2, 0, 1) || AddRingPulse("ring00", 1, {}, 1, 0, 2) ||
                   AddSparkle("cross_00", 1, {}, 1, 1, 0, nullptr) || AddExplosionSheet({}, 1, 1);
        }
        bool Update(double) override { return true; }
    };
    new MakesParticles;
    ClearEffects();
    EXPECT_FALSE(made);
    // A refused maker must not leave an empty layer behind either.
    EXPECT_EQ(GetEffectLayer(1), nullptr);
    EXPECT_EQ(GetEffectLayer(2), nullptr);
}

// Crystals are meshes: they need the headless device.
class CrystalEndTest : public D3DFrameworkTest {
  protected:
    void SetUp() override {
        D3DFrameworkTest::SetUp();
        ResetEffects();
        SetEffectUpdateMask(kEffectMaskAll);
        // Copied before the hook is replaced, since TearDown puts this copy back for the tests
        // that follow.
        saved_ = GetEffectEngineHooks();
        Requested().clear();
        // Refusing each picture does not stop the particles from being made; the tests need only
        // the names asked for. The lambda captures nothing, which is why the list is reached
        // through a static function.
        GetEffectEngineHooks().loadTexture = [](const char* name, D3DTexture**) {
            Requested().push_back(name);
            return false;
        };
        // Crystal loads its texture directly and must succeed although the hook refuses, so a real
        // file has to exist.
        PutFile("bmp\\effect\\ice_00.png",
                WritePng(Picture{4, 4, std::vector<uint32_t>(16, 0xFF8080FF)}));
    }
    void TearDown() override {
        // Effects go first, while the device their meshes were made with still exists.
        ClearEffects();
        GetEffectEngineHooks() = saved_;
        D3DFrameworkTest::TearDown();
    }
    static std::vector<std::string>& Requested() {
        static std::vector<std::string> names;
        return names;
    }
    // A double pyramid of 4 columns at `at` with the given strength.
    MeshEffect* Crystal(const Vec3& at, int32_t strength, bool textured) {
        const float uv[4] = {0, 0, 2, 3};
        auto* c = new MeshEffect(MakeMeshRecord(at, {1, 1, 1}, 0, 0x646464C8, uv), 1.0, 2);
        EXPECT_TRUE(c->mesh.BuildSphereBand(4, 2, 0, kPi));
        if (textured) {
            EXPECT_TRUE(
                LoadEffectTexture(c->texture, "ice_00", 0, 0, 0, kPoolManaged, kD3DXFilterNone));
        }
        c->endAction = CrystalEndAction;
        // The strength travels in the end argument, where the end action finds it.
        c->endArgument = strength;
        return c;
    }
    EffectEngineHooks saved_;
};

TEST_F(CrystalEndTest, AStrongCrystalShattersIntoItsPictureAndThrowsEightSparkles) {
    SeedRandom(11);
    const Vec3 at{6, 0, 0};
    MeshEffect* crystal = Crystal(at, 34, true);
    // The age equals the lifetime of 1.0, so a step of 0 is enough to end the crystal and run its
    // end action. Update is called directly, not by the registry, so the test deletes the crystal
    // itself.
    crystal->age = 1.0;
    EXPECT_FALSE(crystal->Update(0)) << "the crystal ends";
    int32_t pieces = 0, sparkles = 0;
    Vec3 centre{};
    for (EffectParticle* p : Particles(2)) {
        if (dynamic_cast<TriangleParticle*>(p)) {
            ++pieces;
            centre = centre + Position(*p);
            // Pieces fly at 0.7-1.3 times half the strength.
            const Vec3 v{p->position.p1[0], p->position.p1[1], p->position.p1[2]};
            // A piece's p1 is a velocity, so its length is the speed: between 11.9 and 22.1 for
            // strength 34.
            EXPECT_GE(Length(v), 0.7f * 17 - 1e-3f);
            EXPECT_LE(Length(v), 1.3f * 17 + 1e-3f);
        } else if (auto* s = dynamic_cast<TrailParticle*>(p)) {
            ++sparkles;
            EXPECT_NEAR(s->trailLifetime, s->lifetime / 3, 1e-6);
            EXPECT_GE(s->lifetime, 0.7 - 1e-6);
            EXPECT_LE(s->lifetime, 1.1 + 1e-6);
            EXPECT_EQ(s->alpha.easing, easing::AbsSin10Pi);
            EXPECT_EQ(s->spawn.colour & 0xFFFFFFu, 0x6464C8u);
            EXPECT_GE(s->alpha.p1[0] * 255, 90 - 1e-3f);
            EXPECT_LT(s->alpha.p1[0] * 255, 180);
            EXPECT_EQ(Position(*s), at);
            // A sparkle's p1 is the point it flies to, not a velocity, so the start is subtracted
            // to get its distance: between 23.8 and 44.2.
            const Vec3 to{s->position.p1[0], s->position.p1[1], s->position.p1[2]};
            EXPECT_GE(Length(to - at), 0.7f * 34 - 1e-3f);
            EXPECT_LE(Length(to - at), 1.3f * 34 + 1e-3f);
        }
    }
    EXPECT_EQ(pieces, 16);
    EXPECT_EQ(sparkles, 8);
    centre = centre * (1.0f / 16);
    // The crystal stands at x = 6, so pieces started around the origin would miss by far.
    EXPECT_NEAR(centre.x, at.x, 0.5f) << "pieces start where the crystal stands";
    // The pieces ask for the crystal's own picture by its bare name, the sparkles for crosses.
    EXPECT_EQ(std::count(Requested().begin(), Requested().end(), "ice_00"), 16);
    EXPECT_EQ(std::count(Requested().begin(), Requested().end(), "cross_00"), 8);
    DeleteEffect(crystal);
}

TEST_F(CrystalEndTest, AWeakCrystalJustEndsAndAnUntexturedOneOnlySparkles) {
    MeshEffect* weak = Crystal({}, 0, true);
    // The end action is called directly, without ageing the crystal. Strength 0 yields no
    // particles even with a texture, and the answer is false in both cases here, so the crystal
    // ends either way.
    EXPECT_FALSE(CrystalEndAction(*weak));
    EXPECT_TRUE(Particles(2).empty());
    DeleteEffect(weak);

    MeshEffect* plain = Crystal({}, 10, false);
    EXPECT_FALSE(CrystalEndAction(*plain));
    // Without a texture there is no picture to break into pieces, but the eight sparkles still
    // come.
    EXPECT_EQ(Particles(2).size(), 8u);
    for (EffectParticle* p : Particles(2)) EXPECT_NE(dynamic_cast<TrailParticle*>(p), nullptr);
    DeleteEffect(plain);
}

}  // namespace
