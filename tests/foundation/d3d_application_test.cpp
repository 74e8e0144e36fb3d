// The application object over a headless device: start-up lines, the transform cache, the
// reset sequence with its mended depth buffer and failure result, reports and the tables.
#include "foundation/d3d_application.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/log.h"
#include "tests/support/pixel_test.h"
#include "tests/support/test_env.h"

namespace {

using namespace platform;

// The depth format is filled in even when depth is false; enable_auto_depth_stencil alone decides
// whether a depth buffer is asked for.
GfxPresentParams Params(uint32_t w, uint32_t h, bool depth) {
    GfxPresentParams p;
    p.back_buffer_width = w;
    p.back_buffer_height = h;
    p.back_buffer_format = kFmtX8R8G8B8;
    p.windowed = 1;
    p.enable_auto_depth_stencil = depth;
    p.auto_depth_stencil_format = kFmtD24S8;
    p.presentation_interval = kPresentIntervalImmediate;
    return p;
}

class D3DApplicationTest : public ::testing::Test {
  protected:
    // The hooks and the log are global, so both are reset before the application is created;
    // otherwise a test could see lines or run hooks from the one before.
    void SetUp() override {
        ResetLogState();
        D3D_FrameworkHooks() = FrameworkHooks{};
        ASSERT_EQ(D3D_CreateApplication(), 1);
    }
    // Also runs after the test that deletes the application itself, so D3D_DeleteApplication has
    // to accept a second call with nothing left to delete.
    void TearDown() override {
        D3D_DeleteApplication();
        D3D_FrameworkHooks() = FrameworkHooks{};
        D3D_SetTextureReduction(1);
    }
    // A failed ASSERT in here returns from this helper only and the calling test goes on, so a
    // test that depends on the device has to check app->device itself.
    void MakeDevice(uint32_t w = 800, uint32_t h = 600, bool depth = true) {
        GfxPresentParams p = Params(w, h, depth);
        ASSERT_EQ(D3DApp()->SetDevice(nullptr, &p, 0, kDevTypeHal, kDefaultBehaviourFlags), kGfxOk);
    }
};

TEST_F(D3DApplicationTest, SetDeviceLogsTheAdapterAndTheBuffers) {
    D3DApplication* app = D3DApp();
    EXPECT_EQ(app->CheckAdapter(0, kDevTypeHal), kGfxOk);
    EXPECT_EQ(app->adapterFlags, kAdapterFullscreen32 | kAdapterWindowed);
    MakeDevice();
    ASSERT_NE(app->device, nullptr);
    std::string log = vorn_test::ReadLog();
    // Each fragment is searched for separately, so the order of the lines is not tested. Values
    // that depend on the machine, such as the driver version and the desktop mode, are left open
    // after the colon.
    for (const char* line :
         {"Display Driver Name: ", "Driver File Name: libGL.so.1",
          "Driver Version: ", "Device Type: HAL\r\n", "Behavior: Hardware vp\r\n",
          "Pixel Shader: 0.0\r\n", "Vertex Shader: 0.0\r\n",
          "Desktop: ", "Changed windowed mode: 800x600x32:", "Back Buffer: 800x600(X8R8G8B8)\r\n",
          "Depth Buffer: 800x600(D24S8)\r\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    // The test sets no viewport; the device must come up with one that covers the whole back
    // buffer.
    Viewport vp;
    app->device->GetViewport(&vp);
    EXPECT_EQ(vp.width, 800u);
    EXPECT_EQ(vp.height, 600u);
}

TEST_F(D3DApplicationTest, TransformsAreCachedAndReadBackWithoutTheDevice) {
    MakeDevice(64, 64, false);
    D3DApplication* app = D3DApp();
    Matrix zero;
    // Starts as a non-zero matrix, so the comparison with zero passes only if GetTransform really
    // wrote to it.
    Matrix out = MatrixTranslation(1, 2, 3);
    EXPECT_EQ(app->GetTransform(kTransformView, &out), kGfxOk);
    EXPECT_EQ(out, zero) << "zero until first set";
    out = MatrixTranslation(1, 2, 3);
    EXPECT_EQ(app->GetTransform(1, &out), kGfxOk);
    EXPECT_EQ(out, MatrixTranslation(1, 2, 3)) << "other states leave the output alone";

    Vec3 eye{0, 5, -10}, at{0, 0, 0}, up{0, 1, 0};
    ASSERT_EQ(D3D_SetLookAt(eye, at, up), kGfxOk);
    ASSERT_EQ(D3D_SetPerspective(0.8f, 4.0f / 3, 1, 500), kGfxOk);
    Matrix view, proj, dev_view;
    app->GetTransform(kTransformView, &view);
    app->GetTransform(kTransformProjection, &proj);
    // Read from the device as well as from the application: a set has to reach both, or the cached
    // view and the one used for drawing would drift apart.
    app->device->GetTransform(kTransformView, &dev_view);
    EXPECT_EQ(view, MatrixLookAtLH(eye, at, up));
    EXPECT_EQ(dev_view, view);
    EXPECT_EQ(proj, MatrixPerspectiveFovLH(0.8f, 4.0f / 3, 1, 500));
    Vec3 e, a;
    // The up vector is not wanted here; a null output pointer is accepted and skipped.
    D3D_GetLookAt(&e, &a, nullptr);
    EXPECT_EQ(e, eye);
    EXPECT_EQ(a, at);
    Matrix world = MatrixScaling(2, 2, 2);
    app->SetTransform(kTransformWorld, world);
    app->GetTransform(kTransformWorld, &out);
    EXPECT_EQ(out, world);
}

// The hooks capture nothing, so their trace and their results pass through static members. In the
// trace P stands for plane surfaces and T for textures, with - for release or backup and + for
// restore.
struct HookLog {
    static inline std::string calls;
    static inline GfxResult texture_result = kGfxOk;
    static inline GfxResult plane_result = kGfxOk;
};

// Clears the trace but not the two results, which keep their values from test to test; each test
// that uses the hooks sets them itself.
void InstallCountingHooks() {
    HookLog::calls.clear();
    FrameworkHooks& h = D3D_FrameworkHooks();
    h.release_plane_surfaces = []() -> GfxResult {
        HookLog::calls += "P-";
        return kGfxOk;
    };
    h.backup_textures = []() -> GfxResult {
        HookLog::calls += "T-";
        return kGfxOk;
    };
    h.restore_textures = []() -> GfxResult {
        HookLog::calls += "T+";
        return HookLog::texture_result;
    };
    h.restore_plane_surfaces = []() -> GfxResult {
        HookLog::calls += "P+";
        return HookLog::plane_result;
    };
}

TEST_F(D3DApplicationTest, ResetWhileLostReleasesNothingThenRestoresInOrder) {
    MakeDevice(800, 600, true);
    InstallCountingHooks();
    HookLog::texture_result = HookLog::plane_result = kGfxOk;
    D3DApplication* app = D3DApp();
    // While the loss is forced, Reset must return before the first hook. Resources released at
    // that point would have no working device to be restored on.
    app->device->ForceDeviceLoss(true);
    ResetLogState();
    EXPECT_EQ(app->Reset(nullptr), kGfxDeviceLost);
    EXPECT_EQ(HookLog::calls, "") << "nothing is released while the device is lost";
    EXPECT_NE(vorn_test::ReadLog().find("D3DApplication::Reset: D3DERR_DEVICELOST\r\n"),
              std::string::npos);

    app->device->ForceDeviceLoss(false);
    ResetLogState();
    EXPECT_EQ(app->Reset(nullptr), kGfxOk);
    // The order is nested: planes are released first and restored last, with the textures backed
    // up and restored in between.
    EXPECT_EQ(HookLog::calls, "P-T-T+P+");
    EXPECT_EQ(app->device->TestCooperativeLevel(), kGfxOk);
    // The replaced depth buffer is 1024 x 1024 here, and never smaller than the back buffer.
    EXPECT_NE(vorn_test::ReadLog().find("Depth Buffer: 1024x1024(D24S8)\r\n"), std::string::npos)
        << vorn_test::ReadLog();
    // Both sides exceed 1024, so the depth buffer has to follow the back buffer here instead of
    // staying at 1024 x 1024.
    GfxPresentParams big = Params(1280, 1100, true);
    ResetLogState();
    EXPECT_EQ(app->Reset(&big), kGfxOk);
    std::string log = vorn_test::ReadLog();
    EXPECT_NE(log.find("Back Buffer: 1280x1100(X8R8G8B8)\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Depth Buffer: 1280x1100(D24S8)\r\n"), std::string::npos) << log;

    // Depth works over the whole of the larger back buffer.
    GfxDevice* d = app->device;
    d->SetRenderState(kRsLighting, 0);
    d->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 1, 0);
    d->BeginScene();
    // The members must keep the order that the vertex format below declares, x, y, z, rhw and then
    // the diffuse colour, because the device reads the vertices as raw memory with sizeof(V) as
    // the stride.
    struct V {
        float x, y, z, rhw;
        uint32_t c;
    } v[4] = {{1199.5f, 1049.5f, 0.5f, 1, 0xFFFFFFFF},
              {1279.5f, 1049.5f, 0.5f, 1, 0xFFFFFFFF},
              {1199.5f, 1099.5f, 0.5f, 1, 0xFFFFFFFF},
              {1279.5f, 1099.5f, 0.5f, 1, 0xFFFFFFFF}};
    // Positions with rhw are already in screen space and pass no transform, so the strip covers
    // about 1200 to 1280 across and 1050 to 1100 down, wholly beyond 1024 both ways. Its depth of
    // 0.5 lies in front of the cleared value 1.
    d->SetFVF(kFvfXyzRhw | kFvfDiffuse);
    d->DrawPrimitiveUP(kPrimTriangleStrip, 2, v, sizeof(V));
    d->EndScene();
    vorn_test::Picture p = vorn_test::ReadRenderTarget(d);
    ASSERT_EQ(p.width, 1280u);
    // The point lies inside the strip and outside a 1024 x 1024 area, so white here shows that
    // drawing with depth reaches the enlarged part.
    EXPECT_EQ(p.Rgb(1250, 1080), 0xFFFFFFu);
}

TEST_F(D3DApplicationTest, ResetReportsAFailedRestore) {
    MakeDevice(64, 64, false);
    InstallCountingHooks();
    struct Case {
        GfxResult texture, plane;
    };
    const Case cases[] = {
        {kGfxOutOfVideoMemory, kGfxOk}, {kGfxOk, kGfxFail}, {kGfxOutOfVideoMemory, kGfxFail}};
    for (const Case& c : cases) {
        HookLog::texture_result = c.texture;
        HookLog::plane_result = c.plane;
        ResetLogState();
        // A failed texture restore takes precedence: in the third row both hooks fail and the
        // texture result is the one returned and logged. The plane result counts only when the
        // textures came back.
        GfxResult expected = GfxFailed(c.texture) ? c.texture : c.plane;
        EXPECT_EQ(D3DApp()->Reset(nullptr), expected);
        std::string line = std::string("D3DApplication::Reset: ") + GfxResultName(expected);
        EXPECT_NE(vorn_test::ReadLog().find(line), std::string::npos) << line;
    }
    // The results are static and outlive the test, so they are set back to success.
    HookLog::texture_result = HookLog::plane_result = kGfxOk;
}

TEST_F(D3DApplicationTest, ResourceReportListsMemoryAndEmptyLists) {
    MakeDevice(64, 64, false);
    ResetLogState();
    D3D_ReportResources(kReportMemory | kReportTextures | kReportPlanes | kReportMeshes |
                        kReportObjects);
    std::string log = vorn_test::ReadLog();
    // Sizes that can vary are left open after the colon. The counts must be 0, since the test has
    // made no textures, planes, meshes or frames of its own.
    for (const char* line :
         {"AvailableTextureMem     : ", "Video Memory            : 256.00MB(free: ",
          "Local Video Memory      : ", "Non-Local Video Memory  : 0byte(free: 0byte)",
          "Texture Memory          : ", "Texture Count: 0", "Plane Count: 0", "Mesh Count: 0",
          "Frame Count: 0"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(D3DApp()->Present(nullptr, nullptr, nullptr, nullptr), kGfxOk);
}

TEST_F(D3DApplicationTest, WithoutADeviceCallsFailPlainly) {
    D3DApplication* app = D3DApp();
    // The same call with four null arguments succeeds once a device exists, so the failure here
    // comes from the missing device and not from the arguments.
    EXPECT_EQ(app->Present(nullptr, nullptr, nullptr, nullptr), kGfxFail);
    EXPECT_EQ(app->Reset(nullptr), kGfxFail);
    EXPECT_EQ(D3D_ReplaceDepthBuffer(), kGfxFail);
    // From here on there is no application at all. The free functions that go through it must
    // notice the null pointer and return a failure.
    D3D_DeleteApplication();
    EXPECT_EQ(D3DApp(), nullptr);
    EXPECT_EQ(D3D_SetLookAt({}, {0, 0, 1}, {0, 1, 0}), kGfxFail);
}

TEST(D3DHelpersTest, TablesAndSmallFunctions) {
    struct Pow {
        uint32_t in, out;
    };
    // The result is strictly greater than the input, so a power of two moves on to the next: 32
    // gives 64 and 256 gives 512. For 0x80000000 the next power is 2^32, which does not fit in 32
    // bits, and the result is 0.
    for (Pow c :
         {Pow{0, 1}, Pow{1, 2}, Pow{32, 64}, Pow{255, 256}, Pow{256, 512}, Pow{0x80000000u, 0}})
        EXPECT_EQ(NextPowerOfTwo(c.in), c.out) << c.in;

    struct Fmt {
        uint32_t format;
        const char* name;
        uint32_t bits;
    };
    // A bit count of 0 does not mean that the format is unknown: DXT5 and vertex data have a name
    // and still report 0. Only the name "Unknown" marks a code that is not in the table, such as
    // 12345.
    const Fmt formats[] = {{kFmtA8R8G8B8, "A8R8G8B8", 32},
                           {kFmtR5G6B5, "R5G6B5", 16},
                           {kFmtD24S8, "D24S8", 32},
                           {kFmtVertexData, "VERTEXDATA", 0},
                           {GfxFourCC('D', 'X', 'T', '5'), "DXT5", 0},
                           {GfxFourCC('G', 'R', 'G', 'B'), "G8R8_G8B8", 32},
                           {kFmtA32B32G32R32F, "A32B32G32R32F", 128},
                           {12345, "Unknown", 0}};
    for (const Fmt& f : formats) {
        // Starts at 99, a value no row expects, so that a bit count left unwritten would show,
        // also for the rows that expect 0.
        uint32_t bits = 99;
        EXPECT_STREQ(D3D_GetFormatName(f.format, &bits), f.name);
        EXPECT_EQ(bits, f.bits) << f.name;
    }
    EXPECT_STREQ(D3D_GetFormatName(kFmtL8, nullptr), "L8");
    EXPECT_STREQ(D3D_GetPoolName(kPoolSystemMem), "SYSTEM");
    EXPECT_STREQ(D3D_GetPoolName(7), "Unknown");

    // A factor of 0 is never handed back; the getter still reports 1, which means no reduction.
    D3D_SetTextureReduction(0);
    EXPECT_EQ(D3D_GetTextureReduction(), 1u);
    D3D_SetTextureReduction(4);
    EXPECT_EQ(D3D_GetTextureReduction(), 4u);
    D3D_SetTextureReduction(1);

    // The copy belongs to the caller and is released with delete[], so it must come from an array
    // new. A null input gives null and leaves nothing to release.
    char* copy = DuplicateString("wall.png");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "wall.png");
    delete[] copy;
    EXPECT_EQ(DuplicateString(nullptr), nullptr);
}

}  // namespace
