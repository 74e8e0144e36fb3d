// The benchmarks' plain-OpenGL replay of a recorded frame: it must land the device's picture
// (the same triangles, culled alike, through the same transform), or the comparison measures
// less work than the device did.
#include "platform/gfx/gfx_reference.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/gfx/gfx.h"
#include "tests/support/pixel_test.h"

namespace {

using namespace platform;

struct WorldVertex {  // kFvfXyz | kFvfDiffuse
    float x, y, z;
    uint32_t color;
};

struct ScreenVertex {  // kFvfXyzRhw | kFvfDiffuse
    float x, y, z, rhw;
    uint32_t color;
};

// The identity projection: clip space is the vertices' own, y up, depth 0..1.
Matrix Identity() {
    Matrix m;
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1;
    return m;
}

// In a 64 x 64 target, world triangles clockwise on screen over the top-left quadrant: a
// near blue one over its upper-right half, then a farther red one over its upper-left half
// (hidden by the blue one where they meet); a counter-clockwise green one over the top-right
// quadrant (culled). Then a pre-transformed yellow square over the bottom-right quadrant,
// and a skinned draw the replay cannot take.
void DrawScene(GfxDevice* d) {
    const Matrix identity = Identity();
    d->SetTransform(kTransformWorld, &identity);
    d->SetTransform(kTransformView, &identity);
    d->SetTransform(kTransformProjection, &identity);
    d->SetRenderState(kRsLighting, 0);
    d->SetRenderState(kRsZEnable, 1);
    d->SetRenderState(kRsCullMode, kCullCcw);
    const WorldVertex world[] = {
        {-1, 1, 0.25f, 0xFF0000FF}, {0, 1, 0.25f, 0xFF0000FF}, {0, 0, 0.25f, 0xFF0000FF},
        {-1, 1, 0.5f, 0xFFFF0000},  {0, 1, 0.5f, 0xFFFF0000},  {-1, 0, 0.5f, 0xFFFF0000},
        {0, 1, 0.5f, 0xFF00FF00},   {0, 0, 0.5f, 0xFF00FF00},  {1, 1, 0.5f, 0xFF00FF00},
    };
    d->SetFVF(kFvfXyz | kFvfDiffuse);
    ASSERT_EQ(d->DrawPrimitiveUP(kPrimTriangleList, 3, world, sizeof(WorldVertex)), kGfxOk);
    const ScreenVertex screen[] = {{31.5f, 31.5f, 0, 1, 0xFFFFFF00},
                                   {63.5f, 31.5f, 0, 1, 0xFFFFFF00},
                                   {31.5f, 63.5f, 0, 1, 0xFFFFFF00},
                                   {63.5f, 63.5f, 0, 1, 0xFFFFFF00}};
    d->SetRenderState(kRsZEnable, 0);
    d->SetFVF(kFvfXyzRhw | kFvfDiffuse);
    ASSERT_EQ(d->DrawPrimitiveUP(kPrimTriangleStrip, 2, screen, sizeof(ScreenVertex)), kGfxOk);
    const float skinned[3 * 5] = {};
    d->SetFVF(kFvfXyzB1 | kFvfDiffuse);
    d->DrawPrimitiveUP(kPrimTriangleList, 1, skinned, 20);
}

TEST(ReferenceSceneDrawerTest, ReplaysTheDevicesPictureDrawForDraw) {
    vorn_test::TestDevice dev(64, 64, true);
    GfxDevice* d = dev.device;
    ASSERT_NE(d, nullptr) << "no headless OpenGL device";
    d->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 1, 0);
    ASSERT_EQ(d->BeginScene(), kGfxOk);
    ReferenceFrame frame;
    frame.Capture(d, [d] { DrawScene(d); });
    d->EndScene();
    const vorn_test::Picture device = vorn_test::ReadRenderTarget(d);
    EXPECT_EQ(frame.draw_count(), 2u);
    EXPECT_EQ(frame.world_draw_count(), 1u);
    EXPECT_EQ(frame.off_screen_draw_count(), 0u);
    EXPECT_EQ(frame.skipped(), 1u);

    ReferenceSceneDrawer drawer(64, 64);
    ASSERT_TRUE(drawer.Ok());
    drawer.DrawFrame(frame);
    const std::vector<uint32_t> replay = drawer.ReadPicture();
    ASSERT_EQ(replay.size(), 64u * 64u);
    struct Probe {
        uint32_t x, y, rgb;
    };
    const Probe probes[] = {
        {2, 12, 0xFF0000},   // the red triangle alone
        {28, 4, 0x0000FF},   // the blue one alone
        {16, 2, 0x0000FF},   // both: the nearer blue one
        {20, 28, 0x000000},  // neither
        {44, 4, 0x000000},   // the culled green triangle
        {48, 48, 0xFFFF00},  // the pre-transformed square
    };
    for (const Probe& p : probes) {
        EXPECT_EQ(device.Rgb(p.x, p.y), p.rgb) << p.x << ", " << p.y;
        EXPECT_EQ(replay[p.y * 64 + p.x] & 0xFFFFFF, p.rgb) << p.x << ", " << p.y;
    }
}

}  // namespace
