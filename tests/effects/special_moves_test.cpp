/*
 * Steps the special moves of types 19, 20, 47 and 48, and the crystal burst, through their lives
 * by hand and checks what each leaves behind. A move is made from an EffectState block, freezes
 * the update mask, darkens the field, shows its cut-ins, starts its strike and lets the block go
 * as it ends. Effects are found again by class in the registry, while sounds, quakes and
 * brightness come from shared recorders that outlast a single case and so are cleared before
 * counting. The first update after an effect is made puts it at age 0, so timings count from the
 * step after it.
 */
#include "effects/special_moves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "effects/cut_in.h"
#include "effects/effect_fade.h"
#include "effects/mesh_effects.h"
#include "effects/particle_makers.h"
#include "tests/effects/special_move_fixture.h"

namespace {

using namespace platform;

// Steps of 1/8 s add up exactly, so each timeline moment falls into a known step.
constexpr double kStep = 0.125;

// Whether the strike of a move of `type` is alive.
bool StrikeLives(int32_t type) {
    // Type 48 takes the default branch, and so would a type not listed here: a new move needs its
    // own case, or the tests would look for a HordeStrike.
    switch (type) {
        case 19:
            return !SpecialMoveTest::Live<ThunderStrike>().empty();
        case 20:
            return !SpecialMoveTest::Live<ElementBurst>().empty();
        case 47:
            return !SpecialMoveTest::Live<MonsterStrike>().empty();
        default:
            return !SpecialMoveTest::Live<HordeStrike>().empty();
    }
}

// The kinds stand in the manager's own order, which the comparison with {4, 2} relies on. Without
// a manager the list is empty, so a missing cut-in fails the comparison instead of reading through
// null.
std::vector<int32_t> CutInKinds() {
    std::vector<int32_t> kinds;
    if (CutInManager* m = GetCutInManager())
        for (const auto& c : m->cutIns) kinds.push_back(c->kind);
    return kinds;
}

// Follows one move of each type alone from start to end. Ages are compared with == on doubles,
// which holds only because the times in the table are multiples of kStep.
TEST_F(SpecialMoveTest, EachMoveFreezesDarkensStrikesAtItsAgeAndEnds) {
    struct Case {
        int32_t type;
        double strike, end;
        std::vector<int32_t> cutIns;  // after 0.25 s
    };
    // In steps after the first update, type 19 strikes at 1.5 / 0.125 = 12 and ends at 28, while
    // type 47 strikes at 16 and ends at 32.
    const Case cases[] = {
        {19, 1.5, 3.5, {0}},
        {20, 1.5, 3.5, {1}},
        {47, 2.0, 4.0, {4, 2}},
        {48, 1.5, 4.0, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The cases share one registry and one set of recorders. Without these clears the second
        // case would count \"ef104\" twice.
        ClearEffects();
        Sounds().clear();
        BattleLinksRecorder::Levels().clear();
        CountingState s;
        Aim(s, c.type, {0, 0, 0});
        Effect* move = CreateAttackEffect(&s);
        ASSERT_NE(dynamic_cast<SpecialMoveEffect*>(move), nullptr);
        EXPECT_EQ(SpecialMoveCount(), 1);
        EXPECT_EQ(GetEffectUpdateMask(), kEffectMaskFrozen);
        EXPECT_EQ(CountOf(Sounds(), "ef104"), 1);

        UpdateEffects(kStep);  // the move's first update: age 0
        double age = 0;
        bool struck = false;
        // The block's detach ends the loop, not the registry. The age check at the bottom bounds
        // it, so a move that never lets go fails one step past its end instead of hanging.
        while (s.detaches == 0) {
            UpdateEffects(kStep);
            age += kStep;
            if (age == 0.25) {
                EXPECT_EQ(CutInKinds(), c.cutIns);
            }
            if (age == 0.5) {
                EXPECT_FLOAT_EQ(BattleLinksRecorder::Level(), 0.5f) << "darkened";
            }
            // Only the first sighting counts, as the strike stays alive for several steps and may
            // be gone before its move ends.
            if (!struck && StrikeLives(c.type)) {
                struck = true;
                EXPECT_EQ(age, c.strike);
            }
            ASSERT_LE(age, c.end);
        }
        EXPECT_TRUE(struck);
        EXPECT_EQ(age, c.end) << "detached as it ended";
        // The loop leaves after the first step with a detach, so a 2 here would mean the block was
        // let go twice within that step.
        EXPECT_EQ(s.detaches, 1);
        EXPECT_EQ(SpecialMoveCount(), 0);
        EXPECT_EQ(GetEffectUpdateMask(), kEffectMaskAll);
        EXPECT_TRUE(Live<SpecialMoveEffect>().empty());
    }
}

// The freeze has to be counted per move: if the first move to end simply restored the mask, the
// particle would drift again under the second.
TEST_F(SpecialMoveTest, TwoOverlappingMovesHoldTheFreezeUntilTheSecondEnds) {
    CountingState a, b;
    Aim(a, 19);
    Aim(b, 48);
    // An attack particle (bit 31 alone) drifting along x.
    const float uv[4] = {0, 0, 1, 1};
    auto* shot = new EffectParticle(MakeParticleRecord({0, 0, 0}, 1, 1, 0, 0xFFFFFFFF, uv), 100, 1);
    // The frozen mask does not let this bit through, so the particle's x position shows directly
    // whether the freeze holds.
    shot->updateMask = 0x80000000u;
    SetPositionRate(*shot, {1, 0, 0}, nullptr);
    GetOrCreateEffectLayer(shot, false);

    CreateAttackEffect(&a);
    UpdateEffects(kStep);
    for (int i = 0; i < 8; ++i) UpdateEffects(kStep);  // a is 1 s old
    // The second move gets its first update when the first is 1.125 s old, so it ends at 1.125 +
    // 4.0 = 5.125 s on that clock, 13 steps after the first ends at 3.5 s.
    CreateAttackEffect(&b);
    EXPECT_EQ(SpecialMoveCount(), 2);
    while (a.detaches == 0) UpdateEffects(kStep);
    EXPECT_EQ(SpecialMoveCount(), 1);
    EXPECT_EQ(GetEffectUpdateMask(), kEffectMaskFrozen) << "the second still runs";
    // Taken after the first move has gone, so the next step tests the freeze that the second one
    // holds alone.
    const float still = shot->current.position[0];
    UpdateEffects(kStep);
    EXPECT_EQ(shot->current.position[0], still) << "attack particles stand still";
    while (b.detaches == 0) UpdateEffects(kStep);
    EXPECT_EQ(SpecialMoveCount(), 0);
    EXPECT_EQ(GetEffectUpdateMask(), kEffectMaskAll);
    UpdateEffects(kStep);
    EXPECT_GT(shot->current.position[0], still) << "they move again";
}

// Cuts a type 19 move short in three ways, all before its strike is due at step 12.
TEST_F(SpecialMoveTest, AMoveWithoutItsStrikeBrightensTheFieldItDarkened) {
    // Deleted while it darkens, deleted later, or its block gone by the strike's time: no
    // strike, and the field ends at full brightness and stays there.
    struct Case {
        const char* what;
        int32_t steps;  // before the cut
        bool deleteMove;
    };
    // Two steps are 0.25 s, while the level is still falling to the 0.5 it has at 0.5 s. Eight
    // steps are 1 s, when the field is dark but the strike is still 0.5 s off.
    const Case cases[] = {
        {"deleted darkening", 2, true},
        {"deleted dark", 8, true},
        {"block gone", 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearEffects();
        BattleLinksRecorder::Levels().clear();
        // On the heap, so that the last case can destroy the block while its move still runs.
        auto* s = new CountingState;
        Aim(*s, 19);
        Effect* move = CreateAttackEffect(s);
        UpdateEffects(kStep);
        for (int i = 0; i < c.steps; ++i) UpdateEffects(kStep);
        EXPECT_LT(BattleLinksRecorder::Level(), 1.0f);
        if (c.deleteMove) {
            // Deleting a move detaches its block, so the block must still exist here. No update
            // follows before the checks: the count, the mask and the full brightness are restored
            // by the deletion itself, not by a fade.
            DeleteEffect(move);
            EXPECT_EQ(s->detaches, 1);
            EXPECT_EQ(SpecialMoveCount(), 0);
            EXPECT_EQ(GetEffectUpdateMask(), kEffectMaskAll);
            EXPECT_FLOAT_EQ(BattleLinksRecorder::Level(), 1.0f);
        } else {
            delete s;
            // Keeps the delete at the end of the round from freeing the block a second time.
            s = nullptr;
        }
        // 40 steps are 5 s, past the 3.5 s a whole move takes, so a darkening fade left running
        // would have pulled the level down by now.
        for (int i = 0; i < 40; ++i) UpdateEffects(kStep);
        EXPECT_TRUE(Live<ThunderStrike>().empty()) << "no strike";
        EXPECT_FLOAT_EQ(BattleLinksRecorder::Level(), 1.0f);
        EXPECT_FALSE(HasLiveEffects() && !Live<SpecialMoveEffect>().empty());
        delete s;
    }
}

// Clearing the registry differs from deleting a move: the count and the mask are restored, but no
// brightness is set and no sound is asked for.
TEST_F(SpecialMoveTest, ClearingMidMoveThawsQuietlyAndMakesNothing) {
    CountingState s[4];
    const int32_t types[4] = {19, 20, 47, 48};
    for (int i = 0; i < 4; ++i) {
        Aim(s[i], types[i]);
        CreateAttackEffect(&s[i]);
    }
    UpdateEffects(kStep);
    // At 2.25 s the monster strike, begun at 2.0 s, and the thunder strike, begun at 1.5 s and
    // about a second long, overlap.
    for (int i = 0; i < 18; ++i) UpdateEffects(kStep);  // 2.25 s: every strike running
    EXPECT_FALSE(Live<ThunderStrike>().empty());
    EXPECT_FALSE(Live<MonsterStrike>().empty());
    EXPECT_EQ(SpecialMoveCount(), 4);
    // Emptied right before the clear, so whatever the recorders hold afterwards was caused by the
    // clear alone.
    Sounds().clear();
    BattleLinksRecorder::Levels().clear();
    ClearEffects();
    EXPECT_EQ(SpecialMoveCount(), 0);
    EXPECT_EQ(GetEffectUpdateMask(), kEffectMaskAll);
    EXPECT_TRUE(Sounds().empty());
    EXPECT_TRUE(BattleLinksRecorder::Levels().empty());
    EXPECT_FALSE(HasLiveEffects());
}

TEST_F(SpecialMoveTest, MovesLoadTheirPicturesAndTheMonsterMoveNamesItsTwo) {
    // The pictures are not there: nothing is kept, and the move goes on.
    CountingState s;
    // The row names its pictures whether or not they load, and the bank holds just those that did.
    // Here that is four names and an empty bank.
    Aim(s, 47);
    auto* move = static_cast<SpecialMoveEffect*>(CreateAttackEffect(&s));
    EXPECT_TRUE(move->bank.textures().empty());
    EXPECT_STREQ(move->row.textures[0], kMonsterPictures[0]);
    EXPECT_STREQ(move->row.textures[1], kMonsterPictures[1]);
    EXPECT_STREQ(move->row.textures[2], "ball_02");
    EXPECT_STREQ(move->row.textures[3], "smoke_00");

    // The file has to be there before the next move is made, as the bank is checked straight after
    // creation with no update between.
    PutFile("bmp\\effect\\ball_02.png", WritePng(Picture{2, 2, std::vector<uint32_t>(4, ~0u)}));
    CountingState t;
    Aim(t, 20);
    auto* element = static_cast<SpecialMoveEffect*>(CreateAttackEffect(&t));
    EXPECT_EQ(element->bank.textures().size(), 1u) << "only the picture that loads is kept";
}

// [SECTION] Element burst

TEST_F(SpecialMoveTest, BurstDirectionsAreUnitVectorsAllApart) {
    const Vec3* d = BurstDirections();
    for (int32_t i = 0; i < kBurstDirections; ++i) {
        EXPECT_NEAR(Length(d[i]), 1, 1e-5f) << i;
        // Two unit vectors 0.3 apart differ by about 17 degrees, so no two crystals point nearly
        // the same way.
        for (int32_t j = 0; j < i; ++j) EXPECT_GT(Length(d[i] - d[j]), 0.3f) << i << " " << j;
    }
    // The first is straight up, turned by 15 degrees of pitch and yaw.
    EXPECT_NEAR(d[0].y, std::cos(0.2617994f), 1e-5f);
}

TEST_F(SpecialMoveTest, TheBurstGrowsFiveCrystalsAStepEndsAtOneSecondAndTheyShatter) {
    PutFile("bmp\\effect\\ice_00.png", WritePng(Picture{2, 2, std::vector<uint32_t>(4, ~0u)}));
    const Vec3 at{4, 0, -2};
    // The burst registers itself and leaves the registry when it ends, so the pointer is read only
    // while it is live.
    auto* burst = new ElementBurst(at, 2.0f);
    EXPECT_EQ(BattleLinksRecorder::Quakes().size(), 1u);
    EXPECT_EQ(Sounds(), (std::vector<std::string>{"ef376", "ef051"}));
    Sounds().clear();
    UpdateEffects(0.05);  // its first update: age 0
    const double dt = 0.05;
    std::vector<int32_t> counts;
    for (int i = 0; i < 6; ++i) {
        UpdateEffects(dt);
        counts.push_back(static_cast<int32_t>(Live<MeshEffect>().size()));
    }
    // Five crystals a step reach 25 at 0.25 s, and the sixth step adds none.
    EXPECT_EQ(counts, (std::vector<int32_t>{5, 10, 15, 20, 25, 25}));
    EXPECT_EQ(burst->crystalCount, 25);
    const std::vector<MeshEffect*> crystals = Live<MeshEffect>();
    std::set<const MeshEffect*> axes_seen;
    for (MeshEffect* c : crystals) {
        EXPECT_FALSE(c->depthTest);
        EXPECT_TRUE(c->rotateFromUp);
        EXPECT_EQ(c->endArgument, 34);
        EXPECT_NEAR(Length(c->axis), 1, 1e-5f);
    }
    EXPECT_EQ(Particles<WorldQuadParticle>(1).size(), 2u * 3) << "two swirls a tenth so far";
    EXPECT_EQ(CountOf(Pictures(), "ice_00"), 25);

    // On to 1 s: the burst ends with the big quake and four sounds, the crystals with it.
    int32_t steps = 6;
    // The count starts at the six steps already taken, so 20 steps of 0.05 make 1 s. Each round
    // first checks that the step before it was silent.
    while (!Live<ElementBurst>().empty()) {
        EXPECT_TRUE(Sounds().empty());
        UpdateEffects(dt);
        ++steps;
    }
    EXPECT_EQ(steps, 20) << "at 1.0 s";
    EXPECT_EQ(Sounds(), (std::vector<std::string>{"ef093", "ef095", "ef376", "ef806"}));
    ASSERT_EQ(BattleLinksRecorder::Quakes().size(), 2u);
    EXPECT_EQ(BattleLinksRecorder::Quakes()[1].duration, 1.2);
    EXPECT_EQ(BattleLinksRecorder::Quakes()[1].amplitude, 1.0f);
    // Two swirls a tenth for 0.6 s make 12, and the early ones must still be alive at 1 s for the
    // count to hold.
    EXPECT_EQ(Particles<WorldQuadParticle>(1).size(), 2u * 6) << "swirls until 0.6 s";
    EXPECT_LE(Live<MeshEffect>().size(), 25u);
    UpdateEffects(dt);  // crystals made in a later slot end one step after
    EXPECT_TRUE(Live<MeshEffect>().empty()) << "every crystal ended";
    // At least 12 shards for each of 25 crystals make 300, and the eight \"cross_00\" requests a
    // crystal make exactly 200.
    EXPECT_GE(Particles<TriangleParticle>(2).size(), 25u * 12) << "and shattered";
    EXPECT_EQ(CountOf(Pictures(), "cross_00"), 25 * 8);
    ASSERT_FALSE(Live<EffectFade>().empty()) << "the field brightens over a second";
    EXPECT_EQ(Live<EffectFade>()[0]->targetLevel, 1.0f);
}

}  // namespace
