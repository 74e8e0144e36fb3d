// Shared by the unit tests: races without skins, a skin that records what its unit asks of
// it, and a battle whose units' steps the test drives by hand (collide, then each unit's
// step), so nothing else of the battle runs in between.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "battle/stage/battle_tables.h"
#include "battle/units/unit.h"
#include "tests/battle_flow/battle_fixture.h"
#include "tests/battle_units/recording_skin.h"
#include "tests/support/test_env.h"

namespace battle_units_test {

// A race with a circle body of radius 1 (or none) and no skin.
inline RaceRecord Race(int32_t kind, uint32_t mask, int32_t power = 0, int32_t life = 10) {
    RaceRecord r;
    r.id = 100 + kind;
    r.kind = kind;
    r.collisionMask = mask;
    r.attackPower = power;
    r.maxLife = life;
    r.bodyShape = kShapeCircle;
    r.bodyRadius = 1;
    r.defaultScale = 1;
    return r;
}

inline uint32_t Bit(int32_t kind) {
    return 1u << kind;
}

using ::RecordingSkin;

using battle_test::WriteTable;

class UnitFixture : public battle_test::BattleTest {
  protected:
    void SetUp() override {
        BattleTest::SetUp();
        battle = BeginWithoutPlayer();  // the list holds the test's units alone
        ASSERT_NE(battle, nullptr);
    }
    void TearDown() override {
        ShutdownBattle();
        for (UNIT* u : own) u->Release();
        BattleTest::TearDown();
    }

    // Takes one reference of the test to the unit, given up at the end.
    template <typename U>
    U* Keep(U* u) {
        ++u->refCount;
        own.push_back(u);
        return u;
    }

    // One battle step of every unit in the list: bodies, pairs, carry-over, then each step.
    // The unit group is always on; `lifetimes` also turns group 3 on.
    void Step(double dt = 1.0 / 60, bool lifetimes = false) {
        BattleStepRecord step;
        step.step = dt;
        step.groups[1] = 1;
        step.groups[3] = lifetimes ? 1 : 0;
        battle->CollideUnits(&step);
        const std::vector<UNIT*> list = battle->units;
        for (UNIT* u : list) u->OnUpdate(&step);
    }

  public:
    // Step for helpers outside the fixture.
    void StepAll(double dt, bool lifetimes) { Step(dt, lifetimes); }

  protected:
    BATTLESYSTEM* battle = nullptr;
    std::vector<UNIT*> own;
};

}  // namespace battle_units_test
