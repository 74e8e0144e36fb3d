/*
 * Checks the effect camera snapshot, its fog factor and the keyed camera motion against values
 * worked out by hand. The fixture tests set viewport, view, projection and fog on a device, call
 * Capture, then read the shared camera; the plain tests fill a camera or motion object directly
 * and need no device. A changed scene or fog state is followed by a new Capture before its values
 * are checked. The shared camera and motion outlive a test, so the fixture resets both on
 * teardown.
 */
#include "effects/effect_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "foundation/d3d_application.h"
#include "tests/foundation/d3d_framework_fixture.h"

namespace {

using namespace platform;

// Render states are passed as 32-bit integers, so a float goes in as its bit pattern: 1.0f becomes
// 0x3F800000, not 1. memcpy does this without the aliasing trouble of a pointer cast.
uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

class EffectCameraTest : public D3DFrameworkTest {
  protected:
    // Both objects are shared by the whole process; without the reset a later test would start
    // with this one's snapshot, fog or keys.
    void TearDown() override {
        GetEffectCamera() = EffectCamera{};
        GetEffectCameraMotion().Reset();
        D3DFrameworkTest::TearDown();
    }
    // A viewport inside the 128 x 96 target, the camera 10 units in front of the origin.
    void SetScene(const Vec3& eye) {
        // The origin is off zero on both axes, so a projection that forgets the viewport offset
        // gives wrong pixels. The 1.5 aspect below matches 96 / 64.
        const Viewport viewport{16, 8, 96, 64, 0, 1};
        device->SetViewport(&viewport);
        D3D_SetLookAt(eye, {0, 0, 0}, {0, 1, 0});
        D3D_SetPerspective(0.8f, 1.5f, 1, 100);
    }
};

TEST_F(EffectCameraTest, CaptureCopiesTheCameraAndMapsPointsIntoTheViewport) {
    SetScene({0, 0, -10});
    Matrix world = MatrixTranslation(1, 2, 3);
    D3DApp()->SetTransform(kTransformWorld, world);
    ASSERT_TRUE(GetEffectCamera().Capture());
    const EffectCamera& c = GetEffectCamera();
    EXPECT_TRUE(c.changed);
    EXPECT_FLOAT_EQ(c.halfWidth, 48);
    EXPECT_FLOAT_EQ(c.halfHeight, 32);
    // The offset is kept in half-viewport units: 16 / 48 + 1 = 1.333, and times 48 that is 64, the
    // middle column of the viewport.
    EXPECT_FLOAT_EQ(c.offsetX, 16 / 48.0f + 1);
    EXPECT_FLOAT_EQ(c.offsetY, 8 / 32.0f + 1);
    EXPECT_FLOAT_EQ(c.distance, 10);
    EXPECT_FLOAT_EQ(c.dir.z, 1);
    EXPECT_FLOAT_EQ(c.yaw, 0);
    EXPECT_FLOAT_EQ(c.pitch, 0);
    EXPECT_FLOAT_EQ(c.side.x, 1) << "up x dir";
    EXPECT_EQ(c.world, world);

    // The look-at point lands in the viewport's middle, in front of the eye.
    const EffectScreenPoint middle = c.Project({0, 0, 0});
    EXPECT_FALSE(middle.behind);
    EXPECT_FLOAT_EQ(middle.x, 16 + 48);
    EXPECT_FLOAT_EQ(middle.y, 8 + 32);
    // w is the depth along the view direction, here the 10 units from eye to origin, and rhw is
    // its reciprocal.
    EXPECT_FLOAT_EQ(middle.w, 10);
    EXPECT_FLOAT_EQ(middle.rhw, 0.1f);
    // The eye is at z = -10 looking towards +z, so z = -12 has a depth of -2.
    EXPECT_TRUE(c.Project({0, 0, -12}).behind);

    // One world unit sideways at depth 1 covers the size scale in pixels.
    const EffectScreenPoint near = c.Project({1, 0, -9});
    // z = -9 is one unit in front of the eye, so the perspective divide is by 1 and the x shift is
    // the scale itself. The subtraction of two screen positions costs some precision, hence the
    // looser tolerance.
    EXPECT_NEAR(near.x - middle.x, c.sizeScale, 1e-3f);
    EXPECT_FLOAT_EQ(c.SizeScale(), c.sizeScale);
    EXPECT_TRUE(c.Project({0, 1, 0}).y < middle.y) << "up is up the screen";

    // TakeChanged hands out the flag and clears it in one go, so one capture is reported as a
    // change once.
    EXPECT_TRUE(GetEffectCamera().TakeChanged());
    EXPECT_FALSE(GetEffectCamera().changed);
}

TEST_F(EffectCameraTest, AnglesOfTheViewAndAnEyeOnItsTarget) {
    SetScene({0, 10, -10});
    GetEffectCamera().Capture();
    // The view runs along (0, -1, 1), as far down as forward, and looking down counts as a
    // positive pitch.
    EXPECT_FLOAT_EQ(GetEffectCamera().pitch, std::atan(1.0f)) << "looking down by 45 degrees";
    SetScene({10, 0, 0});
    GetEffectCamera().Capture();
    // Yaw is atan2(x, z) of the view direction; from +x towards the origin that is (-1, 0), a
    // quarter turn to the negative side.
    EXPECT_FLOAT_EQ(GetEffectCamera().yaw, std::atan2(-1.0f, 0.0f));
    SetScene({0, 0, 0});
    GetEffectCamera().Capture();
    EXPECT_EQ(GetEffectCamera().distance, 0);
    EXPECT_EQ(GetEffectCamera().pitch, 0) << "no NaN from a zero distance";
}

TEST(EffectCameraPlainTest, AFullScreenViewportCentresTheOrigin) {
    EffectCamera c;
    c.halfWidth = 400;
    c.halfHeight = 300;
    c.offsetX = 1;
    c.offsetY = 1;
    // With an identity matrix the point (0, 0, 1) keeps w = 1 and x = y = 0, so the result is just
    // offset times half size: 1 x 400 and 1 x 300.
    c.viewProjection = MatrixIdentity();
    const EffectScreenPoint p = c.Project({0, 0, 1});
    EXPECT_FLOAT_EQ(p.x, 400);
    EXPECT_FLOAT_EQ(p.y, 300);
    // An orthographic projection (p34 = 0) still gives a finite scale.
    Matrix ortho = MatrixIdentity();
    EXPECT_FLOAT_EQ(ProjectionSizeScale(ortho, 400), 400);
}

TEST(EffectFogTest, SpecularAlphaAtExplicitDepths) {
    struct Case {
        uint32_t mode;
        float density, start, end, depth;
        uint32_t specular;
    };
    // The factor goes into the top byte, cut down rather than rounded. Linear at 200: (300 - 200)
    // / (300 - 100) = 0.5, times 255 is 127.5, so 0x7F. Depths 350 and 50 give -0.25 and 1.25,
    // clamped to 0 and 1. Exponential: 0.3679 x 255 = 93.8, so 0x5D.
    const Case cases[] = {
        {kFogLinear, 0, 100, 300, 200, 0x7F000000},
        {kFogLinear, 0, 100, 300, 350, 0x00000000},
        {kFogLinear, 0, 100, 300, 50, 0xFF000000},
        {kFogExp, 0.01f, 0, 0, 100, 0x5D000000},   // 1 / e
        {kFogExp2, 0.01f, 0, 0, 100, 0x5D000000},  // 1 / e^(1^2)
        {kFogExp2, 0.01f, 0, 0, 200, 0x04000000},  // 1 / e^4
    };
    EffectCamera c;
    c.fog.enabled = true;
    for (const Case& k : cases) {
        c.fog.fog = {k.mode, k.density, k.start, k.end};
        EXPECT_EQ(c.FogSpecular(k.depth), k.specular) << k.mode << " at " << k.depth;
    }
    c.fog.enabled = false;
    EXPECT_EQ(c.FogSpecular(50), 0u) << "fog off: no factor";
}

TEST_F(EffectCameraTest, FogIsTakenFromTheDeviceAtEachCapture) {
    SetScene({0, 0, -10});
    device->SetRenderState(kRsFogEnable, 1);
    device->SetRenderState(kRsRangeFogEnable, 1);
    device->SetRenderState(kRsFogVertexMode, kFogLinear);
    device->SetRenderState(kRsFogStart, FloatBits(100));
    device->SetRenderState(kRsFogEnd, FloatBits(300));
    device->SetRenderState(kRsFogColor, 0xFF336699);
    GetEffectCamera().Capture();
    EXPECT_TRUE(GetEffectCamera().fog.enabled);
    EXPECT_EQ(GetEffectCamera().fog.colour, 0xFF336699u);
    EXPECT_EQ(GetEffectCamera().FogSpecular(200), 0x7F000000u);
    device->SetRenderState(kRsFogEnable, 0);
    // The second capture has to replace the fog state held from the first; a stale copy would
    // still answer 0x7F000000.
    GetEffectCamera().Capture();
    EXPECT_EQ(GetEffectCamera().FogSpecular(200), 0u);
}

// Fills the whole key with one number, so a blend can be read from the first value alone.
EffectCameraKey Key(float first) {
    EffectCameraKey k;
    for (float& v : k.values) v = first;
    return k;
}

TEST(EffectCameraMotionTest, StepsInterpolateTheKeysAndStopAtTheEnd) {
    struct Case {
        const char* name;
        std::vector<float> keys;
        std::vector<double> times;
        double total;
        std::vector<double> steps;
        float expected;  // the current key's first value after the steps
        bool running;
    };
    // In the bracketing row 0.75 lies halfway between the key times 0.5 and 1, so the value is
    // halfway from 10 to 30. In the row after it 0.25 comes before the first key time, no pair
    // encloses it, and the last key is used.
    const Case cases[] = {
        {"two keys blend", {0, 8}, {0, 1}, 1, {0.25}, 2, true},
        {"past the end: last key", {0, 8}, {0, 1}, 1, {0.5, 0.75}, 8, false},
        {"zero total time: last key", {0, 8}, {0, 1}, 0, {0.25}, 8, true},
        {"one key", {3}, {0}, 1, {0.5}, 3, true},
        {"bracketing pair", {0, 10, 30}, {0, 0.5, 1}, 1, {0.75}, 20, true},
        {"no bracketing pair: last key", {0, 10, 30}, {0.5, 0.6, 0.7}, 1, {0.25}, 30, true},
    };
    for (const Case& c : cases) {
        EffectCameraMotion m;
        for (float k : c.keys) m.keys.push_back(Key(k));
        m.times = c.times;
        m.totalTime = c.total;
        m.duration = 1;
        for (double dt : c.steps) m.Step(dt);
        EXPECT_FLOAT_EQ(m.current.values[0], c.expected) << c.name;
        // A duration of zero doubles as the stopped state: 0.5 + 0.75 passes the duration of 1,
        // and Step then clears it.
        EXPECT_EQ(m.duration != 0, c.running) << c.name;
    }
    EffectCameraMotion idle;
    idle.keys.push_back(Key(5));
    idle.Step(1);
    EXPECT_EQ(idle.time, 0) << "no duration, no motion";
    idle.easing = [](double t) { return t * t; };
    idle.keys.push_back(Key(9));
    idle.times = {0, 1};
    idle.totalTime = 1;
    idle.duration = 2;
    // Easing works on the fraction of the duration: 1 / 2 = 0.5, squared 0.25, so a quarter of the
    // way from 5 to 9, which is 6.
    idle.Step(1);
    EXPECT_FLOAT_EQ(idle.current.values[0], 5 + 4 * 0.25f) << "eased";
}

TEST_F(EffectCameraTest, ApplyingTheMotionMovesTheViewAndTheSnapshot) {
    SetScene({0, 0, -10});
    GetEffectCamera().Capture();
    EffectCameraMotion& m = GetEffectCameraMotion();
    EffectCameraKey k;
    // The order is look-at point, yaw, pitch, distance, as the checks below read it back.
    const float pose[6] = {1, 2, 3, 0.5f, 0.25f, 5};
    std::copy(pose, pose + 6, k.values);
    m.keys.push_back(k);
    // No Step runs here, so the current key is filled in by hand; Apply works from it.
    m.current = k;
    m.Apply();
    EXPECT_FLOAT_EQ(GetEffectCamera().distance, 10) << "disabled: nothing";
    m.enabled = true;
    m.Apply();
    const EffectCamera& c = GetEffectCamera();
    EXPECT_FLOAT_EQ(c.lookAt.y, 2);
    EXPECT_NEAR(c.distance, 5, 1e-5f);
    EXPECT_NEAR(c.yaw, 0.5f, 1e-5f);
    EXPECT_NEAR(c.pitch, 0.25f, 1e-5f);
    m.Reset();
    EXPECT_TRUE(m.keys.empty());
    EXPECT_FALSE(m.enabled);
}

}  // namespace
