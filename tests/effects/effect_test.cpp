/*
 * Checks the effect registry: slots, update walk, draw passes, freezing, clearing and the engine
 * hooks. Most tests create probe effects, which register themselves on construction, then run
 * UpdateEffects and DrawEffects and read back the steps and passes the probes recorded. An effect
 * must have been updated once before a pass draws it. The registry, its masks and the log are
 * shared state, so the fixture resets them before each test and clears the effects afterwards.
 * Probes are deleted by the registry, except those it has let go of because they are owned
 * elsewhere.
 */
#include "effects/effect.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "foundation/log.h"
#include "tests/support/test_env.h"

namespace {

// An effect that records what the registry does to it; its behaviour is a callback so each
// case says what it does in place.
class ProbeEffect : public Effect {
  public:
    // For an effect owned elsewhere the base is told not to register, so that the flag is set by
    // the time RegisterEffect sees the object.
    explicit ProbeEffect(int32_t layer = 0, uint32_t update_mask = 1, bool owned_elsewhere = false)
        : Effect(layer, update_mask, kEffectMaskAll, 0, !owned_elsewhere) {
        if (owned_elsewhere) {
            flags |= kEffectOwnedElsewhere;
            RegisterEffect(this);
        }
    }
    ~ProbeEffect() override {
        // Counted before the callback, so a destructor that throws is counted as well. The base
        // destructor still runs after such a throw and takes the effect out of the registry.
        ++destroyed;
        if (onDestroy) onDestroy();
    }
    bool Update(double dt) override {
        steps.push_back(dt);
        // Returning false tells the registry that the effect is finished.
        return alive;
    }
    bool Draw() override {
        draws.push_back(GetEffectPass());
        if (drawLog) drawLog->push_back(this);
        return true;
    }

    std::vector<double> steps;
    std::vector<int32_t> draws;
    std::vector<ProbeEffect*>* drawLog = nullptr;
    bool alive = true;
    std::function<void()> onDestroy;
    // Shared by all probes because a destroyed probe can't be asked; SetUp sets it back to 0.
    static inline int destroyed = 0;
};

class EffectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        vorn_test::ClearGameDir();
        ResetLogState();
        ResetEffects();
        SetEffectUpdateMask(kEffectMaskAll);
        ProbeEffect::destroyed = 0;
    }
    void TearDown() override { ClearEffects(); }
};

TEST_F(EffectTest, DeleteEffectDestroysThroughTheVirtualDestructor) {
    // A null pointer is accepted and does nothing.
    DeleteEffect(nullptr);
    DeleteEffect(new ProbeEffect());
    EXPECT_EQ(ProbeEffect::destroyed, 1);
    EXPECT_FALSE(HasLiveEffects()) << "the destructor unregistered it";
    // DeleteEffect itself lets the exception go; SafeEffectRelease is the guarded form.
    auto* raising = new ProbeEffect();
    raising->onDestroy = [] { throw std::runtime_error("x"); };
    EXPECT_THROW(DeleteEffect(raising), std::runtime_error);
    EXPECT_EQ(ProbeEffect::destroyed, 2);
}

TEST_F(EffectTest, SafeEffectReleaseEmptiesTheSlotFirst) {
    Effect* slot = nullptr;
    // Releasing an empty slot neither deletes nor logs anything; the log file isn't even created.
    SafeEffectRelease(slot);
    EXPECT_FALSE(vorn_test::Exists(vorn_test::GameDir() + "vorn.log"));

    // A non-null marker that is never dereferenced. Reading null from it later proves both that
    // the callback ran and that the slot was already empty by then.
    Effect* seen = reinterpret_cast<Effect*>(1);
    auto* probe = new ProbeEffect();
    probe->onDestroy = [&] { seen = slot; };
    slot = probe;
    SafeEffectRelease(slot);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(seen, nullptr);
    EXPECT_EQ(ProbeEffect::destroyed, 1);
    EXPECT_FALSE(vorn_test::Exists(vorn_test::GameDir() + "vorn.log"));
}

TEST_F(EffectTest, SafeEffectReleaseReportsExceptions) {
    struct Case {
        std::function<void()> raise;
        const char* logged;
    };
    // A standard exception is reported by its message and a thrown string by its text. Any other
    // type leaves just the frame without a detail line.
    const Case cases[] = {
        {[] { throw std::logic_error("bad effect"); },
         "exception during deletion ! {\r\neffect release.\r\nbad effect\r\n}\r\n"},
        {[] { throw std::string("text"); },
         "exception during deletion ! {\r\neffect release.\r\ntext\r\n}\r\n"},
        {[] { throw 7; }, "exception during deletion ! {\r\neffect release.\r\n}\r\n"},
    };
    for (const Case& c : cases) {
        // Starts a new log for each row, as the whole log text is compared.
        ResetLogState();
        auto* probe = new ProbeEffect();
        probe->onDestroy = c.raise;
        Effect* slot = probe;
        SafeEffectRelease(slot);
        EXPECT_EQ(slot, nullptr);
        EXPECT_EQ(vorn_test::ReadLog(), c.logged);
    }
}

// Each row: make effects on the given layers (a), free some of them by index (b), then make
// more (c); the slots the new ones take.
TEST_F(EffectTest, FreedSlotsAreReusedMostRecentFirstExceptOnLayerOne) {
    struct Case {
        const char* name;
        std::vector<int32_t> first;
        std::vector<int32_t> freed;  // indices into `first`, in freeing order
        std::vector<int32_t> next;   // layers of the effects made afterwards
        std::vector<int32_t> slots;  // where they land
    };
    // First row: slots 1 and 3 are freed in that order, so 3 is handed out first, then 1, and the
    // third effect goes to the end at 4. Second row: layer 1 passes over the holes 0 and 2 and
    // appends at 3 and 4; the layer 6 effect then takes 2, freed last.
    const Case cases[] = {
        {"the last freed first", {0, 0, 0, 0}, {1, 3}, {0, 2, 5}, {3, 1, 4}},
        {"layer 1 always appends", {0, 0, 0}, {0, 2}, {1, 1, 6}, {3, 4, 2}},
        {"any layer takes a layer-1 hole", {1, 1, 1}, {1}, {4, 1}, {1, 3}},
        {"no holes: append", {2, 3}, {}, {0, 6}, {2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearEffects();
        std::vector<ProbeEffect*> made;
        for (int32_t layer : c.first) made.push_back(new ProbeEffect(layer));
        for (int32_t index : c.freed) DeleteEffect(made[static_cast<size_t>(index)]);
        std::vector<int32_t> slots;
        for (int32_t layer : c.next) slots.push_back((new ProbeEffect(layer))->slot);
        EXPECT_EQ(slots, c.slots);
        int32_t live = 0;
        for (int32_t layer = 0; layer < kEffectLayerCount; ++layer) live += EffectLiveCount(layer);
        // The counts per layer must add up whatever slots were reused; the first row gives 4 - 2 +
        // 3 = 5.
        EXPECT_EQ(live, static_cast<int32_t>(c.first.size() - c.freed.size() + c.next.size()));
    }
}

TEST_F(EffectTest, LayerOutsideTheTableIsUpdatedButNeverDrawn) {
    // One value below the table and two above it; all three are moved to the undrawn layer instead
    // of being refused.
    for (int32_t layer : {-1, 7, 1000}) {
        auto* probe = new ProbeEffect(layer);
        EXPECT_EQ(probe->layer, kEffectUndrawnLayer);
    }
    EXPECT_EQ(EffectLiveCount(kEffectUndrawnLayer), 3);
}

TEST_F(EffectTest, FirstUpdateGetsZeroAndDrawingWaitsForIt) {
    auto* probe = new ProbeEffect(2);
    // Set before the first update to show that age builds on what is there: 0.5 + 0 + 0.25 = 0.75.
    probe->age = 0.5;
    DrawEffects(2, kEffectMaskAll);
    EXPECT_TRUE(probe->draws.empty()) << "not drawn before its first update";
    UpdateEffects(0.25);
    UpdateEffects(0.25);
    EXPECT_EQ(probe->steps, (std::vector<double>{0, 0.25}));
    EXPECT_DOUBLE_EQ(probe->age, 0.75);
    DrawEffects(2, kEffectMaskAll);
    // Pass 0 must skip the layer 2 probe, so the list below holds a single entry.
    DrawEffects(0, kEffectMaskAll);
    EXPECT_EQ(probe->draws, std::vector<int32_t>{2});
    EXPECT_EQ(GetEffectTimeStep(), 0) << "the step is only set during the walk";
}

// Runs `hook` once, in its next update.
class SpawningEffect : public ProbeEffect {
  public:
    bool Update(double dt) override {
        // The hook is emptied before it runs, so it can't fire again in a later walk, and the
        // callable lives on as a temporary until the call returns.
        if (hook) std::exchange(hook, nullptr)();
        return ProbeEffect::Update(dt);
    }
    std::function<void()> hook;
};

TEST_F(EffectTest, EffectsMadeDuringTheWalk) {
    // A spawner and a plain effect in slots 0 and 1; the plain one is freed, then the
    // spawner makes two: the first takes the hole, the second is appended.
    struct Case {
        const char* name;
        int32_t spawnerSlot;
        std::vector<double> holeSteps;
    };
    // With the spawner in slot 0 the walk still has slot 1 ahead, so the new effect there gets its
    // first update, which is 0. With the spawner in slot 1 the walk has already passed slot 0.
    // Slot 2 isn't visited in either case, although it lies ahead.
    const Case cases[] = {
        {"a hole ahead of the walk is updated in it", 0, {0}},
        {"a hole behind the walk waits for the next", 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearEffects();
        SpawningEffect* spawner = nullptr;
        ProbeEffect* plain = nullptr;
        for (int32_t slot = 0; slot < 2; ++slot) {
            if (slot == c.spawnerSlot)
                spawner = new SpawningEffect();
            else
                plain = new ProbeEffect(0);
        }
        // Gets the first updates of both out of the way while the hook is still empty; the hook
        // runs in the second walk.
        UpdateEffects(0.1);
        DeleteEffect(plain);
        ProbeEffect* into_hole = nullptr;
        ProbeEffect* appended = nullptr;
        spawner->hook = [&] {
            into_hole = new ProbeEffect(0);
            appended = new ProbeEffect(0);
        };
        UpdateEffects(0.1);
        ASSERT_NE(into_hole, nullptr);
        // The hole is the slot the spawner doesn't have: 1 when it sits in 0, and 0 when it sits
        // in 1.
        EXPECT_EQ(into_hole->slot, 1 - c.spawnerSlot);
        EXPECT_EQ(into_hole->steps, c.holeSteps);
        EXPECT_EQ(appended->slot, 2);
        EXPECT_TRUE(appended->steps.empty()) << "appended during the walk: the next call";
    }
}

TEST_F(EffectTest, DeadEffectsAreDeletedUnlessOwnedElsewhere) {
    auto* owned = new ProbeEffect(0, 1, true);
    auto* plain = new ProbeEffect(0);
    // Both report themselves finished in the same walk, so only the ownership flag tells them
    // apart.
    owned->alive = plain->alive = false;
    plain->onDestroy = [] { throw std::runtime_error("burst"); };
    UpdateEffects(0.1);
    EXPECT_EQ(ProbeEffect::destroyed, 1) << "only the registry's own effect is deleted";
    EXPECT_NE(vorn_test::ReadLog().find("effect release.\r\nburst"), std::string::npos)
        << "a throwing destructor is reported, not passed to the battle";
    // A finished effect owned elsewhere is only taken out of the registry; the object stays alive
    // for its owner.
    EXPECT_FALSE(owned->flags & kEffectRegistered);
    EXPECT_TRUE(owned->flags & kEffectUpdated);
    EXPECT_FALSE(HasLiveEffects());
    UpdateEffects(0.1);
    EXPECT_EQ(owned->steps.size(), 1u) << "no longer updated";
    // The test is the owner here and has to delete it, as ClearEffects no longer knows of it.
    DeleteEffect(owned);  // safe: it left the registry already
    EXPECT_EQ(ProbeEffect::destroyed, 2);
}

TEST_F(EffectTest, PassesDrawOnlyTheirLayerAndMask) {
    // Shared by the probes, so it shows the order across effects and not just which were drawn.
    std::vector<ProbeEffect*> order;
    auto make = [&](int32_t layer, uint32_t draw_mask) {
        auto* probe = new ProbeEffect(layer);
        probe->drawMask = draw_mask;
        probe->drawLog = &order;
        return probe;
    };
    ProbeEffect* a = make(1, 0x1);
    ProbeEffect* b = make(1, 0x2);
    ProbeEffect* c = make(3, 0x3);
    ProbeEffect* d = make(1, 0x3);
    ProbeEffect* undrawn = make(kEffectUndrawnLayer, kEffectMaskAll);
    // Without this first update none of the probes would be drawn and the rows expecting some
    // would fail.
    UpdateEffects(0);
    struct Case {
        int32_t pass;
        uint32_t mask;
        std::vector<ProbeEffect*> drawn;
    };
    // An effect is drawn when its layer equals the pass and its mask shares a bit with the pass
    // mask. In the second row mask 0x2 misses a, which has 0x1, but meets b with 0x2 and d with
    // 0x3. The last row asks for the undrawn layer by number and still gets nothing.
    const Case cases[] = {
        {1, kEffectMaskAll, {a, b, d}},
        {1, 0x2, {b, d}},
        {3, 0x1, {c}},
        {3, 0x4, {}},
        {0, kEffectMaskAll, {}},
        {kEffectUndrawnLayer, kEffectMaskAll, {}},
    };
    for (const Case& k : cases) {
        order.clear();
        DrawEffects(k.pass, k.mask);
        EXPECT_EQ(order, k.drawn) << "pass " << k.pass << " mask " << k.mask;
    }
    EXPECT_TRUE(undrawn->draws.empty());
}

TEST_F(EffectTest, SpecialMovesFreezeOnlyMasksOfBit31) {
    auto* particle_like = new ProbeEffect(0, 0x80000000u);
    auto* ordinary = new ProbeEffect(0, 1);
    // The full mask includes bit 31 but shares other bits with the frozen mask too, so this one
    // keeps running during a freeze.
    auto* layer_like = new ProbeEffect(0, kEffectMaskAll);
    UpdateEffects(0.1);  // first updates: 0

    // Entered twice, as freezes are counted: the mask returns to normal only when the second one
    // is left.
    EnterSpecialMoveFreeze();
    EnterSpecialMoveFreeze();
    EXPECT_EQ(GetEffectUpdateMask(), kEffectMaskFrozen);
    UpdateEffects(0.1);
    LeaveSpecialMoveFreeze();
    EXPECT_EQ(GetEffectUpdateMask(), kEffectMaskFrozen) << "one special move still lives";
    UpdateEffects(0.1);
    LeaveSpecialMoveFreeze();
    EXPECT_EQ(GetEffectUpdateMask(), kEffectMaskAll);
    LeaveSpecialMoveFreeze();  // one too many changes nothing
    EXPECT_EQ(SpecialMoveCount(), 0);
    UpdateEffects(0.1);

    // The first 0 is the first update, the next two are the walks during the freeze. A frozen
    // effect is still called, only with a step of 0, so its age stands still.
    EXPECT_EQ(particle_like->steps, (std::vector<double>{0, 0, 0, 0.1}))
        << "frozen, yet still updated";
    EXPECT_DOUBLE_EQ(particle_like->age, 0.1);
    EXPECT_EQ(ordinary->steps, (std::vector<double>{0, 0.1, 0.1, 0.1}));
    EXPECT_EQ(layer_like->steps, ordinary->steps);
}

TEST_F(EffectTest, ClearEffectsDeletesEverythingAndBlocksSpawning) {
    new ProbeEffect(0);
    // Registered although owned elsewhere; a clear deletes it too, so its owner must not keep
    // using the pointer.
    auto* owned = new ProbeEffect(1, 1, true);
    (void)owned;
    // A fading effect whose destructor spawns a follow-up, whose own destructor spawns one
    // more: none of them may land in the array being freed.
    bool blocked_seen = false;
    auto* fading = new ProbeEffect(2);
    // Runs inside the clear. New effects can still be constructed at that point, but the registry
    // has to free them as well.
    fading->onDestroy = [&] {
        blocked_seen = EffectSpawningBlocked();
        auto* follow = new ProbeEffect(0);
        follow->onDestroy = [] { new ProbeEffect(4); };
    };
    // A destructor that asks for a clear of its own changes nothing either.
    auto* nested = new ProbeEffect(3);
    nested->onDestroy = [] { ClearEffects(); };
    // One that throws is reported and does not stop the clear.
    auto* raising = new ProbeEffect(5);
    raising->onDestroy = [] { throw std::runtime_error("fade"); };

    ClearEffects();
    EXPECT_TRUE(blocked_seen);
    EXPECT_FALSE(EffectSpawningBlocked());
    // Five probes are made here, fading adds one from its destructor, and that one adds another
    // from its own: 5 + 2 = 7.
    EXPECT_EQ(ProbeEffect::destroyed, 7) << "owned-elsewhere is not spared; spawns are freed";
    EXPECT_NE(vorn_test::ReadLog().find("effect release.\r\nfade"), std::string::npos);
    EXPECT_EQ(EffectSlotCount(), 0);
    EXPECT_FALSE(HasLiveEffects());
    for (int32_t layer = 0; layer < kEffectLayerCount; ++layer)
        EXPECT_EQ(EffectLiveCount(layer), 0);

    auto* after = new ProbeEffect(0);
    // The slots start from 0 again, so nothing from the clear was left in the array.
    EXPECT_EQ(after->slot, 0) << "the registry works again afterwards";
}

TEST_F(EffectTest, ClearEffectsRunsTheEngineHooksInOrder) {
    // Static so that lambdas without a capture can reach it; it outlives the test and is therefore
    // emptied first.
    static std::vector<std::string> calls;
    calls.clear();
    EffectEngineHooks saved = GetEffectEngineHooks();
    GetEffectEngineHooks().clearShotParticles = [] { calls.push_back("shots"); };
    GetEffectEngineHooks().clearTextureBank = [] { calls.push_back("bank"); };
    GetEffectEngineHooks().resetCameraMotion = [] { calls.push_back("motion"); };
    GetEffectEngineHooks().preloadTexture = [](const char* name, int32_t option) {
        calls.push_back(std::string(name) + ":" + std::to_string(option));
    };
    ClearEffects();  // an empty registry still clears the bank, the sounds and the motion
    PreloadEffectTextures();
    // This fixture doesn't restore hooks in TearDown, so the test has to, or later tests would
    // call these lambdas.
    GetEffectEngineHooks() = saved;
    EXPECT_EQ(calls, (std::vector<std::string>{"shots", "bank", "motion", "shot00:0", "explo_16:1",
                                               "blood_00:1"}));
}

TEST_F(EffectTest, CaptureNeedsASwitchAndLiveEffects) {
    EffectEngineHooks saved = GetEffectEngineHooks();
    static int captures;
    captures = 0;
    GetEffectEngineHooks().captureCamera = [] { ++captures; };
    struct Case {
        bool in_play, drawn, live, captured;
    };
    // The camera is captured when at least one switch is on and an effect is live. The last row
    // has both switches on but no effect, and nothing is captured.
    const Case cases[] = {
        {true, true, true, true},    {false, true, true, true},  {true, false, true, true},
        {false, false, true, false}, {true, true, false, false},
    };
    for (const Case& c : cases) {
        ClearEffects();
        if (c.live) new ProbeEffect(0);
        SetEffectCaptureSwitches(c.in_play, c.drawn);
        // Reset right before the call, so the count covers this row's capture alone.
        captures = 0;
        EXPECT_EQ(CaptureEffectCamera(), c.captured);
        EXPECT_EQ(captures, c.captured ? 1 : 0);
    }
    ResetEffects();
    new ProbeEffect(0);
    EXPECT_TRUE(CaptureEffectCamera()) << "ResetEffects turns both switches on";

    // An unset hook is a handled case: the call returns false and leaves a line in the log instead
    // of calling through null.
    GetEffectEngineHooks().captureCamera = nullptr;
    EXPECT_FALSE(CaptureEffectCamera()) << "without a camera nothing can be drawn";
    EXPECT_NE(vorn_test::ReadLog().find("CaptureEffectCamera: no effect camera"),
              std::string::npos);
    GetEffectEngineHooks() = saved;
}

}  // namespace
