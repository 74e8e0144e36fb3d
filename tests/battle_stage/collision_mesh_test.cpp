/*
 * Loads a small hand-written model into the one shared collision mesh and checks results that can
 * be worked out by hand: face data, ground heights, walking and decals. Place puts a walker on a
 * face, and Move and ProjectDecal go on from that face. A walker's face is an index into the
 * current mesh, so walkers do not carry over to another one. The last tests replace the fixture
 * with faulty meshes and files, which must leave the shared mesh empty.
 */
#include "battle/stage/collision_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/d3d_application.h"
#include "foundation/log.h"
#include "tests/support/app_device.h"
#include "tests/support/pixel_test.h"
#include "tests/support/test_env.h"
#include "tools/xwrite/model_source.h"

namespace {

using platform::Vec3;

// A floor (x -10..0, y 0), a slope rising from its east edge (y = x / 2 up to x 10) and,
// above the floor's west part, a shelf at y 4 of a material with alpha 0.
constexpr char kFixture[] = R"(
material way 1 1 1 1
material hole 1 1 1 0
frame way
mesh way in way
vertex -10 0 -5
vertex -10 0  5
vertex   0 0  5
vertex   0 0 -5
face way 0 1 2 3
vertex  0 0 -5
vertex  0 0  5
vertex 10 5  5
vertex 10 5 -5
face way 4 5 6 7
vertex -10 4 -5
vertex -10 4  5
vertex  -6 4  5
vertex  -6 4 -5
face hole 8 9 10 11
)";

std::vector<uint8_t> ModelBytes(const char* text) {
    xwrite::Model model;
    std::string error;
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(xwrite::ReadModelSource(text, "fixture", &model, &error)) << error;
    return xwrite::WriteModel(model);
}

class CollisionMeshTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetLogState();
        // If this fails the test body is skipped, but TearDown still runs.
        ASSERT_TRUE(vorn_test::MakeAppDevice(64, 64, false));
        device = D3DApp()->device.get();
        const std::vector<uint8_t> bytes = ModelBytes(kFixture);
        ASSERT_EQ(Collision_LoadFromMemory(bytes, "fixture", device), platform::kGfxOk);
    }
    void TearDown() override {
        // The mesh was loaded with the application's device, so it goes before the application
        // does.
        Collision_Release();
        D3D_DeleteApplication();
    }

    // Gives a walker already standing on the ground at p's x and z; p's y only decides which
    // surface is nearest.
    CollisionWalker Placed(const Vec3& p, float radius = 0.5f) {
        CollisionWalker w;
        w.radius = radius;
        EXPECT_GE(Collision_Place(&w, p), 0);
        return w;
    }

    // Borrowed from the application, which frees it; not released here.
    platform::GfxDevice* device = nullptr;
};

TEST_F(CollisionMeshTest, FaceDataOfTheFixture) {
    const CollisionMesh& c = TheCollisionMesh();
    // Each of the three quads becomes two triangles: 0 and 1 are the floor, 2 and 3 the slope, 4
    // and 5 the shelf.
    ASSERT_EQ(c.FaceCount(), 6u);
    EXPECT_EQ(c.positions.count, 12u);
    EXPECT_EQ(c.materials.count, 2u);
    for (uint32_t f = 0; f < 6; ++f) EXPECT_GT(c.faceNormals[f].y, 0.0f) << f;
    // The slope's normal is (-1, 2, 0) divided by its length, the root of 5, so its y is about
    // 0.894.
    EXPECT_NEAR(c.faceNormals[2].y, 2 / std::sqrt(5.0f), 1e-6) << "the slope rises 1 in 2";
    EXPECT_EQ(c.faceMaterials[4], 1);
    EXPECT_EQ(c.faceMaterials[0], 0);
    // Floor and slope meet along x = 0; the shelf touches nothing.
    bool floor_meets_slope = false;
    // A face has three neighbour entries. Floor and slope have separate vertices at equal
    // positions along the seam, so the link must come from the positions and not from shared
    // indices. Which floor triangle touches the seam depends on how the quad is split, so both are
    // tried.
    for (uint32_t f = 0; f < 2; ++f)
        for (int k = 0; k < 3; ++k)
            floor_meets_slope |= c.adjacency[f * 3 + k] == 2 || c.adjacency[f * 3 + k] == 3;
    EXPECT_TRUE(floor_meets_slope);
}

TEST_F(CollisionMeshTest, GroundHeightsByHand) {
    // The surface with the smallest vertical distance wins, whether above or below. At x -8 a
    // start at y 1 is 1 from the floor and 3 from the shelf; from y 3 it is the other way round.
    // The shelf counts as ground although its material has alpha 0.
    struct Case {
        Vec3 at;
        float y;
    } cases[] = {
        {{-3, 10, 0}, 0.0f},  // the floor, from far above
        {{5, 0, 0}, 2.5f},    // the slope: y = x / 2
        {{9, -3, 4}, 4.5f},   // from below
        {{-8, 1, 0}, 0.0f},   // between floor and shelf: the nearer plane, below
        {{-8, 3, 0}, 4.0f},   // the nearer plane, above
        {{0, 0, 0}, 0.0f},    // on the seam
    };
    for (const Case& k : cases) {
        const CollisionWalker w = Placed(k.at);
        EXPECT_NEAR(w.position.y, k.y, 1e-5) << k.at.x << " " << k.at.y;
        EXPECT_FLOAT_EQ(w.position.x, k.at.x);
        EXPECT_FLOAT_EQ(w.position.z, k.at.z);
        EXPECT_EQ(w.accepted, w.position);
    }
    CollisionWalker off;
    // The slope ends at x 10, so no face lies above or below x 20.
    EXPECT_EQ(Collision_Place(&off, {20, 0, 0}), -1) << "no ground under the point";
    EXPECT_EQ(off.face, 0xFFFFFFFFu) << "the walker is unchanged";
}

TEST_F(CollisionMeshTest, WalksUpTheSlopeAndOffTheEdge) {
    CollisionWalker w = Placed({-5, 0, 0});
    w.flags = 0x7;
    w.user[1] = 1234;
    // The second argument is a displacement, not a target: -5 + 8 = 3. The y given is 0, but the
    // height follows the slope to 3 / 2 = 1.5, and a result of 2 or more names a slope face.
    ASSERT_GE(Collision_Move(&w, {8, 0, 0}), 2);
    EXPECT_NEAR(w.position.y, 1.5f, 1e-5);
    EXPECT_FLOAT_EQ(w.position.x, 3.0f);
    EXPECT_EQ(w.flags, 0u) << "bits 0..2 cleared by a good move";
    EXPECT_EQ(w.user[1], 1234u);
    // The walker goes on from where the last move left it: 3 + 4 = 7, so the height is 3.5.
    ASSERT_GE(Collision_Move(&w, {4, 0, 1}), 2);
    EXPECT_NEAR(w.position.y, 3.5f, 1e-5);

    // Off the floor's west edge the floor's plane carries on.
    CollisionWalker west = Placed({-9, 0, 0});
    // -9 - 6 = -15 is past the edge at -10. The walker keeps its floor face and that face's
    // endless plane, whereas Place finds no ground for such a point.
    const int f = Collision_Move(&west, {-6, 0, 0});
    EXPECT_GE(f, 0);
    EXPECT_LE(f, 1);
    EXPECT_FLOAT_EQ(west.position.x, -15.0f);
    EXPECT_NEAR(west.position.y, 0.0f, 1e-5);
}

TEST_F(CollisionMeshTest, AWalkerWithoutAFaceStartsAtTheCentroid) {
    CollisionWalker w;
    w.position = {-9, 0, -4};
    const int start = Collision_FindGround(w.position, nullptr);
    ASSERT_GE(start, 0);
    const Vec3 centre = TheCollisionMesh().centroids[start];
    // The move is added to the centroid of the face below, not to the walker's own position. The
    // floor's triangles have their centroids at x -6.67 and -3.33, so x ends at -5.67 or -2.33 and
    // not at -9 + 1 = -8.
    ASSERT_GE(Collision_Move(&w, {1, 0, 0}), 0);
    EXPECT_NEAR(w.position.x, centre.x + 1, 1e-5);
    EXPECT_NEAR(w.position.z, centre.z, 1e-5);
}

TEST_F(CollisionMeshTest, DecalsWithoutSizeDrawNothing) {
    // With radius 0, or a scale of 0 on one axis below, the ground is still found and its face
    // returned. Only the missing ground in the last case gives -1.
    CollisionWalker w = Placed({-3, 0, 0}, 0.0f);
    const float scale[2] = {1, 1};
    EXPECT_EQ(Collision_ProjectDecal(&w, 0, 0.1f, 0xFFFFFFFF, scale), static_cast<int>(w.face));
    const float flat[2] = {0, 1};
    w.radius = 1;
    EXPECT_EQ(Collision_ProjectDecal(&w, 0, 0.1f, 0xFFFFFFFF, flat), static_cast<int>(w.face));
    CollisionWalker nowhere;
    nowhere.position = {50, 0, 50};
    EXPECT_EQ(Collision_ProjectDecal(&nowhere, 0, 0, 0xFFFFFFFF, scale), -1);
}

TEST_F(CollisionMeshTest, DecalsLieOnTheGroundUnderTheProbe) {
    using namespace platform;
    // The eye is 1 off the vertical because a view straight down would run parallel to the up
    // vector and leave the camera's axes undefined.
    D3D_SetLookAt({-3, 20, -1}, {-3, 0, 0}, {0, 1, 0});
    D3D_SetPerspective(1.0471976f, 1.0f, 1.0f, 100.0f);
    device->SetRenderState(kRsLighting, 0);
    device->SetRenderState(kRsZEnable, 0);
    device->SetRenderState(kRsCullMode, kCullNone);
    // Takes the vertex colour alone, so that no texture changes the pixel that is read back.
    device->SetTextureStageState(0, kTssColorOp, kTopSelectArg1);
    device->SetTextureStageState(0, kTssColorArg1, kTaDiffuse);
    device->Clear(0, nullptr, kClearTarget, 0xFF000000, 1, 0);
    device->BeginScene();
    CollisionWalker w = Placed({-3, 0, 0}, 2.0f);
    const float scale[2] = {1, 1};
    EXPECT_EQ(Collision_ProjectDecal(&w, 0, 0.05f, 0xFF80FF40, scale), static_cast<int>(w.face));
    device->EndScene();
    const vorn_test::Picture shot = vorn_test::ReadRenderTarget(device);
    // The colour times the face's normal y (a float a hair below 1), truncated.
    const uint32_t c = shot.Rgb(32, 32);
    EXPECT_NEAR(static_cast<int>(c >> 16), 0x80, 1) << std::hex << c;
    EXPECT_NEAR(static_cast<int>((c >> 8) & 0xFF), 0xFF, 1) << std::hex << c;
    EXPECT_NEAR(static_cast<int>(c & 0xFF), 0x40, 1) << std::hex << c;
    // From about 20 up with a 60 degree view the picture reaches some 11.5 units to each side, so
    // the corner is far outside the decal's radius of 2.
    EXPECT_EQ(shot.Rgb(1, 1), 0u) << "nothing far from it";
}

// A mesh made by hand: one triangle, its indices 16- or 32-bit.
platform::XMesh* Triangle(platform::GfxDevice* device, uint32_t options, uint32_t last_index) {
    using namespace platform;
    XMesh* mesh = nullptr;
    EXPECT_EQ(XMesh::Create(1, 3, options | kMeshSystemMem, kFvfXyz, device, &mesh), kGfxOk);
    void* data = nullptr;
    mesh->LockVertexBuffer(0, &data);
    // Wound so that the normal points up: edge (0, 0, 1) cross edge (1, 0, 0) is (0, 1, 0).
    const Vec3 corners[3] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}};
    std::memcpy(data, corners, sizeof corners);
    mesh->UnlockVertexBuffer();
    mesh->LockIndexBuffer(0, &data);
    // The index buffer's element size follows the mesh option, so the data must be written in the
    // same width.
    if (options & kMesh32Bit) {
        const uint32_t idx[3] = {0, 1, last_index};
        std::memcpy(data, idx, sizeof idx);
    } else {
        const uint16_t idx[3] = {0, 1, static_cast<uint16_t>(last_index)};
        std::memcpy(data, idx, sizeof idx);
    }
    mesh->UnlockIndexBuffer();
    // The caller owns the mesh and must release it.
    return mesh;
}

TEST_F(CollisionMeshTest, MeshesAreCheckedBeforeTheyAreCopied) {
    using namespace platform;
    XMaterial material;
    material.material.diffuse = {1, 1, 1, 1};
    struct Case {
        uint32_t options, last;
        GfxResult result;
    } cases[] = {
        {kMesh32Bit, 2, kGfxOk},
        {0, 2, kGfxOk},
        {kMesh32Bit, 70000, kGfxFail},  // beyond the vertices
        {0, 3, kGfxFail},
    };
    for (const Case& k : cases) {
        XMesh* mesh = Triangle(device, k.options, k.last);
        EXPECT_EQ(SetCollisionFromMesh(mesh, nullptr, &material, 1), k.result) << k.last;
        // A refused mesh empties the shared one instead of leaving the old one in place: the first
        // refusal comes right after a good mesh and must read 0 faces.
        EXPECT_EQ(TheCollisionMesh().FaceCount(), k.result == kGfxOk ? 1u : 0u);
        if (k.result == kGfxOk) {
            // Indices come out the same whether the source held them in 16 or 32 bits.
            EXPECT_EQ(TheCollisionMesh().faces[0].v[2], 2u);
        }
        mesh->Release();
    }
    // Without materials the face data cannot be made.
    XMesh* mesh = Triangle(device, 0, 2);
    EXPECT_EQ(SetCollisionFromMesh(mesh, nullptr, nullptr, 0), kGfxFail);
    // An attribute range beyond the faces or naming no material.
    XAttributeRange range{5, 0, 1, 0, 3};
    ASSERT_EQ(mesh->SetAttributeTable(&range, 1), kGfxOk);
    EXPECT_EQ(SetCollisionFromMesh(mesh, nullptr, &material, 1), kGfxFail);
    mesh->Release();
    CollisionWalker w;
    // The point lies inside the triangle (0.2 + 0.2 is below 1), so the -1 comes from the empty
    // mesh and not from the position.
    EXPECT_EQ(Collision_Place(&w, {0.2f, 0, 0.2f}), -1) << "an emptied mesh finds nothing";
}

TEST_F(CollisionMeshTest, BrokenFilesLeaveTheMeshEmpty) {
    // Announces three vertices but gives two, and has no faces.
    const std::string junk = "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;1;1;; }";
    EXPECT_TRUE(platform::GfxFailed(Collision_LoadFromMemory(
        {reinterpret_cast<const uint8_t*>(junk.data()), junk.size()}, "junk", device)));
    // SetUp had loaded the six faces of the fixture, so 0 shows that a failed load clears what was
    // there.
    EXPECT_EQ(TheCollisionMesh().FaceCount(), 0u);
    vorn_test::ClearGameDir();
    EXPECT_EQ(Collision_Load("mesh\\map\\nonewway.x"), platform::kGfxFail);
}

}  // namespace
