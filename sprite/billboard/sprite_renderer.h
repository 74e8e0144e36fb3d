// The sprite renderer: the draw list of one build, the dynamic vertex and index buffers the
// pages' quads are written into, and the DeviceStateBlock that saves the device state sprite
// drawing changes, filters redundant changes and joins consecutive pieces of one state into
// one draw call.
//
// Drawing modes of an item: 2 a 3D sprite as camera-facing quads; 3 laid on a vertical plane
// through the sprite facing the camera's direction; 4 as 3 but split at the origin row, the
// part below on the ground plane; 5 a flat sprite in render-target pixels; 0 a failed item.
//
// Blend modes 0..5 and their pass bits (1 << mode): 0, 1 and 4 alpha blending, 2 additive,
// 3 darkening (zero, inverse source colour), 5 inverting (inverse destination colour, zero).
//
// Indices are 16 bits: a vertex buffer past 65536 vertices is drawn in batches, each range
// carrying the base vertex its indices count from.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/transform_snapshot.h"
#include "platform/gfx/gfx.h"
#include "platform/math/math.h"

class AnimePlayer;
class Billboard;
class BillboardCore;
class Share;
class ShareHandle;

inline constexpr uint32_t kSpriteFvfPre = 0x1C4;    // XYZRHW | DIFFUSE | SPECULAR | TEX1
inline constexpr uint32_t kSpriteFvfWorld = 0x1E2;  // XYZ | PSIZE | DIFFUSE | SPECULAR | TEX1
inline constexpr uint32_t kSpriteVertexStride = 32;
inline constexpr int32_t kBlendModeCount = 6;
inline constexpr int32_t kNoBlendMode = 6;
inline constexpr uint32_t kMaxBatchVertices = 65536;

enum : int32_t {
    kSpriteModeFailed = 0,
    kSpriteModeFacing = 2,
    kSpriteModePlane = 3,
    kSpriteModeSplit = 4,
    kSpriteModeFlat = 5,
};

// The vertex layout of both formats: position, rhw or point size, colours, texture.
struct SpriteVertex {
    float x, y, z, w;
    uint32_t diffuse;
    uint32_t specular;  // alpha: the fog factor
    float u, v;
};
static_assert(sizeof(SpriteVertex) == kSpriteVertexStride);

struct IndexRange {
    int32_t first = 0;  // first index
    int32_t triangles = 0;
    int32_t base = 0;  // the vertex index 0 stands for
};

class DynamicBuffer;

// One page of one sprite to draw in one pass.
struct SpriteDrawItem {
    Billboard* billboard = nullptr;
    AnimePlayer* player = nullptr;
    Share* share = nullptr;
    ShareHandle* handle = nullptr;
    int32_t mode = kSpriteModeFailed;
    bool worldTransform = false;
    int32_t page = 0;
    bool primary = true;
    float depth = 0;
    uint32_t sortKey = 0;
    platform::Matrix world;
    int32_t firstRange = -1;
    int32_t rangeCount = 0;
    DynamicBuffer* vertexBuffer = nullptr;
    // What the index ranges are built from once the list is sorted.
    int32_t firstVertex = 0;
    int32_t verticesPerPiece = 0;
    int32_t trianglesPerPiece = 0;
};

// A holder of one device buffer that is only ever replaced by a larger one.
class DynamicBuffer {
  public:
    DynamicBuffer(bool is_index, uint32_t element_size, uint32_t format);
    ~DynamicBuffer();
    DynamicBuffer(const DynamicBuffer&) = delete;
    DynamicBuffer& operator=(const DynamicBuffer&) = delete;

    // False while locked or when no buffer of that size can be made (the old one stays); a
    // count below 1 releases the buffer.
    bool Resize(int32_t count);
    // The mapped pointer; nested locks count. `reset` sets the used count to 0; `discard`
    // throws the old contents away (dynamic buffers only).
    void* Lock(bool reset, bool discard);
    void Unlock();
    // Releases the device buffer unless it is locked.
    void Release();
    platform::GfxVertexBuffer* vertices() const { return vertex_buffer_; }
    platform::GfxIndexBuffer* indices() const { return index_buffer_; }
    bool HasBuffer() const { return vertex_buffer_ || index_buffer_; }

    int32_t capacity = 0;
    int32_t elementSize;
    void* mapped = nullptr;
    int32_t lockCount = 0;
    bool dynamic = false;
    int32_t used = 0;
    uint32_t format;

  private:
    bool is_index_;
    platform::GfxVertexBuffer* vertex_buffer_ = nullptr;
    platform::GfxIndexBuffer* index_buffer_ = nullptr;
};

// A scoped lock of a dynamic buffer.
class DynamicBufferLock {
  public:
    DynamicBufferLock(DynamicBuffer& holder, bool reset, bool discard)
        : holder_(&holder), pointer_(holder.Lock(reset, discard)) {}
    ~DynamicBufferLock() { Unlock(); }
    DynamicBufferLock(const DynamicBufferLock&) = delete;
    DynamicBufferLock& operator=(const DynamicBufferLock&) = delete;
    void* get() const { return pointer_; }
    void Unlock();

  private:
    DynamicBuffer* holder_;
    void* pointer_;
};

class SpriteRenderer {
  public:
    explicit SpriteRenderer(BillboardCore* core);
    SpriteRenderer(const SpriteRenderer&) = delete;
    SpriteRenderer& operator=(const SpriteRenderer&) = delete;

    // Opens a frame of drawing: captures the transforms, the render target's size and the fog,
    // and sets the world transform to identity. Returns the in-frame flag.
    bool BeginFrame();
    void EndFrame();
    void ReleaseBuffers();
    // Writes the index ranges of the ordered items, in drawing order.
    bool BuildIndexRanges();

    BillboardCore* core;
    std::vector<SpriteDrawItem> drawList;
    std::vector<SpriteDrawItem*> ordered;
    std::vector<IndexRange> ranges;
    DynamicBuffer preVertices{false, kSpriteVertexStride, kSpriteFvfPre};
    DynamicBuffer worldVertices{false, kSpriteVertexStride, kSpriteFvfWorld};
    DynamicBuffer indexBuffer{true, 2, platform::kFmtIndex16};
    int32_t totalPieces = 0, totalPreVertices = 0, totalWorldVertices = 0, totalIndices = 0;
    bool inFrame = false;
    int32_t targetWidth = 800, targetHeight = 600;
    int32_t fogEnabled = 0;
    float fogStart = 0, fogEnd = 1;
    TransformSnapshot frame;
};

// The state of one build shared by the items' preparation.
struct DrawContext {
    BillboardCore* core = nullptr;
    SpriteRenderer* renderer = nullptr;
    bool building = false;
    bool listInvalid = true;
    platform::Matrix cameraRotation = platform::MatrixIdentity();
    platform::Matrix inverseCameraRotation = platform::MatrixIdentity();
    bool planeVectorsReady = false;
    platform::Vec3 planeVectors[4];

    // The four plane directions of modes 3 and 4, turned by the camera's yaw once per build.
    const platform::Vec3* PlaneVectors();
};

// Saves the device state sprite drawing changes and puts it back; filters changes that would
// change nothing. Active only within one Draw.
class DeviceStateBlock {
  public:
    DeviceStateBlock(BillboardCore* core, SpriteRenderer* renderer);
    ~DeviceStateBlock();
    DeviceStateBlock(const DeviceStateBlock&) = delete;
    DeviceStateBlock& operator=(const DeviceStateBlock&) = delete;

    void BeginScope();
    void EndScope();
    void Save();
    bool Restore();
    bool SetWorld(const platform::Matrix& matrix);
    bool SetTexture(platform::GfxBaseTexture* texture);
    bool SetIndices(platform::GfxIndexBuffer* buffer);
    bool SetStream(platform::GfxVertexBuffer* buffer, uint32_t offset, uint32_t stride,
                   uint32_t fvf);
    bool SetBlendMode(int32_t mode);
    // Draws a range, joined with the one before when it continues it under the same state;
    // the device call happens when the state changes or at Flush.
    bool DrawRange(const IndexRange& range, uint32_t vertex_count);
    void Flush();
    // Drops every held reference (the core's teardown).
    void DropReferences();

    struct Record {
        uint32_t offset = 0, stride = 0, fvf = 0;
        TransformSnapshot snapshot;
        platform::GfxBaseTexture* texture = nullptr;
        platform::GfxIndexBuffer* indices = nullptr;
        platform::GfxVertexBuffer* stream = nullptr;
    };

    BillboardCore* core;
    SpriteRenderer* renderer;
    bool active = false;
    int32_t passMask = 0;
    Record saved, shadow;
    int32_t blend = kNoBlendMode;
    uint8_t dirty = 0x1F;  // world, texture, indices, stream, blend

  private:
    struct Pending {
        int32_t base = 0, first = 0, triangles = 0;
        uint32_t vertexCount = 0;
    };
    Pending pending_;
};

// The blend mode drawn for a piece's mode under a sprite's remap row (and the glow remap).
int32_t RemapBlend(int32_t row, int32_t piece_mode, bool primary);
// The pass bit of a blend mode.
inline constexpr int32_t PassBit(int32_t blend) {
    return 1 << blend;
}
