// Geometry helpers shared by the battle stage (collision meshes, picking, field objects) and
// the effects (orientation of effect objects), on the vectors, matrices and quaternions of
// platform/math (left-handed, row vectors).
//
// Other names of the same functions elsewhere in the design: FitSubsetSegment is
// SubsetCapsule, RotationMatrixAligning is AlignDirections. Closest points of two lines are
// those of the two segments (both parameters clamped to 0..1). Planes are platform/math's
// (PlaneFromPoints, PlaneFromPointNormal, PlaneIntersectLine).
#pragma once

#include <cstdint>

#include "platform/gfx/gfx.h"
#include "platform/math/math.h"

// 1 when p lies in the triangle a, b, c seen from above (x and z only, borders included),
// else 0; a degenerate triangle holds no point.
int PointInTriangleXZ(const platform::Vec3& p, const platform::Vec3& a, const platform::Vec3& b,
                      const platform::Vec3& c);

// Axis and angle of the rotation that turns unit vector a onto unit vector b. The axis is
// a x b, not normalised; for (anti)parallel vectors it falls back to y x a, then z x a, and
// the angle is 0 or pi. Returns `axis`.
platform::Vec3* AxisAngleBetween(platform::Vec3* axis, float* angle, const platform::Vec3& a,
                                 const platform::Vec3& b);

// The unit vector perpendicular to unit vector a in the plane of a and b; for b parallel
// to a, the y axis without its part along a, then the z axis. Returns `out`.
platform::Vec3* PerpendicularUnit(platform::Vec3* out, const platform::Vec3& a,
                                  const platform::Vec3& b);

// What the pick ray is computed from: the transforms and the back-buffer size.
struct PickRayView {
    platform::Matrix world, view, projection;
    uint32_t backBufferWidth = 0, backBufferHeight = 0;
};
struct ScreenSize {
    int32_t width = 0, height = 0;
};
// The ray through screen pixel (x, y), in the object space of the world transform. The
// screen may be a destination rectangle of a scaled source rectangle of the back buffer
// (each optional; the base size defaults to the back buffer). The direction is not
// normalised. 1; 0 (and zero vectors) when the sizes or the transforms give no ray.
int ScreenToPickRay(platform::Vec3* origin, platform::Vec3* direction, int x, int y,
                    const platform::GfxRect* source, const platform::GfxRect* destination,
                    const ScreenSize* size, const PickRayView& view);
// The same with the transforms cached in D3DApplication; 0 without an application object.
int ScreenToPickRay(platform::Vec3* origin, platform::Vec3* direction, int x, int y,
                    const platform::GfxRect* source = nullptr,
                    const platform::GfxRect* destination = nullptr,
                    const ScreenSize* size = nullptr);

// The closest points of segments p0-p1 and q0-q1, with their parameters s and t clamped
// each to 0..1 (an undefined one is 0; t is not recomputed from the clamped s). False when
// the segments are parallel; then s is that of the point nearest q0 and t that of the
// point nearest p0.
bool ClosestPointsOfLines(platform::Vec3* out1, platform::Vec3* out2, float* s, float* t,
                          const platform::Vec3& p0, const platform::Vec3& p1,
                          const platform::Vec3& q0, const platform::Vec3& q1);

// The vertices of one part of a mesh.
struct SubsetIndexList {
    uint32_t count = 0;
    const uint16_t* indices = nullptr;
};

// What the subset functions read of a mesh: its vertices, each beginning with its position
// (three floats).
class MeshVertexSource {
  public:
    virtual ~MeshVertexSource() = default;
    // Locks the vertices read-only.
    virtual platform::GfxResult LockVertices(const uint8_t** data) = 0;
    virtual void UnlockVertices() = 0;
    virtual uint32_t VertexCount() const = 0;
    virtual uint32_t VertexStride() const = 0;
};

// A mesh's vertex buffer with its vertex size.
class VertexBufferMesh : public MeshVertexSource {
  public:
    // The buffer is not owned and must outlive this view.
    VertexBufferMesh(platform::GfxVertexBuffer* buffer, uint32_t stride);
    platform::GfxResult LockVertices(const uint8_t** data) override;
    void UnlockVertices() override;
    uint32_t VertexCount() const override;
    uint32_t VertexStride() const override { return stride_; }

  private:
    platform::GfxVertexBuffer* buffer_;
    uint32_t stride_;
};

// Index lists come from mesh files: an index outside the mesh's vertices (or a vertex
// smaller than a position) is left out of every sum, bound and fit below.

// The mean position of the listed vertices; (0, 0, 0) for an empty list. The lock's result.
platform::GfxResult SubsetCentroid(MeshVertexSource& mesh, const SubsetIndexList& list,
                                   platform::Vec3* centre);
// The axis-aligned bounds of the listed vertices; a side no vertex reaches is the centre's
// coordinate (so an empty list gives the centre twice). The lock's result.
platform::GfxResult SubsetBounds(MeshVertexSource& mesh, const SubsetIndexList& list,
                                 const platform::Vec3& centre, platform::Vec3* minimum,
                                 platform::Vec3* maximum);
// Two end points and two radii fitted around the listed vertices. Per axis, the offsets of
// the vertices from the centre are averaged separately on the negative and the positive
// side; end 0 is the longest negative mean, end 1 the longest positive one (ties: the later
// axis), each scaled out to the extreme offset on its axis. Radius k is the square root of
// the largest |d|^2 (1 - |unit(d) . unit(end k)|) over the vertices on its side, d being
// the vertex's offset from the end. A side without vertices leaves its end unscaled (at
// the centre when the mean is zero). The lock's result.
platform::GfxResult SubsetCapsule(MeshVertexSource& mesh, const SubsetIndexList& list,
                                  const platform::Vec3& centre, platform::Vec3 ends[2],
                                  float radii[2]);

// The rotation that turns direction a into c and then the turned up vector b into d (about
// c when the turned b is opposite to d). Returns `out`.
platform::Matrix* AlignDirections(platform::Matrix* out, const platform::Vec3& a,
                                  const platform::Vec3& b, const platform::Vec3& c,
                                  const platform::Vec3& d);
// The rotation quaternion from unit vector a to unit vector b. Returns `out`.
platform::Quaternion* QuaternionBetween(platform::Quaternion* out, const platform::Vec3& a,
                                        const platform::Vec3& b);
