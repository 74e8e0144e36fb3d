// Effect units on a real battle: bodies from hit shapes, homing targets, the stage-area
// rule of MoveTo, the no-body special move's counts and stage-wide body, and the block
// that an effect must not read once its unit has gone.
#include "battle/units/effect_unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "battle/stage/battle_camera.h"
#include "battle/stage/battle_system.h"
#include "effects/effect.h"
#include "effects/shot_effect.h"
#include "effects/special_moves.h"
#include "tests/battle_units/unit_fixture.h"

namespace {

using battle_units_test::Race;
using platform::Vec3;

// 1 a shot that flies 1 s (wherever it goes), 2 a shot that stands, 3 homing, 4 a special move
// without body, 5 a persistent shot, 6 one whose unit may settle outside for 5 s (the config's
// default), 7 the thunder special move as the sample's players set it off.
const char kEffects[] =
    "row id=1 life=1 kind=2 flags=persistent type=1 speed=200 half_width=1 base_height=1 dir_z=1\n"
    "row id=2 life=1 kind=2 type=1 speed=0 half_width=1 base_height=1\n"
    "row id=3 life=1 kind=2 type=1 speed=10 homing=1 half_width=1 base_height=1 dir_z=1\n"
    "row id=4 life=1 kind=4 flags=persistent type=1 speed=0 half_width=1 base_height=1\n"
    "row id=5 life=1 kind=2 flags=persistent type=1 speed=0 half_width=1 base_height=1\n"
    "row id=6 life=1 kind=2 motion=settle type=1 speed=0 half_width=1 base_height=1\n"
    "row id=7 limit=1 life=1 attack=50 kind=4 type=19 extra_time=2\n";

// Builds a hit shape in the ground plane from x and z values; the angle turns it about the
// vertical axis. The y parts keep whatever EffectHitShape gives them.
EffectHitShape Shape(int32_t kind, float x, float z, float ex, float ez, float angle = 0) {
    EffectHitShape s;
    s.kind = kind;
    s.centre[0] = x;
    s.centre[2] = z;
    s.halfExtents[0] = ex;
    s.halfExtents[2] = ez;
    s.rotation[1] = angle;
    return s;
}

class EffectUnitTest : public battle_units_test::UnitFixture {
  protected:
    void SetUp() override {
        UnitFixture::SetUp();
        // Keeps a copy of the global hooks, which TearDown puts back; the next line changes them
        // for the whole process.
        hooks = GetEffectEngineHooks();
        // Reports every texture as not loaded, so the effects run without image files or a device.
        GetEffectEngineHooks().loadTexture = [](const char*, D3DTexture**) { return false; };
        battle_units_test::WriteTable("BtEffect.dat", "effect", kEffects);
        // The resource map is a singleton that outlives a test, so it is emptied here and again in
        // TearDown.
        EffectResourceMap::Instance().Clear();
        ownerRace = Race(1, 0);
        enemyRace = Race(5, 0);
        owner = Bare(ownerRace, {0, 0, 0});
        // A stage area of x -10..10, z -10..10.
        const float size[2] = {20, 20};
        battle->camera->stageBox.Assign(BoxShape(size, 0, {0, 0, 0}));
        battle->camera->stage12[1] = -10;
    }
    void TearDown() override {
        // The battle goes first, while the effects its units point to still exist; then the
        // effects and their resources go, and the hooks are restored last.
        ShutdownBattle();
        ClearEffects();
        EffectResourceMap::Instance().Clear();
        GetEffectEngineHooks() = hooks;
        UnitFixture::TearDown();
    }

    // Makes an active character with default parameters at a point on the ground. The race is
    // passed on by address, so callers use the fixture's members, which last as long as the test.
    CharacterUnit* Bare(const RaceRecord& race, const Vec3& at) {
        UnitCreateParams p;
        p.race = &race;
        p.groundPoint = at;
        std::ostringstream errors;
        auto* u = Keep(new CharacterUnit(battle, p, UnitParameters{}, errors));
        u->Activate();
        return u;
    }
    // Spawns the effect of a table row for the fixture's owner. Without start the unit has no
    // running effect, so tests can feed it shapes by hand. Returns null unless exactly one unit
    // came out, which the callers check.
    EFFECTUNIT* Spawn(int32_t id, bool start = false) {
        std::ostringstream errors;
        std::vector<UNIT*> out;
        EXPECT_TRUE(SpawnEffectUnit(owner, FindEffect(id), errors, start, &out)) << errors.str();
        if (out.size() != 1) return nullptr;
        return Keep(dynamic_cast<EFFECTUNIT*>(out[0]));
    }
    // One battle step with the effect-time group on too, then the effects. As in the battle,
    // the unit groups wait while a special move holds the steps.
    void EffectStep(double dt) {
        BattleStepRecord step;
        step.step = dt;
        step.groups[2] = 1;
        // Groups 1 and 3 stop while a special move holds the steps, but group 2 stays on; without
        // it a special move could not reach the end of its own hold.
        step.groups[1] = step.groups[3] = battle->stepHolds <= 0 ? 1 : 0;
        battle->CollideUnits(&step);
        // Goes over a copy, because an update may change the battle's list of units.
        const std::vector<UNIT*> list = battle->units;
        for (UNIT* u : list) u->OnUpdate(&step);
        // The effects move after the units, so a unit notices in the next step that its effect has
        // ended.
        UpdateEffects(dt);
    }

    EffectEngineHooks hooks;
    RaceRecord ownerRace, enemyRace;
    CharacterUnit* owner = nullptr;
};

TEST_F(EffectUnitTest, ClassesByRecordAndTheirEffects) {
    struct Case {
        int32_t id;
        int32_t class_id;
    };
    // Row 1 gives the plain class, homing in row 3 the one with the extended view, and kind 4 in
    // row 4 the one without a body.
    const Case cases[] = {
        {1, kUnitClassEffect}, {3, kUnitClassEffectExtendedView}, {4, kUnitClassEffectNoBody}};
    for (const Case& c : cases) {
        EFFECTUNIT* u = Spawn(c.id, true);
        ASSERT_NE(u, nullptr) << c.id;
        EXPECT_TRUE(u->IsClass(c.class_id)) << c.id;
        EXPECT_TRUE(u->IsKindOfStatic(kUnitClassOwned)) << c.id;
        EXPECT_EQ(u->state, kUnitActive) << c.id;
        // The unit class does not decide the effect's class: these three rows have type 1, so even
        // the special move without a body holds a shot.
        EXPECT_NE(dynamic_cast<ShotEffect*>(u->effect), nullptr) << c.id;
    }
    EXPECT_TRUE(battle->effectsRequested);
}

TEST_F(EffectUnitTest, AUnitEndsWhenItsShotHasFlown) {
    EFFECTUNIT* u = Spawn(1, true);  // 200 / 200 = 1 s of flight
    ASSERT_NE(u, nullptr);
    // An update of no length gets the new effect going before time is counted.
    UpdateEffects(0);
    // 55 steps are 0.92 s, shortly before the end of the flight; at speed 200 the shot is then
    // some 183 away. The ten steps further down take it to 1.08 s, past the end.
    for (int i = 0; i < 55; ++i) EffectStep(1.0 / 60);
    EXPECT_EQ(u->state, kUnitActive);
    EXPECT_NE(u->body, nullptr) << "the body follows the shot";
    EXPECT_GT(u->GetPosition().z, 100) << "and so does the unit";
    for (int i = 0; i < 10; ++i) EffectStep(1.0 / 60);
    EXPECT_EQ(u->effect, nullptr);
    EXPECT_EQ(u->state, kUnitRemoved);
}

TEST_F(EffectUnitTest, BodiesByHitShapeKind) {
    struct Case {
        const char* name;
        EffectHitShape shape;
        int32_t body_kind;  // 0: no body
        size_t circles;     // of a row
        float radius;       // of a circle, or the row's first
        bool rows;
    };
    // Circles with one extent more than three times the other become a row of circles. 3 to 1 is
    // just at the limit and stays one circle with the shorter extent as its radius; 10 to 2 gives
    // eight circles, the first of radius 2. A short extent of 0 leaves a row without circles, and
    // the needle is cut off at kMaxBodyCircles.
    const Case cases[] = {
        {"box", Shape(kHitShapeBox, 1, 2, 4, 2), kShapeBox, 0, 0, false},
        {"circle", Shape(kHitShapeCircle, 1, 2, 3, 3), kShapeCircle, 0, 3, false},
        {"a factor of exactly 3 is not long", Shape(kHitShapeCircle, 1, 2, 3, 1), kShapeCircle, 0,
         1, false},
        {"long along x", Shape(kHitShapeCircle, 1, 2, 10, 2), kShapeCompound, 8, 2, true},
        {"long along z", Shape(kHitShapeCircle, 1, 2, 2, 10), kShapeCompound, 8, 2, true},
        {"no short extent", Shape(kHitShapeCircle, 1, 2, 10, 0), kShapeCompound, 0, 0, true},
        {"needle", Shape(kHitShapeCircle, 1, 2, 1.0e6f, 0.01f), kShapeCompound, kMaxBodyCircles,
         0.01f, true},
        {"other kind", Shape(5, 1, 2, 1, 1), 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EFFECTUNIT* u = Spawn(2);
        ASSERT_NE(u, nullptr);
        // The unit was spawned without start, so this shape is what gives it its body and its
        // position.
        u->SetBodyFromShape(&c.shape);
        if (c.body_kind == 0) {
            EXPECT_EQ(u->body, nullptr);
            continue;
        }
        ASSERT_NE(u->body, nullptr);
        EXPECT_EQ(u->body->kind(), c.body_kind);
        EXPECT_EQ(u->circleRows, c.rows);
        EXPECT_EQ(u->GetPosition().x, 1);
        EXPECT_EQ(u->GetPosition().z, 2);
        // The kind is tested before the cast, since the static casts here rely on it.
        if (c.body_kind == kShapeCircle) {
            EXPECT_FLOAT_EQ(static_cast<CircleShape&>(*u->body).radius, c.radius);
        }
        if (c.body_kind == kShapeCompound) {
            const auto& row = static_cast<CompoundShape&>(*u->body);
            EXPECT_EQ(row.circles.size(), c.circles);
            // The row for a short extent of 0 has no first circle to look at.
            if (!row.circles.empty()) {
                EXPECT_FLOAT_EQ(row.circles[0].radius, c.radius);
            }
        }
    }
}

TEST_F(EffectUnitTest, RowOfCirclesShrinksTowardsItsTips) {
    EFFECTUNIT* u = Spawn(2);
    ASSERT_NE(u, nullptr);
    const EffectHitShape shape = Shape(kHitShapeCircle, 0, 0, 10, 2);
    u->SetBodyFromShape(&shape);
    // This reference is used again after the second SetBodyFromShape, which works only because
    // that call moves the existing body instead of replacing it.
    const auto& row = static_cast<CompoundShape&>(*u->body);
    ASSERT_EQ(row.circles.size(), 8u);
    // Along x (the axis turned a quarter): pairs at d = 2 (r 2), 4.835 (r 1.575), ...
    EXPECT_NEAR(row.circles[0].centre.x, 2, 1e-5);
    EXPECT_NEAR(row.circles[1].centre.x, -2, 1e-5);
    EXPECT_NEAR(row.circles[2].centre.x, 4.835f, 1e-4);
    EXPECT_NEAR(row.circles[2].radius, 1.575f, 1e-5);
    // The half length is 10 - 2 = 8: the long extent less the radius of the middle circles. Every
    // centre stays within it.
    for (const CircleShape& c : row.circles) EXPECT_LT(std::fabs(c.centre.x), 8) << "half = 8";

    // Moved only: every part moves along, nothing is rebuilt.
    const EffectHitShape moved = Shape(kHitShapeCircle, 0, 3, 10, 2);
    u->SetBodyFromShape(&moved);
    // The shape differs from the last one in its centre alone, so the body is reused and the count
    // goes up by one.
    EXPECT_EQ(u->reuseCount, 1u);
    EXPECT_NEAR(row.circles[0].centre.z, 3, 1e-5);
}

TEST_F(EffectUnitTest, BodiesAreMovedUntilTheirSizeChangesOrTheyWereMovedTooOften) {
    EFFECTUNIT* u = Spawn(2);
    ASSERT_NE(u, nullptr);
    u->bodyScale = 2;
    const EffectHitShape three = Shape(kHitShapeCircle, 0, 0, 3, 3);
    u->SetBodyFromShape(&three);
    // The scale applies to the extents: 3 * 2 = 6, and 4 * 2 = 8 for the next shape.
    EXPECT_FLOAT_EQ(static_cast<CircleShape&>(*u->body).radius, 6);
    const EffectHitShape four = Shape(kHitShapeCircle, 0, 0, 4, 4);
    u->SetBodyFromShape(&four);
    EXPECT_FLOAT_EQ(static_cast<CircleShape&>(*u->body).radius, 8);
    // A changed size makes a new body, for which the count of moves starts at 0.
    EXPECT_EQ(u->reuseCount, 0u);
    u->SetBodyFromShape(&four);
    EXPECT_EQ(u->reuseCount, 0u) << "unchanged: nothing to do";
    // Goes one past the limit: the count is still allowed to reach kEffectBodyReuseLimit + 1, and
    // only the move after that builds a new body.
    for (uint32_t i = 1; i <= kEffectBodyReuseLimit + 1; ++i) {
        const EffectHitShape at = Shape(kHitShapeCircle, static_cast<float>(i), 0, 4, 4);
        u->SetBodyFromShape(&at);
    }
    EXPECT_EQ(u->reuseCount, kEffectBodyReuseLimit + 1);
    // The centre is taken over without the scale: 501 stays 501 although the extents are doubled.
    EXPECT_FLOAT_EQ(static_cast<CircleShape&>(*u->body).centre.x, 501);
    const EffectHitShape again = Shape(kHitShapeCircle, 0, 0, 4, 4);
    u->SetBodyFromShape(&again);
    EXPECT_EQ(u->reuseCount, 0u) << "rebuilt after 501 moves";
    u->SetBodyFromShape(nullptr);
    EXPECT_EQ(u->body, nullptr);
    // Taking the body away also resets the remembered shape, so a later shape is not mistaken for
    // a move of the old one.
    EXPECT_EQ(u->lastShape.kind, -1);
}

TEST_F(EffectUnitTest, HomingTakesTheNearestOnItsSideAndFallsBackBeforeItsOwner) {
    EFFECTUNIT* u = Spawn(3);
    ASSERT_NE(u, nullptr);
    u->homingKind = 5;
    // The unit's side of the owner decides before the distance does: at x = 2 it looks to the
    // right first, although the enemy on the left is much nearer.
    u->SetPosition({2, 0, 0});                           // right of the owner
    CharacterUnit* right = Bare(enemyRace, {6, 0, 10});  // 10.8 away, on the right
    CharacterUnit* left = Bare(enemyRace, {-1, 0, 1});   // 3.2 away, but on the left
    float out[3];
    ASSERT_EQ(u->TargetPosition(out), out);
    EXPECT_EQ(u->homingTarget, right);
    EXPECT_EQ(out[0], 6);
    EXPECT_EQ(out[2], 10);
    // With nobody left on the right, the search falls back to the unit on the left.
    right->Remove();
    u->TargetPosition(out);
    EXPECT_EQ(u->homingTarget, left) << "a target that left play is replaced";
    left->Remove();
    u->TargetPosition(out);
    EXPECT_EQ(u->homingTarget, nullptr);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], -10) << "ten before the owner";
    // Without a place to write to the answer is null; otherwise the function returns the pointer
    // it was given.
    EXPECT_EQ(u->TargetPosition(nullptr), nullptr);
}

TEST_F(EffectUnitTest, LeavingTheStageAreaEndsTheEffectOnlyWhenAllowed) {
    struct Case {
        const char* name;
        int32_t id;
        bool not_yet_seen;
        float z;
        bool ends;
    };
    // The area ends at 10, so z = 50 is well outside. Of the four rows out there just the plain
    // one ends; not having been seen yet, being persistent and settling each keep the effect
    // going.
    const Case cases[] = {
        {"inside", 2, false, 0, false},
        {"outside", 2, false, 50, true},
        {"outside, not yet seen", 2, true, 50, false},
        {"persistent", 5, false, 50, false},
        {"settling", 6, false, 50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EFFECTUNIT* u = Spawn(c.id);
        ASSERT_NE(u, nullptr);
        u->notYetSeen = c.not_yet_seen;
        const EffectHitShape shape = Shape(kHitShapeCircle, 0, c.z, 1, 1);
        // EffectMoved returns true when the effect is to end; it does not need a running effect
        // for that.
        EXPECT_EQ(u->EffectMoved(&shape), c.ends);
    }
    // Seen once, it ends when it leaves.
    EFFECTUNIT* u = Spawn(2);
    u->notYetSeen = true;
    const EffectHitShape in = Shape(kHitShapeCircle, 0, 0, 1, 1);
    const EffectHitShape out = Shape(kHitShapeCircle, 0, 50, 1, 1);
    EXPECT_FALSE(u->EffectMoved(&in));
    // One shape inside the area clears the flag, and from then on the usual rule applies.
    EXPECT_FALSE(u->notYetSeen);
    EXPECT_TRUE(u->EffectMoved(&out));
    EXPECT_EQ(Spawn(6)->settleTime, 5.0);
}

TEST_F(EffectUnitTest, ExtendedViewCountsBeyondTheNearEdge) {
    EFFECTUNIT* u = Spawn(3);
    ASSERT_NE(u, nullptr);
    // The near edge lies at z = -10, so a plain unit would already be outside at -14. The extended
    // view allows five more, which -16 exceeds.
    const EffectHitShape behind = Shape(kHitShapeCircle, 0, -14, 1, 1);  // -15 < z < 0
    EXPECT_FALSE(u->EffectMoved(&behind));
    const EffectHitShape far_behind = Shape(kHitShapeCircle, 0, -16, 1, 1);
    EXPECT_TRUE(u->EffectMoved(&far_behind));
}

TEST_F(EffectUnitTest, SpecialMoveCountsAndUndoesThemWhenItEnds) {
    EFFECTUNIT* u = Spawn(4, true);
    ASSERT_NE(u, nullptr);
    // Row 4 gives this class, as the first test checks; the members used below belong to it.
    auto* special = static_cast<EffectUnitNoBody*>(u);
    EXPECT_EQ(special->body, nullptr);
    EXPECT_EQ(battle->runningSpecials, 1);
    EXPECT_EQ(battle->stepHolds, 1);
    EXPECT_TRUE(special->screenFaded);
    EXPECT_FALSE(special->shield) << "no player to shield";
    // Spawn has already launched the unit; a second launch must not raise the battle's counters,
    // since the end lowers them once.
    special->Launch();
    EXPECT_EQ(battle->runningSpecials, 1) << "counted once";

    special->StartBodyTimer();
    // 89 steps are 1.483 s, just short of 1.5. Two more steps follow instead of one, because
    // ninety added sixtieths may come out slightly below 1.5.
    for (int i = 0; i < 89; ++i) EffectStep(1.0 / 60);
    EXPECT_EQ(special->body, nullptr);
    EffectStep(1.0 / 60);
    EffectStep(1.0 / 60);
    ASSERT_NE(special->body, nullptr) << "1.5 s of effect time: the stage-wide body";
    // The body takes the width of the stage area, from -10 to 10.
    EXPECT_FLOAT_EQ(static_cast<BoxShape&>(*special->body).width, 20);

    ASSERT_NE(special->effect, nullptr);
    SafeEffectRelease(special->effect);
    EffectStep(1.0 / 60);
    // The end goes in stages: the running count drops in the first step without the effect, while
    // the hold on the steps and the faded screen are checked after two more.
    EXPECT_EQ(battle->runningSpecials, 0) << "the running count ends with the effect";
    EXPECT_EQ(special->endCounter, 1);
    EXPECT_EQ(special->state, kUnitActive);
    EffectStep(1.0 / 60);
    EffectStep(1.0 / 60);
    EXPECT_EQ(special->state, kUnitRemoved) << "two steps later";
    EXPECT_EQ(battle->stepHolds, 0);
    EXPECT_FALSE(special->screenFaded);
}

TEST_F(EffectUnitTest, ASpecialMoveHoldsItsUnitUntilItEnds) {
    EFFECTUNIT* u = Spawn(7, true);
    ASSERT_NE(u, nullptr);
    ASSERT_NE(dynamic_cast<ThunderEffect*>(u->effect), nullptr);
    EXPECT_EQ(SpecialMoveCount(), 1);
    int32_t steps = 0;
    // Ten seconds are the most this loop runs, so a move that does not end fails the check below
    // instead of hanging.
    while (u->effect && steps < 600) {
        EffectStep(1.0 / 60);
        ++steps;
    }
    // 3.5 s are 210 steps; the tolerance allows two steps either way.
    EXPECT_NEAR(steps / 60.0, 3.5, 2.0 / 60) << "the move played to its end";
    EXPECT_EQ(SpecialMoveCount(), 0);
    // With the move over, the update mask lets all effects run again.
    EXPECT_EQ(GetEffectUpdateMask(), kEffectMaskAll);
    // One step for the unit to notice that its effect has gone and two more until it is removed,
    // as in the test before.
    for (int i = 0; i < 3; ++i) EffectStep(1.0 / 60);
    EXPECT_EQ(battle->runningSpecials, 0);
    EXPECT_EQ(u->state, kUnitRemoved);
}

TEST_F(EffectUnitTest, AnEffectThatOutlivesItsUnitNeverReadsThePooledBlock) {
    EFFECTUNIT* first = Spawn(2, true);
    ASSERT_NE(first, nullptr);
    // An effect the unit no longer holds (as strikes and bursts are).
    Effect* orphan = first->effect;
    // The unit lets go of the effect, so removing the unit does not end it and the effect is left
    // alone in its slot.
    first->effect = nullptr;
    UnitEffectState* block = first->effectState();
    first->Remove();
    // The test gives up this unit itself, so it leaves the fixture's list before the Release.
    own.erase(std::find(own.begin(), own.end(), first));
    first->Release();
    battle->RemoveDeadUnits();
    // The next unit of the record takes the same block from the pool.
    EFFECTUNIT* second = Spawn(2);
    // The rest depends on this: if the new unit had another block, an orphan reading the old one
    // would go unnoticed.
    ASSERT_EQ(second->effectState(), block);
    // The slot is noted beforehand, because the update may free the orphan and its pointer must
    // not be used afterwards.
    const int32_t slot = orphan->slot;
    UpdateEffects(1.0 / 60);
    EXPECT_EQ(EffectInSlot(slot), nullptr) << "the orphan ended";
    // -1 means that no shape has reached the unit yet; one from the orphan would have changed it.
    EXPECT_EQ(second->lastShape.kind, -1) << "and never moved the new unit's body";
    EXPECT_EQ(second->effect, nullptr);
}

}  // namespace
