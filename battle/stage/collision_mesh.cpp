// Index: [SECTION] Loading, [SECTION] Face data, [SECTION] Walks, [SECTION] Queries,
// [SECTION] Decals
#include "battle/stage/collision_mesh.h"

#include <cmath>
#include <string>
#include <vector>

#include "foundation/d3d_application.h"
#include "foundation/file_layer.h"
#include "foundation/geometry.h"
#include "foundation/log.h"

using namespace platform;

// Besides the arrays this puts bestDistance back to the largest float. With no faces left, the
// queries answer -1.
void CollisionMesh::Clear() {
    attributes.Clear();
    materials.Clear();
    faces.Clear();
    adjacency.Clear();
    positions.Clear();
    vertexNormals.Clear();
    visited.Clear();
    centroids.Clear();
    circleCentres.Clear();
    circleRadii.Clear();
    faceNormals.Clear();
    planes.Clear();
    faceMaterials.Clear();
    bestDistance = 3.4028235e38f;
}

CollisionMesh& TheCollisionMesh() {
    static CollisionMesh mesh;
    return mesh;
}

void Collision_Release() {
    TheCollisionMesh().Clear();
}

// [SECTION] Loading

namespace {

// Hands `result` back so that a caller can log and return in one statement.
GfxResult Fail(const char* where, const char* what, GfxResult result) {
    LogPrintf("Collision: %s: %s", where, what);
    return result;
}
constexpr char kSetWhere[] = "SetCollisionFromMesh: ";
constexpr char kInvalid[] = "invalid mesh-data.";

// Reads one 12-byte component at `offset` of each vertex of a mesh in the format `fvf`
// (cloned when the mesh has another).
GfxResult ReadComponent(XMesh* mesh, uint32_t fvf, uint32_t offset, CountedArray<Vec3>& out) {
    // Normals are always computed afresh, on a copy.
    XMesh* source = mesh;
    // The second test forces a clone even when the format already matches, since ComputeNormals
    // writes into the mesh it is given and the caller's must stay as it was.
    if (mesh->GetFVF() != fvf || (fvf & kFvfNormal)) {
        GfxResult r = mesh->CloneMeshFVF(kMeshSystemMem, fvf, mesh->GetDevice(), &source);
        if (GfxFailed(r)) return r;
    }
    GfxResult r = kGfxOk;
    if (fvf & kFvfNormal && source != mesh) r = ComputeNormals(source, nullptr);
    void* data = nullptr;
    if (!GfxFailed(r)) r = source->LockVertexBuffer(kLockReadOnly, &data);
    if (!GfxFailed(r)) {
        // The stride is taken from the mesh actually locked, which may be the clone.
        const uint32_t n = source->GetNumVertices(), stride = source->GetNumBytesPerVertex();
        if (!out.Resize(n)) {
            r = kGfxOutOfMemory;
        } else {
            for (uint32_t i = 0; i < n; ++i)
                std::memcpy(&out[i], static_cast<const uint8_t*>(data) + i * stride + offset, 12);
        }
        source->UnlockVertexBuffer();
    }
    // Only the clone is released here; the caller keeps its own mesh. The path is shared by
    // success and failure, so a failed lock or allocation does not leak the clone.
    if (source != mesh) source->Release();
    return r;
}

// Copies and checks the mesh first and derives the per-face data last. A failure can leave `c`
// half filled, and SetCollisionFromMesh then empties it.
GfxResult FillFromMesh(CollisionMesh& c, XMesh* mesh, const uint32_t* adjacency,
                       const XMaterial* materials, uint32_t material_count) {
    const uint32_t vertices = mesh->GetNumVertices(), faces = mesh->GetNumFaces();
    uint32_t ranges = 0;
    // The first call, without a buffer, only asks for the number of ranges; the second copies
    // them.
    mesh->GetAttributeTable(nullptr, &ranges);
    if (ranges) {
        if (!c.attributes.Resize(ranges)) return kGfxOutOfMemory;
        mesh->GetAttributeTable(c.attributes.data, &ranges);
    }
    if (vertices == 0 || faces == 0 || (mesh->GetFVF() & kFvfPositionMask) != kFvfXyz)
        return Fail(kSetWhere, kInvalid, kGfxFail);
    // Ranges must lie inside the faces and name a material (or none, -1).
    for (uint32_t i = 0; i < c.attributes.count; ++i) {
        const XAttributeRange& a = c.attributes[i];
        // The first test keeps the subtraction from wrapping. With 100 faces, a range starting at
        // 90 with 20 faces fails because 20 > 10.
        if (a.face_start > faces || a.face_count > faces - a.face_start ||
            (a.attrib_id != 0xFFFFFFFFu && a.attrib_id >= material_count))
            return Fail(kSetWhere, kInvalid, kGfxFail);
    }
    // Without materials the array stays empty, and CreateFaceInfo then refuses the mesh.
    if (materials && material_count) {
        if (!c.materials.Resize(material_count)) return kGfxOutOfMemory;
        for (uint32_t i = 0; i < material_count; ++i) c.materials[i] = materials[i].material;
    }

    void* indices = nullptr;
    GfxResult r = mesh->LockIndexBuffer(kLockReadOnly, &indices);
    if (GfxFailed(r)) return Fail(kSetWhere, GfxResultName(r), r);
    const bool wide = mesh->GetOptions() & kMesh32Bit;
    // A failed allocation shares the flag with a bad index, so either one skips or ends the loop
    // and the buffer is still unlocked. Later code looks up positions by these indices without
    // testing them, so one index at or past the vertex count rejects the whole mesh.
    bool in_range = c.faces.Resize(faces);
    for (uint32_t f = 0; in_range && f < faces; ++f) {
        for (int k = 0; k < 3; ++k) {
            const uint32_t v = wide ? static_cast<const uint32_t*>(indices)[f * 3 + k]
                                    : static_cast<const uint16_t*>(indices)[f * 3 + k];
            c.faces[f].v[k] = v;
            in_range = in_range && v < vertices;
        }
    }
    mesh->UnlockIndexBuffer();
    if (!in_range) return Fail(kSetWhere, kInvalid, kGfxFail);

    if (!c.adjacency.Resize(faces * 3)) return kGfxOutOfMemory;
    if (adjacency) {
        std::memcpy(c.adjacency.data, adjacency, faces * 12u);
    } else {
        // A tolerance of zero joins faces only where their corners coincide exactly; across a gap
        // there is no neighbour, and a walk cannot cross there.
        r = mesh->GenerateAdjacency(0.0f, c.adjacency.data);
        if (GfxFailed(r)) return Fail(kSetWhere, GfxResultName(r), r);
    }
    // Rounded up to whole bytes: 9 faces need 2.
    if (!c.visited.Resize((faces + 7) / 8)) return kGfxOutOfMemory;
    r = ReadComponent(mesh, kFvfXyz, 0, c.positions);
    if (GfxFailed(r)) return Fail(kSetWhere, GfxResultName(r), r);
    // Offset 12 skips the position, which comes first in each vertex.
    r = ReadComponent(mesh, kFvfXyz | kFvfNormal, 12, c.vertexNormals);
    if (GfxFailed(r)) return Fail(kSetWhere, GfxResultName(r), r);
    // Works on the global mesh, which is the one `c` refers to, and needs the faces, positions and
    // materials stored above.
    return CreateFaceInfo() ? kGfxOk : kGfxFail;
}

}  // namespace

GfxResult SetCollisionFromMesh(XMesh* mesh, const uint32_t* adjacency, const XMaterial* materials,
                               uint32_t material_count) {
    CollisionMesh& c = TheCollisionMesh();
    // The old mesh goes before the input is checked, so even a null mesh leaves nothing to stand
    // on.
    c.Clear();
    if (!mesh) return Fail(kSetWhere, kInvalid, kGfxFail);
    const GfxResult r = FillFromMesh(c, mesh, adjacency, materials, material_count);
    if (GfxFailed(r)) c.Clear();
    return r;
}

GfxResult Collision_LoadFromMemory(std::span<const uint8_t> file, const char* path,
                                   GfxDevice* device) {
    Collision_Release();
    XMeshFromFile loaded;
    std::string reason;
    GfxResult r = LoadMeshFromXInMemory(file, kMeshSystemMem, device, false, &loaded, &reason);
    if (GfxFailed(r)) {
        LogPrintf("Collision: %s: %s (%s: %s)", "Collision_Load: ", GfxResultName(r),
                  path ? path : "", reason.c_str());
    } else {
        r = SetCollisionFromMesh(loaded.mesh, nullptr, loaded.materials.data(),
                                 static_cast<uint32_t>(loaded.materials.size()));
    }
    // Everything needed has been copied into the global mesh by now, so the loaded one can go on
    // success and failure alike.
    if (loaded.mesh) loaded.mesh->Release();
    return r;
}

GfxResult Collision_Load(const char* path) {
    // Done before the file is read, so a missing file does not leave the previous field's mesh in
    // place.
    Collision_Release();
    LocalBuffer file;
    file.data = path ? LoadWholeFile(path, &file.size) : nullptr;
    if (!file.data) {
        LogPrintf("Collision: %s: loading error. %s", "Collision_Load: ", path ? path : "");
        return kGfxFail;
    }
    D3DApplication* app = D3DApp();
    if (!app || !app->device) return Fail("Collision_Load: ", "no device.", kGfxInvalidCall);
    return Collision_LoadFromMemory({file.data, file.size}, path, app->device.get());
}

// [SECTION] Face data

bool CreateFaceInfo() {
    CollisionMesh& c = TheCollisionMesh();
    const uint32_t n = c.faces.count;
    if (n == 0 || c.positions.count == 0 || c.materials.count == 0) {
        LogPrintf("Collision: %s: %s", "CreateFaceInfo: ", "error.");
        return false;
    }
    if (!c.faceMaterials.Resize(n) || !c.centroids.Resize(n) || !c.circleCentres.Resize(n) ||
        !c.circleRadii.Resize(n) || !c.faceNormals.Resize(n) || !c.planes.Resize(n))
        return false;
    // Where ranges overlap, the later one wins. In freshly made arrays, faces that no range gives
    // a material keep the zero written by Resize, which is a valid index because at least one
    // material exists.
    for (uint32_t i = 0; i < c.attributes.count; ++i) {
        const XAttributeRange& a = c.attributes[i];
        if (a.attrib_id == 0xFFFFFFFFu) continue;
        for (uint32_t f = a.face_start; f < a.face_start + a.face_count; ++f)
            c.faceMaterials[f] = static_cast<int32_t>(a.attrib_id);
    }
    for (uint32_t f = 0; f < n; ++f) {
        const Vec3& a = c.positions[c.faces[f].v[0]];
        const Vec3& b = c.positions[c.faces[f].v[1]];
        const Vec3& d = c.positions[c.faces[f].v[2]];
        c.centroids[f] = (a + b + d) * 0.33333334f;
        const Vec3 lo{std::min({a.x, b.x, d.x}), std::min({a.y, b.y, d.y}),
                      std::min({a.z, b.z, d.z})};
        const Vec3 hi{std::max({a.x, b.x, d.x}), std::max({a.y, b.y, d.y}),
                      std::max({a.z, b.z, d.z})};
        // The circle lies in x-z around the middle of the face's bounding box, with half the box's
        // diagonal as radius, so it encloses the triangle seen from above. A box 6 wide and 8 deep
        // gives radius 5. Height plays no part in the radius.
        c.circleCentres[f] = (lo + hi) * 0.5f;
        c.circleRadii[f] =
            0.5f * std::sqrt((hi.z - lo.z) * (hi.z - lo.z) + (hi.x - lo.x) * (hi.x - lo.x));
        // The winding decides which way is up: corners (0,0,0), (0,0,1), (1,0,0) give (0,1,0),
        // which counts as ground, and the reverse order gives a face that does not.
        c.faceNormals[f] = Normalize(Cross(Normalize(a - b), Normalize(b - d)));
        c.planes[f] = PlaneFromPoints(a, b, d);
    }
    return true;
}

// [SECTION] Walks

namespace {

bool IsGround(const CollisionMesh& c, uint32_t f) {
    // The threshold lies just below zero, so a normal with y exactly 0 passes; for such a face the
    // plane test in VerticalHit has to decide.
    return c.faceNormals[f].y > kGroundThreshold;
}

// Looks from above only, so faces stacked over each other can all contain p; the callers choose
// between them by vertical distance.
bool Contains(const CollisionMesh& c, uint32_t f, const Vec3& p) {
    return PointInTriangleXZ(p, c.positions[c.faces[f].v[0]], c.positions[c.faces[f].v[1]],
                             c.positions[c.faces[f].v[2]]) != 0;
}

// The hit of the vertical line through p on the face's plane, and its squared distance.
bool VerticalHit(const CollisionMesh& c, uint32_t f, const Vec3& p, Vec3* hit, float* measure) {
    // The second point only gives the direction. The plane may be hit above or below p, and
    // outside the triangle too, so the callers test containment separately where they need it. A
    // plane 3 below p measures 9.
    const Vec3 up{p.x, p.y + 1.0f, p.z};
    if (!PlaneIntersectLine(hit, c.planes[f], p, up)) return false;
    const Vec3 d = *hit - p;
    *measure = Dot(d, d);
    return true;
}

float DistanceXZ(const Vec3& a, const Vec3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
}

// Must run before each walk. Bits left from an earlier walk would end the next one at its start
// face, and an old bestDistance would turn away good hits.
void ResetWalk(CollisionMesh& c) {
    if (c.visited.count) std::memset(c.visited.data, 0, c.visited.count);
    c.bestDistance = 3.4028235e38f;
}

// True only on the first visit since the last reset. Face 10 is bit 2 of byte 1.
bool Visit(CollisionMesh& c, uint32_t f) {
    uint8_t& byte = c.visited[f / 8];
    const uint8_t bit = static_cast<uint8_t>(1u << (f % 8));
    if (byte & bit) return false;
    byte |= bit;
    return true;
}

// Depth first from `start` in the order of a recursive walk (each face, then its three
// neighbours in turn), on an explicit stack. `visit` answers whether the walk goes on to
// the face's neighbours.
template <class Visitor>
void WalkFaces(CollisionMesh& c, uint32_t start, Visitor visit) {
    const uint32_t n = c.faces.count;
    if (start >= n) return;
    std::vector<uint32_t> stack{start};
    while (!stack.empty()) {
        const uint32_t f = stack.back();
        stack.pop_back();
        // A face is marked when popped, not when pushed, so it may wait on the stack more than
        // once and later copies are dropped here. Marking it on pushing would change the order of
        // the walk.
        if (!Visit(c, f) || !visit(f)) continue;
        // Pushed from last to first, so that neighbour 0 is popped first.
        for (int k = 2; k >= 0; --k) {
            const uint32_t g = c.adjacency[f * 3 + k];
            // Values not below the face count mean an open edge.
            if (g < n) stack.push_back(g);
        }
    }
}

// The reached ground face with the smallest measure at t (containing t in x-z when asked).
int NeighbourWalk(CollisionMesh& c, uint32_t start, const Vec3& t, float reach, bool containing,
                  Vec3* hit) {
    int result = -1;
    WalkFaces(c, start, [&](uint32_t f) {
        // A face out of reach is not expanded either, so ground that can be reached only through
        // such faces is not found.
        if (DistanceXZ(t, c.circleCentres[f]) > c.circleRadii[f] + reach) return false;
        Vec3 h;
        float measure;
        // Faces that fail these tests are still walked through, so a wall does not stop the
        // search. The strict comparison keeps the first face found on a tie, and `hit` is written
        // only together with a result.
        if (IsGround(c, f) && (!containing || Contains(c, f, t)) &&
            VerticalHit(c, f, t, &h, &measure) && measure < c.bestDistance) {
            c.bestDistance = measure;
            result = static_cast<int>(f);
            *hit = h;
        }
        return true;
    });
    return result;
}

}  // namespace

int Collision_FindGround(const Vec3& p, Vec3* hit) {
    CollisionMesh& c = TheCollisionMesh();
    int best = -1;
    // Keeps its own best measure instead of the mesh's, so this scan needs no ResetWalk and
    // disturbs no walk state. On a tie the lowest face index wins.
    float best_measure = 3.4028235e38f;
    for (uint32_t f = 0; f < c.faces.count; ++f) {
        Vec3 h;
        float measure;
        if (IsGround(c, f) && Contains(c, f, p) && VerticalHit(c, f, p, &h, &measure) &&
            measure < best_measure) {
            best_measure = measure;
            best = static_cast<int>(f);
            if (hit) *hit = h;
        }
    }
    return best;
}

// [SECTION] Queries

int Collision_Move(CollisionWalker* walker, const Vec3& v) {
    CollisionMesh& c = TheCollisionMesh();
    if (!walker || c.faces.count == 0) return -1;
    // All work is done on a copy that is stored only at the end, which is how a failed move leaves
    // the walker unchanged.
    CollisionWalker w = *walker;
    w.flags &= ~6u;
    // A walker without a face is first put on the ground under it, at the centroid of that face,
    // and the move then starts from there and not from its old position.
    if (w.face >= c.faces.count) {
        const int f = Collision_FindGround(w.position, nullptr);
        if (f < 0) return -1;
        w.face = static_cast<uint32_t>(f);
        w.position = c.centroids[w.face];
    }
    const Vec3 target = w.position + v;
    // Only the horizontal length counts: v = (3, 5, 4) with radius 0.5 gives 5 + 0.5 + 1 = 6.5.
    // The y part still shifts the target and so decides which of several stacked floors is
    // nearest.
    const float reach = std::sqrt(v.x * v.x + v.z * v.z) + w.radius + 1.0f;
    Vec3 hit;
    ResetWalk(c);
    int f = NeighbourWalk(c, w.face, target, reach, true, &hit);
    // No ground face in reach contains the target, as at the rim of the mesh. The second walk
    // takes the face whose plane, extended beyond its edges, passes nearest in height. It needs
    // its own reset because the first walk has marked the faces.
    if (f < 0) {
        ResetWalk(c);
        f = NeighbourWalk(c, w.face, target, reach, false, &hit);
    }
    if (f < 0) return -1;
    w.face = static_cast<uint32_t>(f);
    w.flags &= ~1u;
    // The height comes from the plane, so the walker follows the ground and the vertical part of v
    // is not kept.
    w.position = {target.x, hit.y, target.z};
    w.accepted = w.position;
    *walker = w;
    return f;
}

int Collision_Place(CollisionWalker* walker, const Vec3& p) {
    CollisionMesh& c = TheCollisionMesh();
    if (!walker || c.faces.count == 0) return -1;
    CollisionWalker w = *walker;
    w.flags &= ~6u;
    w.position = p;
    // Scans all faces, because the walker's old face may be far from p; the walk below then needs
    // this one as its start.
    const int first = Collision_FindGround(p, nullptr);
    if (first < 0) return -1;
    Vec3 hit;
    ResetWalk(c);
    const int f = NeighbourWalk(c, static_cast<uint32_t>(first), p, w.radius + 1.0f, true, &hit);
    if (f >= 0) {
        w.face = static_cast<uint32_t>(f);
    } else {
        w.face = static_cast<uint32_t>(first);
        w.position = c.centroids[w.face];
    }
    // A move by nothing sets the height to the ground, records the accepted position and clears
    // bit 0, so placing and moving end in the same state.
    const int settled = Collision_Move(&w, {0, 0, 0});
    if (settled < 0) return -1;
    *walker = w;
    return settled;
}

// [SECTION] Decals

namespace {

struct DecalVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
// Must match the vertex format set for drawing: 12 bytes of position, 4 of colour and 8 of texture
// coordinates.
static_assert(sizeof(DecalVertex) == 24);

bool RangeMeets(float a, float b) {
    return std::max(a, b) >= 0.0f && std::min(a, b) <= 1.0f;
}

}  // namespace

int Collision_ProjectDecal(CollisionWalker* walker, float angle, float lift, uint32_t colour,
                           const float scale[2]) {
    CollisionMesh& c = TheCollisionMesh();
    if (!walker || c.faces.count == 0) return -1;
    // Unlike a move, this stores the found face in the walker straight away and leaves its
    // position alone.
    if (walker->face >= c.faces.count) {
        const int f = Collision_FindGround(walker->position, nullptr);
        if (f < 0) return -1;
        walker->face = static_cast<uint32_t>(f);
        walker->flags &= ~6u;
    }
    // A probe without size (or a decal scaled to nothing) covers no texel: nothing is drawn,
    // where 1 / (2 radius) would fill the vertices with infinities.
    const float s0 = scale ? scale[0] : 1.0f, s1 = scale ? scale[1] : 1.0f;
    D3DApplication* app = D3DApp();
    GfxDevice* device = app ? app->device.get() : nullptr;
    // Written as negated comparisons so that NaN is turned away as well. The face is still
    // answered, although nothing is drawn.
    if (!(walker->radius > 0.0f) || !(s0 > 0.0f) || !(s1 > 0.0f) || !device)
        return static_cast<int>(walker->face);
    const float reach = walker->radius * std::max(s0, s1) + 1.0f;
    // Brings the decal's centre to the origin first and turns second; the other order would swing
    // the mesh around the world's origin.
    const Matrix m =
        MatrixTranslation(-walker->position.x, -walker->position.y, -walker->position.z) *
        MatrixRotationY(-angle);
    // Maps the probe's width onto the texture: with radius 2 and scale 1, local x from -2 to 2
    // becomes u from 0 to 1. Scale 2 halves the factor, so the decal covers twice the width. v
    // runs against z.
    const float k = 1.0f / (2.0f * walker->radius);
    const float su = k / s0, sv = k / s1;
    const Vec3 centre = walker->position;
    device->SetFVF(kFvfXyz | kFvfDiffuse | kFvfTex1);
    ResetWalk(c);
    WalkFaces(c, walker->face, [&](uint32_t f) {
        if (DistanceXZ(centre, c.circleCentres[f]) > c.circleRadii[f] + reach) return false;
        const float ny = c.faceNormals[f].y;
        // Such a face gets no decal but is walked through, so the decal can continue on the far
        // side.
        if (ny < kDecalThreshold || c.materials[c.faceMaterials[f]].diffuse.a == 0.0f) return true;
        DecalVertex tri[3];
        for (int i = 0; i < 3; ++i) {
            const uint32_t vi = c.faces[f].v[i];
            const Vec3 local = Vec3TransformCoord(c.positions[vi], m);
            // Lifted along the vertex normals to keep the decal off the surface it copies. The
            // texture coordinates come from the unlifted point, so the lift does not shift the
            // image.
            const Vec3 p = c.positions[vi] + c.vertexNormals[vi] * lift;
            tri[i] = {p.x, p.y, p.z, 0, local.x * su + 0.5f, 0.5f - local.z * sv};
        }
        bool meets = false;
        for (int e = 0; e < 3 && !meets; ++e) {
            const DecalVertex& a = tri[e];
            const DecalVertex& b = tri[(e + 1) % 3];
            // Compares the edge's bounding box with the texture square, so it may accept an edge
            // that only passes a corner, such as (-0.5, 0.4) to (0.4, -0.5).
            meets = RangeMeets(a.u, b.u) && RangeMeets(a.v, b.v);
        }
        if (!meets) return true;
        // The normal's y is 1 on level ground and falls with the slope; faces tilted just past
        // vertical get 0.
        const float shade = std::max(0.0f, ny);
        uint32_t shaded = 0;
        // Runs over all four bytes, so alpha fades with the slope too: 0x80FFFFFF at 0.5 becomes
        // 0x407F7F7F.
        for (int ch = 0; ch < 32; ch += 8)
            shaded |= static_cast<uint32_t>(static_cast<float>((colour >> ch) & 0xFF) * shade)
                      << ch;
        for (DecalVertex& v : tri) v.colour = shaded;
        device->DrawPrimitiveUP(kPrimTriangleList, 1, tri, sizeof(DecalVertex));
        return true;
    });
    return static_cast<int>(walker->face);
}
