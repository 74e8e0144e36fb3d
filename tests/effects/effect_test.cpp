#include "effects/effect.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "foundation/log.h"
#include "tests/support/test_env.h"

namespace {

class EffectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        vorn_test::ClearGameDir();
        ResetLogState();
    }
};

class ProbeEffect : public Effect {
  public:
    explicit ProbeEffect(std::function<void()> on_destroy) : on_destroy_(std::move(on_destroy)) {}
    ~ProbeEffect() override {
        ++destroyed;
        if (on_destroy_) on_destroy_();
    }
    static inline int destroyed = 0;

  private:
    std::function<void()> on_destroy_;
};

TEST_F(EffectTest, DeleteEffectDestroysThroughTheVirtualDestructor) {
    ProbeEffect::destroyed = 0;
    DeleteEffect(nullptr);
    DeleteEffect(new ProbeEffect(nullptr));
    EXPECT_EQ(ProbeEffect::destroyed, 1);
    // DeleteEffect itself lets the exception go; SafeEffectRelease is the guarded form.
    EXPECT_THROW(DeleteEffect(new ProbeEffect([] { throw std::runtime_error("x"); })),
                 std::runtime_error);
    EXPECT_EQ(ProbeEffect::destroyed, 2);
}

TEST_F(EffectTest, SafeEffectReleaseEmptiesTheSlotFirst) {
    ProbeEffect::destroyed = 0;
    Effect* slot = nullptr;
    SafeEffectRelease(slot);
    EXPECT_FALSE(vorn_test::Exists(vorn_test::GameDir() + "vorn.log"));

    Effect* seen = reinterpret_cast<Effect*>(1);
    slot = new ProbeEffect([&] { seen = slot; });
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
    const Case cases[] = {
        {[] { throw std::logic_error("bad effect"); },
         "exception during deletion ! {\r\neffect release.\r\nbad effect\r\n}\r\n"},
        {[] { throw std::string("text"); },
         "exception during deletion ! {\r\neffect release.\r\ntext\r\n}\r\n"},
        {[] { throw 7; }, "exception during deletion ! {\r\neffect release.\r\n}\r\n"},
    };
    for (const Case& c : cases) {
        ResetLogState();
        Effect* slot = new ProbeEffect(c.raise);
        SafeEffectRelease(slot);
        EXPECT_EQ(slot, nullptr);
        EXPECT_EQ(vorn_test::ReadLog(), c.logged);
    }
}

}  // namespace
