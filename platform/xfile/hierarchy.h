// Frame hierarchies from X files: frames with their transforms and mesh containers (a mesh
// on the device with its materials, adjacency and skin), allocated through the caller's
// callbacks so that callers can extend the records; the file's animation sets in an
// animation controller whose outputs are the frames' transforms; top-level data the
// caller reads itself through a second callback. Also a file's meshes merged into one.
//
// What a file must satisfy (else the load fails with kXFileInvalidData and the reason):
// every count agrees with the data it counts, face corners name existing vertices and
// normals, texture coordinates come one per vertex, material indices name materials, skin
// weights name existing vertices, animation keys carry the values their type needs. Faces
// with more than three corners become fans of triangles; faces are sorted by material and
// the attribute table says where each material's faces lie.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/xfile/animation.h"
#include "platform/xfile/mesh.h"
#include "platform/xfile/xfile.h"

namespace platform {

struct XMaterial {
    GfxMaterial material;          // diffuse is the file's face colour; ambient is zero
    std::string texture_filename;  // empty without a texture
};

struct XMeshData {
    uint32_t type = kMeshDataMesh;
    XMesh* mesh = nullptr;
};

// The records the allocator makes; callers derive their own from them.
struct XMeshContainer {
    char* name = nullptr;
    XMeshData mesh_data;
    XMaterial* materials = nullptr;
    void* effects = nullptr;
    uint32_t num_materials = 0;
    uint32_t* adjacency = nullptr;  // three per face
    XSkinInfo* skin_info = nullptr;
    XMeshContainer* next = nullptr;
};

struct XFrame {
    char* name = nullptr;
    Matrix transformation = MatrixIdentity();
    XMeshContainer* mesh_container = nullptr;
    XFrame* sibling = nullptr;
    XFrame* first_child = nullptr;
};

class XAllocateHierarchy {
  public:
    virtual GfxResult CreateFrame(const char* name, XFrame** out) = 0;
    // The arguments belong to the loader: copy what is kept (the mesh and skin are counted
    // objects; take a reference to keep them).
    virtual GfxResult CreateMeshContainer(const char* name, const XMeshData& mesh_data,
                                          const XMaterial* materials, const void* effects,
                                          uint32_t num_materials, const uint32_t* adjacency,
                                          XSkinInfo* skin_info, XMeshContainer** out) = 0;
    virtual GfxResult DestroyFrame(XFrame* frame) = 0;
    virtual GfxResult DestroyMeshContainer(XMeshContainer* container) = 0;

  protected:
    ~XAllocateHierarchy() = default;
};

class XLoadUserData {
  public:
    // Top-level data objects other than frames, meshes, animation sets and materials.
    virtual GfxResult LoadTopLevelData(const XFileData& data) = 0;
    // Children of frames and meshes the loader does not read itself.
    virtual GfxResult LoadFrameChildData(XFrame* frame, const XFileData& data) = 0;
    virtual GfxResult LoadMeshChildData(XMeshContainer* container, const XFileData& data) = 0;

  protected:
    ~XLoadUserData() = default;
};

// Builds the hierarchy of a parsed file: the top-level frames in file order as siblings,
// after an unnamed frame holding the meshes outside any frame when there are some. `controller`
// (may be null) gets the animation controller when the file has animation sets: the sets
// in file order, two tracks, set 0 on track 0 (enabled), the frames registered as outputs.
// On failure everything made so far is destroyed through `alloc` and the outputs stay null.
GfxResult LoadMeshHierarchyFromX(const XFileDocument& document, uint32_t options, GfxDevice* device,
                                 XAllocateHierarchy* alloc, XLoadUserData* user_data, XFrame** root,
                                 XAnimationController** controller, std::string* reason);
GfxResult LoadMeshHierarchyFromXInMemory(std::span<const uint8_t> file, uint32_t options,
                                         GfxDevice* device, XAllocateHierarchy* alloc,
                                         XLoadUserData* user_data, XFrame** root,
                                         XAnimationController** controller, std::string* reason);

// Every mesh of the file in one mesh, each placed by the transforms of its frames, with the
// materials of all of them. `adjacency` may be null.
struct XMeshFromFile {
    XMesh* mesh = nullptr;  // one reference for the caller
    std::vector<XMaterial> materials;
    std::vector<uint32_t> adjacency;
};
GfxResult LoadMeshFromXInMemory(std::span<const uint8_t> file, uint32_t options, GfxDevice* device,
                                bool want_adjacency, XMeshFromFile* out, std::string* reason);

// Destroys a hierarchy: every container and frame through `alloc`.
GfxResult FrameDestroy(XFrame* root, XAllocateHierarchy* alloc);
// The first frame of that name, depth first from `root` (siblings of `root` included).
XFrame* FrameFind(XFrame* root, const char* name);
// Registers every named frame's transformation as an output of the controller.
GfxResult FrameRegisterNamedMatrices(XFrame* root, XAnimationController* controller);
// Named frames below and beside `root`.
uint32_t FrameNumNamedMatrices(const XFrame* root);

}  // namespace platform
