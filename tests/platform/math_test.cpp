// Maths against hand-computed cases: left-handed, row vectors, depth 0..1.
#include "platform/math/math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace platform;

constexpr float kPi = 3.14159265f;

// Compares each component on its own, so eps bounds the error per axis and not the distance.
void ExpectVec(const Vec3& got, const Vec3& want, float eps = 1e-4f) {
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
}

void ExpectMatrix(const Matrix& got, const Matrix& want, float eps = 1e-4f) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(got.m[i][j], want.m[i][j], eps) << i << "," << j;
}

// Each case sends one point through one matrix. The axis of length 2 shows that the length does
// not affect the turn. The last case fixes the order of products: scaling first gives (2, 3, 4)
// and then (3, 4, 5), while translating first would give (4, 6, 8).
TEST(MathTest, RotationsTurnTheAxesLeftHanded) {
    struct Case {
        Matrix m;
        Vec3 in, out;
    };
    // A quarter turn about an axis, seen from its positive end, goes clockwise.
    const Case cases[] = {
        {MatrixRotationX(kPi / 2), {0, 1, 0}, {0, 0, 1}},
        {MatrixRotationY(kPi / 2), {0, 0, 1}, {1, 0, 0}},
        {MatrixRotationZ(kPi / 2), {1, 0, 0}, {0, 1, 0}},
        {MatrixRotationAxis({0, 2, 0}, kPi / 2), {0, 0, 1}, {1, 0, 0}},
        {MatrixRotationQuaternion(QuaternionRotationAxis({1, 0, 0}, kPi / 2)),
         {0, 1, 0},
         {0, 0, 1}},
        {MatrixRotationYawPitchRoll(kPi / 2, 0, 0), {0, 0, 1}, {1, 0, 0}},
        {MatrixScaling(2, 3, 4) * MatrixTranslation(1, 1, 1), {1, 1, 1}, {3, 4, 5}},
    };
    for (const Case& c : cases) ExpectVec(Vec3TransformCoord(c.in, c.m), c.out);
    // Roll first, then pitch, then yaw.
    Matrix ypr = MatrixRotationYawPitchRoll(0.3f, 0.5f, 0.7f);
    // With row vectors the leftmost factor acts first, so roll about z stands at the left.
    ExpectMatrix(ypr, MatrixRotationZ(0.7f) * MatrixRotationX(0.5f) * MatrixRotationY(0.3f));
    Quaternion q = QuaternionRotationYawPitchRoll(0.3f, 0.5f, 0.7f);
    ExpectMatrix(MatrixRotationQuaternion(q), ypr);
    Quaternion q1 = QuaternionRotationAxis({1, 0, 0}, 0.4f),
               q2 = QuaternionRotationAxis({0, 1, 0}, 0.9f);
    // The quaternion product keeps the matrix order: q1 turns first, then q2.
    ExpectMatrix(MatrixRotationQuaternion(QuaternionMultiply(q1, q2)),
                 MatrixRotationQuaternion(q1) * MatrixRotationQuaternion(q2));
}

TEST(MathTest, LookAtAndPerspectiveMapTheViewVolumeToDepthZeroToOne) {
    Matrix view = MatrixLookAtLH({0, 0, -5}, {0, 0, 0}, {0, 1, 0});
    // The eye stands at z = -5 looking along +z, so the world origin lies 5 in front of it.
    ExpectVec(Vec3TransformCoord({0, 0, 0}, view), {0, 0, 5});
    ExpectVec(Vec3TransformCoord({1, 2, 0}, view), {1, 2, 5});
    // Looking along +x: world +z is the view's left (-x).
    Matrix side = MatrixLookAtLH({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    ExpectVec(Vec3TransformCoord({0, 0, 1}, side), {-1, 0, 0});
    // Half of the 90 degree vertical angle has cotangent 1, which is m[1][1]; dividing by the
    // aspect of 2 gives 0.5 for m[0][0]. The 1 in m[2][3] copies view z into w for the perspective
    // divide.
    Matrix proj = MatrixPerspectiveFovLH(kPi / 2, 2.0f, 1.0f, 100.0f);
    EXPECT_FLOAT_EQ(proj.m[0][0], 0.5f);
    EXPECT_FLOAT_EQ(proj.m[1][1], 1.0f);
    EXPECT_FLOAT_EQ(proj.m[2][3], 1.0f);
    EXPECT_NEAR(Vec3TransformCoord({0, 0, 1}, proj).z, 0.0f, 1e-6f);
    EXPECT_NEAR(Vec3TransformCoord({0, 0, 100}, proj).z, 1.0f, 1e-5f);
    // At distance 1 the near plane reaches 2 sideways and 1 up, so this point is its top right
    // corner.
    ExpectVec(Vec3TransformCoord({2, 1, 1}, proj), {1, 1, 0});
}

TEST(MathTest, InverseUndoesAndSingularMatricesAreRefused) {
    Matrix m = MatrixRotationYawPitchRoll(0.2f, -0.4f, 1.1f) * MatrixScaling(2, 0.5f, 3) *
               MatrixTranslation(4, -2, 7);
    Matrix inv;
    float det = 0;
    ASSERT_TRUE(MatrixInverse(&inv, &det, m));
    // Only the scaling contributes: 2 * 0.5 * 3 = 3, as rotations and translations have
    // determinant 1.
    EXPECT_NEAR(det, 3.0f, 1e-4f);
    ExpectMatrix(m * inv, MatrixIdentity());
    Matrix flat = MatrixScaling(1, 0, 1);
    Matrix untouched = MatrixTranslation(9, 9, 9);
    // A refused inverse leaves the output as it was, and the determinant pointer may be null.
    EXPECT_FALSE(MatrixInverse(&untouched, nullptr, flat));
    EXPECT_EQ(untouched, MatrixTranslation(9, 9, 9));
    // Normals are directions, so the translation row must not move them.
    ExpectVec(Vec3TransformNormal({1, 0, 0}, MatrixTranslation(5, 5, 5)), {1, 0, 0});
}

TEST(MathTest, ProjectAndUnprojectUseTheViewportAndTopDownRows) {
    Viewport vp{100, 50, 800, 600, 0, 1};
    Matrix view = MatrixLookAtLH({0, 0, -10}, {0, 0, 0}, {0, 1, 0});
    Matrix proj = MatrixPerspectiveFovLH(kPi / 3, 800.0f / 600.0f, 1.0f, 1000.0f);
    Matrix world = MatrixIdentity();
    Vec3 centre = Vec3Project({0, 0, 0}, vp, &proj, &view, &world);
    // The view axis lands in the middle of the viewport, offset included: 100 + 800 / 2 = 500 and
    // 50 + 600 / 2 = 350.
    EXPECT_NEAR(centre.x, 500.0f, 1e-3f);
    EXPECT_NEAR(centre.y, 350.0f, 1e-3f);
    // A null world matrix counts as identity.
    Vec3 up = Vec3Project({0, 1, 0}, vp, &proj, &view, nullptr);
    EXPECT_LT(up.y, centre.y) << "world up is towards the top row";
    for (Vec3 p : {Vec3{3, -2, 5}, Vec3{-7, 4, -3}, Vec3{0.5f, 0.25f, 100}}) {
        Vec3 s = Vec3Project(p, vp, &proj, &view, &world);
        ExpectVec(Vec3Unproject(s, vp, &proj, &view, &world), p, 2e-3f);
    }
    // Depth 0 is the near plane, 1 in front of the eye at z = -10, hence z = -9.
    Vec3 near_plane = Vec3Unproject({500, 350, 0}, vp, &proj, &view, nullptr);
    ExpectVec(near_plane, {0, 0, -9}, 1e-3f);
}

TEST(MathTest, PlanesThroughPointsAndTheirLineIntersections) {
    // Through (0, h, 0), (10, h, 0), (0, h, 10): the plane y = h with a downward normal.
    Plane p = PlaneFromPoints({0, 3, 0}, {10, 3, 0}, {0, 3, 10});
    // The order of the points decides the side: the first edge crossed with the second points
    // along -y. The plane is then -y + 3 = 0.
    EXPECT_NEAR(p.b, -1.0f, 1e-6f);
    EXPECT_NEAR(p.d, 3.0f, 1e-6f);
    EXPECT_NEAR(PlaneDotCoord(p, {5, 3, -8}), 0.0f, 1e-6f);
    Vec3 hit;
    // The line drops 1 in y for each 1 in z, so from y = 10 it meets y = 3 after 7 steps, at z =
    // 8.
    ASSERT_TRUE(PlaneIntersectLine(&hit, p, {1, 10, 1}, {1, 9, 2}));
    ExpectVec(hit, {1, 3, 8});
    ASSERT_TRUE(PlaneIntersectLine(&hit, p, {0, 0, 0}, {0, 1, 0})) << "the line, not the segment";
    ExpectVec(hit, {0, 3, 0});
    Vec3 unchanged{7, 7, 7};
    // This line runs parallel to the plane; the call fails and the output keeps its value.
    EXPECT_FALSE(PlaneIntersectLine(&unchanged, p, {0, 0, 0}, {1, 0, 1}));
    ExpectVec(unchanged, {7, 7, 7});
    // The distance term is divided by the normal's length too, 4 / 2 = 2, otherwise the plane
    // would move.
    Plane n = PlaneNormalize({0, 2, 0, 4});
    EXPECT_FLOAT_EQ(n.b, 1.0f);
    EXPECT_FLOAT_EQ(n.d, 2.0f);
}

TEST(MathTest, SlerpRunsTheShortWayBetweenRotations) {
    Quaternion a = QuaternionRotationAxis({0, 0, 1}, 0),
               b = QuaternionRotationAxis({0, 0, 1}, kPi / 2);
    Quaternion half = QuaternionSlerp(a, b, 0.5f);
    ExpectVec(Vec3TransformCoord({1, 0, 0}, MatrixRotationQuaternion(half)),
              {std::sqrt(0.5f), std::sqrt(0.5f), 0});
    // A negated quaternion is the same rotation, but its dot product with a is negative. Unless
    // slerp flips one sign, the halfway point would be a turn of -135 degrees instead of 45.
    Quaternion neg{-b.x, -b.y, -b.z, -b.w};
    Quaternion same = QuaternionSlerp(a, neg, 0.5f);
    ExpectMatrix(MatrixRotationQuaternion(same), MatrixRotationQuaternion(half));
}

}  // namespace
