// Vector and matrix maths for the drawing code: left-handed coordinates, row vectors (a point
// is multiplied from the left, so world x view x projection transforms world first), clip
// depth 0..1. Results match what the callers computed with the old maths library.
#pragma once

#include <cstdint>

namespace platform {

struct Vec2 {
    float x = 0, y = 0;
};

struct Vec3 {
    float x = 0, y = 0, z = 0;
    bool operator==(const Vec3&) const = default;
};

struct Vec4 {
    float x = 0, y = 0, z = 0, w = 0;
    bool operator==(const Vec4&) const = default;
};

struct Quaternion {
    float x = 0, y = 0, z = 0, w = 1;
};

// a*x + b*y + c*z + d = 0; (a, b, c) is the normal.
struct Plane {
    float a = 0, b = 0, c = 0, d = 0;
};

// 4 x 4, row-major: m[2][3] is the element of the third row and fourth column ("_34").
struct Matrix {
    float m[4][4] = {};
    bool operator==(const Matrix&) const = default;
};

// Render-target pixels; depth range inside 0..1. Six 32-bit words, compared as such.
struct Viewport {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    float min_z = 0, max_z = 1;
};

Vec3 operator+(const Vec3& a, const Vec3& b);
Vec3 operator-(const Vec3& a, const Vec3& b);
Vec3 operator*(const Vec3& a, float s);
float Dot(const Vec3& a, const Vec3& b);
Vec3 Cross(const Vec3& a, const Vec3& b);
float Length(const Vec3& v);
// The zero vector stays zero.
Vec3 Normalize(const Vec3& v);
Vec3 Lerp(const Vec3& a, const Vec3& b, float t);

Matrix MatrixIdentity();
bool IsIdentity(const Matrix& m);
Matrix operator*(const Matrix& a, const Matrix& b);
Matrix MatrixTranspose(const Matrix& m);
// False (and *out untouched) for a singular matrix. det may be null.
bool MatrixInverse(Matrix* out, float* det, const Matrix& m);
float MatrixDeterminant(const Matrix& m);

Matrix MatrixTranslation(float x, float y, float z);
Matrix MatrixScaling(float x, float y, float z);
Matrix MatrixRotationX(float angle);
Matrix MatrixRotationY(float angle);
Matrix MatrixRotationZ(float angle);
Matrix MatrixRotationAxis(const Vec3& axis, float angle);
// Roll about z first, then pitch about x, then yaw about y.
Matrix MatrixRotationYawPitchRoll(float yaw, float pitch, float roll);
Matrix MatrixRotationQuaternion(const Quaternion& q);
// Scaling, then rotation, then translation (the order of a frame transform).
Matrix MatrixScaleRotateTranslate(const Vec3& scale, const Quaternion& rotation,
                                  const Vec3& translation);

Matrix MatrixLookAtLH(const Vec3& eye, const Vec3& at, const Vec3& up);
Matrix MatrixPerspectiveFovLH(float fov_y, float aspect, float z_near, float z_far);
Matrix MatrixOrthoLH(float width, float height, float z_near, float z_far);
Matrix MatrixOrthoOffCenterLH(float left, float right, float bottom, float top, float z_near,
                              float z_far);

// Point (w = 1) transformed and divided by the resulting w.
Vec3 Vec3TransformCoord(const Vec3& v, const Matrix& m);
// Direction (w = 0): the translation row is ignored.
Vec3 Vec3TransformNormal(const Vec3& v, const Matrix& m);
// Point (w = 1) transformed, w kept.
Vec4 Vec3Transform(const Vec3& v, const Matrix& m);
Vec4 Vec4Transform(const Vec4& v, const Matrix& m);

// World point to viewport pixels and depth; world, view or projection may be null (identity).
Vec3 Vec3Project(const Vec3& v, const Viewport& viewport, const Matrix* projection,
                 const Matrix* view, const Matrix* world);
// The inverse mapping; a singular combined matrix gives the point unchanged.
Vec3 Vec3Unproject(const Vec3& v, const Viewport& viewport, const Matrix* projection,
                   const Matrix* view, const Matrix* world);

// The plane through three points, its normal the normalised (p2 - p1) x (p3 - p1).
Plane PlaneFromPoints(const Vec3& p1, const Vec3& p2, const Vec3& p3);
Plane PlaneFromPointNormal(const Vec3& point, const Vec3& normal);
Plane PlaneNormalize(const Plane& p);
float PlaneDotCoord(const Plane& p, const Vec3& v);
float PlaneDotNormal(const Plane& p, const Vec3& v);
// Where the line through p1 and p2 (not only the segment) meets the plane; false when the
// line is parallel to it.
bool PlaneIntersectLine(Vec3* out, const Plane& p, const Vec3& p1, const Vec3& p2);
// Transforms a plane by a matrix that is the inverse transpose of the point transform.
Plane PlaneTransform(const Plane& p, const Matrix& inverse_transpose);

Quaternion QuaternionRotationAxis(const Vec3& axis, float angle);
Quaternion QuaternionRotationYawPitchRoll(float yaw, float pitch, float roll);
Quaternion QuaternionNormalize(const Quaternion& q);
// Rotation q1 followed by q2 (as matrices: M(q1) x M(q2)).
Quaternion QuaternionMultiply(const Quaternion& q1, const Quaternion& q2);
Quaternion QuaternionSlerp(const Quaternion& a, const Quaternion& b, float t);

}  // namespace platform
