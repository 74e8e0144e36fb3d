#include "effects/cut_in.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "effects/effect_camera.h"
#include "foundation/log.h"
#include "tests/foundation/d3d_framework_fixture.h"
#include "tests/support/test_env.h"

namespace {

using namespace platform;

void ExpectNear(const Vec3& a, const Vec3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-2f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-2f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-2f) << what;
}

// The effect camera's viewport halves decide where the middle of the flight is.
class CutInTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetLogState();
        ClearEffects();
        saved = GetEffectCamera();
        GetEffectCamera().halfWidth = 400;
        GetEffectCamera().halfHeight = 300;
    }
    void TearDown() override {
        ClearEffects();
        GetEffectCamera() = saved;
        EffectScreenViewProvider() = nullptr;
    }
    EffectCamera saved;
};

TEST_F(CutInTest, SizeRatioIsTheUsedPartOfTheTextureTimesTheKindsFactor) {
    struct Case {
        uint32_t used_w, used_h, texture_w, texture_h;
        float factor, x, y;
    };
    const Case cases[] = {
        {800, 512, 1024, 1024, 1.0f, 0.78125f, 0.5f},
        {1024, 1024, 1024, 1024, 1.4f, 1.4f, 1.4f},
        {256, 128, 512, 256, 0.7f, 0.35f, 0.35f},
        {100, 100, 0, 0, 0.7f, 0.7f, 0.7f},  // an empty texture counts as none
    };
    for (const Case& c : cases) {
        D3DTexture* t = new D3DTexture;
        t->usedWidth = c.used_w;
        t->usedHeight = c.used_h;
        t->textureWidth = c.texture_w;
        t->textureHeight = c.texture_h;
        const Vec2 r = CutInSizeRatio(t, c.factor);
        EXPECT_FLOAT_EQ(r.x, c.x) << c.used_w << " of " << c.texture_w;
        EXPECT_FLOAT_EQ(r.y, c.y) << c.used_h << " of " << c.texture_h;
        t->Release();
    }
    const Vec2 none = CutInSizeRatio(nullptr, 1.4f);
    EXPECT_FLOAT_EQ(none.x, 1.4f);
    EXPECT_FLOAT_EQ(none.y, 1.4f);
    // Without a device the picture does not load: the ratio is the kind's factor alone.
    CutIn cut_in(3, 1, {}, {1, 1}, 10);
    EXPECT_FALSE(cut_in.picture);
    EXPECT_FLOAT_EQ(cut_in.sizeRatio.x, 0.7f);
}

TEST_F(CutInTest, TheHeadFliesInSlowsThroughTheMiddleAndParksOffScreen) {
    CutIn c(0, 1, {}, {1, 1}, 10);
    const Vec3 d = Normalize({-2, 1, 0});
    const Vec3 middle{400, 300, 0};
    const float r = std::sqrt(2.0f) * 1500;
    EXPECT_NEAR(r, 2121.32f, 0.01f);

    ASSERT_TRUE(c.Update(0.2));
    // On the way in: sqrt(0.5) of the way from -r d to -40 d.
    ExpectNear(c.trailPositions[0], d * -r + (d * (r - 40)) * std::sqrt(0.5f) + middle, "0.2");
    ASSERT_TRUE(c.Update(0.65));
    ExpectNear(c.trailPositions[0], middle, "0.85: halfway between -40 d and 40 d");
    ASSERT_TRUE(c.Update(0.65));
    // 1.5: 0.2 s into the way out (x^2 of a half).
    ExpectNear(c.trailPositions[0], d * 40 + (d * (r - 40)) * 0.25f + middle, "1.5");
    ASSERT_TRUE(c.Update(0.3));
    ExpectNear(c.trailPositions[0], d * r, "1.8: the last key without the viewport offset");
    EXPECT_TRUE(c.Update(0.89)) << "2.69";
    // The durations are single-precision values widened: the end is a hair past 2.7 s.
    EXPECT_FALSE(c.Update(0.011)) << "over after 0.4 + 0.9 + 0.4 + 10 x 0.1 = 2.7 s";
}

TEST_F(CutInTest, TheTrailShiftsOncePerTenthCrossedAlsoSeveralInOneStep) {
    CutIn c(1, 1, {}, {1, 1}, 10);
    struct Step {
        double dt;
        int shifts;
    };
    // Crossings of 0.1, 0.4 (0.16 -> 0.41 crosses 0.2, 0.3 and 0.4), 0.5 and 2.0 (more
    // tenths than slots).
    const Step steps[] = {{0.05, 0},  {0.06, 1}, {0.05, 0}, {0.25, 3},
                          {0.001, 0}, {0.1, 1},  {1.5, 16}};
    Vec3 model[kCutInMaxTrail];
    for (Vec3& v : model) v = c.trailPositions[0];
    for (const Step& s : steps) {
        c.trailScales[0] = {static_cast<float>(s.dt), 1};  // tells the copies apart
        const Vec2 scale = c.trailScales[0];
        ASSERT_TRUE(c.Update(s.dt));
        model[0] = c.trailPositions[0];
        for (int n = 0; n < s.shifts; ++n)
            for (uint32_t j = kCutInMaxTrail - 1; j > 0; --j) model[j] = model[j - 1];
        for (uint32_t j = 0; j < kCutInMaxTrail; ++j)
            ExpectNear(c.trailPositions[j], model[j], ("step " + std::to_string(s.dt)).c_str());
        if (s.shifts > 0 && s.shifts < static_cast<int>(kCutInMaxTrail)) {
            EXPECT_FLOAT_EQ(c.trailScales[s.shifts].x, scale.x) << s.dt;
        }
    }
}

// Its destructor tries to start a cut-in, as a special move torn down by ClearEffects would.
struct StartsACutInWhenDeleted : Effect {
    StartsACutInWhenDeleted() : Effect(2, 1, 1, 0, true) {}
    ~StartsACutInWhenDeleted() override { started = StartCutIn(0, true); }
    bool Update(double) override { return true; }
    static inline CutInManager* started = nullptr;
};

TEST_F(CutInTest, TheManagerOrdersItsCutInsAndGoesWithTheLast) {
    CutInManager* manager = StartCutIn(0, true);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(GetCutInManager(), manager);
    EXPECT_EQ(manager->layer, 5);
    EXPECT_EQ(StartCutIn(4, true), manager) << "the second of one frame joins the first";
    EXPECT_EQ(StartCutIn(2, false), manager);
    ASSERT_EQ(manager->cutIns.size(), 3u);
    EXPECT_EQ(manager->cutIns[0]->kind, 2) << "beneath the others";
    EXPECT_EQ(manager->cutIns[2]->kind, 4) << "the later one on top";
    EXPECT_EQ(StartCutIn(5, true), manager) << "an unknown kind starts nothing";
    EXPECT_EQ(StartCutIn(-1, true), manager);
    EXPECT_EQ(manager->cutIns.size(), 3u);
    EXPECT_NE(vorn_test::ReadLog().find("StartCutIn: no cut-in of kind 5."), std::string::npos);

    UpdateEffects(0);  // the manager's first update
    UpdateEffects(1.0);
    ASSERT_EQ(EffectLiveCount(5), 1);
    // The special-move freeze leaves the cut-ins running (update mask 1).
    EnterSpecialMoveFreeze();
    UpdateEffects(1.69);
    LeaveSpecialMoveFreeze();
    EXPECT_EQ(manager->cutIns.size(), 3u) << "2.69 s";
    UpdateEffects(0.02);
    EXPECT_EQ(GetCutInManager(), nullptr) << "deleted in the update its last cut-in ended";
    EXPECT_EQ(EffectLiveCount(5), 0);

    CutInManager* next = StartCutIn(1, true);
    ASSERT_NE(next, nullptr) << "the next start makes a new manager";
    EXPECT_EQ(next->cutIns.size(), 1u);
}

TEST_F(CutInTest, ClearEffectsTakesTheManagerAndStartsNothing) {
    ASSERT_NE(StartCutIn(0, true), nullptr);
    new StartsACutInWhenDeleted;
    ClearEffects();
    EXPECT_EQ(StartsACutInWhenDeleted::started, nullptr);
    EXPECT_EQ(GetCutInManager(), nullptr);
    EXPECT_EQ(EffectSlotCount(), 0);
}

// Pictures of one colour; the 128 x 96 device with its middle at (64, 48).
class CutInDrawTest : public D3DFrameworkTest {
  protected:
    void SetUp() override {
        D3DFrameworkTest::SetUp();
        ClearEffects();
        saved = GetEffectCamera();
        GetEffectCamera().halfWidth = 64;
        GetEffectCamera().halfHeight = 48;
    }
    void TearDown() override {
        ClearEffects();
        GetEffectCamera() = saved;
        EffectScreenViewProvider() = nullptr;
        D3DFrameworkTest::TearDown();
    }
    static void Put(const char* name, uint32_t argb) {
        Picture p{16, 16, std::vector<uint32_t>(256, argb)};
        PutFile(std::string("bmp\\effect\\") + name + ".png", WritePng(p));
    }
    EffectCamera saved;
};

TEST_F(CutInDrawTest, TheHeadIsOpaqueAndUntintedOlderCopiesFaintAndTinted) {
    Put("cut01", 0xFFFFFFFF);
    Put("cutin", 0xFF000000);  // additive black: the streaks add nothing here
    CutIn c(0, 1, {}, {1, 1}, 2);
    ASSERT_TRUE(c.picture);
    ASSERT_TRUE(c.streaks[0] && c.streaks[0]->texture);
    ASSERT_TRUE(c.Update(0.85));
    ExpectNear(c.trailPositions[0], {64, 48, 0}, "the middle");
    // A head of 16 x 16 pixels: 1024 x ratio x scale; moved by trunc(W x 250) = 3 pixels.
    const float k = 16.0f / 1024 / c.sizeRatio.x;
    c.trailScales[0] = c.trailScales[1] = {k, k};
    c.trailPositions[1] = {24, 24, 0};
    c.Draw();
    const vorn_test::Picture p = Frame();
    EXPECT_EQ(p.Rgb(64 + 3, 48), 0xFFFFFFu) << "the head";
    EXPECT_EQ(p.Rgb(56 + 3, 40), 0xFFFFFFu) << "its top-left pixel";
    EXPECT_EQ(p.Rgb(55 + 3, 48), 0u) << "left of it";
    EXPECT_EQ(p.Rgb(72 + 3, 48), 0u) << "right of it";
    // Slot 1 of 2: t = 0.5, alpha trunc(0.5 x 0.4 x 255) = 51 over black; colour half way
    // from the tint (200, 80, 50) to white.
    const uint32_t tinted = p.Rgb(24 + 3, 24);
    EXPECT_LE(Distance(tinted, (228 * 51 / 255) << 16 | (168 * 51 / 255) << 8 | (153 * 51 / 255)),
              1)
        << std::hex << tinted;
    uint32_t z = 7;
    device->GetRenderState(kRsZEnable, &z);
    EXPECT_EQ(z, 0u) << "put back";
}

TEST_F(CutInDrawTest, StreaksSweepAdditivelyAndNothingShowsWithoutAPicture) {
    Put("cutin", 0xFF404040);
    {
        CutIn none(0, 1, {}, {1, 1}, 10);
        ASSERT_FALSE(none.picture);
        ASSERT_TRUE(none.Update(0.85));
        none.Draw();
        EXPECT_EQ(Frame().Rgb(5, 5), 0u) << "no picture: not even the streaks";
    }
    Put("cut02", 0x00000000);  // a clear picture: only the streaks show
    CutIn c(1, 1, {}, {1, 1}, 10);
    ASSERT_TRUE(c.picture);
    ASSERT_TRUE(c.Update(0.85));  // half way: both streaks at their full alpha, 200 and 100
    uint32_t before = 0;
    device->GetRenderState(kRsDestBlend, &before);
    c.Draw();
    const uint32_t expected = 0x40 * 200 / 255 + 0x40 * 100 / 255;
    const uint32_t got = Frame().Rgb(5, 90);
    EXPECT_LE(Distance(got, expected * 0x010101u), 2) << std::hex << got;
    uint32_t after = 0;
    device->GetRenderState(kRsDestBlend, &after);
    EXPECT_EQ(after, before);
    EXPECT_EQ(c.opacityScale, 1);
    c.opacityScale = 0;
    c.Draw();
    EXPECT_EQ(Frame().Rgb(5, 90), got) << "opacity 0 hides it";
}

}  // namespace
