// Geometry helpers by hand-computed cases.
#include "foundation/geometry.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "d3d_framework_fixture.h"

namespace {

using platform::Matrix;
using platform::Vec3;

constexpr float kPi = 3.1415927f;
constexpr float kTolerance = 1e-5f;

// Copies the vector into a local first, so an argument that is a function call runs once and not
// three times.
#define EXPECT_VEC_WITHIN(v, ex, ey, ez, tolerance) \
    do {                                            \
        const Vec3 got_ = (v);                      \
        EXPECT_NEAR(got_.x, (ex), (tolerance));     \
        EXPECT_NEAR(got_.y, (ey), (tolerance));     \
        EXPECT_NEAR(got_.z, (ez), (tolerance));     \
    } while (0)
#define EXPECT_VEC_NEAR(v, ex, ey, ez) EXPECT_VEC_WITHIN(v, ex, ey, ez, kTolerance)

// Vertices with a position and a colour word each (stride 16), held in memory.
class MemoryMesh : public MeshVertexSource {
  public:
    // The 12 position bytes open each 16-byte vertex, and the remaining 4 stay zero.
    explicit MemoryMesh(const std::vector<Vec3>& positions) : data_(positions.size() * 16) {
        for (size_t i = 0; i < positions.size(); ++i)
            std::memcpy(&data_[i * 16], &positions[i], sizeof(Vec3));
    }
    platform::GfxResult LockVertices(const uint8_t** data) override {
        // A failed lock is not counted and leaves the data pointer unset, so code under test must
        // neither read through it nor unlock.
        if (fail) return platform::kGfxInvalidCall;
        ++locks;
        *data = data_.data();
        return platform::kGfxOk;
    }
    void UnlockVertices() override { --locks; }
    uint32_t VertexCount() const override { return static_cast<uint32_t>(data_.size() / 16); }
    uint32_t VertexStride() const override { return 16; }

    bool fail = false;
    // Locks still open. It is back at 0 when locks and unlocks were paired, which the subset test
    // checks.
    int locks = 0;

  private:
    std::vector<uint8_t> data_;
};

TEST(GeometryTest, PointInTriangleSeenFromAbove) {
    // Seen from above the corners are (0, 0), (4, 0) and (0, 4), so the long edge is x + z = 4:
    // (2, 2) lies on it and counts as inside, (3, 2) sums to 5 and is outside. The heights differ
    // to show that they play no part.
    const Vec3 a{0, 5, 0}, b{4, -3, 0}, c{0, 0, 4};
    struct Case {
        Vec3 p;
        int inside;
    };
    const Case cases[] = {
        {{1, 0, 1}, 1}, {{1, 100, 1}, 1},                  // y never matters
        {{2, 0, 0}, 1}, {{0, 0, 0}, 1},   {{4, 0, 0}, 1},  // edge and corners
        {{2, 0, 2}, 1}, {{3, 0, 2}, 0},   {{-0.1f, 0, 1}, 0}, {{1, 0, -0.1f}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.p.x << "," << k.p.z);
        EXPECT_EQ(PointInTriangleXZ(k.p, a, b, c), k.inside);
    }
    // All three corners lie on x = z, and so does the point, yet a triangle without area contains
    // nothing.
    EXPECT_EQ(PointInTriangleXZ({1, 0, 1}, a, {2, 0, 2}, {4, 0, 4}), 0);  // degenerate
}

TEST(GeometryTest, AxisAndAngleBetweenUnitVectors) {
    struct Case {
        const char* what;
        Vec3 a, b, axis;
        float angle;
    };
    // The axis is the plain cross product, not normalised: the obtuse pair gives length 0.8, the
    // sine of its angle, so callers that need a unit axis must scale it. Equal and opposite
    // vectors have a zero cross product and get a substitute axis perpendicular to them. The
    // obtuse angle is about 2.214, which an arcsine of 0.8 alone would report as 0.927.
    const Case cases[] = {
        {"x to z", {1, 0, 0}, {0, 0, 1}, {0, -1, 0}, kPi / 2},
        {"equal", {0, 1, 0}, {0, 1, 0}, {-1, 0, 0}, 0},
        {"opposite", {1, 0, 0}, {-1, 0, 0}, {0, 0, -1}, kPi},
        {"obtuse", {1, 0, 0}, {-0.6f, 0.8f, 0}, {0, 0, 0.8f}, std::acos(-0.6f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Vec3 axis;
        float angle = -1;
        EXPECT_EQ(AxisAngleBetween(&axis, &angle, c.a, c.b), &axis);
        EXPECT_VEC_NEAR(axis, c.axis.x, c.axis.y, c.axis.z);
        EXPECT_NEAR(angle, c.angle, kTolerance);
    }
}

TEST(GeometryTest, PerpendicularUnitFallsBackToTheYAndZAxes) {
    Vec3 out;
    // The part of the second vector along the first is removed and the rest scaled to length 1:
    // (1, 1, 0) leaves (0, 1, 0). With parallel inputs nothing is left, so the y axis stands in,
    // or the z axis when the first vector itself runs along y.
    PerpendicularUnit(&out, {1, 0, 0}, {1, 1, 0});
    EXPECT_VEC_NEAR(out, 0, 1, 0);
    PerpendicularUnit(&out, {1, 0, 0}, {2, 0, 0});
    EXPECT_VEC_NEAR(out, 0, 1, 0);
    PerpendicularUnit(&out, {0, 1, 0}, {0, -3, 0});
    EXPECT_VEC_NEAR(out, 0, 0, 1);
}

TEST(GeometryTest, ClosestPointsOfSegmentsAreClamped) {
    struct Case {
        const char* what;
        Vec3 p0, p1, q0, q1;
        // The expected return value. It is true when the directions are not parallel, even if the
        // segments do not meet, as in the skew and clamped cases; it is false for parallel lines
        // and for a segment of length zero.
        bool crossing;
        Vec3 out1, out2;
        float s, t;
    };
    const Case cases[] = {
        {"crossing",
         {-1, 0, 0},
         {1, 0, 0},
         {0, -1, 0},
         {0, 1, 0},
         true,
         {0, 0, 0},
         {0, 0, 0},
         0.5f,
         0.5f},
        {"skew",
         {0, 0, 0},
         {2, 0, 0},
         {1, 1, -1},
         {1, 1, 1},
         true,
         {1, 0, 0},
         {1, 1, 0},
         0.5f,
         0.5f},
        // The lines meet at (3, 0, 0), beyond the first segment's end.
        {"clamped",
         {0, 0, 0},
         {1, 0, 0},
         {3, -1, 0},
         {3, 1, 0},
         true,
         {1, 0, 0},
         {3, 0, 0},
         1,
         0.5f},
        {"parallel",
         {0, 0, 0},
         {1, 0, 0},
         {0.5f, 1, 0},
         {2.5f, 1, 0},
         false,
         {0.5f, 0, 0},
         {0.5f, 1, 0},
         0.5f,
         0},
        {"a point", {2, 2, 2}, {2, 2, 2}, {0, 0, 0}, {1, 0, 0}, false, {2, 2, 2}, {1, 0, 0}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Vec3 out1, out2;
        // s and t run from 0 to 1 along their segments, so -1 would reveal an output left
        // unwritten. In the clamped case s would be 3 on the endless line and is cut to 1; for the
        // single point, t would be 2 and is cut to 1 as well.
        float s = -1, t = -1;
        EXPECT_EQ(ClosestPointsOfLines(&out1, &out2, &s, &t, c.p0, c.p1, c.q0, c.q1), c.crossing);
        EXPECT_VEC_NEAR(out1, c.out1.x, c.out1.y, c.out1.z);
        EXPECT_VEC_NEAR(out2, c.out2.x, c.out2.y, c.out2.z);
        EXPECT_NEAR(s, c.s, kTolerance);
        EXPECT_NEAR(t, c.t, kTolerance);
    }
}

TEST(GeometryTest, SubsetCentroidAndBounds) {
    MemoryMesh mesh({{-2, 0, 0}, {-1, 1, 0}, {3, 0, 0}, {1, -1, 0}, {50, 50, 50}});
    // Index 99 is left out of the count as well as the sum: x is (-2 - 1 + 3 + 1) / 4 = 0.25,
    // where dividing by 5 would give 0.2. Vertex 4 at (50, 50, 50) is not in the list and has no
    // effect.
    const uint16_t indices[] = {0, 1, 2, 3, 99};  // 99 is outside the mesh
    const SubsetIndexList list{5, indices};
    Vec3 centre{7, 7, 7};
    EXPECT_EQ(SubsetCentroid(mesh, list, &centre), platform::kGfxOk);
    EXPECT_VEC_NEAR(centre, 0.25f, 0, 0);
    Vec3 low, high;
    // The point passed in is used for an empty list only. Here the upper x stays 3 and is not
    // stretched to 10, while the empty list below returns the point as both corners.
    EXPECT_EQ(SubsetBounds(mesh, list, {10, 0, 0}, &low, &high), platform::kGfxOk);
    EXPECT_VEC_NEAR(low, -2, -1, 0);
    EXPECT_VEC_NEAR(high, 3, 1, 0);
    EXPECT_EQ(mesh.locks, 0);

    const SubsetIndexList empty{0, indices};
    SubsetCentroid(mesh, empty, &centre);
    EXPECT_VEC_NEAR(centre, 0, 0, 0);
    SubsetBounds(mesh, empty, {1, 2, 3}, &low, &high);
    EXPECT_VEC_NEAR(low, 1, 2, 3);
    EXPECT_VEC_NEAR(high, 1, 2, 3);

    // When the lock fails, its error is passed on and the centre is cleared, so the old (7, 7, 7)
    // does not survive.
    mesh.fail = true;
    centre = {7, 7, 7};
    EXPECT_EQ(SubsetCentroid(mesh, list, &centre), platform::kGfxInvalidCall);
    EXPECT_VEC_NEAR(centre, 0, 0, 0);
}

TEST(GeometryTest, SubsetCapsuleEndsAndRadii) {
    // Offsets from the centre (10, 0, 0): (-2,0,0) (-1,1,0) (3,0,0) (1,-1,0). The longest mean
    // offsets lie along x on both sides: (-1.5, 0.5, 0) scaled out to x = -2 and
    // (2, -0.5, 0) scaled out to x = 3.
    MemoryMesh mesh({{8, 0, 0}, {9, 1, 0}, {13, 0, 0}, {11, -1, 0}});
    const uint16_t indices[] = {0, 1, 2, 3};
    Vec3 ends[2];
    float radii[2];
    EXPECT_EQ(SubsetCapsule(mesh, {4, indices}, {10, 0, 0}, ends, radii), platform::kGfxOk);
    // (-1.5, 0.5, 0) is stretched by 2 / 1.5 to (-2, 2/3, 0) and (2, -0.5, 0) by 3 / 2 to (3,
    // -0.75, 0); adding the centre gives the two ends.
    EXPECT_VEC_NEAR(ends[0], 8, 2.0f / 3, 0);
    EXPECT_VEC_NEAR(ends[1], 13, -0.75f, 0);
    EXPECT_NEAR(radii[0], 0.5512701f, kTolerance);
    EXPECT_NEAR(radii[1], 0.6527432f, kTolerance);

    // Every vertex on the positive side of every axis: end 0 stays at the centre.
    MemoryMesh one_sided({{11, 1, 1}, {12, 2, 1}});
    EXPECT_EQ(SubsetCapsule(one_sided, {2, indices}, {10, 0, 0}, ends, radii), platform::kGfxOk);
    EXPECT_VEC_NEAR(ends[0], 10, 0, 0);
    // End 0 has no vertices on its side, yet its radius must still be a number.
    EXPECT_FALSE(std::isnan(radii[0]) || std::isnan(radii[1]));
}

TEST(GeometryTest, RotationsTurnOneDirectionOntoAnother) {
    // The angle comes from asin of the cross product's length, which loses about 3e-4 radians
    // next to a right angle.
    constexpr float kAngleTolerance = 1e-3f;
    struct Case {
        Vec3 a, b, c, d;
    };
    // a has to land on c and b on d. In the last case a and c are opposite, so their cross product
    // is zero and gives no axis to turn about; b staying on y makes it a half turn about y.
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{0, 0, 1}, {0, 1, 0}, {0, 0, -1}, {0, 1, 0}},  // opposite directions
    };
    for (const Case& k : cases) {
        Matrix m;
        EXPECT_EQ(AlignDirections(&m, k.a, k.b, k.c, k.d), &m);
        EXPECT_VEC_WITHIN(platform::Vec3TransformNormal(k.a, m), k.c.x, k.c.y, k.c.z,
                          kAngleTolerance);
        EXPECT_VEC_WITHIN(platform::Vec3TransformNormal(k.b, m), k.d.x, k.d.y, k.d.z,
                          kAngleTolerance);
        platform::Quaternion q;
        // The quaternion is given one pair only, so just the image of a is checked, and the turn
        // about c is left open.
        EXPECT_EQ(QuaternionBetween(&q, k.a, k.c), &q);
        EXPECT_VEC_WITHIN(platform::Vec3TransformNormal(k.a, platform::MatrixRotationQuaternion(q)),
                          k.c.x, k.c.y, k.c.z, kAngleTolerance);
    }
}

TEST(GeometryTest, PickRaysThroughScreenPixels) {
    PickRayView view;
    // With _11 = _22 = 1 the direction is (2x / W - 1, 1 - 2y / H, 1), so pixel (0, 0) gives (-1,
    // 1, 1). It is not normalised, and the origin is the camera position.
    view.world = platform::MatrixIdentity();
    view.view = platform::MatrixLookAtLH({0, 0, -5}, {0, 0, 0}, {0, 1, 0});
    view.projection = platform::MatrixPerspectiveFovLH(kPi / 2, 1, 1, 100);  // _11 = _22 = 1
    view.backBufferWidth = 800;
    view.backBufferHeight = 600;
    struct Case {
        const char* what;
        int x, y;
        const platform::GfxRect* source;
        const platform::GfxRect* destination;
        Vec3 direction;
    };
    // The destination is 400 x 300, half the source, hence the factor 2. In y, H = 1200 and y' =
    // 50 x 2 + 500 = 600, exactly half, so the ray runs straight ahead.
    const platform::GfxRect source{0, 0, 800, 600}, destination{100, 50, 500, 350};
    const Case cases[] = {
        {"centre", 400, 300, nullptr, nullptr, {0, 0, 1}},
        {"top left", 0, 0, nullptr, nullptr, {-1, 1, 1}},
        {"bottom right", 800, 600, nullptr, nullptr, {1, -1, 1}},
        // Twice the scale: W = 1600, x' = 100 x 2 + 600.
        {"scaled", 600, 500, &source, &destination, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Vec3 origin, direction;
        EXPECT_EQ(
            ScreenToPickRay(&origin, &direction, c.x, c.y, c.source, c.destination, nullptr, view),
            1);
        EXPECT_VEC_NEAR(origin, 0, 0, -5);
        EXPECT_VEC_NEAR(direction, c.direction.x, c.direction.y, c.direction.z);
    }
    Vec3 origin{1, 1, 1}, direction{1, 1, 1};
    // A destination of height 0 has no scale factor. The call returns 0 and clears the direction
    // instead of dividing by zero.
    const platform::GfxRect flat{0, 0, 100, 0};
    EXPECT_EQ(ScreenToPickRay(&origin, &direction, 1, 1, nullptr, &flat, nullptr, view), 0);
    EXPECT_VEC_NEAR(direction, 0, 0, 0);
}

class GeometryDeviceTest : public D3DFrameworkTest {};

TEST_F(GeometryDeviceTest, MeshVerticesAreReadFromAVertexBuffer) {
    platform::GfxVertexBuffer* buffer = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(3 * 16, 0, 0x42, platform::kPoolManaged, &buffer),
              platform::kGfxOk);
    void* data = nullptr;
    ASSERT_EQ(buffer->Lock(0, 0, &data, 0), platform::kGfxOk);
    // The fourth float fills the 16-byte stride. The mean of the positions is (3 / 3, 6 / 3, 3 /
    // 3) = (1, 2, 1).
    const float vertices[3][4] = {{0, 0, 0, 0}, {3, 0, 0, 0}, {0, 6, 3, 0}};
    std::memcpy(data, vertices, sizeof vertices);
    buffer->Unlock();
    VertexBufferMesh mesh(buffer, 16);
    EXPECT_EQ(mesh.VertexCount(), 3u);
    const uint16_t indices[] = {0, 1, 2};
    Vec3 centre;
    EXPECT_EQ(SubsetCentroid(mesh, {3, indices}, &centre), platform::kGfxOk);
    EXPECT_VEC_NEAR(centre, 1, 2, 1);
    // Released only after the last use of the mesh, which reads its vertices from this buffer.
    buffer->Release();

    // The transforms and the back-buffer size of the application object.
    D3DApp()->world = D3DApp()->view = platform::MatrixIdentity();
    D3DApp()->projection = platform::MatrixPerspectiveFovLH(kPi / 2, 1, 1, 10);
    Vec3 origin, direction;
    // The short form takes no view argument and reads the application object, so the matrices must
    // be set before it. The middle pixel looks straight along z.
    EXPECT_EQ(ScreenToPickRay(&origin, &direction, kWidth / 2, kHeight / 2), 1);
    EXPECT_VEC_NEAR(direction, 0, 0, 1);
}

}  // namespace
