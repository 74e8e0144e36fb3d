// Planes over a headless device: placement and mirroring, partial rebuilds, the update walk,
// surfaces with their system-memory copies across a reset, short strips, the report.
#include "foundation/d3d_plane.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <string>

#include "tests/foundation/d3d_framework_fixture.h"

namespace {

using namespace platform;

// Adds two helpers to the framework fixture: one turns a picture in memory into a loaded texture,
// the other reads back the vertices a plane has built, so that tests can check geometry and
// colours without drawing.
class D3DPlaneTest : public D3DFrameworkTest {
  protected:
    // The picture goes through a real PNG file and the normal loader. Every call writes the same
    // file name. A failed load is recorded as a test failure but does not stop the caller. The
    // returned pointer carries a reference of its own, besides those that planes take.
    D3DTexture* Texture(const Picture& p) {
        D3DTexture* t = nullptr;
        const std::string path = PutFile("plane.png", WritePng(p));
        EXPECT_EQ(D3D_LoadTexture(path.c_str(), &t, kTextureLoadPrivate, 0, 0, kPoolManaged,
                                  kD3DXFilterNone),
                  kGfxOk);
        return t;
    }
    // The plane must already have a vertex buffer. The raw copy works only while the buffer's
    // stride equals sizeof(PlaneVertex), the 28 that these tests pass. A failed lock gives an
    // empty vector.
    std::vector<PlaneVertex> Vertices(D3DPlane* plane) {
        void* data = nullptr;
        std::vector<PlaneVertex> out(plane->vertexCount);
        if (plane->vertexBuffer->Lock(0, 0, &data, kLockReadOnly) != kGfxOk) return {};
        std::memcpy(out.data(), data, out.size() * sizeof(PlaneVertex));
        plane->vertexBuffer->Unlock();
        return out;
    }
};

TEST_F(D3DPlaneTest, AMirroredQuadShowsThePictureInThePlaceOfTheOriginal) {
    const Picture p = GradientPicture(4, 2);
    D3DTexture* t = Texture(p);
    D3DPlane *plain = nullptr, *mirrored = nullptr;
    ASSERT_EQ(D3D_CreateSpritePlane(t, &plain, GfxRect{0, 0, 4, 2}, 0, kPoolSystemMem), kGfxOk);
    ASSERT_EQ(D3D_CreateSpritePlane(t, &mirrored, GfxRect{0, 0, 4, 2}, 0, kPoolSystemMem), kGfxOk);
    // One reference comes from the load and one from each of the two planes.
    EXPECT_EQ(t->refCount, 3);
    // Writing a field does not move the vertices by itself; the matching flag has to be set before
    // Draw or Transform picks the change up.
    plain->position = Vec3{10, 10, 0};
    plain->flags |= kPlaneGeometryChanged;
    // The centre of the quad's own coordinates (-0.5 to 3.5 across).
    mirrored->origin = Vec2{1.5f, 0.5f};
    mirrored->scale = Vec2{-1, 1};
    // The position is where the origin lands. Across, the quad reaches 2 either side of its
    // origin, so it covers 29.5 to 33.5, which is pixel columns 30 to 33. Down, 10.5 puts it on
    // rows 10 and 11, level with the plain plane.
    mirrored->position = Vec3{31.5f, 10.5f, 0};
    mirrored->flags |= kPlaneGeometryChanged;
    ASSERT_EQ(plain->Draw(), kGfxOk);
    ASSERT_EQ(mirrored->Draw(), kGfxOk);
    vorn_test::Picture frame = Frame();
    for (uint32_t y = 0; y < 2; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
            EXPECT_EQ(frame.Rgb(10 + x, 10 + y), p.at(x, y) & 0xFFFFFF) << x << "," << y;
            // Column 30 holds source column 3 and column 33 holds source column 0.
            EXPECT_EQ(frame.Rgb(30 + x, 10 + y), p.at(3 - x, y) & 0xFFFFFF) << x << "," << y;
        }
    }
    // The columns just outside the mirrored quad stay black, which catches a quad that is one
    // pixel off or too wide.
    EXPECT_EQ(frame.Rgb(29, 10), 0u);
    EXPECT_EQ(frame.Rgb(34, 10), 0u);
    EXPECT_EQ(plain->flags & kPlaneGeometryChanged, 0u);
}

TEST_F(D3DPlaneTest, ColourAndAlphaChangesRebuildOnlyTheirPart) {
    // Each vertex has a different colour, so a step that overwrites the colours can be told from
    // one that keeps them. The stride is 28 bytes: four floats, a 32-bit colour and two texture
    // coordinates.
    const PlaneVertex quad[4] = {{0, 0, 0, 1, 0xFF102030, 0, 0},
                                 {8, 0, 0, 1, 0xFF405060, 1, 0},
                                 {0, 8, 0, 1, 0xFF708090, 0, 1},
                                 {8, 8, 0, 1, 0xFFA0B0C0, 1, 1}};
    D3DPlane* plane = nullptr;
    ASSERT_EQ(D3D_CreateVertexPlane(kPrimTriangleStrip, 28, kPlaneFvf, quad, 4, &plane, 0,
                                    kPoolSystemMem),
              kGfxOk);
    // The alpha step takes only the top byte of the plane colour. Vertex 0 goes from FF102030 to
    // 80102030, and the white in the lower bytes is ignored.
    plane->colour = 0x80FFFFFF;
    plane->flags |= kPlaneAlphaChanged;
    ASSERT_EQ(plane->Transform(false), kGfxOk);
    std::vector<PlaneVertex> v = Vertices(plane);
    EXPECT_EQ(v[0].color, 0x80102030u);
    EXPECT_EQ(v[3].color, 0x80A0B0C0u);

    // The colour step replaces the whole vertex colour, alpha included. The result also shows that
    // Transform cleared the earlier alpha flag: had it stayed set, vertex 1 would read 40405060.
    plane->colour = 0x40FF0000;
    plane->flags |= kPlaneColourChanged;
    ASSERT_EQ(plane->Draw(), kGfxOk);
    v = Vertices(plane);
    EXPECT_EQ(v[1].color, 0x40FF0000u);
    EXPECT_EQ(plane->flags & kPlaneColourChanged, 0u);

    // Both: the colour step, then the alpha step over the vertices' own colours.
    plane->colour = 0x20FF0000;
    // The alpha step starts from the original vertex colours, so the red written by the colour
    // step does not survive: vertex 0 ends as 20102030, not 20FF0000.
    plane->flags |= kPlaneColourChanged | kPlaneAlphaChanged;
    ASSERT_EQ(plane->Draw(), kGfxOk);
    v = Vertices(plane);
    EXPECT_EQ(v[0].color, 0x20102030u);
    EXPECT_EQ(v[3].color, 0x20A0B0C0u);
    EXPECT_EQ(plane->flags & (kPlaneColourChanged | kPlaneAlphaChanged), 0u);

    // A full rebuild gives the vertices their own colours back.
    ASSERT_EQ(plane->CreateVB(kPrimTriangleStrip, 28, kPlaneFvf, quad, 4, 0, kPoolSystemMem),
              kGfxOk);
    v = Vertices(plane);
    EXPECT_EQ(v[2].color, 0xFF708090u);

    // Scaling and rotating about the origin.
    plane->origin = Vec2{4, 4};
    plane->scale = Vec2{2, 2};
    plane->rotation = 3.14159265f / 2;
    plane->position = Vec3{50, 50, 0.25f};
    plane->flags |= kPlaneGeometryChanged;
    ASSERT_EQ(plane->Transform(false), kGfxOk);
    v = Vertices(plane);
    // The turn takes (-8, -8) to (8, -8), and adding the position (50, 50) gives (58, 42). The
    // comparison is loose because the float angle is not exactly a quarter turn.
    EXPECT_NEAR(v[0].x, 58, 1e-4);  // (-4, -4) scaled to (-8, -8), turned a quarter
    EXPECT_NEAR(v[0].y, 42, 1e-4);
    EXPECT_FLOAT_EQ(v[0].z, 0.25f);
    // A geometry change alone leaves the plane colour out, although it still holds 20FF0000.
    EXPECT_EQ(v[0].color, 0xFF102030u);
}

TEST_F(D3DPlaneTest, StripsTooShortForATriangleDrawNothing) {
    const PlaneVertex two[2] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0}, {8, 0, 0, 1, 0xFFFFFFFF, 1, 0}};
    // A strip of n vertices has n - 2 triangles. Two vertices give none, and for one vertex the
    // unsigned subtraction would wrap to a huge count, so both must be caught before the draw
    // call.
    for (uint32_t count : {1u, 2u}) {
        D3DPlane* plane = nullptr;
        ASSERT_EQ(D3D_CreateVertexPlane(kPrimTriangleStrip, 28, kPlaneFvf, two, count, &plane, 0,
                                        kPoolSystemMem),
                  kGfxOk);
        const uint64_t draws = device->FrameStats().draw_calls;
        EXPECT_EQ(plane->Draw(), kGfxOk) << count;
        EXPECT_EQ(device->FrameStats().draw_calls, draws) << count;
        plane->Release();
    }
    // No vertices at all: the buffer cannot be made; the plane is handed out all the same.
    D3DPlane* empty = nullptr;
    EXPECT_TRUE(GfxFailed(D3D_CreateVertexPlane(kPrimTriangleStrip, 28, kPlaneFvf, two, 0, &empty,
                                                0, kPoolSystemMem)));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->Draw(), kGfxOk);
    EXPECT_NE(vorn_test::ReadLog().find("D3DPlane::CreateVB: "), std::string::npos);
}

// The callbacks are plain functions that get only the plane, the time and a number, so what they
// record and act on is shared through this struct. The calls vector keeps the callback values in
// the order the walk reached them.
struct WalkLog {
    std::vector<int> calls;
    D3DPlane* victim = nullptr;
    D3DPlane* made = nullptr;
};
// Must point to a live WalkLog whenever UpdateAll can reach one of these callbacks. The test
// clears it at the end because its log is a local variable.
WalkLog* g_walk = nullptr;

int Count(D3DPlane*, double, uintptr_t value) {
    g_walk->calls.push_back(static_cast<int>(value));
    return 1;
}
// Clearing the victim makes the release happen once only, so the second walk does not release the
// same plane again.
int ReleaseVictim(D3DPlane*, double, uintptr_t value) {
    g_walk->calls.push_back(static_cast<int>(value));
    if (g_walk->victim) g_walk->victim->Release();
    g_walk->victim = nullptr;
    return 1;
}
// Adds a plane to the list while the list is being walked, on the first call only. The new plane's
// value, 99, makes it easy to spot in the log.
int MakeOne(D3DPlane*, double, uintptr_t value) {
    g_walk->calls.push_back(static_cast<int>(value));
    if (!g_walk->made) {
        D3DPlane* p = nullptr;
        D3D_CreateSurfacePlane(4, 4, &p, kFmtX8R8G8B8, kPoolSystemMem);
        p->updateCallback = Count;
        p->callbackValue = 99;
        g_walk->made = p;
    }
    return 0;  // and fails
}

TEST_F(D3DPlaneTest, TheUpdateWalkSurvivesCallbacksThatMakeAndReleasePlanes) {
    WalkLog walk;
    g_walk = &walk;
    D3DPlane* planes[5];
    PlaneUpdateCallback callbacks[5] = {Count, ReleaseVictim, Count, MakeOne, nullptr};
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(D3D_CreateSurfacePlane(4, 4, &planes[i], kFmtX8R8G8B8, kPoolSystemMem), kGfxOk);
        planes[i]->updateCallback = callbacks[i];
        planes[i]->callbackValue = static_cast<uintptr_t>(i);
    }
    // This gives away the test's own reference, so planes[2] must not be used after the first
    // walk.
    walk.victim = planes[2];  // released by the second plane's callback, before its own turn
    D3DPlane::UpdateAll(0.016);
    // Value 2 is missing because its plane was released before its turn, 4 because that plane has
    // no callback, and 99 because a plane made during a walk waits for the next one.
    EXPECT_EQ(walk.calls, (std::vector<int>{0, 1, 3}));
    EXPECT_NE(vorn_test::ReadLog().find("D3DPlane::Update: E_FAIL\r\n"), std::string::npos);
    walk.calls.clear();
    D3DPlane::UpdateAll(0.016);
    EXPECT_EQ(walk.calls, (std::vector<int>{0, 1, 3, 99}));
    // The pending mark must be gone from every plane in the list, including the one without a
    // callback and the one made in mid-walk.
    for (D3DPlane* p : D3D_PlaneList()) EXPECT_EQ(p->flags & kPlaneUpdatePending, 0u);
    g_walk = nullptr;
}

TEST_F(D3DPlaneTest, SurfacesKeepTheirPicturesAcrossAReset) {
    const Picture p = GradientPicture(6, 5);
    const std::string path = PutFile("surface.bmp", WriteBmp(p));
    D3DPlane* plane = nullptr;
    // A managed request becomes a DEFAULT surface with a system-memory copy.
    ASSERT_EQ(D3D_LoadPlane(path.c_str(), &plane, false, 0, kFmtX8R8G8B8, kPoolManaged), kGfxOk);
    EXPECT_EQ(plane->surfacePool, kPoolDefault);
    ASSERT_NE(plane->surface, nullptr);
    ASSERT_NE(plane->surfaceCopy, nullptr);
    EXPECT_EQ(plane->flags & kPlaneHasSurface, kPlaneHasSurface);
    EXPECT_EQ(plane->size[0], 6);
    EXPECT_EQ(plane->size[1], 5);
    EXPECT_STREQ(plane->name, "surface.bmp");
    // Reads 6 by 5 pixels, the size of the test picture. The pitch counts bytes, so the row offset
    // is added to a byte pointer before the cast. The top byte is masked off because X8R8G8B8 does
    // not define it. A failed lock gives an empty list, which cannot match the expected 30 pixels.
    auto pixels = [&](GfxSurface* s) {
        GfxLockedRect locked;
        std::vector<uint32_t> out;
        if (s->LockRect(&locked, nullptr, kLockReadOnly) != kGfxOk) return out;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x)
                out.push_back(reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(locked.bits) +
                                                                y * locked.pitch)[x] &
                              0xFFFFFF);
        s->UnlockRect();
        return out;
    };
    std::vector<uint32_t> expected;
    for (uint32_t c : p.argb) expected.push_back(c & 0xFFFFFF);
    EXPECT_EQ(pixels(plane->surface), expected);

    D3DPlane* system = nullptr;
    ASSERT_EQ(D3D_CreateSurfacePlane(8, 8, &system, kFmtX8R8G8B8, kPoolSystemMem), kGfxOk);
    // A surface already in system memory is not lost in a reset, so it gets no second copy, and
    // restoring it succeeds with nothing to do.
    EXPECT_EQ(system->surfaceCopy, nullptr);
    EXPECT_EQ(system->RestoreSurface(), kGfxOk);

    device->EndScene();
    ASSERT_EQ(D3DApp()->Reset(nullptr), kGfxOk) << vorn_test::ReadLog();
    // DEFAULT surfaces have to be released before a Direct3D 9 reset, so the pointer is read from
    // the plane again, and the pixels can only have come back from the copy.
    ASSERT_NE(plane->surface, nullptr);
    EXPECT_EQ(pixels(plane->surface), expected);
    EXPECT_NE(system->surface, nullptr);

    // A broken file drops the surfaces and says why.
    std::vector<uint8_t> broken = WriteBmp(p);
    // The usual BMP headers take 14 + 40 = 54 bytes, so 60 bytes leave 6 for pixels, less than one
    // row of this picture.
    broken.resize(60);
    const std::string bad = PutFile("broken.bmp", broken);
    EXPECT_EQ(plane->LoadSurface(bad.c_str(), nullptr, nullptr, 0, kPoolDefault),
              kD3DXErrInvalidData);
    EXPECT_EQ(plane->surface, nullptr);
    EXPECT_EQ(plane->flags & kPlaneHasSurface, 0u);
    EXPECT_NE(vorn_test::ReadLog().find("D3DPlane::LoadSurface: D3DXERR_INVALIDDATA\r\n"),
              std::string::npos);
}

TEST_F(D3DPlaneTest, PalettisedPicturesFillThePlanePalette) {
    Picture p{2, 1, {0xFF102030, 0xFF405060}};
    const std::string path = PutFile("indexed.png", WritePng(p, PngKind::kPalette));
    D3DPlane* plane = nullptr;
    ASSERT_EQ(D3D_LoadPlane(path.c_str(), &plane, false, 0, 0, kPoolSystemMem), kGfxOk);
    GfxSurfaceDesc desc;
    ASSERT_EQ(plane->surface->GetDesc(&desc), kGfxOk);
    EXPECT_EQ(desc.format, kFmtP8);
    // The palette follows the order of the picture's colours: entry 0 is 102030 and entry 1 is
    // 405060.
    EXPECT_EQ(plane->palette[1].red, 0x40);
    EXPECT_EQ(plane->palette[1].green, 0x50);
    EXPECT_EQ(plane->palette[0].blue, 0x30);
}

TEST_F(D3DPlaneTest, TexturePlanesShowTheUsedPartAndDrawAllBlends) {
    const Picture p = GradientPicture(5, 3);
    D3DPlane* plane = nullptr;
    const std::string path = PutFile("tex.png", WritePng(p));
    ASSERT_EQ(D3D_LoadPlane(path.c_str(), &plane, true, 0, 0, kPoolManaged), kGfxOk);
    // The plane keeps the picture's size of 5 by 3, while the texture behind it is rounded up to 8
    // wide.
    EXPECT_EQ(plane->size[0], 5);
    EXPECT_EQ(plane->size[1], 3);
    EXPECT_EQ(plane->flags & kPlaneHasSurface, 0u);
    ASSERT_NE(plane->texture, nullptr);
    EXPECT_EQ(plane->texture->textureWidth, 8u);
    plane->position = Vec3{20, 30, 0};
    plane->colour = 0x80FFFFFF;
    // DrawAll takes only planes that carry kPlaneDrawnByDrawAll; the second plane is left without
    // it.
    plane->flags |= kPlaneGeometryChanged | kPlaneAlphaChanged | kPlaneDrawnByDrawAll;
    D3DPlane* hidden = nullptr;
    ASSERT_EQ(D3D_LoadPlane(path.c_str(), &hidden, true, 0, 0, kPoolManaged), kGfxOk);
    EXPECT_EQ(hidden->texture, plane->texture);  // shared load
    // Blending is switched off first, so finding it on afterwards proves that DrawAll sets it.
    device->SetRenderState(kRsAlphaBlendEnable, 0);
    D3DPlane::DrawAll();
    uint32_t value = 0;
    device->GetRenderState(kRsAlphaBlendEnable, &value);
    EXPECT_EQ(value, 1u);
    device->GetRenderState(kRsDestBlend, &value);
    EXPECT_EQ(value, kBlendInvSrcAlpha);
    vorn_test::Picture frame = Frame();
    for (uint32_t y = 0; y < 3; ++y) {
        for (uint32_t x = 0; x < 5; ++x) {
            const uint32_t c = p.at(x, y);
            // Over black, each channel is scaled by 128/255 and rounded: FF becomes (255 * 128 +
            // 127) / 255 = 128. The tolerance of 2 allows for other rounding in the blend.
            uint32_t half = 0;
            for (int shift = 0; shift < 24; shift += 8)
                half |= ((((c >> shift) & 0xFF) * 128 + 127) / 255) << shift;
            EXPECT_LE(Distance(frame.Rgb(20 + x, 30 + y), half), 2) << x << "," << y;
        }
    }
    // Column 25 is the first one past the five picture columns; it would be covered if the quad
    // took the full texture width of 8.
    EXPECT_EQ(frame.Rgb(25, 30), 0u);
    EXPECT_EQ(frame.Rgb(0, 0), 0u);  // the unmarked plane is not drawn
}

TEST_F(D3DPlaneTest, TheReportListsEachKindOfPlane) {
    D3DPlane *surface = nullptr, *vertices = nullptr, *empty = nullptr;
    ASSERT_EQ(D3D_CreateSurfacePlane(16, 8, &surface, kFmtX8R8G8B8, kPoolSystemMem), kGfxOk);
    ASSERT_EQ(D3D_CreateTexturePlane(8, 8, &vertices, 0, kFmtA8R8G8B8, kPoolManaged), kGfxOk);
    vertices->SetName("quad");
    // Has neither surface nor vertices, yet the count of 3 includes it, so construction alone puts
    // a plane in the list.
    empty = new D3DPlane;
    ResetLogState();
    D3D_ReportResources(kReportPlanes);
    const std::string log = vorn_test::ReadLog();
    EXPECT_NE(log.find("\nPlane Count: 3\r\n"), std::string::npos) << log;
    char row[256];
    // The expected rows are rebuilt with the same widths and line ending, so any change to the
    // report's spacing fails here. A surface row shows its size in pixels; a vertex row shows its
    // vertex count and the address of its texture.
    std::snprintf(row, sizeof row, "%016" PRIxPTR "   %3d   %4d x %4d   %-11s   %-18s  %s\r\n",
                  reinterpret_cast<uintptr_t>(surface), 1, 16, 8, "SYSTEM", "X8R8G8B8",
                  "(no name)");
    EXPECT_NE(log.find(row), std::string::npos) << row << log;
    std::snprintf(row, sizeof row,
                  "%016" PRIxPTR "   %3d   %7d FVF   %-11s   ->%016" PRIxPTR "          %s\r\n",
                  reinterpret_cast<uintptr_t>(vertices), 1, 4, "SYSTEM",
                  reinterpret_cast<uintptr_t>(vertices->texture.get()), "quad");
    EXPECT_NE(log.find(row), std::string::npos) << row << log;
    std::snprintf(row, sizeof row,
                  "%016" PRIxPTR "   %3d   Empty plane.                                    %s\r\n",
                  reinterpret_cast<uintptr_t>(empty), 1, "(no name)");
    EXPECT_NE(log.find(row), std::string::npos) << row << log;
}

}  // namespace
