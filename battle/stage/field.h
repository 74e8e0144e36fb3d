// Field: one loaded 3D scene of the battle (or the title's backdrop): an X-file mesh with its
// frame hierarchy and animation, one draw entry per material of every mesh container with
// the drawing attributes of the material text, and the background, sky and reflection
// textures its environment asks for. The entries are drawn in a fixed sequence of passes
// by blend mode and layer (field_draw.cpp); materials that need more than their texture and
// subset get a runtime record and a draw routine (field_materials.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "battle/stage/field_description.h"
#include "foundation/d3d_object.h"
#include "foundation/d3d_texture.h"
#include "foundation/object_lifetime.h"
#include "foundation/ref.h"
#include "platform/math/math.h"

class Field;
struct MaterialDrawEntry;

// Field flag bits beyond the material flags (kMatPoket .. kMatMulti).
enum : uint32_t { kFieldWantsBackground = 0x10000, kFieldWantsSky = 0x20000 };
// The draw context's flag while the reflection texture is rendered.
enum : uint32_t { kDrawReflection = 0x20 };
// Layers: 16 clip surfaces, 17 pockets, 24.. the faded transparency materials.
enum : int32_t { kLayerClip = 16, kLayerPocket = 17, kLayerTransBase = 24, kNoLayer = 32 };
inline constexpr uint32_t kAllLayers = 0x1F00FFFF;

struct FieldDrawContext {
    Field* field = nullptr;
    uint32_t flags = 0;
    D3DTexture* reflection = nullptr;
    platform::GfxRect rect;
};

// The runtime record of a material that has a routine.
struct MaterialRuntime {
    virtual ~MaterialRuntime() = default;
    uint32_t flags = 0;
    float depthBias = 0;
    int32_t blendMode = kBlendCopy;
    std::string bumpFile;
    int32_t bumpLevel = 255;
    std::string multiFile;
    float multiScale[2] = {1, 1};
    int32_t scrollMode = 0;
    float scroll[3] = {0, 0, 0};
    TransParams trans;
    std::vector<Ref<D3DTexture>> frames;  // animation frames (empty slots: failed loads)
    float animeCycle = 0;
    std::vector<uint32_t> savedColours;  // bump materials: the vertex colours as loaded
    int32_t restorePending = 0;
    Ref<D3DTexture> bump;
    bool proceduralBump = false;
};

using MaterialRoutine = bool (*)(D3DFrame* frame, D3DMesh* container, MaterialDrawEntry& entry,
                                 FieldDrawContext& context);

struct MaterialDrawEntry {
    int32_t material = 0;
    int32_t blendMode = kBlendCopy;
    int32_t layer = 0;
    std::vector<uint32_t> vertices;  // sorted, distinct; 32-bit for meshes of any size
    platform::Vec3 centre{0, 0, 0};
    MaterialRoutine routine = nullptr;
    std::unique_ptr<MaterialRuntime> runtime;
};

// The entries of one mesh container, shared by the duplicates of its object.
struct FieldContainerData {
    std::vector<MaterialDrawEntry> entries;
    std::vector<Ref<D3DTexture>> secondLayer;  // per material
};

class FieldMesh {
  public:
    using LoadCallback = int (*)(void* user, D3DFrame* frame, D3DMesh* container,
                                 MaterialDrawEntry& entry);
    FieldMesh();
    ~FieldMesh();
    FieldMesh(const FieldMesh&) = delete;
    FieldMesh& operator=(const FieldMesh&) = delete;

    platform::GfxResult Load(const char* path, LoadCallback callback, void* user);
    void Unload();
    void Advance(double dt);
    bool HasAnimation(uint32_t object) const;
    platform::GfxResult SetAnimation(uint32_t animation, double time, uint32_t object);
    platform::GfxResult SetAnimationByName(const char* name, double time, uint32_t object);
    platform::GfxResult DrawPass(int32_t blend, uint32_t layers, FieldDrawContext& context);
    platform::GfxResult DrawSorted(bool far_first, int32_t blend, uint32_t layers,
                                   FieldDrawContext& context);

    std::vector<D3DObject*> objects;
    double time = 0;
    int32_t highestLayer[22];

  private:
    template <class Visit>
    void ForEachEntry(int32_t blend, uint32_t layers, Visit visit);
};

// The entries of a container (null before the field prepared it).
FieldContainerData* FieldDataOf(D3DMesh* container);

class Field : public RefCounted {
  public:
    Field();
    ~Field() override;

    bool Load(const char* mesh_path, FieldEnvironment* environment, bool animate);
    void Unload();
    void Advance(double dt);
    void PrepareTextures(const FieldEnvironment& environment);
    int32_t Draw(D3DTexture* target, const FieldEnvironment& environment,
                 const platform::GfxRect* rect);
    void DrawMesh(FieldDrawContext& context);

    std::unique_ptr<FieldMesh> mesh;
    uint32_t flags = 0;
    int32_t transMax[4] = {kNoLayer, kNoLayer, kNoLayer, kNoLayer};
    platform::Vec3 reflectionPoint{0, 0, 0};
    platform::Vec3 reflectionNormal{0, 1, 0};
    platform::Plane reflectionPlane{0, 1, 0, 0};
    Ref<D3DTexture> background, reflection, sky;
};

// Settings of the field's drawing (the options dialog's values once the shell hands them
// over): the reflection texture's level (0 none, 1..3: 256 << (level - 1)) and bump maps.
struct FieldSettings {
    int32_t reflectLevel = 1;
    bool bumpMap = true;
};
FieldSettings& TheFieldSettings();

// The fog state a landscape reads from the device: the vertex mode when range fog is on,
// else the table mode; density for EXP and EXP2, start and end for LINEAR.
struct CapturedFog {
    uint32_t mode = 0;  // kFogNone .. kFogLinear
    float density = 0, start = 0, end = 0;
};
CapturedFog CaptureFog(platform::GfxDevice* device);
// `colour` with the fog factor at `depth` (0..1, as a byte) as its alpha; mode NONE gives the
// colour unchanged.
uint32_t FogFactor(const CapturedFog& fog, uint32_t colour, float depth);

// Routines of field_materials.cpp.
bool DrawMaterialDefault(D3DFrame*, D3DMesh*, MaterialDrawEntry&, FieldDrawContext&);
bool DrawMaterialPocket(D3DFrame*, D3DMesh*, MaterialDrawEntry&, FieldDrawContext&);
bool DrawSubsetOnly(D3DFrame*, D3DMesh*, MaterialDrawEntry&, FieldDrawContext&);
bool DrawMaterialWater(D3DFrame*, D3DMesh*, MaterialDrawEntry&, FieldDrawContext&);
bool DrawMaterialTrans(D3DFrame*, D3DMesh*, MaterialDrawEntry&, FieldDrawContext&);
// The 256 x 256 V8U8 texture of ripples shared under the name "WaterBump".
D3DTexture* CreateWaterBumpTexture();
// Bump offsets from a height picture (its first colour byte), neighbours wrapping round;
// each offset is clamped into the signed byte instead of wrapping.
D3DTexture* LoadHeightBumpTexture(const char* path);
// The animation frame of a material at mesh time `time`.
D3DTexture* MaterialFrameTexture(const MaterialRuntime* runtime, D3DMesh* container,
                                 int32_t material, double time);
