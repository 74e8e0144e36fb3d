// D3DPlane: the framework's reference-counted 2D drawable, either a strip of pre-transformed
// vertices in a vertex buffer (usually with a D3DTexture), placed by position, origin,
// scale (negative mirrors), rotation and colour, or an offscreen plain surface holding a
// picture (DEFAULT-pool surfaces with a system-memory twin that restores them after a
// reset). Every plane sits in the global plane list, which drives the per-frame update
// callbacks, the reset and the plane report.
//
// Owners write the placement fields directly and then set kPlaneGeometryChanged,
// kPlaneColourChanged or kPlaneAlphaChanged; the next draw rebuilds only what changed.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/ref.h"
#include "foundation/transform_snapshot.h"
#include "platform/gfx/gfx.h"
#include "platform/image/image.h"
#include "platform/math/math.h"

struct D3DTexture;

// Bits of D3DPlane::flags.
enum : uint32_t {
    kPlaneHasSurface = 0x2,
    kPlaneGeometryChanged = 0x10000,
    kPlaneColourChanged = 0x20000,
    kPlaneAlphaChanged = 0x40000,
    kPlaneUpdatePending = 0x80000,
    kPlaneDrawnByDrawAll = 0x100000,
};

struct D3DPlane;
// Called once per frame with the elapsed seconds and the plane's callback value; 0 is a
// failure (logged, the walk goes on).
using PlaneUpdateCallback = int (*)(D3DPlane* plane, double elapsed, uintptr_t value);

// Every plane vertex: pre-transformed position, colour, one texture coordinate set.
using PlaneVertex = TexturedScreenVertex;
inline constexpr uint32_t kPlaneFvf =
    platform::kFvfXyzRhw | platform::kFvfDiffuse | platform::kFvfTex1;

struct D3DPlane {
    int32_t refCount = 1;
    uint32_t flags = 0;
    char* name = nullptr;
    Ref<platform::GfxSurface> surface;
    Ref<platform::GfxSurface> surfaceCopy;
    platform::Palette palette{};
    uint32_t primitiveType = 0;
    std::vector<PlaneVertex> vertexCopy;
    Ref<platform::GfxVertexBuffer> vertexBuffer;
    uint32_t vertexCount = 0;
    Ref<D3DTexture> texture;
    uint32_t surfacePool = 0;
    PlaneUpdateCallback updateCallback = nullptr;
    uintptr_t callbackValue = 0;  // pointer-sized: owners keep addresses here
    platform::Vec3 position;
    int32_t size[2] = {0, 0};
    platform::Vec2 origin;
    platform::Vec2 scale{1.0f, 1.0f};
    float rotation = 0;
    uint32_t colour = 0xFFFFFFFF;
    uint32_t filter = 0;
    uintptr_t ownerValue = 0;

    // Appends the plane to the plane list; D3DPlane::Release takes it out.
    D3DPlane();
    D3DPlane(const D3DPlane&) = delete;
    D3DPlane& operator=(const D3DPlane&) = delete;

    // The buffer always holds 28-byte plane vertices; stride and format are not used.
    platform::GfxResult CreateVB(uint32_t primitive_type, uint32_t stride, uint32_t fvf,
                                 const PlaneVertex* vertices, uint32_t count, uint32_t usage,
                                 uint32_t pool);
    platform::GfxResult CreateSurface(uint32_t width, uint32_t height, uint32_t format,
                                      uint32_t pool);
    // Loads a picture file into the surface (made from the picture when missing); MANAGED
    // is taken as DEFAULT, which gets a system-memory copy.
    platform::GfxResult LoadSurface(const char* path, const platform::GfxRect* source,
                                    const platform::GfxRect* dest, uint32_t format, uint32_t pool);
    platform::GfxResult RestoreSurface();
    platform::GfxResult CreateTexture(uint32_t width, uint32_t height, uint32_t usage,
                                      uint32_t format, uint32_t pool);
    platform::GfxResult LoadTexture(const char* path, uint32_t usage, uint32_t format,
                                    uint32_t pool);
    // Attaches a texture (one reference) and drops the surfaces; null detaches.
    platform::GfxResult SetTexture(D3DTexture* texture);
    // Rebuilds the buffer from vertexCopy: everything, or what the flags mark.
    platform::GfxResult Transform(bool full);
    platform::GfxResult Draw();
    platform::GfxResult Update(double elapsed);
    platform::GfxResult SetName(const char* text);
    // Copies the name into `buffer` (at most size - 1 bytes and a terminator) when both
    // exist; returns the name.
    const char* GetName(char* buffer, size_t size) const;
    int32_t Release();

    // Every plane's callback once (planes made during the walk wait for the next frame).
    static void UpdateAll(double elapsed);
    // Alpha blending on (source alpha, inverse source alpha; left set), then every plane
    // marked kPlaneDrawnByDrawAll in list order.
    static void DrawAll();

  private:
    ~D3DPlane();
    void DropSurfaces();
    void DropVertices();
    platform::GfxResult MakeQuad(uint32_t width, uint32_t height, float u1, float v1);
};

platform::GfxResult D3D_CreateVertexPlane(uint32_t primitive_type, uint32_t stride, uint32_t fvf,
                                          const PlaneVertex* vertices, uint32_t count,
                                          D3DPlane** out, uint32_t usage, uint32_t pool);
// A quad showing the texel rectangle of the texture at its own size.
platform::GfxResult D3D_CreateSpritePlane(D3DTexture* texture, D3DPlane** out,
                                          const platform::GfxRect& texels, uint32_t usage,
                                          uint32_t pool);
platform::GfxResult D3D_CreateSurfacePlane(uint32_t width, uint32_t height, D3DPlane** out,
                                           uint32_t format, uint32_t pool);
platform::GfxResult D3D_CreateTexturePlane(uint32_t width, uint32_t height, D3DPlane** out,
                                           uint32_t usage, uint32_t format, uint32_t pool);
platform::GfxResult D3D_LoadPlane(const char* path, D3DPlane** out, bool as_texture, uint32_t usage,
                                  uint32_t format, uint32_t pool);

// The plane list, oldest first.
const std::vector<D3DPlane*>& D3D_PlaneList();
