// The unit base on a real battle: placement, life states, the step template's hook order,
// hits by race masks and shapes over several steps, damage, items, life changes, the death
// fade, and units that outlive their battle. Steps are driven by hand (collide, then each
// unit's step), so nothing else of the battle runs in between.
#include "battle/units/unit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "battle/stage/battle_camera.h"
#include "battle/units/unit_create_params.h"
#include "tests/battle_units/unit_fixture.h"

namespace {

using battle_units_test::Bit;
using battle_units_test::Race;
using battle_units_test::RecordingSkin;
using platform::Vec3;

// A character unit whose hooks write into a journal; a hook named in `stop` answers false.
class ProbeUnit : public CharacterUnit {
  public:
    ProbeUnit(BATTLESYSTEM* b, const UnitCreateParams& p, const UnitParameters& initial,
              std::ostream& errors)
        : CharacterUnit(b, p, initial, errors) {}

    bool ProcessHitRecords(BattleStepRecord* step, bool* result) override {
        return Note("hits") && CharacterUnit::ProcessHitRecords(step, result);
    }
    bool PreUpdate(BattleStepRecord*, UnitMove* move) override {
        if (velocity != 0) move->velocity.SetX(velocity);
        return Note("pre");
    }
    bool ConstrainMove(UnitMove*) override { return Note("constrain"); }
    bool UpdateBehaviour(BattleStepRecord*, bool*) override { return Note("behaviour"); }
    bool UpdateActive(BattleStepRecord*) override { return Note("active"); }
    bool OnIdle(BattleStepRecord*) override { return Note("idle"); }

    bool Note(const std::string& hook) {
        journal.push_back(hook);
        return hook != stop;
    }

    std::vector<std::string> journal;
    std::string stop;
    float velocity = 0;
};

class UnitTest : public battle_units_test::UnitFixture {
  protected:
    // An active unit on the board at (x, 0, z); the test keeps the unit's own reference
    // apart and gives it up at the end. The unit keeps a pointer to the race: no temporaries.
    ProbeUnit* Make(const RaceRecord& race, float x, float z, int32_t life = 10) {
        UnitCreateParams p;
        p.race = &race;
        p.groundPoint = {x, 0, z};
        UnitParameters initial;
        initial.life = life;
        std::ostringstream errors;
        auto* u = new ProbeUnit(battle, p, initial, errors);
        EXPECT_EQ(errors.str(), "");
        u->Activate();
        return Keep(u);
    }
    ProbeUnit* Make(RaceRecord&&, float, float, int32_t = 10) = delete;
};

TEST_F(UnitTest, PlacementOnTheBoardAndInTheField) {
    const RaceRecord race = Race(5, 0);
    const uint64_t before = LastUnitSerial();
    ProbeUnit* a = Make(race, 3, 4);
    EXPECT_EQ(a->serial, before + 1);
    EXPECT_EQ(a->refCount, 3) << "itself, the list, and the test";
    EXPECT_EQ(battle->units.back(), a);
    EXPECT_EQ(a->GetPosition(), (Vec3{3, 0, 4}));
    EXPECT_EQ(a->fieldStamp, static_cast<int64_t>(battle->counters.draws));
    EXPECT_EQ(a->GetMaxLife(), 10);

    // A field start point: the board position is the point minus the camera's look-at.
    UnitCreateParams p;
    p.race = &race;
    p.position = {10, 0, 20};
    UnitParameters initial;
    std::ostringstream errors;
    auto* f = new CharacterUnit(battle, p, initial, errors);
    ++f->refCount;
    own.push_back(f);
    const Vec3 look = battle->camera->GetLookAt();
    EXPECT_EQ(f->GetPosition(), (Vec3{10 - look.x, 0 - look.y, 20 - look.z}));
    EXPECT_EQ(f->scale, 1) << "a NaN scale takes the race's default";

    // The cached field position is computed again only after the battle has drawn.
    a->fieldPosition = {99, 99, 99};
    EXPECT_EQ(a->GetFieldPosition(), (Vec3{99, 99, 99}));
    BattleCounters::Advance(battle->counters.draws);
    EXPECT_NE(a->GetFieldPosition(), (Vec3{99, 99, 99}));

    // Moving to the same point keeps the caches; another point takes the ground height.
    a->SetGroundHeight(2);
    a->inViewValid = true;
    a->SetPosition(a->GetPosition());
    EXPECT_TRUE(a->inViewValid);
    a->SetPosition({5, 7, 6});
    EXPECT_EQ(a->GetPosition(), (Vec3{5, 2, 6}));
    EXPECT_FALSE(a->inViewValid);
}

TEST_F(UnitTest, LifeStates) {
    const RaceRecord race = Race(5, 0);
    ProbeUnit* killer = Make(race, 50, 50);
    struct Case {
        const char* name;
        int32_t start;
        bool attacker, forced;
        int32_t end;
        int32_t refs;  // the unit's count afterwards
    } cases[] = {
        {"no attacker removes", kUnitActive, false, false, kUnitRemoved, 2},
        {"an attacker kills; no death object removes", kUnitActive, true, false, kUnitRemoved, 2},
        {"forced", kUnitNew, false, true, kUnitRemoved, 2},
        {"dying stays", kUnitDying, true, false, kUnitDying, 3},
        {"removed stays", kUnitRemoved, true, false, kUnitRemoved, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeUnit* u = Make(race, 0, 0);
        u->state = c.start;
        EXPECT_EQ(u->Kill(c.attacker ? killer : nullptr, c.forced), c.start >= kUnitDying);
        EXPECT_EQ(u->state, c.end);
        EXPECT_EQ(u->refCount, c.refs);
        EXPECT_TRUE(u->Activate()) << "late states are not activated";
        EXPECT_EQ(u->state, c.end);
    }
    ProbeUnit* u = Make(race, 0, 0);
    EXPECT_FALSE(u->Remove());
    EXPECT_FALSE(u->Remove()) << "again: nothing more to give back";
    EXPECT_EQ(u->refCount, 2);

    // EndBy's modes.
    ProbeUnit* e = Make(race, 0, 0);
    e->state = kUnitNew;
    EXPECT_TRUE(e->EndBy(kEndActivate, nullptr));
    EXPECT_EQ(e->state, kUnitActive);
    EXPECT_TRUE(e->EndBy(kEndNone, nullptr));
    EXPECT_EQ(e->state, kUnitActive);
    EXPECT_FALSE(e->EndBy(kEndRemove, nullptr));
    EXPECT_EQ(e->state, kUnitRemoved);
}

TEST_F(UnitTest, TheStepRunsItsHooksInOrder) {
    const RaceRecord race = Race(5, 0);
    struct Case {
        const char* stop;
        std::vector<std::string> journal;
    } cases[] = {
        {"", {"hits", "pre", "behaviour", "active", "idle"}},
        {"hits", {"hits"}},
        {"pre", {"hits", "pre"}},
        {"behaviour", {"hits", "pre", "behaviour"}},
        {"active", {"hits", "pre", "behaviour", "active"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stop);
        ProbeUnit* u = Make(race, 0, 0);
        u->stop = c.stop;
        BattleStepRecord step;
        step.step = 0.5;
        step.groups[1] = 1;
        u->OnUpdate(&step);
        EXPECT_EQ(u->journal, c.journal);
        u->Remove();
    }

    // Velocity moves the unit by v dt and asks ConstrainMove first.
    ProbeUnit* m = Make(race, 0, 0);
    m->velocity = 4;
    BattleStepRecord step;
    step.step = 0.5;
    step.groups[1] = 1;
    m->OnUpdate(&step);
    EXPECT_EQ(m->journal, (std::vector<std::string>{"hits", "pre", "constrain", "behaviour",
                                                    "active", "idle"}));
    EXPECT_FLOAT_EQ(m->GetPosition().x, 2);

    // Without the unit group only the state handler runs; new units run nothing.
    m->journal.clear();
    step.groups[1] = 0;
    m->OnUpdate(&step);
    EXPECT_EQ(m->journal, (std::vector<std::string>{"active", "idle"}));
    m->journal.clear();
    m->state = kUnitNew;
    step.groups[1] = 1;
    m->OnUpdate(&step);
    EXPECT_TRUE(m->journal.empty());
    m->state = kUnitStarting;
    m->OnUpdate(&step);
    EXPECT_EQ(m->state, kUnitActive) << "a starting unit activates at its first step";
}

TEST_F(UnitTest, MasksDecideWhoIsAffected) {
    struct Case {
        const char* name;
        uint32_t mask_a, mask_b;
        float distance;
        size_t hits_a, hits_b;
    } cases[] = {
        {"both ways", Bit(6), Bit(5), 1.5f, 1, 1},   {"b affects a only", 0, Bit(5), 1.5f, 1, 0},
        {"a affects b only", Bit(6), 0, 1.5f, 0, 1}, {"neither", Bit(7), Bit(8), 1.5f, 0, 0},
        {"apart", Bit(6), Bit(5), 2.5f, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RaceRecord ra = Race(5, c.mask_a), rb = Race(6, c.mask_b);
        ProbeUnit* a = Make(ra, 0, 0);
        ProbeUnit* b = Make(rb, c.distance, 0);
        Step();
        EXPECT_EQ(a->hits.size(), c.hits_a);
        EXPECT_EQ(b->hits.size(), c.hits_b);
        if (c.hits_a) {
            EXPECT_EQ(a->hits[0].serial, b->serial);
        }
        a->Remove();
        b->Remove();
        Step();
    }

    // Kinds outside 0-31 select no bit: such a unit is neither affected nor drawn by kind.
    RaceRecord odd = Race(40, 0xFFFFFFFFu);
    const RaceRecord all = Race(5, 0xFFFFFFFFu);
    ProbeUnit* x = Make(odd, 0, 0);
    ProbeUnit* y = Make(all, 0, 0);
    Step();
    EXPECT_TRUE(x->hits.empty());
    EXPECT_EQ(y->hits.size(), 1u);
}

TEST_F(UnitTest, ALastingContactHurtsOnceAndAgainAfterABreak) {
    const RaceRecord target_race = Race(5, 0);
    const RaceRecord attacker_race = Race(6, Bit(5), 3);
    ProbeUnit* target = Make(target_race, 0, 0);
    ProbeUnit* attacker = Make(attacker_race, 1, 0);
    std::vector<int32_t> lives;
    for (int i = 0; i < 4; ++i) {
        Step();
        lives.push_back(target->GetLife());
    }
    EXPECT_EQ(lives, (std::vector<int32_t>{7, 7, 7, 7}));
    ASSERT_EQ(target->hits.size(), 1u);
    EXPECT_EQ(target->hits[0].hitCount, 1) << "carried over from the first step";
    EXPECT_NEAR(target->hits[0].contactTime, 3.0 / 60, 1e-9);
    EXPECT_TRUE(attacker->hits.empty()) << "the target's mask does not have the attacker's kind";

    // Each contact that breaks for a step and begins again hits again; the third one kills,
    // and without a death object the unit is removed at once.
    const std::vector<int32_t> expected{4, 1, 0};
    for (int32_t life : expected) {
        attacker->MoveTo({5, 0, 0});
        Step();
        EXPECT_TRUE(target->hits.empty());
        attacker->MoveTo({1, 0, 0});
        Step();
        EXPECT_EQ(target->GetLife(), life);
    }
    EXPECT_EQ(target->state, kUnitRemoved);
}

// Two attackers touching the same target: every contact of a step is handled, so a lasting
// first contact does not shield the target from a second attacker. After a hit that leaves
// the target alive the invulnerable time keeps later hits from landing (they only count).
TEST_F(UnitTest, EveryAttackerOfAStepIsHandled) {
    const RaceRecord target_race = Race(5, 0, 0, 20);
    const RaceRecord attacker_race = Race(6, Bit(5), 2);
    struct Case {
        const char* name;
        double invulnerable;
        float second_at;  // x of the second attacker in the first step
        std::vector<int32_t> lives;
    } cases[] = {
        {"same step", 0, 1, {16, 16, 16}},
        {"second arrives later", 0, 9, {18, 16, 16}},
        {"invulnerable after the first hit", 1.0, 1, {18, 18, 18}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeUnit* target = Make(target_race, 0, 0, 20);
        target->invulnerableDuration = c.invulnerable;
        ProbeUnit* first = Make(attacker_race, 1, 0);
        ProbeUnit* second = Make(attacker_race, c.second_at, 0);
        std::vector<int32_t> lives;
        for (int i = 0; i < 3; ++i) {
            Step();
            lives.push_back(target->GetLife());
            second->MoveTo({-1, 0, 0});
        }
        EXPECT_EQ(lives, c.lives);
        for (UNIT* u :
             {static_cast<UNIT*>(target), static_cast<UNIT*>(first), static_cast<UNIT*>(second)})
            u->Remove();
        Step();
    }
}

TEST_F(UnitTest, HitsFlashAndBlink) {
    const RaceRecord target_race = Race(5, 0);
    const RaceRecord attacker_race = Race(6, Bit(5), 1);
    ProbeUnit* target = Make(target_race, 0, 0);
    auto* skin = new RecordingSkin(&target->skinListener);
    target->skin = skin;
    // Binary fractions, so the timers reach 0 exactly.
    target->flashDuration = 0.125;
    target->blinkInterval = 0.0625;
    target->invulnerableDuration = 0.5;
    Make(attacker_race, 1, 0);
    Step();
    EXPECT_EQ(target->GetLife(), 9);
    EXPECT_DOUBLE_EQ(target->flashTime, 0.125);
    EXPECT_DOUBLE_EQ(target->blinkTime, 0.5);
    EXPECT_TRUE(target->IsInvulnerable());
    target->OnPreField();
    EXPECT_EQ(skin->colour, 0xFFFF0000u);
    EXPECT_EQ(skin->alpha, 255);

    // Once the flash is over the skin blinks between faint and full every interval.
    std::vector<int32_t> alphas;
    for (int i = 0; i < 12; ++i) {
        Step(1.0 / 32);
        target->OnPreField();
        alphas.push_back(skin->alpha);
    }
    EXPECT_EQ(alphas,
              (std::vector<int32_t>{255, 255, 255, 255, 255, 255, 32, 32, 255, 255, 32, 32}));
    EXPECT_EQ(target->GetLife(), 9) << "the lasting contact hit once";
    EXPECT_EQ(skin->colour, 0xFFFFFFFFu);
}

TEST_F(UnitTest, LifeChanges) {
    const RaceRecord race = Race(5, 0);
    ProbeUnit* attacker = Make(race, 50, 50);
    struct Case {
        const char* name;
        int32_t state, value;
        bool attacker, force;
        bool result, died, changed;
        int32_t life;
    } cases[] = {
        {"the same life", kUnitActive, 10, true, false, false, false, false, 10},
        {"lower", kUnitActive, 4, true, false, true, false, true, 4},
        {"negative is 0", kUnitActive, -5, true, false, true, true, true, 0},
        {"lethal without attacker", kUnitActive, 0, false, false, true, false, true, 0},
        {"lethal forced", kUnitActive, 0, false, true, true, true, true, 0},
        {"lethal while starting", kUnitStarting, 0, true, false, true, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeUnit* u = Make(race, 0, 0);
        u->state = c.state;
        bool died = true, changed = !c.changed;
        EXPECT_EQ(u->ChangeLife(c.value, &died, c.attacker ? attacker : nullptr, &changed, c.force),
                  c.result);
        EXPECT_EQ(died, c.died);
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(u->GetLife(), c.life);
    }

    // SetLife never forces: without an attacker the unit stays active at life 0.
    ProbeUnit* u = Make(race, 0, 0);
    EXPECT_TRUE(u->SetLife(0, nullptr, nullptr));
    EXPECT_EQ(u->state, kUnitActive);
    EXPECT_EQ(u->GetLife(), 0);
    ProbeUnit* v = Make(race, 0, 0);
    EXPECT_FALSE(v->SetLife(0, attacker, nullptr)) << "killed and removed";
    EXPECT_EQ(v->state, kUnitRemoved);
}

TEST_F(UnitTest, LifePermilleIsDefinedEverywhere) {
    const RaceRecord race = Race(5, 0);
    struct Case {
        int32_t life, maximum, permille;
    } cases[] = {
        {5, 10, 500},
        {0, 10, 0},
        {1, 5000, 0},
        {20, 10, 1000},
        {0, 0, 0},
        {3, 0, 1000},
        {2000000000, 2000000000, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.life) + "/" + std::to_string(c.maximum));
        ProbeUnit* u = Make(race, 0, 0, c.life);
        u->maxLife = c.maximum;
        EXPECT_EQ(u->LifePermille(), c.permille);
    }
}

TEST_F(UnitTest, ItemsAreCollectedByTouch) {
    const RaceRecord collector_race = Race(1, 0);
    const RaceRecord item_race = Race(kRaceKindItem, Bit(1), 0, 1);
    struct Case {
        const char* name;
        bool invulnerable;
        int32_t battle_state;
        int32_t item_state;
    } cases[] = {
        {"collected", false, kBattlePlaying, kUnitRemoved},
        {"invulnerable item", true, kBattlePlaying, kUnitActive},
        {"play is over", false, kBattleEntry, kUnitActive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        battle->state = c.battle_state;
        ProbeUnit* collector = Make(collector_race, 0, 0);
        ProbeUnit* item = Make(item_race, 0.5f, 0, 1);
        item->invulnerable = c.invulnerable;
        Step();
        EXPECT_EQ(item->state, c.item_state);
        collector->Remove();
        item->Remove();
        Step();
    }
}

TEST_F(UnitTest, TheDeathFade) {
    RaceRecord race = Race(5, 0);
    race.deathFadeTime = 0.5f;
    const RaceRecord killer_race = Race(6, 0);
    ProbeUnit* killer = Make(killer_race, 50, 50);
    struct Case {
        const char* name;
        int32_t mode;
        float fade;
        bool with_skin;
        double motion;
        std::vector<float> sizes;  // after each of four steps of 0.125 s
        int32_t end;
    } cases[] = {
        {"shrinks", 1, 0.5f, true, 0, {0.75f, 0.5f, 0.25f, 0}, kUnitRemoved},
        {"after the motion", 2, 9.0f, true, 0.25, {1, 0, 0, 0}, kUnitRemoved},
        {"no time: at once", 1, 0, true, 0, {0, 0, 0, 0}, kUnitRemoved},
        {"without a skin", 1, 0.5f, false, 0, {}, kUnitRemoved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        race.deathMode = c.mode;
        race.deathFadeTime = c.fade;
        ProbeUnit* u = Make(race, 0, 0);
        RecordingSkin* skin = nullptr;
        if (c.with_skin) {
            skin = new RecordingSkin(&u->skinListener);
            skin->motionLength = c.motion;
            u->skin = skin;
        }
        std::ostringstream errors;
        u->death = new UNIT_DEAD(u, errors);
        EXPECT_EQ(errors.str(), "");
        u->Kill(killer, false);
        if (skin) {
            // The built-in id, not a literal name: a skin's own DEADEND record plays.
            EXPECT_EQ(skin->animation().motion.id, kNamedIdDeadEnd);
        }
        std::vector<float> sizes;
        for (int i = 0; i < 4; ++i) {
            Step(0.125);
            if (skin) sizes.push_back(skin->size);
        }
        if (skin) {
            EXPECT_EQ(sizes, c.sizes);
        }
        EXPECT_EQ(u->state, c.end);
        EXPECT_EQ(u->death, nullptr);
    }

    // The race's death sounds are asked of the battle's sound manager (which keeps a pool
    // per name, played or not); "*" and "" are none.
    race.deathSound1 = "boom";
    race.deathSound2 = "*";
    ProbeUnit* loud = Make(race, 0, 0);
    std::ostringstream quiet;
    loud->death = new UNIT_DEAD(loud, quiet);
    loud->Kill(killer, false);
    Step(0.125);
    ASSERT_NE(battle->sounds, nullptr);
    EXPECT_EQ(battle->sounds->namedPools.count("boom"), 1u);
    EXPECT_EQ(battle->sounds->namedPools.size(), 1u) << "\"*\" plays nothing";
    race.deathSound1.clear();
    race.deathSound2.clear();

    // A death effect that the table lacks is reported; the unit dies without it.
    race.deathEffect = 987654;
    ProbeUnit* u = Make(race, 0, 0);
    std::ostringstream errors;
    u->death = new UNIT_DEAD(u, errors);
    EXPECT_NE(errors.str().find("UNIT_DEAD::Create error. Explode"), std::string::npos)
        << errors.str();
    EXPECT_EQ(u->death->effect, nullptr);
}

TEST_F(UnitTest, UnitsOutlivingTheirBattleLeaveItAlone) {
    const RaceRecord a_race = Race(5, Bit(6));
    const RaceRecord b_race = Race(6, Bit(5), 1);
    ProbeUnit* a = Make(a_race, 0, 0);
    Make(b_race, 1, 0);
    Step();
    ASSERT_EQ(a->hits.size(), 1u);
    EndBattle(0);
    battle = nullptr;
    EXPECT_EQ(a->battle, nullptr);
    EXPECT_TRUE(a->hits.empty()) << "contacts that hold each other are dropped with the battle";
    EXPECT_FALSE(a->Remove());
    EXPECT_FALSE(a->MoveToFieldPoint({3, 0, 3})) << "no battle to convert the point";
    EXPECT_EQ(a->GetPosition(), (Vec3{0, 0, 0}));
}

}  // namespace

namespace {

TEST_F(UnitTest, BodiesFollowTheUnitAndMeetTheCameraBoxes) {
    RaceRecord race = Race(5, 0);
    race.bodyShape = kShapeBox;
    race.bodyRadius = 2;
    race.bodyDepth = 1;
    race.bodyOffsetX = 0.5f;
    ProbeUnit* u = Make(race, 0, 0);
    u->SetScale(2);
    Step();
    ASSERT_NE(u->body, nullptr);
    ASSERT_EQ(u->body->kind(), kShapeBox);
    const auto& box = static_cast<const BoxShape&>(*u->body);
    EXPECT_EQ(box.centre, (Vec3{1, 0, 0})) << "the scaled offset";
    EXPECT_FLOAT_EQ(box.width, 4);

    // Moves place the body by its offset; every 500th copies it again from the race's shape.
    for (int i = 1; i <= 499; ++i) {
        u->MoveTo({static_cast<float>(i), 0, 0});
        Step();
    }
    EXPECT_EQ(u->fastMoveCount, 499);
    EXPECT_EQ(box.centre, (Vec3{500, 0, 0}));
    u->MoveTo({0, 0, 3});
    Step();
    EXPECT_EQ(u->fastMoveCount, 0);
    EXPECT_EQ(static_cast<const BoxShape&>(*u->body).centre, (Vec3{1, 0, 3}));

    // The camera's boxes decide what is in view and what has left the stage.
    const float view[2] = {10, 10}, stage[2] = {20, 20};
    battle->camera->viewBox.Assign(BoxShape(view, 0, {0, 0, 0}));
    battle->camera->stageBox.Assign(BoxShape(stage, 0, {0, 0, 0}));
    struct Case {
        Vec3 at;
        bool in_view, outside;
    } cases[] = {
        {{0, 0, 0}, true, false},
        {{5.5f, 0, 0}, true, false},  // the body (offset by 1, 4 wide) reaches into the view
        {{10, 0, 0}, false, false},
        {{30, 0, 0}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at.x);
        u->MoveTo(c.at);
        Step();
        EXPECT_EQ(u->IsInViewArea(), c.in_view);
        EXPECT_EQ(u->IsOutsideStageArea(), c.outside);
    }
    EXPECT_FALSE(u->KeepWhileInStageArea(kEndRemove));
    EXPECT_EQ(u->state, kUnitRemoved);

    // A race without a body never takes part and counts as outside.
    RaceRecord bodiless = Race(5, 0);
    bodiless.bodyShape = 0;
    ProbeUnit* n = Make(bodiless, 0, 0);
    Step();
    EXPECT_EQ(n->body, nullptr);
    EXPECT_TRUE(n->IsOutsideStageArea());
    EXPECT_FALSE(n->BeginHitFrame(true));
}

}  // namespace

namespace {

// The battle tests only pairs whose bodies can touch, yet records keep the list's order
// whatever the units' places, and far pairs are never tested.
TEST_F(UnitTest, ContactsKeepTheListOrder) {
    const RaceRecord target_race = Race(5, 0);
    const RaceRecord attacker_race = Race(6, Bit(5), 0);
    ProbeUnit* target = Make(target_race, 0, 0);
    std::vector<ProbeUnit*> attackers;
    for (float x : {1.5f, -1.5f, 0.0f, 40.0f, 1.0f})
        attackers.push_back(Make(attacker_race, x, x == 0 ? 1.9f : 0));
    Step();
    std::vector<uint64_t> serials;
    for (const UnitHit& h : target->hits) serials.push_back(h.serial);
    EXPECT_EQ(serials, (std::vector<uint64_t>{attackers[0]->serial, attackers[1]->serial,
                                              attackers[2]->serial, attackers[4]->serial}));
}

}  // namespace

namespace {

// The debug view outlines hittable bodies (a box, then its bounding circle) and puts the
// device's states back.
TEST_F(UnitTest, HitShapeOutlinesRestoreTheDevice) {
    MakeDevice();
    platform::GfxDevice* device = D3DApp()->device.get();
    RaceRecord race = Race(5, 0);
    race.bodyShape = kShapeBox;
    race.bodyRadius = 2;
    race.bodyDepth = 1;
    ProbeUnit* u = Make(race, 0, 0);
    Step();
    device->SetRenderState(platform::kRsLighting, 1);
    device->SetRenderState(platform::kRsZEnable, 1);
    device->SetFVF(platform::kFvfXyz | platform::kFvfNormal);
    ASSERT_EQ(device->BeginScene(), platform::kGfxOk);
    struct Case {
        bool shown, hittable;
        uint64_t draws;
    } cases[] = {{false, true, 0}, {true, true, 2}, {true, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.shown) + std::to_string(c.hittable));
        BattleShowHitShapes = c.shown;
        u->hittable = c.hittable;
        const uint64_t before = device->FrameStats().draw_calls;
        u->OnUnfogged();
        EXPECT_EQ(device->FrameStats().draw_calls - before, c.draws);
        uint32_t lighting = 0, z = 0, fvf = 0;
        device->GetRenderState(platform::kRsLighting, &lighting);
        device->GetRenderState(platform::kRsZEnable, &z);
        device->GetFVF(&fvf);
        EXPECT_EQ(lighting, 1u);
        EXPECT_EQ(z, 1u);
        EXPECT_EQ(fvf, platform::kFvfXyz | platform::kFvfNormal);
    }
    device->EndScene();
}

}  // namespace

namespace {

TEST_F(UnitTest, SkinsByTheRacesSkinType) {
    RaceRecord race = Race(5, 0);
    UnitCreateParams p;
    p.race = &race;
    p.groundPoint = {0, 0, 0};
    UnitParameters initial;
    const size_t before = battle->units.size();
    for (int32_t type : {1, 3}) {
        SCOPED_TRACE(type);
        race.skinType = type;
        race.skinParameter = 7;
        std::ostringstream errors;
        try {
            new CharacterUnit(battle, p, initial, errors);
            ADD_FAILURE() << "constructed without its skin";
        } catch (std::ostream* thrown) {
            EXPECT_EQ(thrown, &errors);
        }
        EXPECT_NE(errors.str().find("::Create error."), std::string::npos) << errors.str();
        EXPECT_EQ(battle->units.size(), before) << "a failed unit never joins the battle";
    }

    // Other types have no skin: every skin operation answers true.
    race.skinType = 9;
    ProbeUnit* u = Make(race, 0, 0);
    EXPECT_EQ(u->skin, nullptr);
    EXPECT_TRUE(u->PlayMotion(NamedId(kNamedIdStand, -1), nullptr));
    EXPECT_TRUE(u->QueueMotion({NamedId("DEADEND")}, nullptr));
    EXPECT_TRUE(u->KeepWhileAnimating(kEndRemove));
    EXPECT_EQ(u->state, kUnitActive);
}

}  // namespace
