// Owned units and attacks on a real battle: the delay and active window over steps, the
// lifetime taken from the owner's motion, following the owner, the hit sound and its half
// second guard, creation failures, and the player's attack table built from the tables.
#include "battle/units/attack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "battle/stage/battle_sound.h"
#include "battle/units/player_attack_table.h"
#include "tests/battle_units/unit_fixture.h"

namespace {

using battle_units_test::Race;
using battle_units_test::RecordingSkin;
using platform::Vec3;

// The expected times below are whole numbers of these steps: 0.125 s is 8 steps, 0.25 s is 16 and
// 0.5 s is 32. Limits that fall between steps, such as 0.9 s at 57.6 steps, take effect in the
// next one, here step 58.
constexpr double kStep = 1.0 / 64;  // a binary fraction: the timers add up exactly

// An attack race: kind 2 (the player's attacks), a circle body, the given delay and active
// time in ms and attack kind (0 stays, 1 follows).
RaceRecord AttackRace(int32_t delay_ms, int32_t active_ms, int32_t attack_kind = 0) {
    RaceRecord r = Race(2, 1u << 5, 3, 1);
    // An ordinary id. The test of special races sets 200 instead, which changes where the attack
    // is placed.
    r.id = 300;
    r.nameCode = "sw01";
    // An attack race carries its timing in general record fields: the delay in score, the active
    // time in dropCount and the attack kind in deathEffect.
    r.score = delay_ms;
    r.dropCount = active_ms;
    r.deathEffect = attack_kind;
    return r;
}

// Owners and attacks are both passed to Keep, so a test can still read their state and reference
// counts after the battle has removed them.
class AttackTest : public battle_units_test::UnitFixture {
  protected:
    // A negative motion length leaves the unit without a skin, so an attack has no owner's motion
    // to take its lifetime from. Zero or more installs a RecordingSkin that reports that length.
    CharacterUnit* MakeOwner(float x, float z, double motion_length = -1) {
        UnitCreateParams p;
        p.race = &owner_race;
        p.groundPoint = {x, 0, z};
        std::ostringstream errors;
        auto* u = Keep(new CharacterUnit(battle, p, UnitParameters{}, errors));
        u->Activate();
        if (motion_length >= 0) {
            auto* skin = new RecordingSkin(&u->skinListener);
            skin->motionLength = motion_length;
            u->skin = skin;
        }
        return u;
    }

    // The race is passed on by address, so callers hold it in a named variable that outlives the
    // steps they run. Creation has to be silent here; the test of failures calls SpawnAttack
    // directly because it expects reports.
    ATTACK* Spawn(UNIT* owner, const RaceRecord& race, Vec3 at = {0, 0, 0}) {
        std::ostringstream errors;
        ATTACK* a = SpawnAttack(owner, at, &race, errors);
        EXPECT_EQ(errors.str(), "");
        // A failed spawn is handed on as null for the caller's ASSERT_NE to stop the test, since
        // the EXPECT above does not.
        return a ? Keep(a) : nullptr;
    }

    // A member rather than a local of MakeOwner, because the units made there are given its
    // address.
    RaceRecord owner_race = Race(0, 0);
};

// When an attack is hittable and when it goes, stepped until it has gone.
struct Window {
    // A value left at -1 means that the event was not seen.
    double first = -1, last = -1;  // seconds after the spawn of the first and last hittable step
    double removed = -1;
};

// Steps with group 3 on, because lifetimes run only then, and reads the attack after each step.
// Times are computed from the step number, not summed.
Window Observe(battle_units_test::UnitFixture* test, ATTACK* attack) {
    Window w;
    // The cap of 400 steps is 6.25 s, well past the longest expected life of 2 s. An attack that
    // never goes therefore ends the loop with removed still at -1 instead of hanging the test.
    for (int i = 1; i <= 400 && attack->state != kUnitRemoved; ++i) {
        test->StepAll(kStep, true);
        const double t = i * kStep;
        // Both conditions are needed: the step that removes the attack must not count as hittable,
        // whatever the flag says by then. This is why an attack hittable to its end has its last
        // hittable step one before its removal.
        if (attack->hittable && attack->state == kUnitActive) {
            if (w.first < 0) w.first = t;
            w.last = t;
        }
        if (attack->state == kUnitRemoved) w.removed = t;
    }
    return w;
}

TEST_F(AttackTest, DelayActiveWindowAndLifetime) {
    struct Case {
        const char* name;
        int32_t delay_ms, active_ms;
        double motion;  // of the owner's skin; negative: no skin
        // In the order first, last, removed. With a delay of 250 ms and 125 ms active, steps 16 to
        // 23 are hittable (0.25 to 0.359375) and without a skin step 24 removes the attack
        // (0.375). A motion of 0.05 s would give 0.045 s, which is raised to 0.1 s, or 6.4 steps,
        // so removal comes in step 7 at 0.109375.
        Window expected;
    } cases[] = {
        // The active time starts when the delay is over: hittable for all of it.
        {"delay then active time, no skin: lives for both", 250, 125, -1, {0.25, 0.359375, 0.375}},
        {"delay then active time within the owner's motion",
         250,
         125,
         1.0,
         {0.25, 0.359375, 0.90625}},
        // Neither delay nor active time: hittable from its first step, for 0.9 of the motion.
        {"no window: the owner's motion", 0, 0, 1.0, {kStep, 0.890625, 0.90625}},
        {"a short motion lasts at least 0.1 s", 0, 0, 0.05, {kStep, 0.09375, 0.109375}},
        {"an active time beyond the motion lengthens the life",
         0,
         2000,
         0.5,
         {kStep, 1.984375, 2.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RaceRecord race = AttackRace(c.delay_ms, c.active_ms);
        UNIT* owner = MakeOwner(0, 0, c.motion);
        ATTACK* attack = Spawn(owner, race);
        ASSERT_NE(attack, nullptr);
        EXPECT_EQ(attack->state, kUnitActive) << "active from construction";
        EXPECT_TRUE(attack->IsKindOfStatic(kUnitClassOwned));
        const Window w = Observe(this, attack);
        EXPECT_DOUBLE_EQ(w.first, c.expected.first);
        EXPECT_DOUBLE_EQ(w.last, c.expected.last);
        EXPECT_DOUBLE_EQ(w.removed, c.expected.removed);
    }
}

TEST_F(AttackTest, AnAttackWithoutGroupThreeKeepsItsLifetime) {
    const RaceRecord race = AttackRace(0, 125);
    ATTACK* attack = Spawn(MakeOwner(0, 0), race);
    ASSERT_NE(attack, nullptr);
    // 40 steps are 0.625 s, five times the active time of 0.125 s, so a lifetime counted in these
    // steps would long have run out.
    for (int i = 0; i < 40; ++i) Step(kStep, false);
    EXPECT_EQ(attack->state, kUnitActive) << "lifetimes run only in steps of group 3";
    EXPECT_FALSE(attack->hittable) << "the active window ran all the same";
    // One step with group 3 takes only its own 1/64 s off the lifetime; the time that passed
    // without the group is not made up.
    Step(kStep, true);
    EXPECT_EQ(attack->state, kUnitActive);
}

TEST_F(AttackTest, AKilledAttackGoesInItsNextStep) {
    const RaceRecord race = AttackRace(0, 0);
    ATTACK* attack = Spawn(MakeOwner(0, 0, 1.0), race);
    ASSERT_NE(attack, nullptr);
    attack->SetState(kUnitDying);
    // Group 3 is off, so the removal comes from the dying state and not from a lifetime running
    // out.
    Step(kStep, false);
    EXPECT_EQ(attack->state, kUnitRemoved);
}

TEST_F(AttackTest, AFollowingAttackKeepsItsOffsetWhileTheOwnerIsActive) {
    const RaceRecord race = AttackRace(0, 0, 1);
    CharacterUnit* owner = MakeOwner(2, 3, 1.0);
    ATTACK* attack = Spawn(owner, race, {5, 0, 7});
    ASSERT_NE(attack, nullptr);
    EXPECT_TRUE(attack->follow);
    // The offset is the spawn point less the owner's position at that moment: (5, 0, 7) - (2, 0,
    // 3) = (3, 0, 4). Added to the owner's new place (-1, 0, 1) it gives the (2, 0, 5) expected
    // below.
    EXPECT_EQ(attack->followOffset, (Vec3{3, 0, 4}));
    owner->MoveTo({-1, 0, 1});
    Step(kStep, false);
    EXPECT_EQ(attack->GetPosition(), (Vec3{2, 0, 5}));
    // The state changes before the move, so the next step finds the owner already inactive at its
    // new place. Following would have put the attack at (13, 0, 14).
    owner->SetState(kUnitDying);
    owner->MoveTo({10, 0, 10});
    Step(kStep, false);
    EXPECT_EQ(attack->GetPosition(), (Vec3{2, 0, 5})) << "stays while the owner is not active";

    const RaceRecord standing = AttackRace(0, 0, 0);
    owner->SetState(kUnitActive);
    ATTACK* still = Spawn(owner, standing, {1, 0, 1});
    ASSERT_NE(still, nullptr);
    owner->MoveTo({20, 0, 20});
    Step(kStep, false);
    EXPECT_EQ(still->GetPosition(), (Vec3{1, 0, 1}));
}

TEST_F(AttackTest, SpecialRacesArePlacedFurtherAlongAndLastTheOwnersMotion) {
    RaceRecord race = AttackRace(0, 125);
    race.id = 200;
    ATTACK* attack = Spawn(MakeOwner(0, 0, 0.5), race, {1, 0, 1});
    ASSERT_NE(attack, nullptr);
    // Race id 200 shifts the spawn point by 2 along z, from (1, 0, 1) to (1, 0, 3).
    EXPECT_EQ(attack->GetPosition(), (Vec3{1, 0, 3}));
    // 0.9 of the owner's 0.5 s motion. The race's 125 ms still sets the active time, separately
    // from the lifetime.
    EXPECT_DOUBLE_EQ(attack->lifetime, 0.45);
    EXPECT_DOUBLE_EQ(attack->activeTime, 0.125);
}

TEST_F(AttackTest, CreationFailures) {
    // One owner serves all the cases, so a reference kept by one failure would also upset the
    // counts of those after it.
    UNIT* owner = MakeOwner(0, 0);
    struct Case {
        const char* name;
        int32_t attack_kind;
        int32_t skin_type;
        bool owned;
        const char* report;  // the start of the stream
    } cases[] = {
        {"an attack kind without a class", 2, 0, true,
         "ATTACK::Create error. no implement attack. (Race:sw01) \n"},
        {"no owner", 0, 0, false, "ATTACK::Create error. The attack has no owner. (Race:sw01) \n"},
        // The skin's own report, nothing added by the attack.
        {"a skin that cannot be made", 0, 1, true, "BOARDSKIN::Create error. "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RaceRecord race = AttackRace(0, 0, c.attack_kind);
        race.skinType = c.skin_type;
        std::ostringstream errors;
        // Taken before the attempt, to show that a failed attack does not stay in the battle's
        // list.
        const size_t units = battle->units.size();
        EXPECT_EQ(SpawnAttack(c.owned ? owner : nullptr, {0, 0, 0}, &race, errors), nullptr);
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(errors.str().rfind(c.report, 0), 0u) << errors.str();
        // The search starts at 1 to pass over the report's own leading ATTACK; a second report
        // from the attack would be found.
        EXPECT_EQ(errors.str().find("ATTACK", 1), std::string::npos) << "one report";
        EXPECT_EQ(battle->units.size(), units);
        // The three are the owner itself, the battle's list and the test.
        EXPECT_EQ(owner->refCount, 3) << "the owner reference is given back";
    }
}

TEST_F(AttackTest, HitSoundsByKindAtMostEveryHalfSecond) {
    ASSERT_NE(battle->sounds, nullptr);
    struct Case {
        const char* name;
        int32_t attack_kind, target_kind;
        const char* sound;
        const char* pool;  // the unit sound asked for; "5": fixed sound 5; "": nothing
    } cases[] = {
        {"the race's hit sound", 2, 5, "hit01", "hit01"},
        {"kinds 9-11 too", 10, 6, "hit02", "hit02"},
        {"bullets hit with fixed sound 5", 3, 9, "hit03", "5"},
        {"no name", 4, 5, "*", ""},
        {"other kinds play nothing", 5, 5, "hit04", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the pools so that the counts below come from this case alone.
        battle->sounds->Clear();
        RaceRecord race = AttackRace(0, 0);
        race.kind = c.attack_kind;
        race.attackSound = c.sound;
        const RaceRecord target_race = Race(c.target_kind, 0);
        ATTACK* attack = Spawn(MakeOwner(0, 0, 1.0), race);
        UNIT* target = MakeOwner(0, 0);
        // MakeOwner builds each unit with the shared owner race, so the case's target kind is put
        // in afterwards.
        target->race = &target_race;
        ASSERT_NE(attack, nullptr);
        BattleStepRecord step;
        EXPECT_TRUE(attack->CanHit(&step, target));
        const std::string pool = c.pool;
        const bool plays = !pool.empty();
        // For the silent cases the name is empty and its count has to be 0, as it is for fixed
        // sound 5, which goes into the other map.
        EXPECT_EQ(battle->sounds->namedPools.count(pool), plays && pool != "5" ? 1u : 0u);
        EXPECT_EQ(battle->sounds->fixedPools.count(5), pool == "5" ? 1u : 0u);
        // The guard is started only by a hit that plays something; a silent hit leaves it at 0.
        EXPECT_DOUBLE_EQ(attack->soundCooldown, plays ? 0.5 : 0);
        if (!plays) continue;
        // A second hit within the half second plays nothing; after it, it plays again.
        EXPECT_TRUE(attack->CanHit(&step, target));
        EXPECT_DOUBLE_EQ(attack->soundCooldown, 0.5);
        // 32 steps of 1/64 s are exactly the half second. The guard runs down although group 3 is
        // off, so it does not depend on the lifetime's group.
        for (int i = 0; i < 32; ++i) Step(kStep, false);
        EXPECT_DOUBLE_EQ(attack->soundCooldown, 0);
        EXPECT_TRUE(attack->CanHit(&step, target));
        EXPECT_DOUBLE_EQ(attack->soundCooldown, 0.5);
        // Takes both units out of the battle before the next case runs its steps.
        attack->Remove();
        target->Remove();
    }
}

TEST_F(AttackTest, AnAttackThatStrikesPlaysItsSoundOnceAndDamages) {
    RaceRecord race = AttackRace(0, 0);
    race.attackSound = "slash";
    RaceRecord target_race = Race(5, 1u << 2);
    // Placed well away, so that the attack at the origin meets the target and not its own owner.
    UNIT* owner = MakeOwner(50, 50, 1.0);
    UnitCreateParams p;
    p.race = &target_race;
    p.groundPoint = {0, 0, 0};
    UnitParameters life;
    life.life = 10;
    std::ostringstream errors;
    // Built by hand because MakeOwner offers neither another race nor a starting life.
    auto* target = Keep(new CharacterUnit(battle, p, life, errors));
    target->Activate();
    ATTACK* attack = Spawn(owner, race);
    ASSERT_NE(attack, nullptr);
    for (int i = 0; i < 4; ++i) Step(kStep, false);
    // One hit takes 3 from the life of 10. A second hit during the four steps would have left 4.
    EXPECT_EQ(target->GetLife(), 7) << "a lasting contact hits once";
    EXPECT_EQ(battle->sounds->namedPools.count("slash"), 1u);
    // Four steps are 0.0625 s, so most of the half second is still to run.
    EXPECT_GT(attack->soundCooldown, 0);
}

TEST_F(AttackTest, TheOwnerIsGivenBackWhenTheBattleEnds) {
    const RaceRecord race = AttackRace(0, 0);
    UNIT* owner = MakeOwner(0, 0, 1.0);
    ATTACK* attack = Spawn(owner, race);
    ASSERT_NE(attack, nullptr);
    EXPECT_EQ(owner->refCount, 4) << "itself, the list, the test and the attack";
    // The notification is given to the attack alone, not by ending the battle, so the owner keeps
    // its other three references and its count can be compared.
    attack->OnNotify(kNotifyBattleEnding, 0);
    EXPECT_FALSE(attack->held);
    EXPECT_EQ(owner->refCount, 3);
    EXPECT_EQ(attack->state, kUnitRemoved);
}

// Needs no battle: the attack table is built from a race record and the two data tables, read from
// files that each test writes or leaves out.
class PlayerAttackTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        vorn_test::ClearGameDir();
        ResetLogState();
    }
    void TearDown() override {
        // The tables are reached through global functions, so they are emptied after each test.
        // Otherwise effect 20 from one test could be found in the other, which expects it to be
        // missing.
        GetBtRaceTable().Forget();
        GetBtEffectTable().Forget();
    }
};

TEST_F(PlayerAttackTableTest, EffectsByKeyAndLevel) {
    battle_units_test::WriteTable("BtRace.dat", "race", "row id=50 life=1\n");
    battle_units_test::WriteTable("BtEffect.dat", "effect",
                                  "row id=20 life=1\n"
                                  "row id=30 life=1\n"
                                  "row id=1000 life=1 key=0.125\n"
                                  "row id=1003 life=1 key=0.125 flags=level0|level3\n"
                                  "row id=1011 life=1 key=0.25 flags=level4\n"
                                  "row id=1020 life=1 key=0.125\n"
                                  "row id=1049 life=1 key=0.5\n"
                                  "row id=1050 life=1 key=0.5\n");
    RaceRecord player = Race(1, 0);
    player.slashRace = 50;
    player.hitMarkEffect = 30;
    player.bombEffect = 0;
    // The attack effects are looked up from this id on, in five blocks of ten: 1000 to 1049.
    player.firstAttackEffect = 1000;
    std::ostringstream errors;
    PlayerAttackTable table(&player, errors);
    EXPECT_EQ(errors.str(), "") << "a bomb id of 0 is silent";
    ASSERT_NE(table.slashRace, nullptr);
    EXPECT_EQ(table.slashRace->id, 50);
    EXPECT_EQ(table.hitMark->id, 30);
    // The score effect has the fixed id 20; the player's record does not name it.
    EXPECT_EQ(table.score->id, 20);
    EXPECT_EQ(table.bomb, nullptr);

    // Ids per level, by key; 1050 is past the five blocks.
    auto ids = [&](float key, int level) {
        std::string out;
        for (const EffectRecord* e : table.entries.at(key).level[level])
            out += std::to_string(e->id) + " ";
        return out;
    };
    // Has to hold before ids is called, because at throws for a key that is not there.
    ASSERT_EQ(table.entries.size(), 3u);
    EXPECT_EQ(table.entries.begin()->first, 0.125f) << "ascending order";
    // Without level flags an effect belongs to its block's level and those above: 1000 to all
    // five, 1020 to levels 2 to 4, 1049 to level 4 alone. Flags replace that rule with exactly the
    // levels named, so 1003 is in 0 and 3 only, and 1011, from block 1, in 4 only.
    const char* expected[3][5] = {
        {"1000 1003 ", "1000 ", "1000 1020 ", "1000 1003 1020 ", "1000 1020 "},
        {"", "", "", "", "1011 "},
        {"", "", "", "", "1049 "},
    };
    // Binary fractions again, so each float equals the key read from the table's text and the
    // lookup finds it.
    const float keys[3] = {0.125f, 0.25f, 0.5f};
    for (int k = 0; k < 3; ++k)
        for (int level = 0; level < 5; ++level)
            EXPECT_EQ(ids(keys[k], level), expected[k][level]) << keys[k] << " level " << level;
}

TEST_F(PlayerAttackTableTest, MissingRecordsAreReportedAndLeftNull) {
    // No table files are written here, so every id asked for is missing.
    RaceRecord player = Race(1, 0);
    player.slashRace = 51;
    player.hitMarkEffect = 31;
    player.bombEffect = 32;
    std::ostringstream errors;
    PlayerAttackTable table(&player, errors);
    EXPECT_EQ(table.slashRace, nullptr);
    EXPECT_EQ(table.hitMark, nullptr);
    EXPECT_EQ(table.bomb, nullptr);
    EXPECT_EQ(table.score, nullptr);
    EXPECT_TRUE(table.entries.empty());
    // A missing record does not stop construction: each adds its own message, in the order slash,
    // hit mark, bomb, score. Unlike the bomb id of 0 above, 32 is reported, and effect 20 is asked
    // for without being set.
    EXPECT_EQ(errors.str(),
              "PLAYERUNIT::Create error. Slash The race information not existing was required. "
              "(Race:51) \n"
              "PLAYERUNIT::Create error. Hitmark The effect information not existing was "
              "required. (Effect:31) \n"
              "PLAYERUNIT::Create error. Bomb The effect information not existing was required. "
              "(Effect:32) \n"
              "PLAYERUNIT::Create error. Score The effect information not existing was required. "
              "(Effect:20) \n");
}

}  // namespace
