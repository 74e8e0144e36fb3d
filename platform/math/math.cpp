/*
 * Computes vector, matrix, plane and quaternion arithmetic in free functions that keep no state,
 * so calls may come in any order. Translations sit in the fourth matrix row, which makes a product
 * read left to right in the order its steps are applied. Matrix builders start from a zero or
 * identity matrix and fill in the elements that differ; composite transforms multiply such
 * matrices. Inverse and determinant share one cofactor routine, while projecting and unprojecting
 * share one combined matrix, which the latter inverts.
 */
#include "platform/math/math.h"

#include <cmath>

namespace platform {

Vec3 operator+(const Vec3& a, const Vec3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 operator-(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 operator*(const Vec3& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float Dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Length(const Vec3& v) {
    return std::sqrt(Dot(v, v));
}
Vec3 Normalize(const Vec3& v) {
    float len = Length(v);
    // A length of zero or NaN fails the comparison and gives the zero vector, so there is no
    // division by zero.
    return len > 0 ? v * (1.0f / len) : Vec3{};
}
// t is not clamped: values outside 0..1 extrapolate. At t = 1 rounding can leave the result
// slightly off b.
Vec3 Lerp(const Vec3& a, const Vec3& b, float t) {
    return a + (b - a) * t;
}

Matrix MatrixIdentity() {
    // Matrix starts as zeros, so setting the diagonal is enough.
    Matrix r;
    for (int i = 0; i < 4; ++i) r.m[i][i] = 1;
    return r;
}

bool IsIdentity(const Matrix& m) {
    // The comparison is exact: a product that is an identity but for rounding does not count as
    // one.
    return m == MatrixIdentity();
}

// The left factor acts first. Scaling by 2 times translation by 3 takes x = 1 to 5; the factors
// swapped take it to 8.
Matrix operator*(const Matrix& a, const Matrix& b) {
    Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                        a.m[i][3] * b.m[3][j];
    return r;
}

Matrix MatrixTranspose(const Matrix& m) {
    Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = m.m[j][i];
    return r;
}

namespace {

// Cofactor expansion in double precision; small matrices, called rarely per frame.
void Cofactors(const Matrix& mf, double inv[16], double* det) {
    double m[16];
    // Flattened row by row: m[6] is row 1, column 2.
    for (int i = 0; i < 16; ++i) m[i] = mf.m[i / 4][i % 4];
    // inv receives the adjugate, already transposed but not yet divided by the determinant. Its
    // first column (inv[0], [4], [8], [12]) times the first row of m gives the determinant, so
    // that is formed last.
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] +
             m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
             m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] +
             m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
              m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
             m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] +
             m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] -
             m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] +
              m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] -
             m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] +
              m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] -
              m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] -
             m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    *det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
}

}  // namespace

float MatrixDeterminant(const Matrix& m) {
    double inv[16], det;
    Cofactors(m, inv, &det);
    return static_cast<float>(det);
}

// Scaling by (2, 4, 5) has determinant 40 and inv[0] = 4 * 5 * 1 = 20, giving 20 / 40 = 0.5 in the
// first element. The input is read completely before the output is written, so out may point at m.
bool MatrixInverse(Matrix* out, float* det_out, const Matrix& m) {
    double inv[16], det;
    Cofactors(m, inv, &det);
    // Written before the test, so the caller gets the determinant of a singular matrix too.
    if (det_out) *det_out = static_cast<float>(det);
    // Only an exact zero, an infinity or a NaN is refused; a nearly singular matrix is still
    // inverted, with large elements.
    if (det == 0 || !std::isfinite(det)) return false;
    for (int i = 0; i < 16; ++i) out->m[i / 4][i % 4] = static_cast<float>(inv[i] / det);
    return true;
}

Matrix MatrixTranslation(float x, float y, float z) {
    Matrix r = MatrixIdentity();
    r.m[3][0] = x;
    r.m[3][1] = y;
    r.m[3][2] = z;
    return r;
}

Matrix MatrixScaling(float x, float y, float z) {
    Matrix r;
    r.m[0][0] = x;
    r.m[1][1] = y;
    r.m[2][2] = z;
    r.m[3][3] = 1;
    return r;
}

// Angles are in radians. A quarter turn takes +y to +z here, +z to +x about y, and +x to +y about
// z.
Matrix MatrixRotationX(float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    Matrix r = MatrixIdentity();
    r.m[1][1] = c;
    r.m[1][2] = s;
    r.m[2][1] = -s;
    r.m[2][2] = c;
    return r;
}

Matrix MatrixRotationY(float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    Matrix r = MatrixIdentity();
    r.m[0][0] = c;
    // The sign of the sines is opposite to the x and z rotations because the cycle runs from z to
    // x.
    r.m[0][2] = -s;
    r.m[2][0] = s;
    r.m[2][2] = c;
    return r;
}

Matrix MatrixRotationZ(float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    Matrix r = MatrixIdentity();
    r.m[0][0] = c;
    r.m[0][1] = s;
    r.m[1][0] = -s;
    r.m[1][1] = c;
    return r;
}

// The axis may have any nonzero length, as it is normalised here. For the axis (0, 0, 1) the
// elements reduce to those of MatrixRotationZ.
Matrix MatrixRotationAxis(const Vec3& axis, float angle) {
    Vec3 v = Normalize(axis);
    float c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    Matrix r = MatrixIdentity();
    r.m[0][0] = t * v.x * v.x + c;
    r.m[0][1] = t * v.x * v.y + s * v.z;
    r.m[0][2] = t * v.x * v.z - s * v.y;
    r.m[1][0] = t * v.x * v.y - s * v.z;
    r.m[1][1] = t * v.y * v.y + c;
    r.m[1][2] = t * v.y * v.z + s * v.x;
    r.m[2][0] = t * v.x * v.z + s * v.y;
    r.m[2][1] = t * v.y * v.z - s * v.x;
    r.m[2][2] = t * v.z * v.z + c;
    return r;
}

Matrix MatrixRotationYawPitchRoll(float yaw, float pitch, float roll) {
    return MatrixRotationZ(roll) * MatrixRotationX(pitch) * MatrixRotationY(yaw);
}

// Expects a unit quaternion; another length distorts the matrix. A quarter turn about z has z = w
// = 0.7071, so m[0][0] = 1 - 2 * 0.5 = 0 and m[0][1] = 2 * 0.5 = 1, as in MatrixRotationZ.
Matrix MatrixRotationQuaternion(const Quaternion& q) {
    Matrix r = MatrixIdentity();
    r.m[0][0] = 1 - 2 * (q.y * q.y + q.z * q.z);
    r.m[0][1] = 2 * (q.x * q.y + q.z * q.w);
    r.m[0][2] = 2 * (q.x * q.z - q.y * q.w);
    r.m[1][0] = 2 * (q.x * q.y - q.z * q.w);
    r.m[1][1] = 1 - 2 * (q.x * q.x + q.z * q.z);
    r.m[1][2] = 2 * (q.y * q.z + q.x * q.w);
    r.m[2][0] = 2 * (q.x * q.z + q.y * q.w);
    r.m[2][1] = 2 * (q.y * q.z - q.x * q.w);
    r.m[2][2] = 1 - 2 * (q.x * q.x + q.y * q.y);
    return r;
}

Matrix MatrixScaleRotateTranslate(const Vec3& scale, const Quaternion& rotation,
                                  const Vec3& translation) {
    return MatrixScaling(scale.x, scale.y, scale.z) * MatrixRotationQuaternion(rotation) *
           MatrixTranslation(translation.x, translation.y, translation.z);
}

// Eye and target must differ, and up must not be parallel to the line between them; otherwise an
// axis becomes zero and the matrix singular.
Matrix MatrixLookAtLH(const Vec3& eye, const Vec3& at, const Vec3& up) {
    Vec3 z = Normalize(at - eye);
    Vec3 x = Normalize(Cross(up, z));
    // Both factors are unit length and perpendicular, so y needs no normalising.
    Vec3 y = Cross(z, x);
    Matrix r = MatrixIdentity();
    // The camera axes go into the columns, which is the inverse of a rotation holding them in its
    // rows.
    r.m[0][0] = x.x;
    r.m[1][0] = x.y;
    r.m[2][0] = x.z;
    r.m[0][1] = y.x;
    r.m[1][1] = y.y;
    r.m[2][1] = y.z;
    r.m[0][2] = z.x;
    r.m[1][2] = z.y;
    r.m[2][2] = z.z;
    // Moves the eye to the origin. With the eye at (0, 0, -5) looking at the origin, m[3][2] is 5,
    // so the origin lands at depth 5.
    r.m[3][0] = -Dot(x, eye);
    r.m[3][1] = -Dot(y, eye);
    r.m[3][2] = -Dot(z, eye);
    return r;
}

// The field of view is vertical, in radians, and aspect is width over height. With near 1 and far
// 101, m[2][2] is 1.01 and m[3][2] is -1.01: z = 1 gives 0 / 1 = 0 and z = 101 gives 101 / 101 =
// 1.
Matrix MatrixPerspectiveFovLH(float fov_y, float aspect, float z_near, float z_far) {
    float ys = 1.0f / std::tan(fov_y / 2);
    float xs = ys / aspect;
    // Starts from zeros, not the identity: m[3][3] has to stay 0 so that the resulting w is just
    // the view depth.
    Matrix r;
    r.m[0][0] = xs;
    r.m[1][1] = ys;
    r.m[2][2] = z_far / (z_far - z_near);
    r.m[2][3] = 1;
    r.m[3][2] = -z_near * z_far / (z_far - z_near);
    return r;
}

// The view volume is centred on the z axis; w stays 1, so depth is linear between the near and far
// planes.
Matrix MatrixOrthoLH(float width, float height, float z_near, float z_far) {
    Matrix r = MatrixIdentity();
    r.m[0][0] = 2 / width;
    r.m[1][1] = 2 / height;
    r.m[2][2] = 1 / (z_far - z_near);
    r.m[3][2] = z_near / (z_near - z_far);
    return r;
}

// Left 0 and right 800 give a scale of 0.0025 and an offset of -1, so x = 0 maps to -1 and x = 800
// to 1. Passing bottom greater than top turns y around, as pixel coordinates need.
Matrix MatrixOrthoOffCenterLH(float left, float right, float bottom, float top, float z_near,
                              float z_far) {
    Matrix r = MatrixIdentity();
    r.m[0][0] = 2 / (right - left);
    r.m[1][1] = 2 / (top - bottom);
    r.m[2][2] = 1 / (z_far - z_near);
    r.m[3][0] = (left + right) / (left - right);
    r.m[3][1] = (top + bottom) / (bottom - top);
    r.m[3][2] = z_near / (z_near - z_far);
    return r;
}

Vec4 Vec4Transform(const Vec4& v, const Matrix& m) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + v.w * m.m[3][0],
            v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + v.w * m.m[3][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + v.w * m.m[3][2],
            v.x * m.m[0][3] + v.y * m.m[1][3] + v.z * m.m[2][3] + v.w * m.m[3][3]};
}

Vec4 Vec3Transform(const Vec3& v, const Matrix& m) {
    return Vec4Transform({v.x, v.y, v.z, 1}, m);
}

Vec3 Vec3TransformCoord(const Vec3& v, const Matrix& m) {
    Vec4 r = Vec3Transform(v, m);
    // A point with w = 0 has no finite image; it comes out as the origin instead of infinities.
    float inv = r.w != 0 ? 1.0f / r.w : 0.0f;
    return {r.x * inv, r.y * inv, r.z * inv};
}

Vec3 Vec3TransformNormal(const Vec3& v, const Matrix& m) {
    Vec4 r = Vec4Transform({v.x, v.y, v.z, 0}, m);
    return {r.x, r.y, r.z};
}

namespace {

// The parameters are listed projection first, but the product is world, view, projection.
Matrix Combined(const Matrix* projection, const Matrix* view, const Matrix* world) {
    Matrix m = MatrixIdentity();
    if (world) m = *world;
    if (view) m = m * *view;
    if (projection) m = m * *projection;
    return m;
}

}  // namespace

// Clip -1..1 is spread over the viewport, with y turned around because pixel rows count downwards.
// In an 800 x 600 viewport at 0, 0 the clip centre gives (400, 300) and clip y = 1 gives row 0.
Vec3 Vec3Project(const Vec3& v, const Viewport& vp, const Matrix* projection, const Matrix* view,
                 const Matrix* world) {
    Vec3 c = Vec3TransformCoord(v, Combined(projection, view, world));
    return {vp.x + (1 + c.x) * vp.width / 2.0f, vp.y + (1 - c.y) * vp.height / 2.0f,
            vp.min_z + c.z * (vp.max_z - vp.min_z)};
}

Vec3 Vec3Unproject(const Vec3& v, const Viewport& vp, const Matrix* projection, const Matrix* view,
                   const Matrix* world) {
    Matrix inv;
    if (!MatrixInverse(&inv, nullptr, Combined(projection, view, world))) return v;
    float depth = vp.max_z - vp.min_z;
    // Undoes the viewport step of Vec3Project: pixel 400 of 800 gives 2 * 400 / 800 - 1 = 0. A
    // viewport with an empty depth range takes clip depth 0 instead of dividing by zero.
    Vec3 c{2 * (v.x - vp.x) / vp.width - 1, 1 - 2 * (v.y - vp.y) / vp.height,
           depth != 0 ? (v.z - vp.min_z) / depth : 0};
    return Vec3TransformCoord(c, inv);
}

// The normal is taken as it is; PlaneDotCoord gives a true distance only if it has unit length.
Plane PlaneFromPointNormal(const Vec3& point, const Vec3& normal) {
    return {normal.x, normal.y, normal.z, -Dot(point, normal)};
}

// The order of the points decides which way the normal faces. Points on one line give a plane of
// zeros.
Plane PlaneFromPoints(const Vec3& p1, const Vec3& p2, const Vec3& p3) {
    return PlaneFromPointNormal(p1, Normalize(Cross(p2 - p1, p3 - p1)));
}

Plane PlaneNormalize(const Plane& p) {
    float len = std::sqrt(p.a * p.a + p.b * p.b + p.c * p.c);
    if (len == 0) return {};
    // d is divided as well, so the plane stays where it was: (0, 2, 0, -4) becomes (0, 1, 0, -2).
    return {p.a / len, p.b / len, p.c / len, p.d / len};
}

float PlaneDotCoord(const Plane& p, const Vec3& v) {
    return p.a * v.x + p.b * v.y + p.c * v.z + p.d;
}
float PlaneDotNormal(const Plane& p, const Vec3& v) {
    return p.a * v.x + p.b * v.y + p.c * v.z;
}

// For the plane y = 2, (0, 1, 0, -2), and the points (0, 0, 0) and (0, 4, 0), denom is 4 and t = 2
// / 4 = 0.5, so the result is (0, 2, 0). Two equal points count as parallel, and out is then left
// alone.
bool PlaneIntersectLine(Vec3* out, const Plane& p, const Vec3& p1, const Vec3& p2) {
    Vec3 dir = p2 - p1;
    float denom = PlaneDotNormal(p, dir);
    if (denom == 0) return false;
    float t = -PlaneDotCoord(p, p1) / denom;
    *out = p1 + dir * t;
    return true;
}

// The result is not normalised again; scaling in the matrix changes the length of the normal.
Plane PlaneTransform(const Plane& p, const Matrix& m) {
    Vec4 r = Vec4Transform({p.a, p.b, p.c, p.d}, m);
    return {r.x, r.y, r.z, r.w};
}

Quaternion QuaternionRotationAxis(const Vec3& axis, float angle) {
    Vec3 v = Normalize(axis);
    float s = std::sin(angle / 2);
    return {v.x * s, v.y * s, v.z * s, std::cos(angle / 2)};
}

Quaternion QuaternionMultiply(const Quaternion& a, const Quaternion& b) {
    // b * a in Hamilton's product, so that the rotation of a is applied first.
    return {b.w * a.x + b.x * a.w + b.y * a.z - b.z * a.y,
            b.w * a.y - b.x * a.z + b.y * a.w + b.z * a.x,
            b.w * a.z + b.x * a.y - b.y * a.x + b.z * a.w,
            b.w * a.w - b.x * a.x - b.y * a.y - b.z * a.z};
}

// Combines the turns in the same order as MatrixRotationYawPitchRoll, so both describe one
// rotation.
Quaternion QuaternionRotationYawPitchRoll(float yaw, float pitch, float roll) {
    Quaternion qz = QuaternionRotationAxis({0, 0, 1}, roll);
    Quaternion qx = QuaternionRotationAxis({1, 0, 0}, pitch);
    Quaternion qy = QuaternionRotationAxis({0, 1, 0}, yaw);
    return QuaternionMultiply(QuaternionMultiply(qz, qx), qy);
}

Quaternion QuaternionNormalize(const Quaternion& q) {
    float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // Written out in full because a default Quaternion has w = 1.
    if (len == 0) return {0, 0, 0, 0};
    return {q.x / len, q.y / len, q.z / len, q.w / len};
}

// Expects unit quaternions, as the dot product is taken as the cosine of the angle between them.
Quaternion QuaternionSlerp(const Quaternion& a, const Quaternion& b_in, float t) {
    Quaternion b = b_in;
    float cosom = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // q and -q are the same rotation, so b is negated when that gives the shorter way round.
    if (cosom < 0) {
        cosom = -cosom;
        b = {-b.x, -b.y, -b.z, -b.w};
    }
    float s0 = 1 - t, s1 = t;
    // For nearly equal inputs sinom approaches zero, so the linear weights stand. This also keeps
    // a cosine rounded to just above 1 away from acos.
    if (1 - cosom > 1e-6f) {
        float omega = std::acos(cosom), sinom = std::sin(omega);
        // At 60 degrees apart and t = 0.5 both weights are 0.5 / 0.866 = 0.577.
        s0 = std::sin((1 - t) * omega) / sinom;
        s1 = std::sin(t * omega) / sinom;
    }
    return {s0 * a.x + s1 * b.x, s0 * a.y + s1 * b.y, s0 * a.z + s1 * b.z, s0 * a.w + s1 * b.w};
}

}  // namespace platform
