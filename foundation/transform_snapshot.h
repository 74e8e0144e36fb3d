// Small drawing utilities on the device of the one D3DApplication: TransformSnapshot keeps
// the viewport and the three transforms of one moment with lazily computed products and
// projects points between world and screen; scoped guards save one piece of device state,
// set a new value and put the old one back on destruction; picking turns a screen point
// into a point on a plane; the quad writers fill vertices of screen rectangles.
#pragma once

#include <cstdint>

#include "foundation/ref.h"
#include "platform/gfx/gfx.h"
#include "platform/math/math.h"

class TransformSnapshot {
  public:
    enum : uint8_t {
        kNormalizedProjectionValid = 1,
        kViewProjectionValid = 2,
        kWorldViewProjectionValid = 4,
    };

    // Clears the product bits; the rest waits for Capture or Assign.
    TransformSnapshot() = default;
    explicit TransformSnapshot(bool capture) {
        if (capture) Capture();
    }

    // The device's viewport and the application's cached projection, view and world.
    void Capture();
    // View, world, projection (through the application's cache), then the viewport; returns
    // the viewport call's result.
    platform::GfxResult Apply() const;
    void Assign(const TransformSnapshot& other);

    // The projection scaled by 1 / _34 unless _34 is exactly 1.
    const platform::Matrix& GetNormalizedProjection();
    const platform::Matrix& GetViewProjection();
    const platform::Matrix& GetWorldViewProjection();

    platform::Vec3* Project(platform::Vec3* out, const platform::Vec3& world_point);
    platform::Vec3* Unproject(platform::Vec3* out, float x, float y, float depth);

    platform::Viewport viewport;
    platform::Matrix projection, view, world;
    uint8_t productFlags = 0;
    platform::Matrix normalizedProjection, viewProjection, worldViewProjection;
};

// Copies the snapshot's viewport when it differs (as six 32-bit words); true when copied.
bool CopyViewportIfChanged(platform::Viewport* dest, const TransformSnapshot& snapshot);

// The settings the reduction guard multiplies by; the start-up hands them over after it has
// read the settings ("FieldReduce", "CharReduce"), both 0 until then.
void SetTextureReduceSettings(int field_reduce, int char_reduce);

class MaterialGuard {
  public:
    explicit MaterialGuard(const platform::GfxMaterial& material);
    virtual ~MaterialGuard();
    MaterialGuard(const MaterialGuard&) = delete;
    MaterialGuard& operator=(const MaterialGuard&) = delete;

  private:
    platform::GfxMaterial saved_;
    bool has_saved_ = false;
};

class ViewportGuard {
  public:
    explicit ViewportGuard(const platform::Viewport& viewport);
    virtual ~ViewportGuard();
    ViewportGuard(const ViewportGuard&) = delete;
    ViewportGuard& operator=(const ViewportGuard&) = delete;

  private:
    platform::Viewport saved_;
    bool has_saved_ = false;
};

// For the world, view or projection: the types the application caches.
class TransformGuard {
  public:
    TransformGuard(const platform::Matrix& matrix, uint32_t type = platform::kTransformWorld);
    virtual ~TransformGuard();
    TransformGuard(const TransformGuard&) = delete;
    TransformGuard& operator=(const TransformGuard&) = delete;

  private:
    uint32_t type_;
    platform::Matrix saved_;
};

class FvfGuard {
  public:
    explicit FvfGuard(uint32_t fvf);
    virtual ~FvfGuard();
    FvfGuard(const FvfGuard&) = delete;
    FvfGuard& operator=(const FvfGuard&) = delete;

  private:
    uint32_t saved_ = 0;
    bool has_saved_ = false;
};

// Kind 0 sets multiplier x 1, kind 1 multiplier x 2^FieldReduce, kind 2 multiplier x
// 2^CharReduce; any other kind sets nothing. The factor from before is always put back.
class TextureReductionGuard {
  public:
    TextureReductionGuard(int kind, uint32_t multiplier);
    virtual ~TextureReductionGuard();
    TextureReductionGuard(const TextureReductionGuard&) = delete;
    TextureReductionGuard& operator=(const TextureReductionGuard&) = delete;

  private:
    uint32_t saved_;
};

class IndicesGuard {
  public:
    explicit IndicesGuard(platform::GfxIndexBuffer* buffer);
    virtual ~IndicesGuard();
    IndicesGuard(const IndicesGuard&) = delete;
    IndicesGuard& operator=(const IndicesGuard&) = delete;

  private:
    Ref<platform::GfxIndexBuffer> saved_;
    bool has_saved_ = false;
};

class StreamSourceGuard {
  public:
    StreamSourceGuard(platform::GfxVertexBuffer* buffer, uint32_t offset, uint32_t stride,
                      uint32_t stream = 0);
    virtual ~StreamSourceGuard();
    StreamSourceGuard(const StreamSourceGuard&) = delete;
    StreamSourceGuard& operator=(const StreamSourceGuard&) = delete;

  private:
    uint32_t stream_;
    Ref<platform::GfxVertexBuffer> saved_;
    uint32_t offset_ = 0, stride_ = 0;
    bool has_saved_ = false;
};

struct D3DTexture;

class TextureGuard {
  public:
    TextureGuard(platform::GfxBaseTexture* texture, uint32_t stage);
    // The record's texture, set through D3D_SetTexture (which logs a failure).
    TextureGuard(D3DTexture* record, uint32_t stage);
    virtual ~TextureGuard();
    TextureGuard(const TextureGuard&) = delete;
    TextureGuard& operator=(const TextureGuard&) = delete;

  private:
    uint32_t stage_;
    Ref<platform::GfxBaseTexture> saved_;
    bool has_saved_ = false;
};

class RenderTargetGuard {
  public:
    RenderTargetGuard(platform::GfxSurface* surface, uint32_t index = 0);
    virtual ~RenderTargetGuard();
    RenderTargetGuard(const RenderTargetGuard&) = delete;
    RenderTargetGuard& operator=(const RenderTargetGuard&) = delete;

  private:
    uint32_t index_;
    Ref<platform::GfxSurface> saved_;
    bool has_saved_ = false;
};

// The point of `plane` under the screen point, with `snapshot` or one captured now; false
// with three NaN coordinates when the view ray runs parallel to the plane.
bool PickPointOnPlane(platform::Vec3* out, float x, float y, const platform::Plane& plane,
                      TransformSnapshot* snapshot);
// Onto the plane y = height (kept between calls).
bool PickPointAtHeight(platform::Vec3* out, float x, float y, float height,
                       TransformSnapshot* snapshot);

// Screen-quad vertices (kFvfXyzRhw | kFvfDiffuse | kFvfTex1, and without the texture).
struct TexturedScreenVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t color;
};
static_assert(sizeof(TexturedScreenVertex) == 28 && sizeof(ScreenVertex) == 20);

// Six vertices of a triangle list, corners moved by -0.5 onto pixel edges; each returns
// the address past them, or null for a null output.
TexturedScreenVertex* WriteTexturedQuadVertices(TexturedScreenVertex* out, float x0, float y0,
                                                float x1, float y1, float tu0, float tv0, float tu1,
                                                float tv1, uint32_t color, float z, float rhw);
ScreenVertex* WriteQuadVertices(ScreenVertex* out, float x0, float y0, float x1, float y1,
                                uint32_t color, float z, float rhw);
// A texel rectangle of a texture at its own size with its top-left corner at (x, y).
TexturedScreenVertex* WriteTexturedScreenQuad(TexturedScreenVertex* out, float x, float y,
                                              float left, float top, float right, float bottom,
                                              float texture_width, float texture_height,
                                              uint32_t color, float z, float rhw);
ScreenVertex* WriteScreenQuad(ScreenVertex* out, float x, float y, float left, float top,
                              float right, float bottom, uint32_t color, float z, float rhw);

void CopyIntRect(int32_t* dest, const int32_t* source);
// Each value plus 0.5, truncated toward zero (beyond 32 bits the nearest end, NaN 0).
void RoundFloatRect(int32_t* dest, const float* source);
