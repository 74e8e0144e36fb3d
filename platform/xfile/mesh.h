// Meshes on the drawing device: a vertex buffer in a flexible vertex format, an index buffer
// of triangles (16-bit indices, 32-bit ones with kMesh32Bit or when the mesh has more than
// 65 535 vertices), an attribute (material number) per face and the attribute table of
// face and vertex ranges by which DrawSubset draws one material. Skin information moves
// the vertices of a bind-pose copy into a mesh by bone matrices, in software.
//
// Counted objects: Create hands out one reference; Release frees at zero. A mesh holds its
// device pointer without a reference; it must be released before the device.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/math/math.h"

namespace platform {

// Mesh options: where the buffers live and how they are used.
enum : uint32_t {
    kMesh32Bit = 0x1,
    kMeshVbSystemMem = 0x10,
    kMeshVbManaged = 0x20,
    kMeshVbWriteOnly = 0x40,
    kMeshVbDynamic = 0x80,
    kMeshIbSystemMem = 0x100,
    kMeshIbManaged = 0x200,
    kMeshIbWriteOnly = 0x400,
    kMeshIbDynamic = 0x800,
    kMeshSystemMem = kMeshVbSystemMem | kMeshIbSystemMem,
    kMeshManaged = kMeshVbManaged | kMeshIbManaged,  // 0x220
};
// 16-bit indices reach this many vertices.
inline constexpr uint32_t kMaxVertices16 = 65535;

// Kinds of mesh data a mesh container can hold; the loaders make meshes only.
enum : uint32_t { kMeshDataMesh = 1, kMeshDataProgressive = 2, kMeshDataPatch = 3 };

struct XAttributeRange {
    uint32_t attrib_id = 0;
    uint32_t face_start = 0, face_count = 0;
    uint32_t vertex_start = 0, vertex_count = 0;
};

// A face without a neighbour across an edge.
inline constexpr uint32_t kNoNeighbour = 0xFFFFFFFF;

class XMesh {
  public:
    // An empty mesh of that many faces and vertices; its contents are zero.
    static GfxResult Create(uint32_t faces, uint32_t vertices, uint32_t options, uint32_t fvf,
                            GfxDevice* device, XMesh** out);
    XMesh(const XMesh&) = delete;
    XMesh& operator=(const XMesh&) = delete;
    uint32_t AddRef() { return ++ref_count_; }
    uint32_t Release();
    uint32_t RefCount() const { return ref_count_; }

    uint32_t GetNumFaces() const { return faces_; }
    uint32_t GetNumVertices() const { return vertices_; }
    uint32_t GetFVF() const { return fvf_; }
    uint32_t GetOptions() const { return options_; }
    uint32_t GetNumBytesPerVertex() const { return stride_; }
    GfxDevice* GetDevice() const { return device_; }
    GfxVertexBuffer* VertexBuffer() const { return vb_; }
    GfxIndexBuffer* IndexBuffer() const { return ib_; }

    // kLockReadOnly and the other lock flags of the device.
    GfxResult LockVertexBuffer(uint32_t flags, void** data);
    GfxResult UnlockVertexBuffer();
    GfxResult LockIndexBuffer(uint32_t flags, void** data);
    GfxResult UnlockIndexBuffer();
    GfxResult LockAttributeBuffer(uint32_t flags, uint32_t** data);
    GfxResult UnlockAttributeBuffer();

    // With `table` null only the size is given; otherwise `*size` entries are written.
    GfxResult GetAttributeTable(XAttributeRange* table, uint32_t* size) const;
    // Ranges must lie inside the faces and vertices of the mesh.
    GfxResult SetAttributeTable(const XAttributeRange* table, uint32_t size);
    // Draws the faces of one attribute as an indexed triangle list; the caller sets material,
    // textures and transforms. Without an attribute table the attribute buffer is scanned.
    GfxResult DrawSubset(uint32_t attrib_id);

    // A copy in another vertex format (components both formats have are copied, new ones are
    // zero) with the indices, attributes and table.
    GfxResult CloneMeshFVF(uint32_t options, uint32_t fvf, GfxDevice* device, XMesh** out) const;
    // Three neighbours per face (kNoNeighbour for none); vertices whose positions differ by
    // at most `epsilon` in each coordinate count as one point.
    GfxResult GenerateAdjacency(float epsilon, uint32_t* adjacency) const;

    // Device reset: DEFAULT-pool buffers are kept in system memory while the device resets
    // and made again afterwards. Nothing happens to buffers of the other pools.
    bool HoldsDefaultBuffers() const;
    GfxResult ReleaseDefaultBuffers();
    GfxResult RestoreDefaultBuffers();

  private:
    XMesh() = default;
    ~XMesh();
    GfxResult MakeBuffers();
    uint32_t ref_count_ = 1;
    GfxDevice* device_ = nullptr;
    uint32_t faces_ = 0, vertices_ = 0, options_ = 0, fvf_ = 0, stride_ = 0;
    GfxVertexBuffer* vb_ = nullptr;
    GfxIndexBuffer* ib_ = nullptr;
    std::vector<uint32_t> attributes_;
    std::vector<XAttributeRange> table_;
    // Contents of released DEFAULT-pool buffers.
    std::vector<uint8_t> saved_vertices_, saved_indices_;
    bool released_ = false;
};

// Vertex normals from the faces: each vertex gets the normalised sum of the normals of the
// faces around its point (vertices at the same position share one). The format must have
// normals. `adjacency` is accepted for the callers' shape; points are found by position.
GfxResult ComputeNormals(XMesh* mesh, const uint32_t* adjacency);

// Skin information: bones by name with their offset matrices and the vertices each moves
// with a weight.
class XSkinInfo {
  public:
    static GfxResult Create(uint32_t vertices, uint32_t fvf, uint32_t bones, XSkinInfo** out);
    XSkinInfo(const XSkinInfo&) = delete;
    XSkinInfo& operator=(const XSkinInfo&) = delete;
    uint32_t AddRef() { return ++ref_count_; }
    uint32_t Release();
    uint32_t RefCount() const { return ref_count_; }

    uint32_t GetNumBones() const { return static_cast<uint32_t>(bones_.size()); }
    uint32_t GetNumVertices() const { return vertices_; }
    uint32_t GetFVF() const { return fvf_; }
    GfxResult SetFVF(uint32_t fvf);
    // Null for a bone outside the skin.
    const char* GetBoneName(uint32_t bone) const;
    GfxResult SetBoneName(uint32_t bone, const char* name);
    const Matrix* GetBoneOffsetMatrix(uint32_t bone) const;
    GfxResult SetBoneOffsetMatrix(uint32_t bone, const Matrix& offset);
    // Vertices must lie below the vertex count.
    GfxResult SetBoneInfluence(uint32_t bone, uint32_t count, const uint32_t* vertices,
                               const float* weights);
    uint32_t GetNumBoneInfluences(uint32_t bone) const;
    GfxResult GetBoneInfluence(uint32_t bone, uint32_t* vertices, float* weights) const;
    // The most bones any one vertex follows.
    GfxResult GetMaxVertexInfluences(uint32_t* most) const;

    // Writes every moved vertex of `source` into `dest` (both in the skin's format and vertex
    // count): position = the weighted sum of position x transform of its bones, normal the
    // same with the inverse transposes when given (else the transforms), normalised. Vertices
    // no bone moves are copied; so are the components other than position and normal.
    GfxResult UpdateSkinnedMesh(const Matrix* bone_transforms, const Matrix* bone_inv_transposes,
                                const void* source, void* dest) const;

  private:
    XSkinInfo() = default;
    ~XSkinInfo() = default;
    void BuildInfluences() const;
    struct Bone {
        std::string name;
        Matrix offset;
        std::vector<uint32_t> vertices;
        std::vector<float> weights;
    };
    uint32_t ref_count_ = 1;
    uint32_t vertices_ = 0, fvf_ = 0;
    std::vector<Bone> bones_;
    // Per vertex, its (bone, weight) pairs from `first_[v]` to `first_[v + 1]`.
    mutable std::vector<uint32_t> first_;
    mutable std::vector<std::pair<uint32_t, float>> influences_;
    mutable bool influences_built_ = false;
};

}  // namespace platform
