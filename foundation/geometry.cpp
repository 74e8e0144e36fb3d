/*
 * Computes rotations, pick rays, closest points and fits around mesh parts from plain vectors and
 * matrices. AxisAngleBetween is the base of the rotation helpers: AlignDirections chains two of
 * its turns and QuaternionBetween converts one. The subset functions read vertices through a
 * MeshVertexSource, which a scoped holder keeps locked while they walk the index list. Nothing is
 * kept between calls; the shorter ScreenToPickRay alone reads application state, which it packs
 * into a PickRayView for the full version.
 */
#include "foundation/geometry.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "foundation/d3d_application.h"

using platform::GfxResult;
using platform::Matrix;
using platform::Quaternion;
using platform::Vec3;

namespace {

// Compared with the length of a cross product or of a remainder vector. For unit vectors that
// length is the sine of the angle between them, so this is about a millionth of a radian.
constexpr float kParallelLimit = 1e-6f;
constexpr float kPi = 3.1415927f;
constexpr float kSmallestNormal = 1.1754944e-38f;  // 2^-126

float Axis(const Vec3& v, int axis) {
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

// The writable form lets the bounds and capsule loops treat x, y and z alike; an axis other than 0
// or 1 selects z.
float& Axis(Vec3& v, int axis) {
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

float Clamp01(float v) {
    // NaN fails both comparisons below and would pass through unchanged, so it is caught first. It
    // arises from 0/0 when a segment has no length.
    if (std::isnan(v)) return 0;
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

// Walks the listed vertices of a locked mesh; indices outside it are left out.
class LockedVertices {
  public:
    explicit LockedVertices(MeshVertexSource& mesh) : mesh_(mesh) {
        result_ = mesh.LockVertices(&data_);
        // A null pointer marks a failed lock, so the destructor does not unlock what was never
        // locked.
        if (platform::GfxFailed(result_)) data_ = nullptr;
    }
    ~LockedVertices() {
        if (data_) mesh_.UnlockVertices();
    }
    LockedVertices(const LockedVertices&) = delete;
    LockedVertices& operator=(const LockedVertices&) = delete;

    GfxResult result() const { return result_; }
    bool ok() const { return data_ != nullptr; }

    // Calls visit(position) for every listed vertex inside the mesh.
    template <typename Visit>
    void ForEach(const SubsetIndexList& list, Visit visit) const {
        const uint32_t stride = mesh_.VertexStride(), count = mesh_.VertexCount();
        // A stride below 12 bytes cannot hold a position, and reading one would run into the next
        // vertex or past the end of the buffer.
        if (!data_ || !list.indices || stride < sizeof(float) * 3) return;
        for (uint32_t i = 0; i < list.count; ++i) {
            const uint32_t index = list.indices[i];
            if (index >= count) continue;
            Vec3 p;
            // The copy works for any stride, even one that leaves the floats unaligned, and the
            // widened index keeps the byte offset from wrapping at 32 bits.
            std::memcpy(&p, data_ + static_cast<size_t>(index) * stride, sizeof(float) * 3);
            visit(p);
        }
    }

  private:
    MeshVertexSource& mesh_;
    const uint8_t* data_ = nullptr;
    GfxResult result_;
};

}  // namespace

// Solves p = a + u(b - a) + v(c - a) in x and z. Dividing by the signed determinant makes either
// winding work. With a (0,0), b (4,0), c (0,4) and p (1,1), the determinant is 16 and u = v =
// 0.25, so p is inside.
int PointInTriangleXZ(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c) {
    const float e1x = b.x - a.x, e1z = b.z - a.z;
    const float e2x = c.x - a.x, e2z = c.z - a.z;
    const float px = p.x - a.x, pz = p.z - a.z;
    const float det = e1x * e2z - e2x * e1z;
    const float inv = 1.0f / det;
    const float u = (e2z * px - e2x * pz) * inv;
    const float v = (e1x * pz - px * e1z) * inv;
    // NaN weights of a degenerate triangle fail every comparison.
    return u >= 0 && v >= 0 && u + v <= 1 ? 1 : 0;
}

// The length of the cross product is the sine, whose arcsine only covers 0 to 90 degrees; a
// negative dot product then mirrors the angle. At 120 degrees the sine 0.866 gives 60, and the dot
// product -0.5 turns that into 120. The axis is written before a and b are last read, so it must
// not be the same object as either.
Vec3* AxisAngleBetween(Vec3* axis, float* angle, const Vec3& a, const Vec3& b) {
    *axis = platform::Cross(a, b);
    const float s = platform::Length(*axis);
    if (s < kParallelLimit) {
        *axis = platform::Cross({0, 1, 0}, a);
        // The y axis fails as a helper when a itself points along it; z is then at right angles to
        // a.
        if (platform::Length(*axis) < kParallelLimit) *axis = platform::Cross({0, 0, 1}, a);
        *angle = 0;
    } else {
        *angle = std::asin(s > 1 ? 1.0f : s);
    }
    if (platform::Dot(a, b) < 0) *angle = kPi - *angle;
    return axis;
}

// Removes from b its part along a, which needs a to be of unit length. The fallbacks do the same
// with the y and z axes, whose dot products with a are simply a.y and a.z. As a is read again
// after the first write, out must not be a; it may be b.
Vec3* PerpendicularUnit(Vec3* out, const Vec3& a, const Vec3& b) {
    *out = b - a * platform::Dot(a, b);
    if (platform::Length(*out) < kParallelLimit) {
        *out = Vec3{0, 1, 0} - a * a.y;
        if (platform::Length(*out) < kParallelLimit) *out = Vec3{0, 0, 1} - a * a.z;
    }
    *out = platform::Normalize(*out);
    return out;
}

// Maps the pixel to the range -1 to 1, undoes the projection scale to get a view-space direction
// with z = 1, and carries that into object space. With an 800 by 600 back buffer and no
// rectangles, x = 400 gives 0 and x = 800 gives 1 / m[0][0].
int ScreenToPickRay(Vec3* origin, Vec3* direction, int x, int y, const platform::GfxRect* source,
                    const platform::GfxRect* destination, const ScreenSize* size,
                    const PickRayView& view) {
    *origin = *direction = {};
    const int32_t w0 = size ? size->width : static_cast<int32_t>(view.backBufferWidth);
    const int32_t h0 = size ? size->height : static_cast<int32_t>(view.backBufferHeight);
    const platform::GfxRect src =
        source ? *source
               : platform::GfxRect{0, 0, static_cast<int32_t>(view.backBufferWidth),
                                   static_cast<int32_t>(view.backBufferHeight)};
    const platform::GfxRect dst = destination ? *destination : platform::GfxRect{0, 0, w0, h0};
    const double dst_w = dst.right - dst.left, dst_h = dst.bottom - dst.top;
    // These sizes are divisors just below, so an empty destination ends here with both outputs
    // still zero.
    if (dst_w == 0 || dst_h == 0) return 0;
    const double sx = (src.right - src.left) / dst_w, sy = (src.bottom - src.top) / dst_h;
    const double w = std::trunc(w0 * sx), h = std::trunc(h0 * sy);
    if (w == 0 || h == 0 || view.projection.m[0][0] == 0 || view.projection.m[1][1] == 0) return 0;
    const double xs = std::trunc(dst.left * sx) + x, ys = std::trunc(dst.top * sy) + y;
    const float vx = static_cast<float>((2 * xs / w - 1) / view.projection.m[0][0]);
    // The sign is flipped because screen y grows downwards while view y grows upwards: y = 0 gives
    // +1 / m[1][1].
    const float vy = static_cast<float>(-(2 * ys / h - 1) / view.projection.m[1][1]);
    Matrix m;
    // With row vectors, the inverse of world times view leads from view space back to object
    // space. Its first three rows turn the direction, and its fourth row is the eye position,
    // which is the ray's origin.
    if (!platform::MatrixInverse(&m, nullptr, view.world * view.view)) return 0;
    *direction = {vx * m.m[0][0] + vy * m.m[1][0] + m.m[2][0],
                  vx * m.m[0][1] + vy * m.m[1][1] + m.m[2][1],
                  vx * m.m[0][2] + vy * m.m[1][2] + m.m[2][2]};
    *origin = {m.m[3][0], m.m[3][1], m.m[3][2]};
    return 1;
}

int ScreenToPickRay(Vec3* origin, Vec3* direction, int x, int y, const platform::GfxRect* source,
                    const platform::GfxRect* destination, const ScreenSize* size) {
    const D3DApplication* app = D3DApp();
    if (!app) {
        *origin = *direction = {};
        return 0;
    }
    // A live device's own parameters take precedence; the application's copy serves only while
    // there is no device.
    const platform::GfxPresentParams& pp =
        app->device ? app->device->PresentParams() : app->presentParams;
    const PickRayView view{app->world, app->view, app->projection, pp.back_buffer_width,
                           pp.back_buffer_height};
    return ScreenToPickRay(origin, direction, x, y, source, destination, size, view);
}

// Minimises the distance between the two infinite lines, then clamps each parameter by itself. For
// p (0,0,0) to (2,0,0) and q (1,-1,0) to (1,3,0), a = 4, e = 16, b = 0, c = -2, f = 4 and the
// denominator is 64, so s = 0.5, t = 0.25 and both points are (1,0,0).
bool ClosestPointsOfLines(Vec3* out1, Vec3* out2, float* s, float* t, const Vec3& p0,
                          const Vec3& p1, const Vec3& q0, const Vec3& q1) {
    const Vec3 d1 = p1 - p0, d2 = q1 - q0, r = p0 - q0;
    const float a = platform::Dot(d1, d1), e = platform::Dot(d2, d2), b = platform::Dot(d1, d2);
    const float c = platform::Dot(d1, r), f = platform::Dot(d2, r);
    const float denom = a * e - b * b;
    // The denominator is zero for parallel lines and also when either segment has no length, so
    // such a segment returns false too.
    const bool crossing = std::fabs(denom) > kSmallestNormal;
    float ss, tt;
    if (!crossing) {
        ss = -c / a;
        tt = f / e;
    } else {
        ss = (b * f - c * e) / denom;
        tt = (a * f - b * c) / denom;
    }
    ss = Clamp01(ss);
    tt = Clamp01(tt);
    *out1 = p0 + d1 * ss;
    *out2 = q0 + d2 * tt;
    if (s) *s = ss;
    if (t) *t = tt;
    return crossing;
}

VertexBufferMesh::VertexBufferMesh(platform::GfxVertexBuffer* buffer, uint32_t stride)
    : buffer_(buffer), stride_(stride) {}

GfxResult VertexBufferMesh::LockVertices(const uint8_t** data) {
    if (!buffer_) return platform::kGfxInvalidCall;
    void* locked = nullptr;
    const GfxResult r = buffer_->Lock(0, 0, &locked, platform::kLockReadOnly);
    *data = static_cast<const uint8_t*>(locked);
    return r;
}

void VertexBufferMesh::UnlockVertices() {
    if (buffer_) buffer_->Unlock();
}

uint32_t VertexBufferMesh::VertexCount() const {
    platform::GfxBufferDesc desc;
    // Zero on any failure makes the vertex walk skip every index. The division below drops a
    // partial vertex at the end: 100 bytes at stride 32 count as 3.
    if (!buffer_ || stride_ == 0 || platform::GfxFailed(buffer_->GetDesc(&desc))) return 0;
    return desc.size / stride_;
}

// A vertex weighs as often as it is listed: indices 0, 0, 1 give vertex 0 two thirds of the mean.
// The count covers only indices that were accepted, so rejected ones do not pull the result
// towards zero.
GfxResult SubsetCentroid(MeshVertexSource& mesh, const SubsetIndexList& list, Vec3* centre) {
    *centre = {};
    const LockedVertices vertices(mesh);
    if (!vertices.ok()) return vertices.result();
    uint32_t used = 0;
    vertices.ForEach(list, [&](const Vec3& p) {
        *centre = *centre + p;
        ++used;
    });
    if (used) *centre = *centre * (1.0f / static_cast<float>(used));
    return vertices.result();
}

// A failed lock needs no early exit: nothing is visited, and both corners become the centre.
GfxResult SubsetBounds(MeshVertexSource& mesh, const SubsetIndexList& list, const Vec3& centre,
                       Vec3* minimum, Vec3* maximum) {
    Vec3 low{FLT_MAX, FLT_MAX, FLT_MAX}, high{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    bool seen_low[3] = {}, seen_high[3] = {};
    const LockedVertices vertices(mesh);
    vertices.ForEach(list, [&](const Vec3& p) {
        const Vec3 r = p - centre;
        for (int k = 0; k < 3; ++k) {
            if (Axis(r, k) < Axis(low, k)) {
                Axis(low, k) = Axis(r, k);
                seen_low[k] = true;
            }
            if (Axis(r, k) > Axis(high, k)) {
                Axis(high, k) = Axis(r, k);
                seen_high[k] = true;
            }
        }
    });
    // The flags keep the FLT_MAX start values out of the result. Offsets from -2 to 5 around a
    // centre at 10 give 8 and 15. The centre is read again after the minimum is written, so the
    // two must be separate objects.
    for (int k = 0; k < 3; ++k) {
        Axis(*minimum, k) = (seen_low[k] ? Axis(low, k) : 0) + Axis(centre, k);
        Axis(*maximum, k) = (seen_high[k] ? Axis(high, k) : 0) + Axis(centre, k);
    }
    return vertices.result();
}

// Needs two walks under one lock: the first finds the means and extremes that fix both ends, and
// the second measures how far vertices spread around those ends.
GfxResult SubsetCapsule(MeshVertexSource& mesh, const SubsetIndexList& list, const Vec3& centre,
                        Vec3 ends[2], float radii[2]) {
    ends[0] = ends[1] = centre;
    radii[0] = radii[1] = 0;
    const LockedVertices vertices(mesh);
    if (!vertices.ok()) return vertices.result();
    Vec3 negative[3], positive[3];
    uint32_t negative_count[3] = {}, positive_count[3] = {};
    Vec3 low{FLT_MAX, FLT_MAX, FLT_MAX}, high{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    vertices.ForEach(list, [&](const Vec3& p) {
        const Vec3 r = p - centre;
        for (int k = 0; k < 3; ++k) {
            // An offset of exactly zero counts as positive; the second walk splits the sides in
            // the same way.
            if (Axis(r, k) >= 0) {
                positive[k] = positive[k] + r;
                ++positive_count[k];
            } else {
                negative[k] = negative[k] + r;
                ++negative_count[k];
            }
            if (Axis(r, k) < Axis(low, k)) Axis(low, k) = Axis(r, k);
            if (Axis(r, k) > Axis(high, k)) Axis(high, k) = Axis(r, k);
        }
    });
    int e = 0, q = 0;
    for (int k = 0; k < 3; ++k) {
        if (negative_count[k]) negative[k] = negative[k] * (1.0f / negative_count[k]);
        if (positive_count[k]) positive[k] = positive[k] * (1.0f / positive_count[k]);
        const auto square = [](const Vec3& v) { return platform::Dot(v, v); };
        // Both e and q are at most k here, so the means compared have already been divided by
        // their counts.
        if (square(negative[k]) >= square(negative[e])) e = k;
        if (square(positive[k]) >= square(positive[q])) q = k;
    }
    // The whole vector is scaled, not just its main axis: a mean of (-2, 1, 0) with a lowest x of
    // -3 becomes (-3, 1.5, 0).
    Vec3 end_a = negative[e], end_b = positive[q];
    // A mean of zero on its own axis (no vertex on that side) cannot be scaled out.
    if (Axis(end_a, e) != 0) end_a = end_a * std::fabs(Axis(low, e) / Axis(end_a, e));
    if (Axis(end_b, q) != 0) end_b = end_b * std::fabs(Axis(high, q) / Axis(end_b, q));
    const Vec3 unit_a = platform::Normalize(end_a), unit_b = platform::Normalize(end_b);
    float spread_a = 0, spread_b = 0;
    // Weights the squared distance by how far it points away from the end's direction. An offset
    // of length 2 straight along that direction gives 0; at right angles it gives 4, hence a
    // radius of 2.
    const auto spread = [](const Vec3& d, const Vec3& unit) {
        return platform::Dot(d, d) * (1 - std::fabs(platform::Dot(platform::Normalize(d), unit)));
    };
    vertices.ForEach(list, [&](const Vec3& p) {
        const Vec3 r = p - centre;
        // The two tests are independent. With e = 0 and q = 1, an offset of (-1, 2, 0) counts for
        // both ends and (1, -2, 0) for neither. fmax ignores a NaN operand, so one cannot replace
        // the maximum so far.
        if (Axis(r, e) < 0) spread_a = std::fmax(spread_a, spread(r - end_a, unit_a));
        if (Axis(r, q) >= 0) spread_b = std::fmax(spread_b, spread(r - end_b, unit_b));
    });
    ends[0] = end_a + centre;
    ends[1] = end_b + centre;
    radii[0] = std::sqrt(spread_a);
    radii[1] = std::sqrt(spread_b);
    return vertices.result();
}

Matrix* AlignDirections(Matrix* out, const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d) {
    Vec3 axis;
    float angle = 0;
    AxisAngleBetween(&axis, &angle, a, c);
    const Matrix first = platform::MatrixRotationAxis(axis, angle);
    // When b is at right angles to a, and d to c, the turned up vector and d both lie across c.
    // The second turn then runs about c and leaves the first alignment intact. Row vectors make
    // the left factor of the product below act first.
    const Vec3 up = platform::Vec3TransformNormal(b, first);
    AxisAngleBetween(&axis, &angle, up, d);
    // An up vector turned opposite to d gets a fallback axis that need not be c, and turning
    // about it would undo the first turn; half a turn about c keeps a on c.
    if (platform::Length(platform::Cross(up, d)) < kParallelLimit && platform::Dot(up, d) < 0)
        axis = c;
    *out = first * platform::MatrixRotationAxis(axis, angle);
    return out;
}

// Opposite vectors still give a valid half turn: from +x to -x the cross product vanishes, the
// fallback axis is -z and the angle is pi.
Quaternion* QuaternionBetween(Quaternion* out, const Vec3& a, const Vec3& b) {
    Vec3 axis;
    float angle = 0;
    AxisAngleBetween(&axis, &angle, a, b);
    *out = platform::QuaternionRotationAxis(axis, angle);
    return out;
}
