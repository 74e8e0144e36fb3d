// D3DObject: a 3D model loaded from an X file: a frame hierarchy of D3DFrame records whose
// frames carry D3DMesh containers (a mesh with its materials, the textures and names of the
// materials, and for a skinned mesh its bind pose and bone matrices), an animation
// controller whose sets are turned into compressed sets with callback keys at load, event
// tables per animation set from the file's event template (sounds and user events), the
// file's transform template, and a world matrix placing the whole model. Two tracks let one
// animation fade into the next. Skinned meshes are skinned in software whenever a container
// is prepared for drawing.
//
// Objects are counted and kept in the object list (found again by name, so a second user
// duplicates a loaded model instead of loading it again), containers in the mesh list; both
// take part in the device reset and the resource report with the other framework records.
//
// Drawing walk of the owners: write `world`, UpdateAnimation, UpdateFrames, then for each
// frame and container PrepareMeshContainer and per material set the material, the texture
// of `textures` and DrawSubset. DrawMeshes does the walk; owners with states of their own
// per material (`extraTextures`, `materialModes`, `ownerData`) set them in its hook.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/d3d_texture.h"
#include "foundation/ref.h"
#include "platform/gfx/gfx.h"
#include "platform/math/math.h"
#include "platform/xfile/hierarchy.h"  // frames, mesh containers, animation controller

class DSSound;
struct D3DObject;
struct D3DMesh;

// Material modes.
enum : int32_t { kMaterialNormal = 1, kMaterialAtTexture = 2 };
// Event kinds: 0 plays the sound "se%03d" of the event's value; others go to the callback.
enum : uint32_t { kEventSound = 0 };

struct D3DFrame : platform::XFrame {
    // Read on the root only: the object drops it and destroys the tree at zero.
    int32_t refCount = 1;
    // transformation x the parent's combined matrix (the root's parent is the object's world).
    platform::Matrix combined = platform::MatrixIdentity();

    // A copy of the frame, its container chain, its siblings and children (the switch goes
    // to D3DMesh::Clone); null on failure.
    D3DFrame* Clone(bool share) const;
};

// A mesh container. `mesh_data.mesh` is the mesh to draw (for a skinned container the managed
// copy that skinning rewrites); `materials` are the file's materials with the ambient colour
// replaced by the diffuse one and no texture name (the textures are loaded into `textures`).
struct D3DMesh : platform::XMeshContainer {
    int32_t refCount = 1;
    // Where material textures are looked up when SetMaterials gets no path; empty: none.
    std::string sourcePath;
    // Owner fields: copied by Clone, never read by the framework.
    uint32_t ownerSetting = 255;
    std::vector<uint32_t> ownerList;
    std::vector<std::string> materialNames;      // per material; empty: no name
    std::vector<Ref<D3DTexture>> textures;       // per material, or null
    std::vector<Ref<D3DTexture>> extraTextures;  // filled by the owner, released with the record
    std::vector<int32_t> materialModes;          // per material: kMaterialNormal or ...AtTexture
    // The owner's per-material data; clones that share it share one ownership, so it is
    // freed with its last holder.
    std::shared_ptr<void> ownerData;
    int32_t ownerCount = 0;             // use count of ownerData, kept by the owner
    Ref<platform::XMesh> bindPoseMesh;  // the mesh as loaded, for software skinning
    uint32_t attributeCount = 0;        // entries of attributeTable (skinned containers)
    std::vector<platform::XAttributeRange> attributeTable;
    std::vector<const platform::Matrix*> boneMatrixPointers;  // per bone: its frame's combined

    // Appends the record to the mesh list.
    D3DMesh();
    D3DMesh(const D3DMesh&) = delete;
    D3DMesh& operator=(const D3DMesh&) = delete;
    // One reference less; at zero the record frees everything and leaves the list.
    int32_t Release();

    // Copies the file's materials (ambient replaced by diffuse, no texture name kept) and
    // loads their textures beside the X file (`xfile_path`, null: `sourcePath`), names and
    // modes by the "#" convention. On a fresh record only.
    platform::GfxResult SetMaterials(const char* xfile_path, const platform::XMaterial* materials);
    // Copies the names when there are exactly num_materials of them; E_OUTOFMEMORY and no
    // change otherwise.
    platform::GfxResult SetMaterialNames(const std::vector<std::string>* names);
    // For a skinned container: the drawn mesh becomes a managed copy of the bind pose and
    // the object's bone scratch grows to the skin's bone count.
    static platform::GfxResult GenerateSkinnedMesh(D3DObject* object, D3DMesh* container);
    // A copy of this record and of the records after it: meshes, skins, bind poses and
    // textures shared (one more reference each), everything else copied; `share` also
    // shares `ownerData` and copies `ownerCount`. Null on failure.
    D3DMesh* Clone(bool share) const;

  private:
    ~D3DMesh();
};

// An event of an event table as the callbacks see it. For a sound event `value` holds the
// loaded DSSound (null when it failed to load).
struct AnimationEvent {
    uint32_t kind = 0;
    uintptr_t value = 0;
};

// The events of one animation set, from the file's event template.
struct EventTable {
    // Used instead of the set's own: kPlaybackLoop, kPlaybackOnce (the track stops at the
    // set's end) or kPlaybackPingPong.
    uint32_t playback = 0;
    struct Entry {
        uint32_t frame = 0;  // key frame of the set: below its key count, placed by it
        AnimationEvent event;
    };
    std::vector<Entry> events;
    uint32_t count() const { return static_cast<uint32_t>(events.size()); }
};

// Called for events that are not sounds (and sound events whose sound failed to load), and
// for a set's closing key (event null), with `eventCallbackValue`.
using AnimationEventCallback = void (*)(D3DObject* object, const char* set_name,
                                        const AnimationEvent* event, uintptr_t value);

class AnimationEventHandler;

struct D3DObject {
    int32_t refCount = 1;
    // The file-name part of the path unless set before Load; FindByName looks for it.
    std::string name;                                // empty: none
    std::string path;                                // as passed to Load
    Ref<platform::XAnimationController> controller;  // null: the file has no animation sets
    double time = 0;                                 // seconds advanced since the load
    int32_t currentTrack = 0;                        // track of the set last started, 0 or 1
    uint32_t setCount = 0;
    std::vector<std::string> setNames;  // in controller order
    // Per track: its events are handled. None is until the first SetAnimation.
    int32_t trackPlaying[2] = {0, 0};
    // Scratch of software skinning, sized for the largest bone count of the object's skins.
    uint32_t boneCapacity = 0;
    std::vector<platform::Matrix> boneMatrices;
    // For the owner, copied by Duplicate, never read by the framework: words 3 to 5 start as
    // the float 1.0, the others 0.
    uint32_t ownerWords[9] = {0, 0, 0, 0x3F800000, 0x3F800000, 0x3F800000, 0, 0, 0};
    // By animation-set name (as the file spells it); null when the file has no event template.
    std::unique_ptr<std::map<std::string, EventTable>> eventTables;
    std::unique_ptr<AnimationEventHandler> eventHandler;
    AnimationEventCallback eventCallback = nullptr;  // optional
    uintptr_t eventCallbackValue = 0;
    D3DFrame* rootFrame = nullptr;  // first top-level frame; the others are its siblings
    // The file's transform template (scale, rotation about y, x, then z, translation); the
    // framework does not apply it: owners combine it with `world` as they need.
    platform::Matrix fileTransform = platform::MatrixIdentity();
    // Placement of the whole model; write it before UpdateFrames.
    platform::Matrix world = platform::MatrixIdentity();
    uintptr_t ownerValue = 0;  // for the owner; Duplicate copies it only when sharing

    // Appends the record to the object list.
    D3DObject();
    D3DObject(const D3DObject&) = delete;
    D3DObject& operator=(const D3DObject&) = delete;

    // Reads the X file through the file layer and builds the model (mesh options as the
    // loader takes them, kMeshManaged for the program's own users).
    platform::GfxResult Load(const char* path, uint32_t mesh_options);
    // A new object sharing this one's meshes, with its own frames, controller and event
    // tables; null (logged) on failure.
    D3DObject* Duplicate(bool share) const;
    int32_t Release();

    // Advances the controller (and `time`) by the seconds, handling the events the playing
    // track passes; 0 without a controller.
    platform::GfxResult UpdateAnimation(double seconds);
    // Every frame's combined matrix from `world`; call it after writing `world` or advancing
    // the animation, before preparing containers.
    platform::GfxResult UpdateFrames();
    // Starts the set on the other track from its beginning: over `transition` seconds the
    // old track's speed and weight go to 0 (then it is disabled) and the new one's to 1;
    // 0 switches at once. Events of the old track are no longer handled. E_FAIL (logged)
    // without a controller, or by name when no set has that name.
    platform::GfxResult SetAnimation(uint32_t set_index, double transition);
    platform::GfxResult SetAnimation(const char* set_name, double transition);
    // Index of the first set of that name ignoring case; -1 when none.
    int32_t FindAnimation(const char* set_name) const;
    // Disables the current track and stops handling its events.
    platform::GfxResult ResetAnimation();
    // Before drawing a container's subsets: sets the world transform to the frame's
    // combined matrix, or for a skinned container skins the bind pose into the drawn mesh
    // by the bones' combined matrices (world transform identity).
    platform::GfxResult PrepareMeshContainer(D3DFrame* frame, D3DMesh* container);
    // Called by DrawMeshes for each material of a container after its material and texture
    // (stage 0) are set and before its subset is drawn; false skips the subset.
    using SubsetHook = std::function<bool(D3DFrame* frame, D3DMesh* container, uint32_t material)>;
    // The drawing walk over every frame (siblings, then children) and its containers:
    // PrepareMeshContainer, then per material its material, its texture and DrawSubset (a
    // container without materials draws subset 0 in the current material, without the hook).
    // Call UpdateFrames first, inside the scene. A failing container is logged with
    // "D3DObject::DrawMeshes" and skipped; the first failure is returned.
    platform::GfxResult DrawMeshes(const SubsetHook& hook = {});
    // Points the skinned containers' bones at their frames' combined matrices; E_FAIL when a
    // bone names no frame.
    platform::GfxResult SetupBoneMatrices(D3DMesh* container);
    platform::GfxResult SetupAllBoneMatrices(D3DFrame* frame);
    // Adds the table unless the set has one already (then the first stays); loads the
    // sounds of sound events.
    void AddAnimationEvents(const std::string& set_name, uint32_t playback,
                            const std::vector<EventTable::Entry>& events);
    // A callback key of a playing track: `data` is the key's event number plus one, or 0 for
    // the set's closing key.
    platform::GfxResult HandleAnimationEvent(uint32_t track, void* data);

    // First object in list order whose name equals `name` ignoring case.
    static D3DObject* FindByName(const char* name);

  private:
    ~D3DObject();
};

// A new object in *out (also when loading then fails: the caller releases it).
platform::GfxResult D3D_LoadObject(const char* path, D3DObject** out, uint32_t mesh_options);

// combined = transformation x parent, down the tree.
void UpdateFrameMatrices(D3DFrame* frame, const platform::Matrix& parent);

// The mesh and object sections of the resource report (flags 0x10, 0x20, 0x40).
void D3D_ReportMeshes(uint32_t flags);
// "%s|-%s" lines of a frame and its siblings, their children indented under them.
void D3D_ReportFrameTree(std::string& prefix, const D3DFrame* frame);

// The lists, oldest first.
const std::vector<D3DObject*>& D3D_ObjectList();
const std::vector<D3DMesh*>& D3D_MeshList();
