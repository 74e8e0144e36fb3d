// The collision ("way") mesh of a battle field: a second X-file mesh that only says where
// units may stand. One global CollisionMesh holds it as per-face search data; the queries
// move a ground-following probe (CollisionWalker) over it, put one onto the ground, and
// project a flat decal (the units' blob shadow) onto the faces under it.
//
// Queries start at the walker's face and spread through neighbouring faces whose bounding
// circle reaches the search circle; the walks run on an explicit stack, so a large mesh
// cannot overflow the call stack.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#include "platform/gfx/gfx.h"
#include "platform/math/math.h"
#include "platform/xfile/hierarchy.h"

// The system's growable array of plain data: resizing copies what fits and frees the old
// block; new elements are not constructed (they are zeroed here, so nothing is read
// uninitialised).
template <class T>
struct CountedArray {
    static_assert(std::is_trivially_copyable_v<T>);
    T* data = nullptr;
    uint32_t count = 0;

    CountedArray() = default;
    CountedArray(const CountedArray&) = delete;
    CountedArray& operator=(const CountedArray&) = delete;
    ~CountedArray() { Clear(); }

    bool Resize(uint32_t n) {
        if (n == 0) {
            Clear();
            return true;
        }
        T* fresh = new (std::nothrow) T[n];
        if (!fresh) return false;
        std::memset(static_cast<void*>(fresh), 0, sizeof(T) * n);
        if (data) std::memcpy(static_cast<void*>(fresh), data, sizeof(T) * std::min(count, n));
        delete[] data;
        data = fresh;
        count = n;
        return true;
    }
    void Clear() {
        delete[] data;
        data = nullptr;
        count = 0;
    }
    T& operator[](uint32_t i) { return data[i]; }
    const T& operator[](uint32_t i) const { return data[i]; }
};

struct CollisionFace {
    uint32_t v[3];  // 32-bit, so meshes beyond 65 535 vertices keep their indices
};

struct CollisionMesh {
    CountedArray<platform::XAttributeRange> attributes;
    CountedArray<platform::GfxMaterial> materials;  // only the diffuse alpha is read
    CountedArray<CollisionFace> faces;
    CountedArray<uint32_t> adjacency;  // three per face; not below the face count: none
    CountedArray<platform::Vec3> positions;
    CountedArray<platform::Vec3> vertexNormals;
    CountedArray<uint8_t> visited;  // one bit per face
    CountedArray<platform::Vec3> centroids;
    CountedArray<platform::Vec3> circleCentres;
    CountedArray<float> circleRadii;
    CountedArray<platform::Vec3> faceNormals;
    CountedArray<platform::Plane> planes;
    CountedArray<int32_t> faceMaterials;
    float bestDistance = 3.4028235e38f;

    uint32_t FaceCount() const { return faces.count; }
    void Clear();
};

// The one collision mesh of the program.
CollisionMesh& TheCollisionMesh();

// Words 9-11 are the caller's and carried unchanged.
struct CollisionWalker {
    platform::Vec3 position{0, 0, 0};
    platform::Vec3 accepted{0, 0, 0};  // last accepted position
    float radius = 0;
    float height = 0;
    uint32_t face = 0xFFFFFFFFu;  // not below the face count: none
    uint32_t user[3] = {0, 0, 0};
    uint32_t flags = 0;  // bits 1, 2 cleared by a move or placement; bit 0 by a good move
};

// Faces pointing at least this little upwards are ground (cos of the float 90 degrees).
inline constexpr float kGroundThreshold = -4.371139e-08f;
// Faces receive decals up to 95 degrees from up.
inline constexpr float kDecalThreshold = -0.0871558f;

// Loads "<name>way.x" through the file layer into the global mesh; on failure it is empty.
platform::GfxResult Collision_Load(const char* path);
// The same from a file image, on the given device (tests and the fuzz target).
platform::GfxResult Collision_LoadFromMemory(std::span<const uint8_t> file, const char* path,
                                             platform::GfxDevice* device);
// Empties and fills the global mesh from a mesh (`adjacency` may be null).
platform::GfxResult SetCollisionFromMesh(platform::XMesh* mesh, const uint32_t* adjacency,
                                         const platform::XMaterial* materials,
                                         uint32_t material_count);
bool CreateFaceInfo();
void Collision_Release();

// The face under the new position, or -1 (walker unchanged).
int Collision_Move(CollisionWalker* walker, const platform::Vec3& v);
int Collision_Place(CollisionWalker* walker, const platform::Vec3& p);
// Draws the decal with the device's current texture and states; the walker's face or -1.
int Collision_ProjectDecal(CollisionWalker* walker, float angle, float lift, uint32_t colour,
                           const float scale[2]);
// The ground face under p over all faces (hits above count as well as below); -1 when none.
int Collision_FindGround(const platform::Vec3& p, platform::Vec3* hit);
