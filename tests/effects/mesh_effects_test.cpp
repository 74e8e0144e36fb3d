/*
 * Checks grid meshes, their index buffers, mesh effects, shattering and screen flashes, first by
 * reading vertices and state directly and then by reading back rendered pixels. Most expected
 * values are worked out by hand from row, column, age or screen position. Effects made with new
 * are never deleted here: they join the global effect layers when constructed, and ClearEffects
 * deletes them, so each test runs between two clears. Animation is usually tested by setting an
 * effect's age and calling Update(0), which evaluates it at that exact moment. The drawing tests
 * also set a camera looking straight down, and the saved camera is put back afterwards.
 */
#include "effects/mesh_effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "effects/effect_camera.h"
#include "effects/effect_layer.h"
#include "effects/mesh_shatter.h"
#include "effects/screen_flash.h"
#include "effects/texture_bank.h"
#include "foundation/time_random.h"
#include "platform/xfile/mesh.h"
#include "tests/foundation/d3d_framework_fixture.h"

namespace {

using namespace platform;

constexpr float kPi = 3.14159265358979f;

// The message is attached to all three components, so a failure names the point and the
// component's own expression shows which axis is off.
void ExpectNear(const Vec3& a, const Vec3& b, const char* what, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

// A row holds columns + 1 vertices, because the last column repeats the first position of a closed
// band with its own texture coordinate. With 4 columns, row 1 column 2 is vertex 1 x 5 + 2 = 7.
Vec3 At(const GridMesh& mesh, uint32_t row, uint32_t column) {
    const MeshVertex& v = mesh.vertices[row * (mesh.columns + 1) + column];
    return {v.x, v.y, v.z};
}

// Reads the first vertex of the row to stand for the whole row, so a colour that varied along a
// row would not show here.
uint32_t RowColour(const GridMesh& mesh, uint32_t row) {
    return mesh.vertices[row * (mesh.columns + 1)].colour;
}

// What the device buffer holds: the CPU copy must have reached it.
std::vector<MeshVertex> DeviceVertices(const GridMesh& mesh) {
    std::vector<MeshVertex> out(mesh.VertexCount());
    void* data = nullptr;
    // A failed lock gives an empty vector, which the caller can tell from a real copy by its size.
    if (mesh.vertexBuffer.buffer->Lock(0, 0, &data, kLockReadOnly) != kGfxOk) return {};
    std::memcpy(out.data(), data, out.size() * sizeof(MeshVertex));
    mesh.vertexBuffer.buffer->Unlock();
    return out;
}

class MeshEffectTest : public D3DFrameworkTest {
  protected:
    void SetUp() override {
        D3DFrameworkTest::SetUp();
        ClearEffects();
    }
    void TearDown() override {
        // Effects are cleared before the base fixture is torn down, because their buffers and
        // textures were made on its device.
        ClearEffects();
        D3DFrameworkTest::TearDown();
    }
};

TEST_F(MeshEffectTest, GridsHaveTheirVertexAndIndexCounts) {
    // The counts follow from the grid: (columns + 1) x (rows + 1) vertices and 6 indices for each
    // cell. 32 x 1 gives 33 x 2 = 66 vertices and 32 x 6 = 192 indices. 256 x 255 would need 257 x
    // 256 = 65792 vertices, more than the 65536 that 16-bit indices can address, so Create must
    // refuse it.
    struct Case {
        uint32_t columns, rows;
        bool made;
        uint32_t vertices, indices;
    };
    const Case cases[] = {
        {32, 1, true, 66, 192},
        {4, 2, true, 15, 48},
        {1, 1, true, 4, 6},
        {0, 3, false, 0, 0},
        {3, 0, false, 0, 0},
        {255, 255, true, 65536, 255 * 255 * 6},  // the last vertex a 16-bit index reaches
        {256, 255, false, 0, 0},
    };
    for (const Case& c : cases) {
        GridMesh mesh;
        EXPECT_EQ(mesh.Create(c.columns, c.rows), c.made) << c.columns << " x " << c.rows;
        if (!c.made) continue;
        EXPECT_EQ(mesh.VertexCount(), c.vertices);
        EXPECT_EQ(mesh.IndexCount(), c.indices);
        // The device buffers keep counts of their own, which must agree with the CPU arrays they
        // were filled from.
        EXPECT_EQ(mesh.vertexBuffer.count, c.vertices);
        EXPECT_EQ(mesh.indexBuffer.count, c.indices);
    }
    GridMesh mesh;
    ASSERT_TRUE(mesh.Create(3, 2));
    // Cell (row 1, column 2): f = 1 x 4 + 2 = 6, g = 10.
    const std::vector<uint16_t> cell(mesh.indices.begin() + 30, mesh.indices.begin() + 36);
    EXPECT_EQ(cell, (std::vector<uint16_t>{6, 7, 10, 7, 11, 10}));
    // The refusal must also hold for a mesh that has already been built.
    EXPECT_FALSE(mesh.Create(0, 0));
}

TEST_F(MeshEffectTest, BuffersResizeKeepingWhatFits) {
    MeshIndexBuffer buffer{kFmtIndex16, 2};
    ASSERT_TRUE(buffer.Resize(4, false));
    const uint16_t first[4] = {1, 2, 3, 4};
    ASSERT_TRUE(buffer.Write(first, sizeof first));
    // Write takes bytes, not indices: four 16-bit indices make 8 bytes, so 10 is too many. The
    // refusal has to come before any copying, since the source array is 8 bytes long as well.
    EXPECT_FALSE(buffer.Write(first, 10)) << "more than the buffer holds";
    GfxIndexBuffer* before = buffer.buffer;
    ASSERT_TRUE(buffer.Resize(4, true));
    EXPECT_EQ(buffer.buffer.get(), before) << "the same count changes nothing";

    // Captures the buffer by reference, so each call reads the device buffer and count left by the
    // latest Resize. If the lock fails the result is all zeros, which matches none of the expected
    // contents.
    auto contents = [&buffer] {
        std::vector<uint16_t> out(buffer.count);
        void* data = nullptr;
        if (buffer.buffer->Lock(0, 0, &data, kLockReadOnly) != kGfxOk) return out;
        std::memcpy(out.data(), data, out.size() * 2);
        buffer.buffer->Unlock();
        return out;
    };
    ASSERT_TRUE(buffer.Resize(6, true));
    EXPECT_EQ(buffer.count, 6u);
    const std::vector<uint16_t> grown = contents();
    // Growing promises the old four values; what the two added indices hold is left open, so they
    // are not compared.
    EXPECT_EQ(std::vector<uint16_t>(grown.begin(), grown.begin() + 4),
              (std::vector<uint16_t>{1, 2, 3, 4}));
    ASSERT_TRUE(buffer.Resize(2, true));
    EXPECT_EQ(contents(), (std::vector<uint16_t>{1, 2}));
    ASSERT_TRUE(buffer.Resize(0, true));
    EXPECT_FALSE(buffer.buffer) << "0 releases";
    EXPECT_EQ(buffer.count, 0u);
}

TEST_F(MeshEffectTest, SphereAndConeBandsTakeTheirShapes) {
    GridMesh pyramid;
    // Latitude runs from 0 to pi over two rows, so rows 0 and 2 each collapse to a single point
    // while keeping 5 vertices. What remains is a four-sided double pyramid.
    ASSERT_TRUE(pyramid.BuildSphereBand(4, 2, 0, kPi));
    for (uint32_t c = 0; c <= 4; ++c) {
        ExpectNear(At(pyramid, 0, c), {0, 1, 0}, "apex");
        ExpectNear(At(pyramid, 2, c), {0, -1, 0}, "bottom apex");
    }
    // The middle row on the unit circle at latitude pi (cos l = -1), longitudes from -pi/2.
    ExpectNear(At(pyramid, 1, 0), {0, 0, 1}, "middle 0", 1e-5f);
    ExpectNear(At(pyramid, 1, 1), {-1, 0, 0}, "middle 1", 1e-5f);
    ExpectNear(At(pyramid, 1, 2), {0, 0, -1}, "middle 2", 1e-5f);
    // Texture coordinates are the grid fractions: column 2 of 4 gives u = 0.5 and row 1 of 2 gives
    // v = 0.5.
    EXPECT_FLOAT_EQ(pyramid.vertices[1 * 5 + 2].u, 0.5f);
    EXPECT_FLOAT_EQ(pyramid.vertices[1 * 5 + 2].v, 0.5f);

    GridMesh ring;
    // The radius goes from 0.5 in the top row, at height 1, to 2 in the bottom row, at height 0.
    ASSERT_TRUE(ring.BuildConeBand(8, 1, 0.5f, 2));
    for (uint32_t c = 0; c <= 8; ++c) {
        const Vec3 top = At(ring, 0, c), bottom = At(ring, 1, c);
        EXPECT_FLOAT_EQ(top.y, 1);
        EXPECT_FLOAT_EQ(bottom.y, 0);
        EXPECT_NEAR(std::hypot(top.x, top.z), 0.5f, 1e-5f);
        EXPECT_NEAR(std::hypot(bottom.x, bottom.z), 2, 1e-5f);
    }
    ExpectNear(At(ring, 0, 0), At(ring, 0, 8), "the seam closes", 1e-5f);
    const std::vector<MeshVertex> uploaded = DeviceVertices(ring);
    ASSERT_EQ(uploaded.size(), ring.vertices.size());
    // 24 is the size of one vertex: three position floats, a packed colour and two texture floats.
    // Comparing bytes demands an exact upload, not a close one.
    EXPECT_EQ(std::memcmp(uploaded.data(), ring.vertices.data(), uploaded.size() * 24), 0);
}

TEST_F(MeshEffectTest, ColoursGradientsAndAlphasByRow) {
    GridMesh mesh;
    ASSERT_TRUE(mesh.Create(2, 2));
    const float from[4] = {1, 0, 0, 1}, to[4] = {0, 0, 1, 0.5f};
    // With no easing the rows are spaced linearly, so row 1 of 2 sits at 0.5. Channels are
    // rounded: 0.5 x 255 = 127.5 becomes 0x80, and alpha 0.75 x 255 = 191.25 becomes 0xBF. The
    // mesh's own colour takes the top row's value.
    mesh.SetGradient(from, to, nullptr);
    EXPECT_EQ(RowColour(mesh, 0), 0xFFFF0000u);
    EXPECT_EQ(RowColour(mesh, 1), 0xBF800080u) << "(0.5, 0, 0.5, 0.75), rounded";
    EXPECT_EQ(RowColour(mesh, 2), 0x800000FFu);
    EXPECT_EQ(mesh.colour, 0xFFFF0000u);
    mesh.SetGradient(from, to, easing::One);
    // This easing yields 1 for row 0 too, so the top row already shows the end colour.
    EXPECT_EQ(RowColour(mesh, 0), 0x800000FFu) << "the easing decides the rows";

    struct AlphaCase {
        int32_t alpha;
        uint32_t byte;
    };
    // Alphas outside 0 to 255 are clamped, not wrapped: 300 would otherwise become 44 and -5 would
    // become 251. The low 24 bits still hold the blue left by the last gradient.
    for (const AlphaCase c :
         {AlphaCase{100, 100}, {254, 254}, {255, 255}, {300, 255}, {-5, 0}, {0, 0}}) {
        mesh.SetAlpha(c.alpha);
        EXPECT_EQ(RowColour(mesh, 2) >> 24, c.byte) << c.alpha;
        EXPECT_EQ(mesh.colour >> 24, c.byte) << c.alpha;
        EXPECT_EQ(RowColour(mesh, 2) & 0xFFFFFF, 0x0000FFu) << "colour kept";
    }
    mesh.SetAlphaGradient(100, 112, nullptr);
    EXPECT_EQ(RowColour(mesh, 0) >> 24, 100u);
    EXPECT_EQ(RowColour(mesh, 1) >> 24, 106u);
    EXPECT_EQ(RowColour(mesh, 2) >> 24, 112u);
    // Vertex 8 is the last of the 3 x 3 grid (2 x 3 + 2), so the upload must have reached the end
    // of the buffer.
    EXPECT_EQ(DeviceVertices(mesh)[8].colour >> 24, 112u) << "written to the buffer";
}

// Builds a ring whose rows differ in alpha at most. The bottom colour's red, green and blue go
// into the record but not into the mesh, which gets them once Update works out the row colours.
// The caller must not delete the result.
MeshEffect* NewRing(uint32_t top, uint32_t bottom, double lifetime = 1) {
    const float uv[4] = {0, 0, 1, 1};
    MeshRecord record = MakeMeshRecord({0, 0, 0}, {1, 1, 1}, 0, top, uv);
    record.bottomColour = bottom;
    auto* effect = new MeshEffect(record, lifetime, 2);
    effect->mesh.colour = top;
    effect->mesh.BuildConeBand(8, 1, 0.5f, 1);
    // The row alphas come after the band is built, since they are written into its vertices.
    effect->mesh.SetAlphaGradient(static_cast<int32_t>(top >> 24),
                                  static_cast<int32_t>(bottom >> 24), nullptr);
    return effect;
}

TEST_F(MeshEffectTest, AnimatedColoursSwitchBetweenUniformAndGradient) {
    MeshEffect* e = NewRing(0xFF000000, 0xFF000000);
    // Top to white, bottom to blue: different, a gradient.
    e->topColour.function = e->bottomColour.function = ChannelFunction::kToTarget;
    const float white[4] = {1, 1, 1, 1}, blue[4] = {0, 0, 1, 1};
    std::copy(white, white + 4, e->topColour.p1);
    std::copy(blue, blue + 4, e->bottomColour.p1);
    // The lifetime is 1, so age 0.5 is half way. Going back to 0.25 later works because channels
    // are evaluated from the spawn values, not accumulated from the previous frame.
    e->age = 0.5;
    ASSERT_TRUE(e->Update(0));
    EXPECT_EQ(RowColour(e->mesh, 0), 0xFF808080u) << "half way: 0.5 x 255, rounded";
    EXPECT_EQ(RowColour(e->mesh, 1), 0xFF000080u);
    EXPECT_EQ(e->current.topColour, 0xFF7F7F7Fu) << "packed truncated";
    // Both to the same red: one colour.
    const float red[4] = {1, 0, 0, 1};
    std::copy(red, red + 4, e->topColour.p1);
    std::copy(red, red + 4, e->bottomColour.p1);
    e->age = 0.25;
    ASSERT_TRUE(e->Update(0));
    // The uniform path uses the packed, truncated colour: 0.25 x 255 = 63.75 gives 0x3F, where the
    // gradient path would round to 0x40.
    EXPECT_EQ(RowColour(e->mesh, 0), 0xFF3F0000u);
    EXPECT_EQ(RowColour(e->mesh, 1), 0xFF3F0000u);
    EXPECT_EQ(e->mesh.colour, 0xFF3F0000u);
}

TEST_F(MeshEffectTest, TheAlphaFactorScalesBothRowsAndTheEndActionDecides) {
    MeshEffect* e = NewRing(0x64FFFFFF, 0x70FFFFFF);  // alphas 100 and 112
    // The alpha channel is a factor that multiplies both row alphas. Going from 1 to a target of
    // 0, it is 0.5 at half time, so 100 becomes 50 (0x32) and 112 becomes 56 (0x38), keeping the
    // gradient between the rows.
    e->alpha.function = ChannelFunction::kToTarget;
    e->alpha.p1[0] = 0;
    e->age = 0.5;
    ASSERT_TRUE(e->Update(0));
    EXPECT_EQ(RowColour(e->mesh, 0) >> 24, 50u);
    EXPECT_EQ(RowColour(e->mesh, 1) >> 24, 56u);
    EXPECT_EQ(e->current.topColour, 0x32FFFFFFu);
    EXPECT_EQ(e->current.bottomColour, 0x38FFFFFFu);

    e->age = 1;
    // An effect is over as soon as its age equals its lifetime. Update reports this but does not
    // delete the effect, which is why the test can go on using it.
    EXPECT_FALSE(e->Update(0)) << "over without an end action";
    int ran = 0;
    // Returning true keeps the effect alive. The action must also extend the lifetime: with 2
    // against an age of 1 the next Update is in mid-life again and does not run the action a
    // second time.
    e->endAction = [&ran](MeshEffect& self) {
        ++ran;
        self.lifetime += 1;
        return true;
    };
    EXPECT_TRUE(e->Update(0));
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(e->Update(0)) << "the action gave it more time";
    EXPECT_EQ(ran, 1);
}

TEST_F(MeshEffectTest, ADoublePyramidShattersIntoSixteenTrianglesFlyingOutwards) {
    // A fixed seed makes the random lifetimes, speeds and axes the same on each run.
    SeedRandom(5489);
    GridMesh pyramid;
    ASSERT_TRUE(pyramid.BuildSphereBand(4, 2, 0, kPi));
    const Matrix world = MatrixTranslation(10, 0, 0);
    Matrix uv = MatrixIdentity();
    // Texture coordinates are transformed as row vectors with the offset in the third row: u' =
    // 0.5u + 0.25, which maps 0..1 onto the 0.25..0.75 checked below.
    uv.m[0][0] = 0.5f;
    uv.m[2][0] = 0.25f;
    ASSERT_TRUE(pyramid.Shatter(nullptr, 2, 3, 1, &world, &uv));
    EXPECT_FALSE(GridMesh().Shatter(nullptr, 2, 3, 1, nullptr, nullptr)) << "no buffers";
    EffectLayer* layer = GetEffectLayer(1);
    ASSERT_NE(layer, nullptr);
    // 4 columns x 2 rows x 2 triangles = 16. The triangles with two corners at an apex have no
    // area but still become pieces.
    ASSERT_EQ(layer->ParticleSlotCount(), 16);
    const Vec3 centre{10, 0, 0};  // the average of the 15 moved vertices (apexes counted 5 times)
    for (int32_t i = 0; i < 16; ++i) {
        auto* piece = dynamic_cast<TriangleParticle*>(layer->ParticleInSlot(i));
        ASSERT_NE(piece, nullptr);
        const Vec3 centroid{piece->spawn.position[0], piece->spawn.position[1],
                            piece->spawn.position[2]};
        // Corners are stored relative to the triangle's centroid, which becomes the spawn
        // position, so the three must add up to zero.
        ExpectNear(piece->corners[0] + piece->corners[1] + piece->corners[2], {}, "corners", 1e-5f);
        // Lifetime and speed vary by up to 30 percent either way: 2 gives 1.4 to 2.6, and 3 gives
        // 2.1 to 3.9.
        EXPECT_GE(piece->lifetime, 1.4);
        EXPECT_LE(piece->lifetime, 2.6);
        const Vec3 velocity{piece->position.p1[0], piece->position.p1[1], piece->position.p1[2]};
        EXPECT_GE(Length(velocity), 2.1f - 1e-4f);
        EXPECT_LE(Length(velocity), 3.9f + 1e-4f);
        EXPECT_GT(Dot(velocity, centroid - centre), 0) << "away from the centre";
        EXPECT_NEAR(Length(piece->axis), 1, 1e-5f);
        EXPECT_LE(std::fabs(piece->angle.p1[0]), kPi);
        EXPECT_EQ(piece->alpha.function, ChannelFunction::kFade);
        EXPECT_FLOAT_EQ(piece->alpha.p2[0], 0.7f);
        for (const Vec2& c : piece->cornerUvs) {
            EXPECT_GE(c.x, 0.25f);
            EXPECT_LE(c.x, 0.75f);
        }
        EXPECT_EQ(piece->cornerColours[0], 0xFFFFFFFFu);
    }
}

TEST_F(MeshEffectTest, ShatterLeavesOutBadTrianglesAndMakesNothingWhileClearing) {
    const MeshVertex v[3] = {
        {0, 0, 0, 0xFF102030, 0, 0}, {1, 0, 0, 0xFF102030, 1, 0}, {0, 1, 0, 0xFF102030, 0, 1}};
    const uint32_t indices[] = {0, 1, 2, 0, 1, 7, 2, 1};  // one whole, one bad, a stray pair
    ShatterSettings s;
    // The second triple names vertex 7 of 3 and is skipped by itself, without stopping the rest;
    // the last two indices do not make a triangle.
    EXPECT_EQ(ShatterTriangles(v, indices, s), 1);
    EXPECT_EQ(ShatterTriangles({}, indices, s), 0);

    // A model of one triangle with positions only: white pieces.
    XMesh* model = nullptr;
    ASSERT_EQ(XMesh::Create(1, 3, kMeshManaged, kFvfXyz, device, &model), kGfxOk);
    void* data = nullptr;
    ASSERT_EQ(model->LockVertexBuffer(0, &data), kGfxOk);
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::memcpy(data, positions, sizeof positions);
    model->UnlockVertexBuffer();
    ASSERT_EQ(model->LockIndexBuffer(0, &data), kGfxOk);
    const uint16_t face[3] = {0, 1, 2};
    std::memcpy(data, face, sizeof face);
    model->UnlockIndexBuffer();
    // Removes the piece made by the first call above, so that slot 0 below belongs to the model.
    ClearEffects();
    ASSERT_TRUE(ShatterXMesh(model, s));
    // The model can go at once, because the pieces carry their own copies of the corners.
    model->Release();
    EffectLayer* layer = GetEffectLayer(0);
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(layer->ParticleSlotCount(), 1);
    auto* piece = static_cast<TriangleParticle*>(layer->ParticleInSlot(0));
    EXPECT_EQ(piece->cornerColours[2], 0xFFFFFFFFu);
    ExpectNear(piece->corners[1], Vec3{1, 0, 0} - Vec3{1.0f / 3, 1.0f / 3, 0}, "corner");

    // A mesh effect that shatters as ClearEffects deletes it makes nothing.
    struct Bursts : MeshEffect {
        using MeshEffect::MeshEffect;
        // Runs while ClearEffects is deleting effects. A piece added at that point would join the
        // very layers being emptied, so ShatterTriangles must return 0.
        ~Bursts() override {
            const MeshVertex corners[3] = {
                {0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}};
            const uint32_t one[3] = {0, 1, 2};
            made = ShatterTriangles(corners, one, ShatterSettings{});
        }
        int32_t& made = Made();
        // A local class cannot have a static data member, so the result lives in a function's
        // static variable. It must outlive the object, which is gone when the test reads it.
        // Starting at -1 tells a destructor that never ran from one that made 0 pieces.
        static int32_t& Made() {
            static int32_t value = -1;
            return value;
        }
    };
    new Bursts(MeshRecord{}, 1, 2);
    ClearEffects();
    EXPECT_EQ(Bursts::Made(), 0);
    EXPECT_EQ(GetEffectLayer(0), nullptr);
}

TEST_F(MeshEffectTest, AFlashFadesInHoldsAndFadesOutByItsSteps) {
    // Alpha rises until age 0.25, holds at 0x80 = 128 until 0.75 and falls to 0 at 1. At 0.125 it
    // is half way up, 64; at 0.875 it is half way down, 64 again.
    ScreenFlash* flash = CreateScreenFlash(1.0, 0.25, 0.75, 0x80FF0000, kFlashDarkening);
    ASSERT_NE(flash, nullptr);
    EXPECT_EQ(flash->layer, 5);
    struct Step {
        double dt;
        uint32_t alpha;
        bool alive;
    };
    // Age after each step: 0, 0.125, 0.5, 0.875, 0.999, 1.
    const Step steps[] = {{0, 0, true},      {0.125, 64, true}, {0.375, 128, true},
                          {0.375, 64, true}, {0.124, 0, true},  {0.001, 0, false}};
    for (const Step& s : steps) {
        UpdateEffects(s.dt);
        if (!s.alive) {
            EXPECT_EQ(EffectLiveCount(5), 0) << "over at its duration";
            // The finished flash has left its layer, so the pointer must not be read past this
            // point.
            break;
        }
        ASSERT_EQ(EffectLiveCount(5), 1) << flash->age;
        EXPECT_NEAR(static_cast<double>(flash->CurrentColour() >> 24), s.alpha, 1) << flash->age;
        EXPECT_EQ(flash->CurrentColour() & 0xFFFFFF, 0xFF0000u);
    }
    // Without fade times the colour is unchanged through the whole life.
    ScreenFlash plain(0.5, 0x40FFFFFF, 0);
    plain.age = 0.3;
    EXPECT_EQ(plain.CurrentColour(), 0x40FFFFFFu) << "the identity keeps the colour's alpha";
}

// One frame of each mesh effect, seen from above through an orthographic camera: 4 x 3 world
// units over the 128 x 96 target, 32 pixels a unit, the world origin at (64, 48).
class MeshEffectDrawTest : public MeshEffectTest {
  protected:
    void SetUp() override {
        MeshEffectTest::SetUp();
        // The effect camera is shared global state that the look-at below and some tests change,
        // so a copy is kept for TearDown.
        saved = GetEffectCamera();
        // Looking down with +z as up puts +x to the right and +z towards the top of the picture: a
        // world point lands on pixel (64 + 32x, 48 - 32z).
        D3D_SetLookAt({0, 5, 0}, {0, 0, 0}, {0, 0, 1});
        D3DApp()->SetTransform(kTransformProjection, MatrixOrthoLH(4, 3, 0.1f, 10));
        // Red where u < 0.5, green from there on.
        Picture halves{16, 16, std::vector<uint32_t>(256, 0xFF00FF00)};
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 8; ++x) halves.at(x, y) = 0xFFFF0000;
        PutFile("bmp\\effect\\halves.png", WritePng(halves));
    }
    void TearDown() override {
        GetEffectCamera() = saved;
        MeshEffectTest::TearDown();
    }
    // Black again between two draws (the fixture's device has no depth buffer to clear).
    void Wipe() { D3D_ColorFill(nullptr, 0xFF000000); }
    // Uses EXPECT rather than ASSERT because a fatal assertion cannot be used in a function that
    // returns a value.
    MeshEffect* Ring(const float uv[4]) {
        MeshEffect* ring =
            new MeshEffect(MakeMeshRecord({0, 0, 0}, {1, 1, 1}, 0, 0xFFFFFFFF, uv), 1, 2);
        EXPECT_TRUE(ring->mesh.BuildConeBand(32, 1, 0.5f, 1));
        EXPECT_TRUE(
            LoadEffectTexture(ring->texture, "halves", 0, 0, 0, kPoolManaged, kD3DXFilterNone));
        return ring;
    }
    EffectCamera saved;
};

TEST_F(MeshEffectDrawTest, ARingWearsItsScrollingTextureAndTheClipPlaneCutsIt) {
    const float whole[4] = {0, 0, 1, 1};
    MeshEffect* ring = Ring(whole);
    ring->Draw();
    vorn_test::Picture p = Frame();
    // The radii 0.5 and 1 cover 16 to 32 pixels from the centre, so 24 lies in the middle of the
    // band and 40 beyond its edge.
    EXPECT_EQ(p.Rgb(64, 48), 0u) << "the hole";
    EXPECT_EQ(p.Rgb(64 + 24, 48), 0xFF0000u) << "u 0.25 at +x";
    EXPECT_EQ(p.Rgb(64 - 24, 48), 0x00FF00u) << "u 0.75 at -x";
    EXPECT_EQ(p.Rgb(64 + 40, 48), 0u) << "outside";
    // Starting from 9, a value the test does not expect, shows up a query that wrote nothing.
    uint32_t flags = 9;
    device->GetTextureStageState(0, kTssTextureTransformFlags, &flags);
    EXPECT_EQ(flags, 0u) << "put back";

    // The right half of the texture only: green all round; the clip plane keeps x >= 0.
    Wipe();
    ring->current.uv[0] = 0.5f;
    ring->clip = true;
    // A point stays when ax + by + cz + d is not negative. The left sample is at x = -0.75 and is
    // cut; the right one, at 0.75, stays.
    const float keep_positive_x[4] = {1, 0, 0, 0};
    std::copy(keep_positive_x, keep_positive_x + 4, ring->clipPlane);
    ring->Draw();
    p = Frame();
    EXPECT_EQ(p.Rgb(64 + 24, 48), 0x00FF00u);
    EXPECT_EQ(p.Rgb(64 - 24, 48), 0u) << "clipped";
    uint32_t clip = 9;
    device->GetRenderState(kRsClipPlaneEnable, &clip);
    EXPECT_EQ(clip, 0u);
}

TEST_F(MeshEffectDrawTest, ACrystalIsADiamondFromAboveAndFacesTheCamera) {
    const float whole[4] = {0, 0, 1, 1};
    auto* crystal =
        new MeshEffect(MakeMeshRecord({0, 0, 0}, {1, 1, 1}, 0, 0xFF3080F0, whole), 1, 2);
    ASSERT_TRUE(crystal->mesh.BuildSphereBand(4, 2, 0, kPi));
    crystal->Draw();
    vorn_test::Picture p = Frame();
    // 20 pixels are 0.625 units. On the x axis |x| + |z| is 0.625, inside the diamond; with the
    // same offset in z it is 1.25, outside.
    EXPECT_EQ(p.Rgb(64, 48), 0x3080F0u);
    EXPECT_EQ(p.Rgb(64 + 20, 48), 0x3080F0u) << "inside |x| + |z| < 1";
    EXPECT_EQ(p.Rgb(64 + 20, 48 - 20), 0u) << "outside the diamond";

    // Flattened along its up axis and made to face a camera that looks along -x: the up axis
    // turns onto +x, so from above it is thin in x and still reaches along z.
    Wipe();
    // Changes the direction used for facing, while the picture is still taken from above.
    GetEffectCamera().dir = {-1, 0, 0};
    crystal->faceCamera = true;
    // The half height of 1 shrinks to 0.25, or 8 pixels, and lies along x once turned. Pixel 4 is
    // therefore inside and pixel 20 outside.
    crystal->current.scale[1] = 0.25f;
    crystal->Draw();
    p = Frame();
    EXPECT_EQ(p.Rgb(64 + 20, 48), 0u) << "thin along x";
    EXPECT_EQ(p.Rgb(64, 48 - 20), 0x3080F0u) << "z 0.625 still inside";
    EXPECT_EQ(p.Rgb(64 + 4, 48), 0x3080F0u);
}

TEST_F(MeshEffectDrawTest, FlashesBlendByTheirMode) {
    struct Case {
        int32_t mode;
        uint32_t colour;
        uint32_t expected;
    };
    // Over mid grey (0x808080).
    const Case cases[] = {
        {kFlashDarkening, 0x80FF0000, 0x408080},  // red halved, green and blue kept
        {kFlashAdditive, 0x80404040, 0xA0A0A0},
        {0, 0x80FFFFFF, 0xBFBFBF},
    };
    // An alpha of 0x80 is about one half. Darkening takes red from 128 to 64; additive adds half
    // of 0x40 to 0x80, giving 0xA0; the plain blend averages 255 and 128 to about 191, or 0xBF.
    // Each case clears to grey first, so results do not build up.
    for (const Case& c : cases) {
        device->Clear(0, nullptr, kClearTarget, 0xFF808080, 1, 0);
        ScreenFlash flash(1, c.colour, c.mode);
        flash.Draw();
        const uint32_t got = Frame().Rgb(10, 10);
        // A difference of up to 2 is allowed for rounding in the blend.
        EXPECT_LE(Distance(got, c.expected), 2) << c.mode << " " << std::hex << got;
        uint32_t dest = 0;
        device->GetRenderState(kRsDestBlend, &dest);
        // Each mode must leave the ordinary destination blend behind, or whatever is drawn next
        // would inherit it.
        EXPECT_EQ(dest, static_cast<uint32_t>(kBlendInvSrcAlpha)) << "put back";
    }
}

}  // namespace
