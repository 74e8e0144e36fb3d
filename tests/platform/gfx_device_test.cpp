// The drawing device checked by its pixels: the conventions the callers rely on (pixel
// centres, clockwise front faces, depth 0..1), the fixed-function emulation, the shadowed
// states, resources, and loss and reset.
#include "platform/gfx/gfx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/window/window.h"
#include "tests/support/pixel_test.h"

namespace {

using namespace platform;
using vorn_test::Picture;
using vorn_test::TestDevice;

// Seven 4-byte members make 28 bytes without padding, in the order the vertex format lays them
// out: position with rhw, diffuse colour, then one pair of texture coordinates. The draws pass
// sizeof(TlVertex) as the stride, so a new or moved member needs a matching change of kTlFvf.
struct TlVertex {  // kFvfXyzRhw | kFvfDiffuse | kFvfTex1
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
// Describes TlVertex to the device. The recorder test also relies on the pair matching, since it
// compares this value and then reads the recorded bytes back as TlVertex.
constexpr uint32_t kTlFvf = kFvfXyzRhw | kFvfDiffuse | kFvfTex1;

// Untransformed, so it passes through the world, view and projection matrices and can be lit by
// its normal. The colour comes after the normal, as the format flags require.
struct LitVertex {  // kFvfXyz | kFvfNormal | kFvfDiffuse
    float x, y, z;
    float nx, ny, nz;
    uint32_t color;
};

// States are set as uint32_t, so a float state travels as its bit pattern: 3.0f must arrive as
// 0x40400000, where a plain conversion would hand over the integer 3. The memcpy reads the bits
// without breaking the aliasing rules.
uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// The directory is a macro that the build has to define as a string; Golden("lit_fog_triangles")
// gives that directory followed by /golden/lit_fog_triangles.png.
std::string Golden(const char* name) {
    return std::string(VORN_TEST_SOURCE_DIR) + "/golden/" + name + ".png";
}

// A screen rectangle as the callers write it: corners moved by -0.5 onto pixel edges.
void DrawRect(GfxDevice* d, float x0, float y0, float x1, float y1, uint32_t color, float u0 = 0,
              float v0 = 0, float u1 = 1, float v1 = 1, float z = 0) {
    // Pixel centres lie on whole coordinates, so a rectangle from 10 to 30 becomes 9.5 to 29.5 and
    // takes in the centres 10 to 29, twenty pixels. The corners run top left, top right, bottom
    // left, bottom right, which makes the strip's first triangle clockwise and keeps it under the
    // default culling.
    TlVertex v[4] = {{x0 - 0.5f, y0 - 0.5f, z, 1, color, u0, v0},
                     {x1 - 0.5f, y0 - 0.5f, z, 1, color, u1, v0},
                     {x0 - 0.5f, y1 - 0.5f, z, 1, color, u0, v1},
                     {x1 - 0.5f, y1 - 0.5f, z, 1, color, u1, v1}};
    // Set on each call because several tests switch to other vertex formats between rectangles.
    d->SetFVF(kTlFvf);
    // A fatal assertion needs a function returning void, and it leaves just this helper: the
    // calling test carries on and fails at its end.
    ASSERT_EQ(d->DrawPrimitiveUP(kPrimTriangleStrip, 2, v, sizeof(TlVertex)), kGfxOk);
}

// Creates a one-level A8R8G8B8 texture from tightly packed rows of 0xAARRGGBB values. The caller
// owns the single reference returned and must release it. The checks are EXPECT because ASSERT
// cannot be used in a function that returns a value.
GfxTexture* MakeTexture(GfxDevice* d, uint32_t w, uint32_t h, const uint32_t* argb,
                        GfxPool pool = kPoolManaged) {
    GfxTexture* t = nullptr;
    EXPECT_EQ(d->CreateTexture(w, h, 1, 0, kFmtA8R8G8B8, pool, &t), kGfxOk);
    GfxLockedRect l;
    EXPECT_EQ(t->LockRect(0, &l, nullptr, 0), kGfxOk);
    // Rows are copied one at a time because the locked pitch is in bytes and may be larger than w
    // * 4.
    for (uint32_t y = 0; y < h; ++y)
        std::memcpy(static_cast<uint8_t*>(l.bits) + y * l.pitch, argb + y * w, w * 4);
    EXPECT_EQ(t->UnlockRect(0), kGfxOk);
    return t;
}

// Gives each test its own 64 x 64 device with a black target, depth at 1, lighting off and a scene
// already open. Tests therefore draw at once, and one that closes the scene opens it again before
// it goes on drawing.
class GfxDeviceTest : public ::testing::Test {
  protected:
    // dev_ is declared before d_ and so is built first, which d_ needs because it is read out of
    // dev_.
    GfxDeviceTest() : dev_(64, 64, true), d_(dev_.device) {}
    void SetUp() override {
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs on a
        // null device.
        ASSERT_NE(d_, nullptr) << "no headless OpenGL device";
        // With lighting off the vertex colours reach the pixels as given, which the expected
        // values in most tests assume.
        d_->SetRenderState(kRsLighting, 0);
        // Depth 1 is the far end of the range, so under the default less-equal comparison the
        // first draw at a place passes whatever its z.
        d_->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 1, 0);
        ASSERT_EQ(d_->BeginScene(), kGfxOk);
    }
    // Closes the scene for the read and opens a new one, so a test can look at the target and go
    // on drawing. Nothing is cleared or presented: the target keeps its contents and the frame
    // counters keep running.
    Picture Frame() {
        d_->EndScene();
        Picture p = vorn_test::ReadRenderTarget(d_);
        d_->BeginScene();
        return p;
    }
    // Owns the device; d_ is a plain pointer into it and holds no reference of its own.
    TestDevice dev_;
    GfxDevice* d_;
};

// Scans a margin around the rectangle as well as its inside, so an edge that is one pixel too wide
// fails just as one too narrow does. Of the 25 x 10 pixels read, 20 x 5 must be red.
TEST_F(GfxDeviceTest, PreTransformedRectangleCoversExactlyItsPixels) {
    DrawRect(d_, 10, 20, 30, 25, 0xFFFF0000);
    Picture p = Frame();
    ASSERT_EQ(p.width, 64u);
    for (uint32_t y = 18; y < 28; ++y)
        for (uint32_t x = 8; x < 33; ++x) {
            bool inside = x >= 10 && x < 30 && y >= 20 && y < 25;
            EXPECT_EQ(p.Rgb(x, y), inside ? 0xFF0000u : 0u) << x << "," << y;
        }
}

// Relies on DrawRect's half-pixel shift: pixel 8 has its centre half a pixel inside the left edge
// at 7.5, so u is 0.5 / 4 = 0.125, the exact centre of texel 0. Linear filtering then has nothing
// to mix; any shift would blend neighbours.
TEST_F(GfxDeviceTest, TexelsMapOntoPixelsEvenWithLinearFiltering) {
    uint32_t texels[16];
    // Red rises and blue falls by 16 per texel, so no two are alike and a swapped row or column
    // shows. Texel 5 is 0xFF5000AF.
    for (int i = 0; i < 16; ++i) texels[i] = 0xFF000000u | (i * 16u) << 16 | (255u - i * 16u);
    GfxTexture* t = MakeTexture(d_, 4, 4, texels);
    d_->SetTexture(0, t);
    d_->SetSamplerState(0, kSampMinFilter, kFilterLinear);
    d_->SetSamplerState(0, kSampMagFilter, kFilterLinear);
    // White is neutral under the default modulate operation of stage 0, so the pixel shows the
    // texel itself.
    DrawRect(d_, 8, 8, 12, 12, 0xFFFFFFFF);
    Picture p = Frame();
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(p.Rgb(8 + x, 8 + y), texels[y * 4 + x] & 0xFFFFFF) << x << "," << y;
    // The slot holds a reference of its own, so it is emptied first and the release below then
    // drops the last one.
    d_->SetTexture(0, nullptr);
    t->Release();
}

// Each case gets a column 8 pixels wide: a blue background first, then the case's colour over it
// with its factors. In the first case alpha 0x80 is 0.502, which gives red 255 * 0.502 = 0x80 and
// leaves blue 255 * 0.498 = 0x7F.
TEST_F(GfxDeviceTest, BlendModesMixWithWhatIsThere) {
    struct Case {
        uint32_t src, dst, color;
        uint32_t expected;  // over a background of 0x0000FF
    };
    const Case cases[] = {
        {kBlendSrcAlpha, kBlendInvSrcAlpha, 0x80FF0000, 0x80007F},
        {kBlendOne, kBlendOne, 0xFF00FF00, 0x00FFFF},
        {kBlendZero, kBlendInvSrcColor, 0xFF0000FF, 0x000000},
        {kBlendDestColor, kBlendZero, 0xFFFFFF80, 0x000080},
        {kBlendInvDestColor, kBlendZero, 0xFFFFFFFF, 0xFFFF00},
        {kBlendSrcAlpha, kBlendOne, 0x40FF0000, 0x4000FF},
    };
    // Stays on for the backgrounds too, so these depend on the factors being one and zero at that
    // moment.
    d_->SetRenderState(kRsAlphaBlendEnable, 1);
    float x = 0;
    for (const Case& c : cases) {
        // Replaces what is there because the factors are still the default one and zero for the
        // first case, and are put back to that at the end of each round.
        DrawRect(d_, x, 0, x + 8, 8, 0xFF0000FF);
        d_->SetRenderState(kRsSrcBlend, c.src);
        d_->SetRenderState(kRsDestBlend, c.dst);
        DrawRect(d_, x, 0, x + 8, 8, c.color);
        // Without this the next case's background would itself be blended with the factors of the
        // case before.
        d_->SetRenderState(kRsSrcBlend, kBlendOne);
        d_->SetRenderState(kRsDestBlend, kBlendZero);
        x += 8;
    }
    Picture p = Frame();
    for (size_t i = 0; i < std::size(cases); ++i) {
        uint32_t got = p.Rgb(static_cast<uint32_t>(i * 8 + 4), 4);
        // Channels are compared one by one with a tolerance of one step, since the rounding of a
        // blend may differ; comparing whole colours would turn one step of red into a difference
        // of 65536.
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF),
                        static_cast<int>((cases[i].expected >> shift) & 0xFF), 1)
                << "case " << i << " got " << std::hex << got;
    }
}

TEST_F(GfxDeviceTest, AlphaTestDropsPixelsByTheirAlpha) {
    // Alphas of 0, just below the reference, equal to it and full, so each comparison function
    // separates them at a different place.
    uint32_t texels[4] = {0x00FFFFFF, 0x7FFFFFFF, 0x80FFFFFF, 0xFFFFFFFF};
    GfxTexture* t = MakeTexture(d_, 4, 1, texels);
    d_->SetTexture(0, t);
    d_->SetRenderState(kRsAlphaTestEnable, 1);
    d_->SetRenderState(kRsAlphaRef, 0x80);
    struct Case {
        uint32_t func;
        bool drawn[4];
    };
    const Case cases[] = {
        {kCmpGreaterEqual, {false, false, true, true}}, {kCmpGreater, {false, false, false, true}},
        {kCmpLess, {true, true, false, false}},         {kCmpEqual, {false, false, true, false}},
        {kCmpNever, {false, false, false, false}},
    };
    // Each case draws one row of four pixels, one texel per pixel, with an empty row between
    // cases. A dropped pixel leaves the cleared black, which is why the expected value is then 0.
    for (size_t i = 0; i < std::size(cases); ++i) {
        d_->SetRenderState(kRsAlphaFunc, cases[i].func);
        float y = static_cast<float>(i * 2);
        DrawRect(d_, 0, y, 4, y + 1, 0xFFFFFFFF);
    }
    Picture p = Frame();
    for (size_t i = 0; i < std::size(cases); ++i)
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(p.Rgb(x, static_cast<uint32_t>(i * 2)), cases[i].drawn[x] ? 0xFFFFFFu : 0u)
                << "case " << i << " pixel " << x;
    d_->SetTexture(0, nullptr);
    t->Release();
}

// Each mode gets a strip 20 pixels high with a clockwise triangle at the left and a
// counter-clockwise one from x 32. The drawn flags say which of the two must survive.
TEST_F(GfxDeviceTest, CullModesRemoveFacesByTheirWindingOnScreen) {
    // Clockwise on screen is the front; the default mode removes counter-clockwise faces.
    struct Case {
        uint32_t mode;
        bool clockwise_drawn, counter_clockwise_drawn;
    };
    const Case cases[] = {{kCullCcw, true, false}, {kCullCw, false, true}, {kCullNone, true, true}};
    float y = 0;
    for (const Case& c : cases) {
        d_->SetRenderState(kRsCullMode, c.mode);
        // Right along the top, then down to the lower left: clockwise, as y grows downwards on the
        // screen.
        TlVertex cw[3] = {{0, y, 0, 1, 0xFFFFFFFF, 0, 0},
                          {16, y, 0, 1, 0xFFFFFFFF, 0, 0},
                          {0, y + 16, 0, 1, 0xFFFFFFFF, 0, 0}};
        // The same shape moved by 32 with its last two corners exchanged, so the winding is the
        // one thing that differs besides the place.
        TlVertex ccw[3] = {{32, y, 0, 1, 0xFFFFFFFF, 0, 0},
                           {32, y + 16, 0, 1, 0xFFFFFFFF, 0, 0},
                           {48, y, 0, 1, 0xFFFFFFFF, 0, 0}};
        d_->SetFVF(kTlFvf);
        d_->DrawPrimitiveUP(kPrimTriangleList, 1, cw, sizeof(TlVertex));
        d_->DrawPrimitiveUP(kPrimTriangleList, 1, ccw, sizeof(TlVertex));
        y += 20;
    }
    // Transformed vertices obey the same rule after the projection's y flip.
    d_->SetRenderState(kRsCullMode, kCullCcw);
    // The matrices are untouched, so these positions are already clip space. The corner (-1, -1)
    // lands at the bottom left of the target, and the triangle spans x 0 to 16 and y 48 to 64.
    // Going up and then to the lower right is clockwise with y pointing up.
    struct XyzVertex {
        float x, y, z;
        uint32_t color;
    } tri[3] = {
        {-1, -1, 0.5f, 0xFF00FF00}, {-1, -0.5f, 0.5f, 0xFF00FF00}, {-0.5f, -1, 0.5f, 0xFF00FF00}};
    d_->SetFVF(kFvfXyz | kFvfDiffuse);
    d_->DrawPrimitiveUP(kPrimTriangleList, 1, tri, sizeof(XyzVertex));
    Picture p = Frame();
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Three pixels in from the right-angled corner is well inside both triangles, away from
        // any edge rule.
        uint32_t y0 = static_cast<uint32_t>(i * 20 + 3);
        EXPECT_EQ(p.Rgb(3, y0) != 0, cases[i].clockwise_drawn) << "case " << i;
        EXPECT_EQ(p.Rgb(35, y0) != 0, cases[i].counter_clockwise_drawn) << "case " << i;
    }
    // Pixel (2, 61) is inside this triangle but outside the last clockwise one of the loop, whose
    // slanted edge ends at y 56, so its green can come from nowhere else.
    EXPECT_EQ(p.Rgb(2, 61), 0x00FF00u) << "bottom-left corner of a clockwise clip-space face";
}

// The near rectangle is drawn first and the far one second, so the overlap at (12, 12) stays blue
// because of depth and not because of drawing order; (20, 20) is covered by the far one alone.
TEST_F(GfxDeviceTest, DepthTestKeepsTheNearerSurfaceWhateverTheOrder) {
    d_->SetRenderState(kRsZEnable, kZTrue);
    DrawRect(d_, 0, 0, 16, 16, 0xFF0000FF, 0, 0, 1, 1, 0.25f);
    DrawRect(d_, 8, 8, 24, 24, 0xFFFF0000, 0, 0, 1, 1, 0.75f);
    d_->SetRenderState(kRsZWriteEnable, 0);
    // Passes against the cleared 1 but must not store its 0.5. The white rectangle at 0.6 then
    // passes too; had 0.5 been stored, 0.6 would fail and the pixel would stay green.
    DrawRect(d_, 30, 0, 40, 10, 0xFF00FF00, 0, 0, 1, 1, 0.5f);
    d_->SetRenderState(kRsZWriteEnable, 1);
    DrawRect(d_, 30, 0, 40, 10, 0xFFFFFFFF, 0, 0, 1, 1, 0.6f);
    Picture p = Frame();
    EXPECT_EQ(p.Rgb(12, 12), 0x0000FFu);
    EXPECT_EQ(p.Rgb(20, 20), 0xFF0000u);
    EXPECT_EQ(p.Rgb(35, 5), 0xFFFFFFu) << "a draw without depth writes leaves depth as it was";
}

// 2D layers over a depth buffer cleared to one value: the test runs, and the clears reach
// the buffer, only where a pixel could come out otherwise.
TEST_F(GfxDeviceTest, DepthWorkIsSkippedOnlyWhereItCouldNotChangeAPixel) {
    // One layer drawn over a depth buffer that is 1 inside a rectangle and 0 elsewhere. The
    // expected values cover both the pixels and the work done, since a wrongly skipped test and a
    // needless one are both failures.
    struct Case {
        const char* name;
        uint32_t func, write;
        GfxRect inner;         // cleared to 1 after the whole buffer to 0
        float x0, y0, x1, y1;  // the layer at z 0.1
        bool tested;           // the depth test had to run
        uint32_t drawn_at_10_10, drawn_at_60_60;
    };
    // In the case over the edge, 0.1 < 1 passes at (10, 10) but 0.1 < 0 fails at (60, 60), so the
    // test has to run. With the always function the outcome does not depend on the stored depth,
    // and the test can be left out even across that edge.
    const Case cases[] = {
        {"inside the part at 1",
         kCmpLess,
         0,
         {0, 0, 64, 64},
         0,
         0,
         64,
         64,
         false,
         0xFF0000,
         0xFF0000},
        {"less-equal", kCmpLessEqual, 0, {0, 0, 64, 64}, 0, 0, 64, 64, false, 0xFF0000, 0xFF0000},
        {"over the edge of the part at 1",
         kCmpLess,
         0,
         {0, 0, 32, 32},
         0,
         0,
         64,
         64,
         true,
         0xFF0000,
         0},
        {"within the part at 1", kCmpLess, 0, {0, 0, 32, 32}, 0, 0, 32, 32, false, 0xFF0000, 0},
        {"a test that fails", kCmpGreater, 0, {0, 0, 64, 64}, 0, 0, 64, 64, true, 0, 0},
        {"writes", kCmpLess, 1, {0, 0, 64, 64}, 0, 0, 64, 64, true, 0xFF0000, 0xFF0000},
        {"always", kCmpAlways, 0, {0, 0, 32, 32}, 0, 0, 64, 64, false, 0xFF0000, 0xFF0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d_->Clear(0, nullptr, kClearTarget, 0xFF000000, 1, 0);
        // Starts every case from the same state. Clears that an earlier case left unsent are
        // covered by this one, so they do not add to the count of the next case that needs depth.
        d_->Clear(0, nullptr, kClearZBuffer, 0, 0, 0);
        d_->Clear(1, &c.inner, kClearZBuffer, 0, 1, 0);
        d_->SetRenderState(kRsZEnable, kZTrue);
        d_->SetRenderState(kRsZFunc, c.func);
        d_->SetRenderState(kRsZWriteEnable, c.write);
        // A copy taken after the three clears: a depth clear counted from here on was sent by the
        // draw, which shows that clears wait until some draw needs them.
        const GfxFrameStats before = d_->FrameStats();
        DrawRect(d_, c.x0, c.y0, c.x1, c.y1, 0xFFFF0000, 0, 0, 1, 1, 0.1f);
        const GfxFrameStats& after = d_->FrameStats();
        // Differences are used because the counters run on through the whole frame, and no case
        // presents.
        EXPECT_EQ(after.depth_tested_draws - before.depth_tested_draws, c.tested ? 1u : 0u);
        // The whole-buffer clear at 0 is needless when the clear at 1 covers it too.
        const bool covered = c.inner.right == 64 && c.inner.bottom == 64;
        EXPECT_EQ(after.depth_clears - before.depth_clears, c.tested ? (covered ? 1u : 2u) : 0u);
        Picture p = Frame();
        EXPECT_EQ(p.Rgb(10, 10), c.drawn_at_10_10);
        EXPECT_EQ(p.Rgb(60, 60), c.drawn_at_60_60);
    }
    // Back to a comparison and writes, so that the draw below cannot skip its depth work and has
    // to send the clear.
    d_->SetRenderState(kRsZFunc, kCmpLessEqual);
    d_->SetRenderState(kRsZWriteEnable, 1);
    // A clear that covers an earlier one leaves only itself to be sent.
    d_->Clear(0, nullptr, kClearZBuffer, 0, 0, 0);
    d_->Clear(0, nullptr, kClearZBuffer, 0, 1, 0);
    // Read after both clears and before the draw; the one clear counted next is the second, since
    // the first was wholly covered. A z of 0.5 would fail against the first one's 0, so the green
    // pixel also proves that the right one survived.
    const uint64_t clears = d_->FrameStats().depth_clears;
    DrawRect(d_, 0, 0, 8, 8, 0xFF00FF00, 0, 0, 1, 1, 0.5f);
    EXPECT_EQ(d_->FrameStats().depth_clears - clears, 1u);
    EXPECT_EQ(Frame().Rgb(4, 4), 0x00FF00u);
}

// The recorder sees a strip as the triangles OpenGL makes of it, with the draw's states.
TEST_F(GfxDeviceTest, RecordedDrawsAreTriangleListsWithTheirStates) {
    // Each record is copied, because the callback gets a reference and the checks come after the
    // draw.
    std::vector<GfxRecordedDraw> seen;
    d_->SetDrawRecorder([&](const GfxRecordedDraw& r) { seen.push_back(r); });
    d_->SetRenderState(kRsAlphaBlendEnable, 1);
    d_->SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
    d_->SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
    DrawRect(d_, 0, 0, 8, 4, 0x80FFFFFF);
    // The callback refers to the local vector, which is gone before the fixture's device is, so it
    // must be removed here. The second rectangle then proves that removal works: one record is
    // expected, not two.
    d_->SetDrawRecorder(nullptr);
    DrawRect(d_, 0, 0, 8, 4, 0x80FFFFFF);
    ASSERT_EQ(seen.size(), 1u);
    const GfxRecordedDraw& r = seen[0];
    EXPECT_EQ(r.fvf, kTlFvf);
    EXPECT_TRUE(r.blend);
    EXPECT_EQ(r.src_blend, kBlendSrcAlpha);
    EXPECT_EQ(r.dest_blend, kBlendInvSrcAlpha);
    // Two triangles of three vertices: a strip of four vertices has become a list of six, 168
    // bytes.
    ASSERT_EQ(r.vertices.size(), 6 * sizeof(TlVertex));
    const auto* v = reinterpret_cast<const TlVertex*>(r.vertices.data());
    // Strip 0 1 2 3: triangles (0, 1, 2) and (2, 1, 3).
    const float xs[6] = {-0.5f, 7.5f, -0.5f, -0.5f, 7.5f, 7.5f};
    const float ys[6] = {-0.5f, -0.5f, 3.5f, 3.5f, -0.5f, 3.5f};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(v[i].x, xs[i]) << i;
        EXPECT_EQ(v[i].y, ys[i]) << i;
    }
}

// Each case draws a square 4 pixels wide with its own stage setup. Modulate gives 0xFF * 0x80 /
// 0xFF = 0x80 for red and 0x80 * 0x80 / 0xFF = 0x40 for green; doubling takes red to its limit at
// 0xFF and green to 0x80.
TEST_F(GfxDeviceTest, TextureStagesCombineByTheirOperations) {
    uint32_t texel = 0x80FF8000;
    GfxTexture* t = MakeTexture(d_, 1, 1, &texel);
    d_->SetTexture(0, t);
    // Has no red, so when stage 1 modulates with it the texel 0xFF8000 becomes 0x008000.
    d_->SetRenderState(kRsTextureFactor, 0xFF00FFFF);
    struct Case {
        uint32_t op0, arg1, arg2, op1;
        uint32_t expected;
    };
    // The diffuse colour is 0x808080; stage 1 (when on) modulates with the texture factor.
    const Case cases[] = {
        {kTopSelectArg1, kTaTexture, kTaDiffuse, kTopDisable, 0xFF8000},
        {kTopSelectArg2, kTaTexture, kTaDiffuse, kTopDisable, 0x808080},
        {kTopModulate, kTaTexture, kTaDiffuse, kTopDisable, 0x804000},
        {kTopModulate2x, kTaTexture, kTaDiffuse, kTopDisable, 0xFF8000},
        {kTopAdd, kTaTexture, kTaDiffuse, kTopDisable, 0xFFFF80},
        {kTopSelectArg1, kTaTexture | kTaComplement, kTaDiffuse, kTopDisable, 0x007FFF},
        {kTopSelectArg1, kTaTexture, kTaDiffuse, kTopModulate, 0x008000},
        {kTopDisable, kTaTexture, kTaDiffuse, kTopModulate, 0x808080},
    };
    // Every state that a case depends on is set again each round, because stage states persist
    // from draw to draw. In the last case stage 0 is disabled, which ends the chain: stage 1 has
    // no effect although its operation is on, and the diffuse colour comes out.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        d_->SetTextureStageState(0, kTssColorOp, c.op0);
        d_->SetTextureStageState(0, kTssColorArg1, c.arg1);
        d_->SetTextureStageState(0, kTssColorArg2, c.arg2);
        d_->SetTextureStageState(1, kTssColorOp, c.op1);
        d_->SetTextureStageState(1, kTssColorArg1, kTaTFactor);
        d_->SetTextureStageState(1, kTssColorArg2, kTaCurrent);
        d_->SetTextureStageState(1, kTssAlphaOp, kTopSelectArg2);
        float x = static_cast<float>(i * 4);
        DrawRect(d_, x, 0, x + 4, 4, 0xFF808080);
    }
    Picture p = Frame();
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Reads one pixel in from the square's left edge, so neighbouring cases cannot touch it.
        uint32_t got = p.Rgb(static_cast<uint32_t>(i * 4 + 1), 1);
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF),
                        static_cast<int>((cases[i].expected >> shift) & 0xFF), 1)
                << "case " << i << " got " << std::hex << got;
    }
    d_->SetTexture(0, nullptr);
    t->Release();
}

// For pre-transformed vertices the fog factor is the alpha of the specular colour: 0xFF leaves the
// diffuse red, 0 gives pure fog green. With 0x80 the mix is 0x80 of red and 0x7F of green. No fog
// start or end is set, although the mode is linear.
TEST_F(GfxDeviceTest, PreTransformedFogComesFromSpecularAlpha) {
    struct Vertex {
        float x, y, z, rhw;
        uint32_t diffuse, specular;
    };
    d_->SetRenderState(kRsFogEnable, 1);
    d_->SetRenderState(kRsFogColor, 0xFF00FF00);
    d_->SetRenderState(kRsFogVertexMode, kFogLinear);
    const uint32_t factors[] = {0xFF000000, 0x80000000, 0x00000000};
    for (int i = 0; i < 3; ++i) {
        // The same half-pixel shift as in DrawRect, which cannot be used here because its vertices
        // have no specular colour. The squares cover x 0 to 7, 8 to 15 and 16 to 23.
        float x = i * 8.0f - 0.5f;
        Vertex v[4] = {{x, -0.5f, 0, 1, 0xFFFF0000, factors[i]},
                       {x + 8, -0.5f, 0, 1, 0xFFFF0000, factors[i]},
                       {x, 7.5f, 0, 1, 0xFFFF0000, factors[i]},
                       {x + 8, 7.5f, 0, 1, 0xFFFF0000, factors[i]}};
        d_->SetFVF(kFvfXyzRhw | kFvfDiffuse | kFvfSpecular);
        d_->DrawPrimitiveUP(kPrimTriangleStrip, 2, v, sizeof(Vertex));
    }
    Picture p = Frame();
    EXPECT_EQ(p.Rgb(4, 4), 0xFF0000u);
    EXPECT_NEAR(static_cast<int>(p.Rgb(12, 4) >> 16), 0x80, 1);
    EXPECT_NEAR(static_cast<int>((p.Rgb(12, 4) >> 8) & 0xFF), 0x7F, 1);
    EXPECT_EQ(p.Rgb(20, 4), 0x00FF00u);
}

TEST_F(GfxDeviceTest, LitPerspectiveTriangleWithFogMatchesItsPicture) {
    // The fixture turned lighting off; this scene needs it for the directional light and the
    // ambient term.
    d_->SetRenderState(kRsLighting, 1);
    d_->SetRenderState(kRsZEnable, kZTrue);
    // The ground's corners run counter-clockwise as the eye sees them, left, right, then far, so
    // the default mode would remove it.
    d_->SetRenderState(kRsCullMode, kCullNone);
    d_->SetRenderState(kRsAmbient, 0xFF202020);
    d_->SetRenderState(kRsFogEnable, 1);
    d_->SetRenderState(kRsFogColor, 0xFF4060A0);
    d_->SetRenderState(kRsFogVertexMode, kFogLinear);
    // With a start of 3 and an end of 9 the factor is (9 - depth) / 6: objects nearer than 3 are
    // clear and anything beyond 9 is pure fog colour.
    d_->SetRenderState(kRsFogStart, Bits(3.0f));
    d_->SetRenderState(kRsFogEnd, Bits(9.0f));
    Matrix view = MatrixLookAtLH({0, 2, -4}, {0, 0, 2}, {0, 1, 0});
    Matrix proj = MatrixPerspectiveFovLH(0.9f, 1.0f, 0.5f, 50.0f);
    d_->SetTransform(kTransformView, &view);
    d_->SetTransform(kTransformProjection, &proj);
    GfxLight light;
    light.type = kLightDirectional;
    light.diffuse = {1, 0.9f, 0.7f, 1};
    // About 1.158 long, not a unit vector. The 0.432 expected below is 0.5 / 1.158, so the result
    // depends on the device normalising the direction.
    light.direction = {0.3f, -1, 0.5f};
    d_->SetLight(0, &light);
    d_->LightEnable(0, 1);
    // Ambient light is multiplied by the material's white, while the diffuse part takes the vertex
    // colour. The expected green shows it: 0.432 * 0.9 * 0.502 + 0.125 = 0.320 before fog, with
    // the 0.125 not scaled by 0.502.
    GfxMaterial mat;
    mat.diffuse = {1, 1, 1, 1};
    mat.ambient = {1, 1, 1, 1};
    d_->SetMaterial(&mat);
    // A ground triangle running from near the eye into the fog, and an upright one.
    LitVertex ground[3] = {{-3, 0, -1, 0, 1, 0, 0xFFFFFFFF},
                           {3, 0, -1, 0, 1, 0, 0xFFFFFFFF},
                           {0, 0, 10, 0, 1, 0, 0xFFFFFFFF}};
    // Faces the eye, its normal pointing along -z. It stands in front of the ground's far part, so
    // the depth test decides what is visible where they overlap.
    LitVertex wall[3] = {{-1, 0, 2, 0, 0, -1, 0xFFFF8040},
                         {0, 2.5f, 2, 0, 0, -1, 0xFFFF8040},
                         {1, 0, 2, 0, 0, -1, 0xFFFF8040}};
    d_->SetFVF(kFvfXyz | kFvfNormal | kFvfDiffuse);
    d_->DrawPrimitiveUP(kPrimTriangleList, 1, ground, sizeof(LitVertex));
    d_->DrawPrimitiveUP(kPrimTriangleList, 1, wall, sizeof(LitVertex));
    Picture p = Frame();
    EXPECT_TRUE(vorn_test::MatchesGolden(p, Golden("lit_fog_triangles"), 3, 8));
    // The upright face, worked by hand: N.L = 0.432 of light (1, 0.9, 0.7) on vertex colour
    // (1, 0.502, 0.251), ambient 0.125, then linear fog at eye depth 5.93 (factor 0.512)
    // towards (0.251, 0.376, 0.627).
    uint32_t face = p.Rgb(32, 20);
    // Red worked through: (0.432 + 0.125) * 0.512 + 0.251 * 0.488 = 0.408, and 0.408 * 255 is 104,
    // or 0x68. The check stands beside the stored picture so that a picture recorded from wrong
    // output would still fail.
    EXPECT_NEAR(static_cast<int>(face >> 16), 0x68, 3) << std::hex << face;
    EXPECT_NEAR(static_cast<int>((face >> 8) & 0xFF), 0x59, 3) << std::hex << face;
    EXPECT_NEAR(static_cast<int>(face & 0xFF), 0x68, 3) << std::hex << face;
    // Near ground is bright and nearly clear; the far ground takes the fog's blue.
    uint32_t near_px = p.Rgb(32, 48), far_px = p.Rgb(21, 26);
    EXPECT_GT(near_px >> 16, 0xC0u) << std::hex << near_px;
    EXPECT_GT(near_px >> 16, near_px & 0xFF) << std::hex << near_px;
    EXPECT_GT(far_px & 0xFF, far_px >> 16) << std::hex << far_px;
}

// Reads each kind of state back after setting it, including floats carried as bit patterns, and
// checks the starting values before anything changes them. The fixture has changed just the
// lighting by then.
TEST_F(GfxDeviceTest, EveryStateReadsBackWhatWasSet) {
    uint32_t v = 0;
    // Defaults the callers rely on.
    EXPECT_EQ(d_->GetRenderState(kRsCullMode, &v), kGfxOk);
    EXPECT_EQ(v, kCullCcw);
    d_->GetRenderState(kRsZEnable, &v);
    EXPECT_EQ(v, kZTrue) << "on with an automatic depth buffer";
    d_->GetTextureStageState(0, kTssColorOp, &v);
    EXPECT_EQ(v, kTopModulate);
    d_->GetTextureStageState(1, kTssColorOp, &v);
    EXPECT_EQ(v, kTopDisable);
    d_->GetSamplerState(0, kSampMinFilter, &v);
    EXPECT_EQ(v, kFilterPoint);

    EXPECT_EQ(d_->SetRenderState(kRsFogStart, Bits(12.5f)), kGfxOk);
    d_->GetRenderState(kRsFogStart, &v);
    EXPECT_EQ(v, Bits(12.5f));
    d_->SetSamplerState(1, kSampMaxAnisotropy, 8);
    d_->GetSamplerState(1, kSampMaxAnisotropy, &v);
    EXPECT_EQ(v, 8u);
    // A negative fraction, so a state store that went through an integer conversion would lose
    // both its sign and its value.
    d_->SetTextureStageState(1, kTssBumpEnvMat01, Bits(-0.25f));
    d_->GetTextureStageState(1, kTssBumpEnvMat01, &v);
    EXPECT_EQ(v, Bits(-0.25f));
    Matrix m = MatrixTranslation(1, 2, 3), back;
    d_->SetTransform(kTransformTexture1, &m);
    d_->GetTransform(kTransformTexture1, &back);
    EXPECT_EQ(back, m);
    Viewport vp{4, 8, 20, 30, 0.25f, 0.75f}, vback;
    d_->SetViewport(&vp);
    d_->GetViewport(&vback);
    // Compared byte for byte: the shadowed copy has to be what was given, not a value rounded or
    // clamped on the way.
    EXPECT_EQ(std::memcmp(&vp, &vback, sizeof vp), 0);
    float plane[4] = {0, 1, 0, -2}, pback[4];
    d_->SetClipPlane(0, plane);
    d_->GetClipPlane(0, pback);
    EXPECT_EQ(std::memcmp(plane, pback, sizeof plane), 0);

    // What is not a state is refused; a guard reading it then stays inactive.
    EXPECT_EQ(d_->GetRenderState(0, &v), kGfxInvalidCall);
    EXPECT_EQ(d_->GetRenderState(1000, &v), kGfxInvalidCall);
    EXPECT_EQ(d_->SetSamplerState(0, 0, 1), kGfxInvalidCall);
    // Stages are numbered from 0 to 7, so 8 is the first one out of range.
    EXPECT_EQ(d_->GetTextureStageState(8, kTssColorOp, &v), kGfxInvalidCall);
    GfxLight l;
    // Light 5 was never set, and asking for it is an error rather than an answer with default
    // values.
    EXPECT_EQ(d_->GetLight(5, &l), kGfxInvalidCall);
    EXPECT_EQ(d_->GetTransform(1, &back), kGfxInvalidCall);
}

// Follows the count through each step: 1 from creation, 2 once the slot holds it, 3 when
// GetTexture hands out another reference, and back to 1 after the caller's release and the emptied
// slot. A caller that forgets to release what GetTexture returned keeps the texture alive.
TEST_F(GfxDeviceTest, TextureAndBufferSlotsHoldReferences) {
    uint32_t texel = 0xFFFFFFFF;
    GfxTexture* t = MakeTexture(d_, 1, 1, &texel);
    d_->SetTexture(0, t);
    EXPECT_EQ(t->RefCount(), 2u);
    GfxBaseTexture* got = nullptr;
    d_->GetTexture(0, &got);
    EXPECT_EQ(got, t);
    EXPECT_EQ(t->RefCount(), 3u);
    got->Release();
    d_->SetTexture(0, nullptr);
    EXPECT_EQ(t->RefCount(), 1u);
    t->Release();
    // A marker that is not null and is never dereferenced. It shows that GetIndices writes null
    // when nothing is bound, instead of leaving the caller's variable alone.
    GfxIndexBuffer* empty = reinterpret_cast<GfxIndexBuffer*>(1);
    d_->GetIndices(&empty);
    EXPECT_EQ(empty, nullptr);
}

// Draws two quads from one vertex and one index buffer, then checks the bounds: a draw whose
// indices or vertices leave their buffers must return an error. The vertex buffer has places for 8
// vertices and the index buffer for 12 indices of two bytes.
TEST_F(GfxDeviceTest, BuffersDrawIndexedTriangles) {
    struct Vertex {
        float x, y, z, rhw;
        uint32_t color;
    };
    GfxVertexBuffer* vb = nullptr;
    GfxIndexBuffer* ib = nullptr;
    ASSERT_EQ(d_->CreateVertexBuffer(8 * sizeof(Vertex), kUsageWriteOnly | kUsageDynamic,
                                     kFvfXyzRhw | kFvfDiffuse, kPoolDefault, &vb),
              kGfxOk);
    ASSERT_EQ(d_->CreateIndexBuffer(12 * 2, 0, kFmtIndex16, kPoolManaged, &ib), kGfxOk);
    Vertex* v = nullptr;
    // Discarding gives up the old contents, so all eight vertices are written before the buffer is
    // unlocked.
    ASSERT_EQ(vb->Lock(0, 0, reinterpret_cast<void**>(&v), kLockDiscard), kGfxOk);
    for (int q = 0; q < 2; ++q) {
        float x = q * 20.0f - 0.5f;
        uint32_t c = q ? 0xFF00FF00 : 0xFFFF0000;
        v[q * 4 + 0] = {x, -0.5f, 0, 1, c};
        v[q * 4 + 1] = {x + 10, -0.5f, 0, 1, c};
        v[q * 4 + 2] = {x + 10, 9.5f, 0, 1, c};
        v[q * 4 + 3] = {x, 9.5f, 0, 1, c};
    }
    vb->Unlock();
    uint16_t* idx = nullptr;
    ASSERT_EQ(ib->Lock(0, 0, reinterpret_cast<void**>(&idx), 0), kGfxOk);
    const uint16_t pattern[6] = {0, 1, 2, 0, 2, 3};
    // Both halves hold the same six values from 0 to 3. The second quad is reached by the base
    // vertex of 4 in its draw and not by larger indices.
    for (int i = 0; i < 12; ++i) idx[i] = pattern[i % 6];
    ib->Unlock();
    d_->SetFVF(kFvfXyzRhw | kFvfDiffuse);
    d_->SetStreamSource(0, vb, 0, sizeof(Vertex));
    d_->SetIndices(ib);
    EXPECT_EQ(d_->DrawIndexedPrimitive(kPrimTriangleList, 0, 0, 4, 0, 2), kGfxOk);
    // Starts at index 6 and adds 4 to each value, so it reads vertices 4 to 7.
    EXPECT_EQ(d_->DrawIndexedPrimitive(kPrimTriangleList, 4, 0, 4, 6, 2), kGfxOk);
    // Needs the indices 12 to 14, while the last one is 11.
    EXPECT_EQ(d_->DrawIndexedPrimitive(kPrimTriangleList, 0, 0, 4, 12, 1), kGfxInvalidCall)
        << "past the end of the indices";
    Picture p = Frame();
    EXPECT_EQ(p.Rgb(5, 5), 0xFF0000u);
    EXPECT_EQ(p.Rgb(25, 5), 0x00FF00u);
    EXPECT_EQ(p.Rgb(15, 5), 0u);

    // Index values, plus the base vertex, must name vertices of the buffer; counts are added
    // without wrapping around.
    ASSERT_EQ(ib->Lock(22, 2, reinterpret_cast<void**>(&idx), 0), kGfxOk);
    *idx = 8;  // the last index of the second quad names a ninth vertex
    ib->Unlock();
    struct Case {
        const char* name;
        int32_t base_vertex;
        uint32_t start_index, primitives;
        GfxResult result;
    };
    // The checks look at the index values a draw really uses. Base 5 plus index 3 gives 8, one
    // past vertex 7; base -1 plus index 0 lies before the buffer. Starting at 6 with one triangle
    // reads 0, 1, 2 and passes, although the bad index stands right behind it.
    const Case cases[] = {
        {"in range", 0, 0, 2, kGfxOk},
        {"a base vertex that reaches past the end", 5, 0, 2, kGfxInvalidCall},
        {"a negative base vertex", -1, 0, 2, kGfxInvalidCall},
        {"an index past the end", 0, 6, 2, kGfxInvalidCall},
        {"the triangle before it", 0, 6, 1, kGfxOk},
    };
    for (const Case& c : cases)
        EXPECT_EQ(d_->DrawIndexedPrimitive(kPrimTriangleList, c.base_vertex, 0, 8, c.start_index,
                                           c.primitives),
                  c.result)
            << c.name;
    // In 32 bits 0xFFFFFFFF + 3 wraps to 2, which would look like a draw that fits.
    EXPECT_EQ(d_->DrawPrimitive(kPrimTriangleList, 0xFFFFFFFF, 1), kGfxInvalidCall);
    // Vertices 5, 6 and 7 just fit; starting at 6 would need vertex 8.
    EXPECT_EQ(d_->DrawPrimitive(kPrimTriangleList, 5, 1), kGfxOk);
    EXPECT_EQ(d_->DrawPrimitive(kPrimTriangleList, 6, 1), kGfxInvalidCall);
    Vertex user[4];
    // All four lie on one line, so an accepted draw covers no pixels; the return value is what
    // counts here.
    for (int i = 0; i < 4; ++i) user[i] = {i * 4.0f, 20, 0, 1, 0xFFFFFFFF};
    const uint16_t beyond[3] = {0, 1, 4};
    const uint16_t within[3] = {1, 2, 3};
    // Four vertices from minimum 0 allow the indices 0 to 3, and the list names 4.
    EXPECT_EQ(d_->DrawIndexedPrimitiveUP(kPrimTriangleList, 0, 4, 1, beyond, kFmtIndex16, user,
                                         sizeof(Vertex)),
              kGfxInvalidCall);
    // 0xFFFFFFFF + 2 wraps to 1, so a sum in 32 bits would hide the impossible range.
    EXPECT_EQ(d_->DrawIndexedPrimitiveUP(kPrimTriangleList, 0xFFFFFFFF, 2, 1, beyond, kFmtIndex16,
                                         user, sizeof(Vertex)),
              kGfxInvalidCall)
        << "a minimum index whose sum with the count wraps around";
    EXPECT_EQ(d_->DrawIndexedPrimitiveUP(kPrimTriangleList, 2, 2, 1, within, kFmtIndex16, user,
                                         sizeof(Vertex)),
              kGfxInvalidCall)
        << "an index below the minimum";
    // The same indices as before, now inside the declared range of 1 to 3.
    EXPECT_EQ(d_->DrawIndexedPrimitiveUP(kPrimTriangleList, 1, 3, 1, within, kFmtIndex16, user,
                                         sizeof(Vertex)),
              kGfxOk);
    d_->SetFVF(kFvfXyzRhw | kFvfDiffuse);
    d_->SetStreamSource(0, vb, 0, sizeof(Vertex));
    d_->SetIndices(ib);
    // The slots hold references, so both are emptied before the test gives up its own.
    d_->SetStreamSource(0, nullptr, 0, 0);
    d_->SetIndices(nullptr);
    vb->Release();
    ib->Release();
}

// Paints a texture through one of its surfaces, yellow on the left half and blue on the right,
// then draws it on the back buffer. Black at (10, 10) shows that the first drawing went to the
// texture alone.
TEST_F(GfxDeviceTest, TextureLevelAsRenderTargetThenDrawn) {
    GfxTexture* target = nullptr;
    ASSERT_EQ(d_->CreateTexture(16, 16, 1, kUsageRenderTarget, kFmtA8R8G8B8, kPoolDefault, &target),
              kGfxOk);
    GfxSurface* level = nullptr;
    GfxSurface* back = nullptr;
    target->GetSurfaceLevel(0, &level);
    // Kept so that the back buffer can be set as the target again afterwards.
    d_->GetRenderTarget(0, &back);
    ASSERT_EQ(d_->SetRenderTarget(0, level), kGfxOk);
    Viewport vp;
    d_->GetViewport(&vp);
    EXPECT_EQ(vp.width, 16u) << "a new target brings its own viewport";
    d_->SetRenderState(kRsZEnable, kZFalse);  // the depth buffer is the back buffer's
    d_->Clear(0, nullptr, kClearTarget, 0xFF0000FF, 1, 0);
    DrawRect(d_, 0, 0, 8, 16, 0xFFFFFF00);
    // Comes before the texture is bound, because sampling a texture that is still the target is
    // undefined. It also brings back the full viewport: the rectangle at 32 would lie outside one
    // of 16 x 16.
    d_->SetRenderTarget(0, back);
    d_->SetTexture(0, target);
    DrawRect(d_, 32, 32, 48, 48, 0xFFFFFFFF);
    Picture p = Frame();
    EXPECT_EQ(p.Rgb(35, 40), 0xFFFF00u);
    EXPECT_EQ(p.Rgb(45, 40), 0x0000FFu);
    EXPECT_EQ(p.Rgb(10, 10), 0u);
    d_->SetTexture(0, nullptr);
    level->Release();
    back->Release();
    // Zero means that nobody holds the texture any longer, neither the stage slot nor the surface
    // taken from it.
    EXPECT_EQ(target->Release(), 0u);
}

TEST_F(GfxDeviceTest, CopiesBetweenSurfaces) {
    GfxSurface* back = nullptr;
    d_->GetBackBuffer(0, 0, 0, &back);
    ASSERT_EQ(d_->ColorFill(back, nullptr, 0xFF102030), kGfxOk);
    // Right and bottom are exclusive, so the white square covers the pixels 4 to 7.
    GfxRect r{4, 4, 8, 8};
    ASSERT_EQ(d_->ColorFill(back, &r, 0xFFFFFFFF), kGfxOk);
    // A system-memory picture sent into a DEFAULT texture level.
    GfxSurface* sys = nullptr;
    ASSERT_EQ(d_->CreateOffscreenPlainSurface(2, 2, kFmtX8R8G8B8, kPoolSystemMem, &sys), kGfxOk);
    GfxLockedRect l;
    sys->LockRect(&l, nullptr, 0);
    auto* px = static_cast<uint32_t*>(l.bits);
    px[0] = 0xFFFF0000;
    px[1] = 0xFF00FF00;
    // The pitch is in bytes and px counts texels of four bytes, hence the division. The second row
    // need not start at px[2].
    px[l.pitch / 4] = 0xFF0000FF;
    px[l.pitch / 4 + 1] = 0xFFFFFF00;
    sys->UnlockRect();
    GfxTexture* tex = nullptr;
    ASSERT_EQ(d_->CreateTexture(2, 2, 1, kUsageRenderTarget, kFmtX8R8G8B8, kPoolDefault, &tex),
              kGfxOk);
    GfxSurface* level = nullptr;
    tex->GetSurfaceLevel(0, &level);
    ASSERT_EQ(d_->UpdateSurface(sys, nullptr, level, nullptr), kGfxOk);
    // Stretched into the back buffer, 2 x 2 to 8 x 8 with point filtering.
    GfxRect dst{16, 16, 24, 24};
    // Each texel grows to 4 x 4 pixels: the first column covers x 16 to 19 and the second 20 to
    // 23. The samples at 17 and 22 are therefore inside different texels on each axis.
    ASSERT_EQ(d_->StretchRect(level, nullptr, back, &dst, kFilterPoint), kGfxOk);
    Picture p = Frame();
    EXPECT_EQ(p.Rgb(0, 0), 0x102030u);
    EXPECT_EQ(p.Rgb(5, 5), 0xFFFFFFu);
    EXPECT_EQ(p.Rgb(17, 17), 0xFF0000u);
    EXPECT_EQ(p.Rgb(22, 17), 0x00FF00u);
    EXPECT_EQ(p.Rgb(17, 22), 0x0000FFu);
    EXPECT_EQ(p.Rgb(22, 22), 0xFFFF00u);
    EXPECT_EQ(d_->UpdateSurface(level, nullptr, sys, nullptr), kGfxInvalidCall)
        << "updates go from system memory to the card only";
    level->Release();
    tex->Release();
    sys->Release();
    back->Release();
}

// Texels written straight into a surface land as given in either byte order, and only where
// such writes fit. The X8 back buffer reads back opaque whatever alpha was drawn into it,
// copied into a texture with alpha too.
TEST_F(GfxDeviceTest, WrittenTexelsLandInEitherOrderAndTheBackBufferReadsOpaque) {
    Ref<GfxSurface> back;
    ASSERT_EQ(d_->GetBackBuffer(0, 0, 0, back.out()), kGfxOk);
    // Two rows of two texels, rows 12 bytes apart (padding after each).
    const uint8_t rgba[] = {0x10, 0x20, 0x30, 0x00, 0xF0, 0x80, 0x08, 0x7F, 0xEE, 0xEE, 0xEE, 0xEE,
                            0x01, 0x02, 0x03, 0xFF, 0xFE, 0xFD, 0xFC, 0x00, 0xEE, 0xEE, 0xEE, 0xEE};
    uint8_t bgra[sizeof rgba];
    // Exchanges red and blue and leaves the fourth byte: source bytes 2, 1, 0, 3 go to places 0,
    // 1, 2, 3. The padding goes through too, unchanged because its bytes are equal.
    for (size_t i = 0; i < sizeof rgba; i += 4)
        for (size_t c = 0; c < 4; ++c) bgra[i + c] = rgba[i + (c == 3 ? 3 : 2 - c)];
    const GfxRect at{10, 20, 12, 22}, again{30, 20, 32, 22};
    EXPECT_EQ(back->WriteTexels(at, rgba, 12, GfxByteOrder::kRgba), kGfxOk);
    EXPECT_EQ(back->WriteTexels(again, bgra, 12, GfxByteOrder::kBgra), kGfxOk);
    // A draw with alpha 0: the back buffer has no alpha to keep it in, so a blend by the
    // destination's alpha over part of it finds it opaque.
    DrawRect(d_, 40, 40, 44, 44, 0x00336699);
    d_->SetRenderState(kRsAlphaBlendEnable, 1);
    // With a destination alpha of 1 the sum is all green; had the alpha of 0 from the draw before
    // been kept, the old 0x336699 would stay.
    d_->SetRenderState(kRsSrcBlend, kBlendDestAlpha);
    d_->SetRenderState(kRsDestBlend, kBlendInvDestAlpha);
    // Covers just the upper left quarter of the earlier square, so (43, 43) still shows the first
    // draw.
    DrawRect(d_, 40, 40, 42, 42, 0xFF00FF00);
    d_->SetRenderState(kRsAlphaBlendEnable, 0);
    Picture p = Frame();
    EXPECT_EQ(p.Rgb(40, 40), 0x00FF00u) << "blended as over an opaque target";
    EXPECT_EQ(p.Rgb(43, 43), 0x336699u);
    // The texels' own fourth bytes are 0x00, 0x7F, 0xFF and 0x00, and play no part in the colours.
    const uint32_t want[] = {0x102030, 0xF08008, 0x010203, 0xFEFDFC};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p.Rgb(10 + i % 2, 20 + i / 2), want[i]) << i;
        EXPECT_EQ(p.Rgb(30 + i % 2, 20 + i / 2), want[i]) << i;
    }
    EXPECT_EQ(p.Rgb(12, 20), 0u) << "nothing beyond the rectangle";

    struct Refused {
        const char* why;
        GfxRect rect;
        uint32_t pitch;
    };
    // Ten bytes are two and a half texels. In the last case four texels need 16 bytes a row, more
    // than the 12 given, so rows would overlap in the source.
    const Refused refused[] = {
        {"outside", {63, 63, 65, 65}, 12},
        {"empty", {4, 4, 4, 6}, 12},
        {"pitch not whole texels", {0, 0, 2, 2}, 10},
        {"pitch shorter than a row", {0, 0, 4, 2}, 12},
    };
    for (const Refused& r : refused)
        EXPECT_EQ(back->WriteTexels(r.rect, rgba, r.pitch, GfxByteOrder::kRgba), kGfxInvalidCall)
            << r.why;
    Ref<GfxTexture> small;
    ASSERT_EQ(d_->CreateTexture(4, 4, 1, 0, kFmtR5G6B5, kPoolManaged, small.out()), kGfxOk);
    Ref<GfxSurface> level;
    ASSERT_EQ(small->GetSurfaceLevel(0, level.out()), kGfxOk);
    const GfxRect corner{0, 0, 2, 2};
    EXPECT_EQ(level->WriteTexels(corner, rgba, 12, GfxByteOrder::kRgba), kGfxInvalidCall)
        << "16-bit texels";
    GfxLockedRect locked;
    ASSERT_EQ(back->LockRect(&locked, nullptr, kLockReadOnly), kGfxOk);
    // The same call succeeded above; the lock alone makes the difference.
    EXPECT_EQ(back->WriteTexels(at, rgba, 12, GfxByteOrder::kRgba), kGfxInvalidCall) << "locked";
    for (int i = 0; i < 4; ++i) {
        const uint8_t* texel = static_cast<const uint8_t*>(locked.bits) +
                               (20 + i / 2) * locked.pitch + (10 + i % 2) * 4;
        // The fourth byte of a texel is its alpha, read as opaque although two of the four texels
        // were written with 0.
        EXPECT_EQ(texel[3], 0xFF) << "locked read " << i;
    }
    back->UnlockRect();

    // The copies below run outside a scene; the one the fixture opened is resumed at the end.
    d_->EndScene();
    Ref<GfxSurface> sys;
    ASSERT_EQ(d_->CreateOffscreenPlainSurface(64, 64, kFmtX8R8G8B8, kPoolSystemMem, sys.out()),
              kGfxOk);
    ASSERT_EQ(d_->GetRenderTargetData(back, sys), kGfxOk);
    ASSERT_EQ(sys->LockRect(&locked, nullptr, kLockReadOnly), kGfxOk);
    // Refers to the variable locked, so each later LockRect points it at another surface. It may
    // be called only while that surface is locked.
    const auto texel_at = [&](int x, int y) {
        return *reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.bits) +
                                                  y * locked.pitch + x * 4);
    };
    EXPECT_EQ(texel_at(10, 20), 0xFF102030u);
    EXPECT_EQ(texel_at(43, 43), 0xFF336699u);
    sys->UnlockRect();
    Ref<GfxTexture> copy;
    ASSERT_EQ(
        d_->CreateTexture(64, 64, 1, kUsageRenderTarget, kFmtA8R8G8B8, kPoolDefault, copy.out()),
        kGfxOk);
    Ref<GfxSurface> copy_level;
    ASSERT_EQ(copy->GetSurfaceLevel(0, copy_level.out()), kGfxOk);
    ASSERT_EQ(d_->StretchRect(back, nullptr, copy_level, nullptr, kFilterPoint), kGfxOk);
    Ref<GfxSurface> argb;
    ASSERT_EQ(d_->CreateOffscreenPlainSurface(64, 64, kFmtA8R8G8B8, kPoolSystemMem, argb.out()),
              kGfxOk);
    // The destination has the format of its source in both reads: X8R8G8B8 for the back buffer,
    // A8R8G8B8 for the copy. The second one has real alpha, so a full byte there shows that the
    // stretch wrote opaque texels.
    ASSERT_EQ(d_->GetRenderTargetData(copy_level, argb), kGfxOk);
    ASSERT_EQ(argb->LockRect(&locked, nullptr, kLockReadOnly), kGfxOk);
    EXPECT_EQ(texel_at(10, 20), 0xFF102030u) << "copied opaque";
    EXPECT_EQ(texel_at(43, 43), 0xFF336699u);
    argb->UnlockRect();
    d_->BeginScene();
}

// Captures everything, changes a few states of different kinds, then applies the block and expects
// the old values. Culling and the world matrix were never set by the test before the capture, so
// defaults have to be captured as well.
TEST_F(GfxDeviceTest, StateBlockPutsCapturedStatesBack) {
    uint32_t texel = 0xFFFFFFFF;
    GfxTexture* t = MakeTexture(d_, 1, 1, &texel);
    d_->SetRenderState(kRsAlphaBlendEnable, 1);
    d_->SetTexture(0, t);
    GfxStateBlock* block = nullptr;
    ASSERT_EQ(d_->CreateStateBlock(kSbtAll, &block), kGfxOk);
    // One reference each for the test, the stage slot and the block. The block's own keeps the
    // texture alive while the slot is empty, so Apply can bind it again.
    EXPECT_EQ(t->RefCount(), 3u) << "the block holds the texture it captured";
    d_->SetRenderState(kRsAlphaBlendEnable, 0);
    d_->SetRenderState(kRsCullMode, kCullNone);
    d_->SetTexture(0, nullptr);
    Matrix m = MatrixScaling(2, 2, 2);
    d_->SetTransform(kTransformWorld, &m);
    block->Apply();
    uint32_t v;
    d_->GetRenderState(kRsAlphaBlendEnable, &v);
    EXPECT_EQ(v, 1u);
    d_->GetRenderState(kRsCullMode, &v);
    EXPECT_EQ(v, kCullCcw);
    Matrix w;
    d_->GetTransform(kTransformWorld, &w);
    EXPECT_TRUE(IsIdentity(w));
    GfxBaseTexture* bound = nullptr;
    d_->GetTexture(0, &bound);
    EXPECT_EQ(bound, t);
    bound->Release();
    d_->SetTexture(0, nullptr);
    block->Release();
    // The count reaches zero only if the block dropped its reference when it was released.
    EXPECT_EQ(t->Release(), 0u);
}

// Checks that draws need an open scene, that a scene cannot be ended twice, and that presenting
// hands the frame's counts over to LastFrameStats and starts the current ones at zero.
TEST_F(GfxDeviceTest, DrawsOutsideAScenePresentAndCountsAreChecked) {
    d_->EndScene();
    // Three equal points cover no pixel, yet the accepted draw is still counted.
    TlVertex v[3] = {};
    d_->SetFVF(kTlFvf);
    EXPECT_EQ(d_->DrawPrimitiveUP(kPrimTriangleList, 1, v, sizeof v[0]), kGfxInvalidCall);
    EXPECT_EQ(d_->EndScene(), kGfxInvalidCall);
    d_->BeginScene();
    uint64_t before = d_->FrameStats().draw_calls;
    EXPECT_EQ(d_->DrawPrimitiveUP(kPrimTriangleList, 1, v, sizeof v[0]), kGfxOk);
    EXPECT_EQ(d_->FrameStats().draw_calls, before + 1);
    d_->EndScene();
    EXPECT_EQ(d_->Present(nullptr, nullptr, nullptr, nullptr), kGfxOk);
    EXPECT_EQ(d_->FrameStats().draw_calls, 0u);
    EXPECT_EQ(d_->LastFrameStats().draw_calls, before + 1);
    d_->BeginScene();
}

// Callers that would rasterise big pictures choose another way only on these.
TEST(GfxRendererTest, MesasSoftwareRasterisersAreToldFromGpus) {
    // The Radeon string contains LLVM and the Intel one Mesa, so neither word may decide the
    // answer.
    const struct {
        const char* renderer;
        bool cpu;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
        {"OpenGL", false},  // what the device says when the driver names nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ(GfxRendererRasterisesOnCpu(c.renderer), c.cpu) << c.renderer;
    // The headless device these tests and the movie's draw through is Mesa's llvmpipe.
    TestDevice dev(8, 8, false);
    ASSERT_NE(dev.device, nullptr);
    EXPECT_TRUE(dev.device->RasterisesOnCpu()) << dev.device->RendererName();
}

// Walks through the whole sequence: while the loss lasts both Present and Reset report it; once it
// ends the device asks for a reset; and the reset is refused until every DEFAULT resource has been
// released.
TEST(GfxDeviceLossTest, LossBlocksResetUntilItEndsAndDefaultResourcesAreGone) {
    TestDevice dev(32, 32, true);
    GfxDevice* d = dev.device;
    ASSERT_NE(d, nullptr);
    GfxTexture* managed = nullptr;
    GfxTexture* target = nullptr;
    ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, kFmtA8R8G8B8, kPoolManaged, &managed), kGfxOk);
    ASSERT_EQ(d->CreateTexture(4, 4, 1, kUsageRenderTarget, kFmtA8R8G8B8, kPoolDefault, &target),
              kGfxOk);
    d->SetRenderState(kRsCullMode, kCullNone);

    d->ForceDeviceLoss(true);
    EXPECT_EQ(d->TestCooperativeLevel(), kGfxDeviceLost);
    EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), kGfxDeviceLost);
    // A copy, so that its size can be changed for the reset later on.
    GfxPresentParams params = dev.params;
    EXPECT_EQ(d->Reset(&params), kGfxDeviceLost);
    // The loss takes no references away: the caller still has to release the target itself.
    EXPECT_EQ(target->RefCount(), 1u);

    d->ForceDeviceLoss(false);
    EXPECT_EQ(d->TestCooperativeLevel(), kGfxDeviceNotReset);
    EXPECT_EQ(d->Reset(&params), kGfxInvalidCall) << "a DEFAULT texture is still alive";
    // A refused reset leaves the device waiting, so the caller may release what it missed and try
    // again.
    EXPECT_EQ(d->TestCooperativeLevel(), kGfxDeviceNotReset);
    target->Release();
    // A size other than the first 32 x 32, so the viewport and the picture read below show that a
    // new back buffer was made.
    params.back_buffer_width = 48;
    params.back_buffer_height = 40;
    ASSERT_EQ(d->Reset(&params), kGfxOk);
    EXPECT_EQ(d->TestCooperativeLevel(), kGfxOk);
    uint32_t v;
    d->GetRenderState(kRsCullMode, &v);
    EXPECT_EQ(v, kCullCcw) << "states are back to their defaults";
    Viewport vp;
    d->GetViewport(&vp);
    EXPECT_EQ(vp.width, 48u);
    EXPECT_EQ(vp.height, 40u);

    // Needed again because the reset put this state back to its default along with the others.
    d->SetRenderState(kRsLighting, 0);
    d->BeginScene();
    d->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 1, 0);
    // Lies wholly beyond the old 32 pixel width and reaches the new lower right corner.
    DrawRect(d, 40, 30, 48, 40, 0xFF00FFFF);
    d->EndScene();
    Picture p = vorn_test::ReadRenderTarget(d);
    ASSERT_EQ(p.width, 48u);
    EXPECT_EQ(p.Rgb(44, 35), 0x00FFFFu) << "the device draws again after the reset";
    // Managed textures survive a reset without being released first, and no reference was left
    // behind on this one.
    EXPECT_EQ(managed->Release(), 0u);
}

// What the window shows after a full-screen present, read back from the window itself: the
// back buffer scaled once, keeping its shape, black bars around it. Same size and a whole
// multiple copy every pixel; another size filters, exact wherever a pixel's samples fall
// inside one block of colour. The device takes over the context the capability check made.
TEST(GfxPresentTest, WindowShowsTheBackBufferScaledOnceKeepingItsShape) {
    constexpr uint32_t kWidth = 64, kHeight = 48, kBlock = 16;
    // The picture is scaled by the smaller of the two ratios and centred. For 120 x 75 these are
    // 1.875 and 1.5625, so it is 100 x 75 with bars of 10 pixels; for 160 x 96 the factor is 2,
    // leaving 16 at each side.
    struct Case {
        int width, height;  // the window
        int left, top, shown_width, shown_height;
        bool exact;
    };
    const Case cases[] = {
        {64, 48, 0, 0, 64, 48, true},      // one to one
        {160, 96, 16, 0, 128, 96, true},   // twice, bars left and right
        {120, 75, 10, 0, 100, 75, false},  // filtered, bars left and right
        {64, 80, 0, 16, 64, 48, true},     // one to one, bars above and below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        WindowDesc desc;
        desc.title = "present test";
        desc.width = c.width;
        desc.height = c.height;
        desc.resizable = false;
        // Declared before the system and the device and therefore destroyed after them, so the
        // window outlives the device that draws into it. The destructor also runs when an ASSERT
        // leaves the test early.
        struct WindowHolder {
            Window* window;
            ~WindowHolder() {
                if (window) DestroyAppWindow(window);
            }
        } holder{CreateAppWindow(desc)};
        ASSERT_NE(holder.window, nullptr);
        Ref<GfxSystem> system;
        system.reset(GfxSystem::Create());
        ASSERT_NE(system.get(), nullptr);
        GfxCaps caps;
        ASSERT_EQ(system->GetDeviceCaps(0, kDevTypeHal, &caps), kGfxOk);
        GfxPresentParams params;
        params.back_buffer_width = kWidth;
        params.back_buffer_height = kHeight;
        params.back_buffer_format = kFmtX8R8G8B8;
        params.windowed = 0;
        // Presents without waiting for the display's refresh.
        params.presentation_interval = kPresentIntervalImmediate;
        Ref<GfxDevice> device;
        ASSERT_EQ(system->CreateDevice(0, kDevTypeHal, holder.window,
                                       kCreateHardwareVertexProcessing, &params, device.out()),
                  kGfxOk);
        GfxDevice* d = device.get();

        // Blocks of colour, the first a one-pixel checkerboard: a shift or a flip shows.
        std::vector<GfxRect> blocks, checker;
        for (uint32_t by = 0; by < kHeight / kBlock; ++by)
            for (uint32_t bx = 0; bx < kWidth / kBlock; ++bx) {
                const auto x = static_cast<int32_t>(bx * kBlock),
                           y = static_cast<int32_t>(by * kBlock);
                blocks.push_back(
                    {x, y, x + static_cast<int32_t>(kBlock), y + static_cast<int32_t>(kBlock)});
            }
        // Each row starts one pixel further right or back, giving eight white pixels in each of
        // the 16 rows, 128 rectangles in all.
        for (int32_t y = 0; y < static_cast<int32_t>(kBlock); ++y)
            for (int32_t x = y % 2; x < static_cast<int32_t>(kBlock); x += 2)
                checker.push_back({x, y, x + 1, y + 1});
        ASSERT_EQ(d->BeginScene(), kGfxOk);
        for (size_t i = 0; i < blocks.size(); ++i) {
            const auto n = static_cast<uint32_t>(i);
            // There are 12 blocks, so n ends at 11 and every channel stays within a byte: red 227,
            // green 57, blue 253. Beyond that a channel would spill into its neighbour or drop
            // below zero.
            const uint32_t color = 0xFF000000 | (40 + 17 * n) << 16 | (200 - 13 * n) << 8 | 23 * n;
            d->Clear(1, &blocks[i], kClearTarget, color, 1, 0);
        }
        // Comes after the blocks, because it paints white over parts of the first one.
        d->Clear(static_cast<uint32_t>(checker.size()), checker.data(), kClearTarget, 0xFFFFFFFF, 1,
                 0);
        d->EndScene();
        ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), kGfxOk);
        const Picture back = vorn_test::ReadRenderTarget(d);
        Picture shown;
        ASSERT_EQ(d->ReadWindowPixels(&shown.argb, &shown.width, &shown.height), kGfxOk);
        ASSERT_EQ(shown.width, static_cast<uint32_t>(c.width));
        ASSERT_EQ(shown.height, static_cast<uint32_t>(c.height));

        size_t compared = 0, wrong = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const int px = x - c.left, py = y - c.top;
                // A pixel outside the shown picture belongs to a bar and must be black.
                uint32_t want = 0;
                if (px >= 0 && py >= 0 && px < c.shown_width && py < c.shown_height) {
                    // The back buffer position of the pixel's centre, and the two texels a
                    // filter would mix on each axis.
                    const double u = (px + 0.5) * kWidth / c.shown_width;
                    const double v = (py + 0.5) * kHeight / c.shown_height;
                    auto sx = static_cast<uint32_t>(u), sy = static_cast<uint32_t>(v);
                    if (!c.exact) {
                        // Texel centres lie at halves, so the lower of the two mixed texels is the
                        // floor of u - 0.5, held at 0 on the left edge. For picture pixel 24 of
                        // 100, u is 15.68: texels 15 and 16 are mixed, which belong to different
                        // blocks, and the pixel is skipped.
                        const auto lo_x = static_cast<uint32_t>(std::max(0.0, std::floor(u - 0.5)));
                        const auto lo_y = static_cast<uint32_t>(std::max(0.0, std::floor(v - 0.5)));
                        const uint32_t hi_x = std::min(lo_x + 1, kWidth - 1);
                        const uint32_t hi_y = std::min(lo_y + 1, kHeight - 1);
                        const bool one_block =
                            lo_x / kBlock == hi_x / kBlock && lo_y / kBlock == hi_y / kBlock;
                        // The checkerboard block is left out as well, since neighbouring texels
                        // differ there although they share a block.
                        if (!one_block || (lo_x < kBlock && lo_y < kBlock)) continue;
                        sx = lo_x;
                        sy = lo_y;
                    }
                    want = back.Rgb(sx, sy);
                }
                ++compared;
                // Counts every wrong pixel but prints just the first five; the counter rises only
                // when the colours differ.
                if (shown.Rgb(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) != want &&
                    ++wrong <= 5)
                    ADD_FAILURE() << "window pixel " << x << "," << y << ": " << std::hex
                                  << shown.Rgb(static_cast<uint32_t>(x), static_cast<uint32_t>(y))
                                  << ", back buffer " << want;
            }
        EXPECT_EQ(wrong, 0u);
        // Guards the skipping above: if it left out too much, the test would pass without having
        // compared anything much.
        EXPECT_GT(compared, static_cast<size_t>(c.width * c.height / 2));
    }
}

// A frame only cleared is shown by a clear of the window, not by drawing the back buffer: the
// window must hold the same pixels as the drawn present of that colour, also where the back
// buffer stores fewer bits (R5G6B5 rounds the colour).
TEST(GfxPresentTest, AClearedFrameShowsAsTheDrawnPresentWould) {
    const GfxFormat formats[] = {kFmtX8R8G8B8, kFmtR5G6B5};
    // The last colour has an alpha of 0x80, which must make no difference between the two ways of
    // showing it.
    const uint32_t colors[] = {0xFF000000, 0xFF123456, 0xFFFEFDFC, 0x80A7C3E9};
    WindowDesc desc;
    desc.title = "present test";
    desc.width = 120;  // a filtered size with bars left and right
    desc.height = 75;
    desc.resizable = false;
    for (GfxFormat format : formats) {
        SCOPED_TRACE(format == kFmtR5G6B5 ? "R5G6B5" : "X8R8G8B8");
        // The window is made anew for each format and is destroyed after the device and the system
        // declared below it.
        struct WindowHolder {
            Window* window;
            ~WindowHolder() {
                if (window) DestroyAppWindow(window);
            }
        } holder{CreateAppWindow(desc)};
        ASSERT_NE(holder.window, nullptr);
        Ref<GfxSystem> system;
        system.reset(GfxSystem::Create());
        ASSERT_NE(system.get(), nullptr);
        GfxPresentParams params;
        params.back_buffer_width = 64;
        params.back_buffer_height = 48;
        params.back_buffer_format = format;
        params.windowed = 0;
        params.presentation_interval = kPresentIntervalImmediate;
        Ref<GfxDevice> device;
        ASSERT_EQ(system->CreateDevice(0, kDevTypeHal, holder.window,
                                       kCreateHardwareVertexProcessing, &params, device.out()),
                  kGfxOk);
        GfxDevice* d = device.get();
        d->SetRenderState(kRsLighting, 0);
        for (uint32_t color : colors) {
            SCOPED_TRACE(color);
            // Cleared only: the clear path.
            d->Clear(0, nullptr, kClearTarget, color, 1, 0);
            // The scene is never opened and nothing is drawn in this frame, which is what lets the
            // device show it by a clear.
            ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), kGfxOk);
            Picture cleared;
            ASSERT_EQ(d->ReadWindowPixels(&cleared.argb, &cleared.width, &cleared.height), kGfxOk);
            // The same colour with one drawn pixel in the corner: the drawn path.
            d->Clear(0, nullptr, kClearTarget, color, 1, 0);
            d->BeginScene();
            // A single magenta pixel is enough to make this a drawn frame. It is kept to the
            // corner so that almost the whole picture still has the cleared colour.
            DrawRect(d, 0, 0, 1, 1, 0xFFFF00FF);
            d->EndScene();
            ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), kGfxOk);
            Picture drawn;
            ASSERT_EQ(d->ReadWindowPixels(&drawn.argb, &drawn.width, &drawn.height), kGfxOk);
            ASSERT_EQ(cleared.width, drawn.width);
            size_t wrong = 0;
            // Leaves out the first rows and columns, where the drawn pixel shows: scaled by 1.5625
            // behind a bar of 10 and filtered, it touches the window's columns 10 and 11 and rows
            // 0 and 1. The right bar is still compared.
            for (uint32_t y = 4; y < drawn.height; ++y)
                for (uint32_t x = 0; x < drawn.width; ++x)
                    if (x >= 16 && cleared.Rgb(x, y) != drawn.Rgb(x, y) && ++wrong <= 3)
                        ADD_FAILURE()
                            << "window pixel " << x << "," << y << ": cleared " << std::hex
                            << cleared.Rgb(x, y) << ", drawn " << drawn.Rgb(x, y);
            EXPECT_EQ(wrong, 0u);
            // The left bar is outside the comparison above, so one of its pixels is checked by
            // itself: a clear of the whole window would have coloured it.
            EXPECT_EQ(cleared.Rgb(0, 40), 0u) << "the bars stay black";
        }
    }
}

// Asks the system what it supports without creating a device. The same A4R4G4B4 query is made
// before, during and after a refusal, so each change in its answer comes from RefuseFormat alone.
TEST(GfxSystemTest, AdapterChecksAndRefusedFormats) {
    GfxSystem* s = GfxSystem::Create();
    ASSERT_NE(s, nullptr);
    GfxDisplayMode mode;
    ASSERT_EQ(s->GetAdapterDisplayMode(0, &mode), kGfxOk);
    EXPECT_GT(mode.width, 0u);
    EXPECT_EQ(s->CheckDeviceType(0, kDevTypeHal, kFmtX8R8G8B8, kFmtX8R8G8B8, 0), kGfxOk);
    EXPECT_EQ(s->CheckDeviceType(0, kDevTypeRef, kFmtX8R8G8B8, kFmtX8R8G8B8, 0), kGfxNotAvailable);
    EXPECT_EQ(s->CheckDeviceFormat(0, kDevTypeHal, kFmtX8R8G8B8, 0, kResTexture, kFmtA4R4G4B4),
              kGfxOk);
    EXPECT_EQ(s->CheckDeviceFormat(0, kDevTypeHal, kFmtX8R8G8B8, 0, kResTexture, kFmtP8),
              kGfxNotAvailable);
    s->RefuseFormat(kFmtA4R4G4B4);
    EXPECT_EQ(s->CheckDeviceFormat(0, kDevTypeHal, kFmtX8R8G8B8, 0, kResTexture, kFmtA4R4G4B4),
              kGfxNotAvailable);
    // Passing the unknown format lifts the refusal instead of adding another.
    s->RefuseFormat(kFmtUnknown);
    EXPECT_EQ(s->CheckDeviceFormat(0, kDevTypeHal, kFmtX8R8G8B8, 0, kResTexture, kFmtA4R4G4B4),
              kGfxOk);
    GfxCaps caps;
    ASSERT_EQ(s->GetDeviceCaps(0, kDevTypeHal, &caps), kGfxOk);
    EXPECT_TRUE(caps.dev_caps & kDevCapsHwTransformAndLight);
    GfxAdapterIdentifier id;
    ASSERT_EQ(s->GetAdapterIdentifier(0, 0, &id), kGfxOk);
    EXPECT_GT(std::strlen(id.description), 0u);
    EXPECT_STREQ(GfxResultName(kGfxDeviceLost), "D3DERR_DEVICELOST");
    EXPECT_STREQ(GfxResultName(kGfxFail), "E_FAIL");
    // The system is held by a plain pointer here, so its reference has to be given back by hand.
    s->Release();
}

}  // namespace
