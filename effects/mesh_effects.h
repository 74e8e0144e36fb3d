// Procedural meshes of the effects: rings, cones, discs and crystals built as a grid of
// vertices in managed-pool buffers, coloured by a gradient from the top row to the bottom
// row, textured through a scrolling texture transform, and MeshEffect, which places, turns
// and animates one with the particles' eased channels. A mesh keeps a CPU copy of its
// vertices and indices: colour changes rewrite the buffer from it, and the shatter
// (effects/mesh_shatter.h) reads its triangles from it.
//
// Index: [SECTION] Buffers, [SECTION] Grid mesh, [SECTION] Mesh effect
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "effects/effect.h"
#include "effects/particle.h"
#include "foundation/d3d_texture.h"
#include "foundation/ref.h"
#include "platform/gfx/gfx.h"
#include "platform/math/math.h"

// [SECTION] Buffers

inline constexpr uint32_t kMeshVertexFvf = 322;  // XYZ DIFFUSE TEX1
struct MeshVertex {
    float x, y, z;
    uint32_t colour;  // ARGB
    float u, v;
};
static_assert(sizeof(MeshVertex) == 24);

// One managed-pool device buffer of `count` elements of `elementSize` bytes: vertices
// (platform::GfxVertexBuffer, `format` their vertex format) or indices
// (platform::GfxIndexBuffer, `format` the index format).
template <class Buffer>
class MeshBuffer {
  public:
    MeshBuffer(uint32_t format_, uint32_t element_size)
        : format(format_), elementSize(element_size) {}
    MeshBuffer(const MeshBuffer&) = delete;
    MeshBuffer& operator=(const MeshBuffer&) = delete;

    // Nothing when n is the count; 0 releases the buffer; otherwise a new buffer, with
    // min(n, old count) elements copied over when `keep` asks and an old one exists. False
    // (the old buffer kept) when creating or locking fails.
    bool Resize(uint32_t n, bool keep);
    // Copies `bytes` from `data` to the buffer's start; false when locking fails or the
    // bytes do not fit.
    bool Write(const void* data, size_t bytes);

    Ref<Buffer> buffer;
    uint32_t count = 0;
    uint32_t format;
    uint32_t elementSize;
};
using MeshVertexBuffer = MeshBuffer<platform::GfxVertexBuffer>;
using MeshIndexBuffer = MeshBuffer<platform::GfxIndexBuffer>;

// [SECTION] Grid mesh

// (columns + 1) x (rows + 1) vertices row by row, columns x rows x 6 indices: a triangle
// list over the grid.
class GridMesh {
  public:
    // The buffers anew and the index pattern; false for a grid of no cells, one beyond
    // 16-bit indices, or when a buffer cannot be made or written.
    bool Create(uint32_t columns, uint32_t rows);
    // A band of a unit sphere between two latitudes (from 0 to pi with 2 rows: a double
    // pyramid).
    bool BuildSphereBand(uint32_t columns, uint32_t rows, float from, float to);
    // A band of radii from `from` (top, y 1) to `to` (bottom, y 0): a ring or a cone.
    bool BuildConeBand(uint32_t columns, uint32_t rows, float from, float to);

    void SetColour(uint32_t argb);
    // Row i takes from + easing(i / rows) (to - from) (r, g, b, a as 0-1); none is linear.
    void SetGradient(const float from[4], const float to[4], EasingFunction easing);
    // Every vertex's alpha byte, clamped to 0-255.
    void SetAlpha(int32_t alpha);
    // Row i takes a + trunc((b - a) easing(i / rows)), clamped.
    void SetAlphaGradient(int32_t a, int32_t b, EasingFunction easing);

    // An indexed triangle list of the whole grid with lighting off; false when a device
    // call fails.
    bool Draw();
    // Bursts into triangle particles of `layer` (effects/mesh_shatter.h), positions moved by
    // `world` and UVs by `uv_transform` when given; false for a mesh without buffers.
    bool Shatter(const char* texture_name, double lifetime, float speed, int32_t layer,
                 const platform::Matrix* world, const platform::Matrix* uv_transform) const;

    uint32_t VertexCount() const { return static_cast<uint32_t>(vertices.size()); }
    uint32_t IndexCount() const { return static_cast<uint32_t>(indices.size()); }

    int32_t primitiveType = platform::kPrimTriangleList;
    MeshVertexBuffer vertexBuffer{kMeshVertexFvf, sizeof(MeshVertex)};
    MeshIndexBuffer indexBuffer{platform::kFmtIndex16, sizeof(uint16_t)};
    uint32_t columns = 0, rows = 0;
    uint32_t colour = 0xFFFFFFFF;  // of the first row, as last set
    // The CPU copy.
    std::vector<MeshVertex> vertices;
    std::vector<uint16_t> indices;

  private:
    bool Upload();
    void SetRowColour(uint32_t row, uint32_t argb);
};

// [SECTION] Mesh effect

// Spawn values of a mesh effect.
struct MeshRecord {
    float position[3] = {};
    float scale[3] = {1, 1, 1};
    float angle = 0;
    uint32_t topColour = 0xFFFFFFFF;
    uint32_t bottomColour = 0xFFFFFFFF;
    float uv[4] = {0, 0, 1, 1};
};
static_assert(sizeof(MeshRecord) == 52);

// One colour for both rows.
MeshRecord MakeMeshRecord(const platform::Vec3& position, const platform::Vec3& scale, float angle,
                          uint32_t colour, const float uv[4]);

class MeshEffect : public Effect {
  public:
    // No mesh buffers and no texture yet: the creator builds them.
    MeshEffect(const MeshRecord& spawn, double lifetime, int32_t layer);

    // After the lifetime the end action decides (none: over); otherwise the channels run
    // and the mesh's colours follow when they changed.
    bool Update(double dt) override;
    bool Draw() override;
    // Scale, turn (from up or about the axis, then onto the camera when facing it) and
    // position as one matrix.
    platform::Matrix WorldMatrix() const;
    // The current UV rect as the texture transform the draw sets.
    platform::Matrix TextureMatrix() const;

    MeshRecord spawn;
    double lifetime;
    GridMesh mesh;
    Ref<D3DTexture> texture;
    MeshRecord current;
    platform::Vec3 axis{0, 1, 0};
    EasingFunction colourGradientEasing = easing::Linear;
    EasingFunction alphaGradientEasing = easing::Linear;
    bool faceCamera = false;
    bool rotateFromUp = false;
    bool culling = false;
    bool depthTest = true;
    bool clip = false;
    float clipPlane[4] = {};
    uint32_t addressMode = platform::kAddressWrap;
    std::function<bool(MeshEffect&)> endAction;
    int32_t endArgument = 0;

    ParticleChannel<3> position;
    ParticleChannel<3> scale;
    ParticleChannel<1> angle;
    ParticleChannel<4> uv;
    ParticleChannel<4> topColour;  // r, g, b, a as 0-1
    ParticleChannel<4> bottomColour;
    ParticleChannel<1> alpha;  // a factor on the spawn alphas
};
