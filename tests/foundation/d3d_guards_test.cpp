// Render-state guards and blocks, the transform snapshot, the scoped device guards, picking
// and the screen-quad writers, on a headless device.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/d3d_application.h"
#include "foundation/render_state_guards.h"
#include "foundation/transform_snapshot.h"
#include "tests/support/app_device.h"
#include "tests/support/pixel_test.h"

namespace {

using namespace platform;

// Checks that a state changed through a guard is seen inside its scope and gone after it, by
// asking the device itself instead of the guard. The usual pattern is a nested block: guards are
// built at its top, the device is queried inside, and the queries are repeated once the closing
// brace has run the destructors. The snapshot and picking tests first set a camera, then capture
// it, so that order matters there. The quad and rectangle writers at the end work on plain arrays
// and need no device.
class D3DGuardsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(vorn_test::MakeAppDevice(64, 64, true));
        d_ = D3DApp()->device;
    }
    // The reduce settings and the texture reduction are set through free functions and are not
    // part of the fixture, so they are put back here; the reduction test leaves them at 2, 1 and
    // 3, which would otherwise reach the next test.
    void TearDown() override {
        D3D_DeleteApplication();
        SetTextureReduceSettings(0, 0);
        D3D_SetTextureReduction(1);
    }
    // The result code is ignored and v starts at 0, so a state the device cannot read would look
    // like a state of value 0.
    uint32_t Rs(uint32_t state) {
        uint32_t v = 0;
        d_->GetRenderState(state, &v);
        return v;
    }
    GfxDevice* d_ = nullptr;
};

TEST_F(D3DGuardsTest, RenderStateBlocksSetInOrderAndRestoreTheValuesFromBefore) {
    {
        const RenderStateItem items[] = {{kRsAlphaBlendEnable, 1}, {kRsSrcBlend, kBlendSrcAlpha}};
        RenderStateBlockGuard guard(items, 2);
        EXPECT_EQ(Rs(kRsAlphaBlendEnable), 1u);
        EXPECT_EQ(Rs(kRsSrcBlend), kBlendSrcAlpha);
    }
    // These are the values a fresh device starts with, since nothing before the block touched
    // either state.
    EXPECT_EQ(Rs(kRsAlphaBlendEnable), 0u);
    EXPECT_EQ(Rs(kRsSrcBlend), kBlendOne);
    {
        // A state listed twice: the last value inside, the value from before afterwards.
        const RenderStateItem items[] = {{kRsZEnable, kZFalse}, {0, 5}, {kRsZEnable, kZTrue}};
        // The starting value 2 differs from both listed values, so the check after the block can
        // tell a true restore from one that merely goes back to the first item. A guard that read
        // the old value before each set must undo in reverse: first kZFalse, then 2.
        d_->SetRenderState(kRsZEnable, 2);
        RenderStateBlockGuard guard(items, 3);
        EXPECT_EQ(Rs(kRsZEnable), kZTrue);
    }
    EXPECT_EQ(Rs(kRsZEnable), 2u);
    {
        // The plain block only remembers.
        const RenderStateItem items[] = {{kRsCullMode, kCullNone}, {kRsFogEnable, 1}};
        RenderStateBlock block(items, 2);
        // The culling is still the device's own here, although the item names kCullNone: the
        // values in the list are not applied. The two changes made by hand below are what the
        // block's destructor has to undo.
        EXPECT_EQ(Rs(kRsCullMode), kCullCcw);
        d_->SetRenderState(kRsCullMode, kCullCw);
        d_->SetRenderState(kRsFogEnable, 1);
    }
    EXPECT_EQ(Rs(kRsCullMode), kCullCcw);
    EXPECT_EQ(Rs(kRsFogEnable), 0u);
    {
        RenderStateGuard unreadable(1000, 7);  // not a state: inactive, restores nothing
        RenderStateGuard lighting(kRsLighting, 0);
        EXPECT_EQ(Rs(kRsLighting), 0u);
        // A null list with a negative count must be taken as no items at all; reading even one
        // would go through the null pointer.
        RenderStateBlockGuard empty(nullptr, -1);
    }
    EXPECT_EQ(Rs(kRsLighting), 1u);
}

TEST_F(D3DGuardsTest, SamplerAndStageBlocksRestoreTheirStates) {
    {
        const SamplerStateItem s[] = {
            {0, kSampMinFilter, kFilterLinear}, {1, kSampMaxAnisotropy, 4}, {0, 0, 9}};
        const TextureStageStateItem t[] = {{1, kTssColorOp, kTopModulate},
                                           {0, kTssAlphaOp, kTopDisable}};
        // Each item names its stage as well as the state, so one list can span stages 0 and 1. The
        // third sampler item has state number 0, and the two real ones must come through
        // regardless of it.
        SamplerStateBlockGuard samplers(s, 3);
        TextureStageStateBlockGuard stages(t, 2);
        uint32_t v;
        d_->GetSamplerState(0, kSampMinFilter, &v);
        EXPECT_EQ(v, kFilterLinear);
        d_->GetTextureStageState(1, kTssColorOp, &v);
        EXPECT_EQ(v, kTopModulate);
        // Built after the guard, this block remembers kFilterLinear, not the starting filter.
        // Destructors run in reverse order, so it puts linear back first and the guard then puts
        // back kFilterPoint, which is what the check after the scope expects.
        SamplerStateBlock plain(s, 1);
        d_->SetSamplerState(0, kSampMinFilter, kFilterAnisotropic);
    }
    uint32_t v;
    d_->GetSamplerState(0, kSampMinFilter, &v);
    EXPECT_EQ(v, kFilterPoint);
    d_->GetSamplerState(1, kSampMaxAnisotropy, &v);
    EXPECT_EQ(v, 1u);
    d_->GetTextureStageState(1, kTssColorOp, &v);
    EXPECT_EQ(v, kTopDisable);
    d_->GetTextureStageState(0, kTssAlphaOp, &v);
    EXPECT_EQ(v, kTopSelectArg1);
}

// Proves the restore by its effect on pixels: two equal half-transparent red quads lie side by
// side on blue, the left drawn inside the guard and the right after it.
TEST_F(D3DGuardsTest, AGuardedBlendIsGoneForTheNextDraw) {
    d_->SetRenderState(kRsLighting, 0);
    d_->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF0000FF, 1, 0);
    d_->BeginScene();
    ScreenVertex quad[6];
    d_->SetFVF(kFvfXyzRhw | kFvfDiffuse);
    {
        const RenderStateItem items[] = {{kRsAlphaBlendEnable, 1},
                                         {kRsSrcBlend, kBlendSrcAlpha},
                                         {kRsDestBlend, kBlendInvSrcAlpha}};
        RenderStateBlockGuard blend(items, 3);
        WriteQuadVertices(quad, 0, 0, 8, 8, 0x80FF0000, 0, 1);
        d_->DrawPrimitiveUP(kPrimTriangleList, 2, quad, sizeof(ScreenVertex));
    }
    // The vertex array can be reused at once, because DrawPrimitiveUP has taken the vertices by
    // the time it returns.
    WriteQuadVertices(quad, 8, 0, 16, 8, 0x80FF0000, 0, 1);
    d_->DrawPrimitiveUP(kPrimTriangleList, 2, quad, sizeof(ScreenVertex));
    d_->EndScene();
    vorn_test::Picture p = vorn_test::ReadRenderTarget(d_);
    // Alpha 0x80 is 128/255, so the blue that remains is 255 * (1 - 128/255) = 127, or 0x7F, with
    // one step allowed for rounding. The pixel at x = 20 lies right of both quads and keeps the
    // clear colour.
    EXPECT_NEAR(static_cast<int>(p.Rgb(4, 4) & 0xFF), 0x7F, 1) << "blended inside the guard";
    EXPECT_EQ(p.Rgb(12, 4), 0xFF0000u) << "opaque after it";
    EXPECT_EQ(p.Rgb(20, 4), 0x0000FFu);
}

TEST_F(D3DGuardsTest, SnapshotComputesProductsOnceAndCarriesValidOnes) {
    D3D_SetLookAt({0, 3, -8}, {0, 0, 0}, {0, 1, 0});
    D3D_SetPerspective(1.0f, 1.0f, 1.0f, 100.0f);
    D3DApp()->SetTransform(kTransformWorld, MatrixTranslation(1, 0, 0));
    // The argument true captures the current transforms and viewport at once. The products stay
    // uncomputed, hence the flags of 0.
    TransformSnapshot s(true);
    EXPECT_EQ(s.productFlags, 0);
    EXPECT_EQ(s.viewport.width, 64u);
    Matrix wvp = s.GetWorldViewProjection();
    // Two flags appear after one call because the product is built from view * projection, which
    // is cached on the way.
    EXPECT_EQ(s.productFlags, TransformSnapshot::kViewProjectionValid |
                                  TransformSnapshot::kWorldViewProjectionValid);
    EXPECT_EQ(wvp, MatrixTranslation(1, 0, 0) * (s.view * s.projection));
    // Writing a member directly does not clear the valid flags, so the old product is returned.
    // Whoever changes a matrix must capture again or accept the stale result.
    s.world = MatrixIdentity();  // cached until the next capture
    EXPECT_EQ(s.GetWorldViewProjection(), wvp);
    const Matrix& np = s.GetNormalizedProjection();
    EXPECT_EQ(np, s.projection) << "_34 of a perspective projection is 1";
    TransformSnapshot copy;
    // The flags travel with the matrices; a copy without them would compute the products again,
    // and flags without the matrices would vouch for empty ones.
    copy.Assign(s);
    EXPECT_EQ(copy.productFlags, s.productFlags);
    EXPECT_EQ(copy.worldViewProjection, wvp);
    s.Capture();
    EXPECT_EQ(s.productFlags, 0);

    TransformSnapshot scaled;
    scaled.projection = MatrixScaling(1, 1, 1);
    // With 2 in m[2][3] the matrix is scaled by 1/2 from the right. That halves the first three
    // columns and leaves the fourth, so the diagonal becomes 0.5, 0.5, 0.5, 1 and m[2][3] itself
    // stays 2.
    scaled.projection.m[2][3] = 2;
    Matrix expected = scaled.projection * MatrixScaling(0.5f, 0.5f, 0.5f);
    EXPECT_EQ(scaled.GetNormalizedProjection(), expected);

    Viewport dest{};
    EXPECT_TRUE(CopyViewportIfChanged(&dest, s));
    EXPECT_FALSE(CopyViewportIfChanged(&dest, s));
}

TEST_F(D3DGuardsTest, PickingFindsThePointUnderTheCursor) {
    D3D_SetLookAt({0, 10, -10}, {0, 0, 0}, {0, 1, 0});
    D3D_SetPerspective(1.0f, 1.0f, 1.0f, 100.0f);
    D3DApp()->SetTransform(kTransformWorld, MatrixIdentity());
    TransformSnapshot s(true);
    Vec3 screen;
    s.Project(&screen, {2, 0.5f, 3});
    Vec3 hit;
    // A round trip: the point (2, 0.5, 3) is projected to the screen and picked again at its own
    // height. With null for the snapshot, the pick depends on the camera and world set above still
    // being current.
    ASSERT_TRUE(PickPointAtHeight(&hit, screen.x, screen.y, 0.5f, nullptr));
    EXPECT_NEAR(hit.x, 2.0f, 1e-3f);
    EXPECT_NEAR(hit.y, 0.5f, 1e-4f);
    EXPECT_NEAR(hit.z, 3.0f, 1e-3f);
    // A ray parallel to the plane: with a camera looking along +x, the plane x = 5 is met,
    // the plane z = 0 through the eye's line of sight is not.
    D3D_SetLookAt({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    TransformSnapshot side(true);
    Vec3 miss;
    // (32, 32) is the middle of the 64 x 64 viewport, so the ray is the x axis. Its direction has
    // no z part, so it counts as parallel to z = 0 although it lies in that plane. On failure the
    // output is filled with NaN, so a caller that ignores the result gets no plausible point.
    EXPECT_FALSE(PickPointOnPlane(&miss, 32, 32, Plane{0, 0, 1, 0}, &side));
    EXPECT_TRUE(std::isnan(miss.x) && std::isnan(miss.y) && std::isnan(miss.z));
    EXPECT_TRUE(PickPointOnPlane(&miss, 32, 32, Plane{1, 0, 0, -5}, &side));
    EXPECT_NEAR(miss.x, 5.0f, 1e-3f);
}

TEST_F(D3DGuardsTest, DeviceGuardsPutBackWhatWasThereAndHoldOneReference) {
    GfxTexture* tex = nullptr;
    ASSERT_EQ(d_->CreateTexture(2, 2, 1, 0, kFmtA8R8G8B8, kPoolManaged, &tex), kGfxOk);
    GfxIndexBuffer* ib = nullptr;
    ASSERT_EQ(d_->CreateIndexBuffer(12, 0, kFmtIndex16, kPoolManaged, &ib), kGfxOk);
    d_->SetTexture(0, tex);
    d_->SetFVF(kFvfXyz);
    {
        // The cast gives the null pointer a type to choose the constructor by. Two references
        // remain: the creator's and the one the guard keeps so that it can bind the texture again.
        TextureGuard t(static_cast<GfxBaseTexture*>(nullptr), 0);
        EXPECT_EQ(tex->RefCount(), 2u) << "the guard's one reference";
        IndicesGuard i(ib);
        FvfGuard f(kFvfXyzRhw | kFvfDiffuse);
        Viewport small{0, 0, 8, 8, 0, 1};
        ViewportGuard v(small);
        GfxMaterial red;
        red.diffuse = {1, 0, 0, 1};
        MaterialGuard m(red);
        TransformGuard w(MatrixScaling(3, 3, 3));
        Matrix cached;
        D3DApp()->GetTransform(kTransformWorld, &cached);
        EXPECT_EQ(cached, MatrixScaling(3, 3, 3));
        GfxIndexBuffer* now = nullptr;
        d_->GetIndices(&now);
        EXPECT_EQ(now, ib);
        // GetIndices hands out a reference of its own, which must be given back or the count of 1
        // checked later would be 2.
        now->Release();
    }
    GfxBaseTexture* bound = nullptr;
    d_->GetTexture(0, &bound);
    EXPECT_EQ(bound, tex);
    bound->Release();
    EXPECT_EQ(tex->RefCount(), 2u);
    // Starting from ib instead of null shows that GetIndices really wrote the empty slot.
    GfxIndexBuffer* idx = ib;
    d_->GetIndices(&idx);
    EXPECT_EQ(idx, nullptr) << "the empty slot comes back";
    EXPECT_EQ(ib->RefCount(), 1u);
    uint32_t fvf;
    d_->GetFVF(&fvf);
    EXPECT_EQ(fvf, static_cast<uint32_t>(kFvfXyz));
    Viewport vp;
    d_->GetViewport(&vp);
    EXPECT_EQ(vp.width, 64u);
    GfxMaterial mat;
    d_->GetMaterial(&mat);
    EXPECT_EQ(mat.diffuse.r, 0.0f);
    // The device slot still holds a reference, so it is emptied before the creator's is released.
    d_->SetTexture(0, nullptr);
    tex->Release();
    ib->Release();
}

TEST_F(D3DGuardsTest, TextureReductionGuardUsesTheReduceSettings) {
    struct Case {
        int kind;
        uint32_t multiplier;
        uint32_t inside;
    };
    SetTextureReduceSettings(2, 1);
    D3D_SetTextureReduction(3);
    // The numbers agree with the multiplier times two to the power of a setting: kind 1 gives 1 *
    // 4 from setting 2, kind 2 gives 2 * 2 from setting 1, and kind 0 gives 2 with no setting.
    // Kind 3 leaves the reduction at 3 and ignores its multiplier of 8.
    const Case cases[] = {{0, 2, 2}, {1, 1, 4}, {2, 2, 4}, {3, 8, 3}};
    for (const Case& c : cases) {
        {
            TextureReductionGuard guard(c.kind, c.multiplier);
            EXPECT_EQ(D3D_GetTextureReduction(), c.inside) << "kind " << c.kind;
        }
        EXPECT_EQ(D3D_GetTextureReduction(), 3u);
    }
}

TEST(ScreenQuadTest, WritersPlaceCornersOnPixelEdges) {
    TexturedScreenVertex v[6];
    TexturedScreenVertex* end =
        WriteTexturedScreenQuad(v, 100, 50, 0, 0, 64, 32, 256, 256, 0xFF123456, 0.5f, 1);
    EXPECT_EQ(end, v + 6);
    // Corners move by half a pixel because Direct3D 9 puts pixel centres on whole coordinates. The
    // left edge is 100 - 0.5 and the right edge 99.5 + 64 = 163.5; u is 64/256 and v is 32/256.
    // Vertex 4 is the bottom right corner.
    EXPECT_FLOAT_EQ(v[0].x, 99.5f);
    EXPECT_FLOAT_EQ(v[0].y, 49.5f);
    EXPECT_FLOAT_EQ(v[4].x, 163.5f);
    EXPECT_FLOAT_EQ(v[4].y, 81.5f);
    EXPECT_FLOAT_EQ(v[4].u, 0.25f);
    EXPECT_FLOAT_EQ(v[4].v, 0.125f);
    const int order[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(v[i].x, order[i][0] ? 163.5f : 99.5f) << i;
        EXPECT_FLOAT_EQ(v[i].y, order[i][1] ? 81.5f : 49.5f) << i;
        EXPECT_EQ(v[i].color, 0xFF123456u);
        EXPECT_FLOAT_EQ(v[i].z, 0.5f);
    }
    ScreenVertex q[6];
    EXPECT_EQ(WriteScreenQuad(q, 10, 20, 5, 5, 15, 9, 0xFFFFFFFF, 0, 1), q + 6);
    // The rectangle gives only the size here, 15 - 5 = 10 by 9 - 5 = 4, so the far corner is 9.5 +
    // 10 and 19.5 + 4.
    EXPECT_FLOAT_EQ(q[4].x, 19.5f);
    EXPECT_FLOAT_EQ(q[4].y, 23.5f);
    EXPECT_EQ(WriteQuadVertices(nullptr, 0, 0, 1, 1, 0, 0, 1), nullptr);

    int32_t r[4];
    const float f[4] = {0.4f, 0.5f, 1.49f, -0.7f};
    // Half is added and the fraction is cut towards zero: 0.5 becomes 1, 1.49 becomes 1.99 and
    // then 1, and -0.7 becomes -0.2 and then 0, not -1.
    RoundFloatRect(r, f);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[1], 1);
    EXPECT_EQ(r[2], 1);
    EXPECT_EQ(r[3], 0);
    // Values beyond 32 bits give the nearest end, NaN gives 0.
    const float wild[4] = {std::numeric_limits<float>::quiet_NaN(), 3e9f, -3e9f,
                           std::numeric_limits<float>::infinity()};
    int32_t w[4];
    // Converting such floats straight to int32_t is undefined in C++, so the range has to be
    // checked before the conversion.
    RoundFloatRect(w, wild);
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(w[1], INT32_MAX);
    EXPECT_EQ(w[2], INT32_MIN);
    EXPECT_EQ(w[3], INT32_MAX);
    int32_t c[4];
    CopyIntRect(c, r);
    EXPECT_EQ(c[1], 1);
}

}  // namespace
