/*
 * Runs the strikes without the moves that normally start them, and checks their waves, placement
 * and end. A strike makes some effects at once and the rest in timed waves, reading its place from
 * the EffectState block while that exists. The tests step the registry and then inspect the
 * particles in passes 1 and 2, the live effects and the recorded sounds and quakes. As the first
 * update is age 0, a wave due at 0.1 s comes with the second update of 0.1.
 */
#include "effects/strikes.h"

#include <gtest/gtest.h>

#include <cmath>

#include "effects/effect_fade.h"
#include "effects/lightning.h"
#include "effects/particle.h"
#include "tests/effects/special_move_fixture.h"

namespace {

using namespace platform;

// Two of these are exactly the 0.25 s delay of the blasts made directly below; the other tests
// pass their own step.
constexpr double kStep = 0.125;

// The end point of the particle's path, not its present place, so it can be checked as soon as the
// particle is made.
Vec3 Target(const EffectParticle& p) {
    return {p.position.p1[0], p.position.p1[1], p.position.p1[2]};
}
Vec3 Spawn(const EffectParticle& p) {
    return {p.spawn.position[0], p.spawn.position[1], p.spawn.position[2]};
}

// Steps a strike until it is gone; answers the steps it took after its first update.
int32_t RunOut(double dt) {
    // This update puts the strike at age 0 and is left out of the count, so the answer times dt is
    // the strike's length.
    UpdateEffects(dt);
    int32_t steps = 0;
    // Waits for all three classes, so a strike left over from an earlier case would lengthen the
    // count.
    while (!SpecialMoveTest::Live<ThunderStrike>().empty() ||
           !SpecialMoveTest::Live<MonsterStrike>().empty() ||
           !SpecialMoveTest::Live<HordeStrike>().empty()) {
        UpdateEffects(dt);
        // A strike that never ends gives 1001 steps and a failed comparison instead of a hang.
        if (++steps > 1000) break;
    }
    return steps;
}

using StrikeTest = SpecialMoveTest;

// A strike starts the brightening fade itself and leaves the block attached, so the same block can
// serve its move until that ends.
TEST_F(StrikeTest, EveryStrikeEndsByItsWavesAndBrightensTheField) {
    struct Case {
        int32_t type;
        Effect* (*create)(EffectState*);
        double dt;
        int32_t steps;  // to its end
        const char* firstSound;
    };
    // Steps times dt give the lengths: 20 * 0.05 = 1 s, 23 * 0.05 = 1.15 s and 14 * 0.05 = 0.7 s.
    // A null sound skips the check of the first request.
    const Case cases[] = {
        {19, CreateThunderStrike, 0.05, 20, "ef930"},  // ten waves of a tenth
        {47, CreateMonsterStrike, 0.05, 23, "ef047"},  // twenty waves of 0.05, 0.2 to 1.15 s
        {48, CreateHordeStrike, 0.05, 14, nullptr},    // ends at 0.7 s
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Removes the fade of the case before, which would otherwise make two where exactly one is
        // expected.
        ClearEffects();
        Sounds().clear();
        BattleLinksRecorder::Quakes().clear();
        CountingState s;
        Aim(s, c.type, {10, 0, 20});
        ASSERT_NE(c.create(&s), nullptr);
        if (c.firstSound) {
            ASSERT_FALSE(Sounds().empty());
            EXPECT_EQ(Sounds()[0], c.firstSound);
        }
        EXPECT_EQ(RunOut(c.dt), c.steps);
        EXPECT_EQ(BattleLinksRecorder::Quakes().size(), 1u);
        const std::vector<EffectFade*> fades = Live<EffectFade>();
        ASSERT_EQ(fades.size(), 1u) << "the field brightens again";
        EXPECT_EQ(fades[0]->targetLevel, 1.0f);
        EXPECT_EQ(s.detaches, 0) << "the move detaches, not its strike";
    }
}

// The target is off the origin on x and z, so a strike that ignored its block's position would
// fail.
TEST_F(StrikeTest, ThunderBoltsSpanTheStageThenRowsOfExplosionsMarchForward) {
    CountingState s;
    Aim(s, 19, {10, 0, 20});
    CreateThunderStrike(&s);
    // Read before any update: the bolts come with the strike itself. Around x = 10 and z = 20 they
    // reach from x = -20 to 40 and from z = -16 to 56.
    const std::vector<GrowingLightningBolt*> bolts = Live<GrowingLightningBolt>();
    ASSERT_EQ(bolts.size(), 14u);
    EXPECT_NEAR(bolts.front()->start.x, 10 - 30, 1e-4f);
    EXPECT_NEAR(bolts.back()->start.x, 10 + 30, 1e-4f);
    for (const GrowingLightningBolt* b : bolts) {
        EXPECT_EQ(b->drawMask, 0x10u);
        EXPECT_FALSE(b->depthTest);
        EXPECT_NEAR(b->start.z, 20 - 36, 1e-4f);
        EXPECT_NEAR(b->end.z, 20 + 36, 1e-4f);
    }
    EXPECT_EQ(CountOf(Pictures(), "thunder_04"), 0) << "bolts load their own picture";

    UpdateEffects(0.1);
    UpdateEffects(0.1);  // the first wave
    std::vector<SheetParticle*> sheets = Particles<SheetParticle>(1);
    ASSERT_EQ(sheets.size(), 12u);
    for (const SheetParticle* p : sheets) {
        // The back row is centred on z = 20 - 30 = -10 and may scatter by 10 either way. The half
        // sizes below lie between 7.5 and 15.
        EXPECT_NEAR(p->spawn.position[2], 20 - 30, 10.0f + 1e-3f) << "the back row";
        EXPECT_GE(p->spawn.halfSize[0], 60.0f / 8 - 1e-4f);
        EXPECT_LE(p->spawn.halfSize[0], 60.0f / 4 + 1e-4f);
        EXPECT_EQ(p->drawMask, 0x10u);
    }
    // Nine more waves join the first, and 10 * 12 = 120 holds only if no sheet has expired by 1 s.
    for (int i = 0; i < 9; ++i) UpdateEffects(0.1);
    EXPECT_EQ(Particles<SheetParticle>(1).size(), 120u) << "ten rows of twelve";
}

// Parity decides a row's direction, mirroring and picture together, so a change to one of them
// must keep the others in step.
TEST_F(StrikeTest, MonsterRowsRaceInTurnsAndOddRowsAreMirrored) {
    CountingState s;
    Aim(s, 47, {0, 1, 0});
    CreateMonsterStrike(&s);
    const std::vector<EffectParticle*> monsters = Particles<EffectParticle>(1);
    ASSERT_EQ(monsters.size(), 14u);
    for (size_t i = 0; i < monsters.size(); ++i) {
        const EffectParticle& m = *monsters[i];
        const bool odd = i % 2 != 0;
        SCOPED_TRACE(i);
        EXPECT_NEAR(Spawn(m).x, odd ? 36 : -36, 1e-4f);
        EXPECT_NEAR(Target(m).x, odd ? -36 : 36, 1e-4f) << "even rows one way, odd the other";
        // Row 0 lies at z = -30 and row 13 at 30, with 60 / 13, about 4.6, between neighbours.
        EXPECT_NEAR(Spawn(m).z, (static_cast<float>(i) / 13 - 0.5f) * 60, 1e-4f);
        // Swapping the left and right texture coordinates mirrors the picture for the rows that
        // run the other way.
        EXPECT_EQ(m.spawn.uv[0], odd ? 1.0f : 0.0f);
        EXPECT_EQ(m.spawn.uv[2], odd ? 0.0f : 1.0f);
        EXPECT_EQ(m.drawMask, 0x10u);
        EXPECT_FALSE(m.depthTest);
    }
    // Even rows show the first picture, odd rows the second.
    std::vector<std::string> asked;
    // The strike asks for other pictures too. The filtered names keep the order of the requests,
    // one a row, so the index gives the row's parity.
    for (const std::string& name : Pictures())
        if (name.rfind("monster_", 0) == 0) asked.push_back(name);
    ASSERT_EQ(asked.size(), 14u);
    for (size_t i = 0; i < asked.size(); ++i) EXPECT_EQ(asked[i], kMonsterPictures[i % 2]) << i;
    EXPECT_EQ(Particles<EffectParticle>(2).size(), 14u) << "a streak a row";

    // Nothing before 0.2 s; then three puffs a row a wave; the quake at 0.4 s.
    UpdateEffects(0.05);
    for (int i = 0; i < 3; ++i) UpdateEffects(0.05);
    EXPECT_EQ(Particles<EffectParticle>(2).size(), 14u);
    UpdateEffects(0.05);  // 0.2 s
    // 14 streaks and 14 * 3 puffs make 56, so the streaks must still be alive here.
    EXPECT_EQ(Particles<EffectParticle>(2).size(), 14u + 14 * 3);
    EXPECT_TRUE(BattleLinksRecorder::Quakes().empty());
    // Five steps lead to 0.45 s, half a step clear of rounding trouble at 0.4 s.
    for (int i = 0; i < 5; ++i) UpdateEffects(0.05);  // past 0.4 s
    ASSERT_EQ(BattleLinksRecorder::Quakes().size(), 1u);
    EXPECT_EQ(BattleLinksRecorder::Quakes()[0].duration, 2.1);
}

// A wave is 20 blasts, two in each of ten columns. One of them is a thunder ball, in columns 2 to
// 7, and every second wave is silent.
TEST_F(StrikeTest, EachHordeWaveHasOneThunderBallFirstOfItsPair) {
    CountingState s;
    Aim(s, 48, {0, 0, 0});
    CreateHordeStrike(&s);
    UpdateEffects(0.05);
    for (int32_t wave = 0; wave < 6; ++wave) {
        SCOPED_TRACE(wave);
        const size_t before = Live<HordeBlast>().size();
        UpdateEffects(0.05);
        const std::vector<HordeBlast*> all = Live<HordeBlast>();
        ASSERT_EQ(all.size(), before + 20);
        int32_t thunders = 0, sounds = 0;
        // The new blasts are taken from the tail of the slot scan. That works only while no
        // earlier blast has ended, since a freed slot could be filled again out of order.
        for (size_t i = before; i < all.size(); ++i) {
            const HordeBlast& b = *all[i];
            const size_t n = i - before;  // column n / 2, n % 2 within its pair
            thunders += b.thunder;
            sounds += b.sound;
            if (b.thunder) {
                EXPECT_EQ(n % 2, 0u) << "first of its pair";
                EXPECT_GE(n / 2, 2u);
                EXPECT_LT(n / 2, 8u);
            }
            // Waves 0, 2 and 4 sound, once a pair: n = 6 is the first of column 3 and sounds
            // there, n = 7 does not.
            EXPECT_EQ(b.sound, n % 2 == 0 && wave % 2 == 0);
            EXPECT_EQ(b.blastMask, 0x10u);
        }
        EXPECT_EQ(thunders, 1);
        EXPECT_EQ(sounds, wave % 2 == 0 ? 10 : 0);
    }
    UpdateEffects(0.05);
    EXPECT_EQ(Live<HordeBlast>().size(), 120u) << "six waves only";
    // Sprites run inwards from both sides and arrive where their blast waits.
    for (const SheetParticle* p : Particles<SheetParticle>(1)) {
        EXPECT_LT(std::fabs(Target(*p).x), std::fabs(Spawn(*p).x) + 8 * 4.5f);
        EXPECT_EQ(p->sheet.mode, SpriteSheet::kLoop);
    }
    // Compares the first of each list, so it relies on a sprite and its blast being made in the
    // same order.
    EXPECT_EQ(Live<HordeBlast>()[0]->position, Target(*Particles<SheetParticle>(1)[0]));
}

// A blast waits out its delay and then leaves a ball or a sheet behind. Being removed by a clear
// must not count as that end.
TEST_F(StrikeTest, HordeBlastsEndInABallOrASheetButNotWhileClearing) {
    new HordeBlast(0.25, {1, 0, 1}, 2, 0x20, true, true);
    new HordeBlast(0.25, {2, 0, 2}, 3, 0x20, false, true);
    new HordeBlast(0.25, {3, 0, 3}, 3, 0x20, false, false);
    UpdateEffects(kStep);
    UpdateEffects(kStep);
    EXPECT_EQ(Live<HordeBlast>().size(), 3u);
    EXPECT_TRUE(Live<ThunderBall>().empty());
    // The three updates stand at 0, 0.125 and 0.25 s, so the blasts are still waiting after the
    // second and gone after the third.
    UpdateEffects(kStep);  // 0.25 s
    EXPECT_TRUE(Live<HordeBlast>().empty());
    const std::vector<ThunderBall*> balls = Live<ThunderBall>();
    ASSERT_EQ(balls.size(), 1u);
    // The size of 2 given to the blast becomes a reach of 4.
    EXPECT_EQ(balls[0]->reach, 4.0f);
    EXPECT_EQ(balls[0]->position, (Vec3{1, 0, 1}));
    const std::vector<SheetParticle*> sheets = Particles<SheetParticle>(1);
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[0]->drawMask, 0x20u);
    EXPECT_EQ(Sounds(), (std::vector<std::string>{"ef931", "ef060", "ef061"}));

    ClearEffects();
    Sounds().clear();
    // These are cleared before their first update, one of each kind. If their removal made a ball
    // or a sheet, the registry would not be empty afterwards.
    new HordeBlast(1, {}, 1, 1, true, true);
    new HordeBlast(1, {}, 1, 1, false, true);
    ClearEffects();
    EXPECT_TRUE(Sounds().empty());
    EXPECT_FALSE(HasLiveEffects());
}

// The strike reads its block's position on each update and keeps a copy, which serves the
// remaining waves once the block is gone.
TEST_F(StrikeTest, AStrikeOutlivingItsBlockKeepsTheLastPlaceItSaw) {
    auto* s = new CountingState;
    Aim(*s, 19, {5, 0, 5});
    CreateThunderStrike(s);
    UpdateEffects(0.1);
    // Moved between the age 0 update and the first wave, so all ten waves belong around x = 7,
    // from -23 to 37, and none around the 5 it started with.
    s->position = {7, 0, 5};
    UpdateEffects(0.1);  // a wave at the block's new place
    delete s;            // the unit went; its block with it
    // Nine waves follow without a block, and the full 120 sheets show that losing it does not cut
    // the strike short.
    for (int i = 0; i < 9; ++i) UpdateEffects(0.1);
    const std::vector<SheetParticle*> sheets = Particles<SheetParticle>(1);
    ASSERT_EQ(sheets.size(), 120u);
    for (const SheetParticle* p : sheets) EXPECT_NEAR(p->spawn.position[0], 7, 30 + 1e-3f);
}

}  // namespace
