/*
 * Builds indexed grids of vertices, bends them into sphere or cone bands, and animates and draws
 * them as effects. A grid keeps its vertices in memory as well as in a device buffer: the colour
 * setters edit the memory copy and then upload all of it. An effect derives its current values
 * from an unchanging spawn record and its age, and touches the grid only when a packed colour
 * changes. Position, rotation, scale and texture rectangle never reach the vertices; they become
 * matrices at draw time. A grid has to be created before it can be drawn.
 */
#include "effects/mesh_effects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/effect_camera.h"
#include "foundation/d3d_application.h"
#include "foundation/geometry.h"
#include "foundation/render_state_guards.h"

using platform::GfxDevice;
using platform::GfxResult;
using platform::Matrix;
using platform::Quaternion;
using platform::Vec3;

// [SECTION] Buffers

namespace {

// The two overloads differ in the type of the out pointer, which lets the buffer template call one
// name for both kinds. The format is a vertex format here and an index format in the other.
GfxResult CreateDeviceBuffer(GfxDevice* device, uint32_t bytes, uint32_t format,
                             platform::GfxVertexBuffer** out) {
    return device->CreateVertexBuffer(bytes, 0, format, platform::kPoolManaged, out);
}
GfxResult CreateDeviceBuffer(GfxDevice* device, uint32_t bytes, uint32_t format,
                             platform::GfxIndexBuffer** out) {
    return device->CreateIndexBuffer(bytes, 0, static_cast<platform::GfxFormat>(format),
                                     platform::kPoolManaged, out);
}

}  // namespace

// The old buffer and count stay in place until the new buffer is complete, so a failure leaves the
// object as it was. An equal count returns at once, with the contents untouched even when keep is
// false.
template <class Buffer>
bool MeshBuffer<Buffer>::Resize(uint32_t n, bool keep) {
    if (n == count) return true;
    if (n == 0) {
        buffer = {};
        count = 0;
        return true;
    }
    GfxDevice* device = D3D_Device();
    // Multiplied in 64 bits so that an oversized request is refused instead of wrapping to a small
    // buffer.
    const uint64_t bytes = uint64_t{n} * elementSize;
    if (!device || bytes > UINT32_MAX) return false;
    Ref<Buffer> created;
    if (platform::GfxFailed(
            CreateDeviceBuffer(device, static_cast<uint32_t>(bytes), format, created.out())))
        return false;
    if (keep && buffer) {
        void* to = nullptr;
        void* from = nullptr;
        // The smaller of the two counts bounds the copy on both sides: growing from 6 to 12
        // two-byte elements copies 12 bytes and leaves the rest of the new buffer unwritten.
        const uint32_t kept = std::min(n, count) * elementSize;
        if (platform::GfxFailed(created->Lock(0, kept, &to, platform::kLockNoSysLock)))
            return false;
        if (platform::GfxFailed(buffer->Lock(0, kept, &from, platform::kLockNoSysLock))) {
            // The new buffer is already locked at this point and has to be unlocked before its
            // reference goes away.
            created->Unlock();
            return false;
        }
        std::memcpy(to, from, kept);
        buffer->Unlock();
        created->Unlock();
    }
    buffer = std::move(created);
    count = n;
    return true;
}

// Overwrites from the start of the buffer and does not grow it, so Resize comes first. Zero bytes
// succeed even without a buffer; data that does not fit is refused whole, and elements after a
// shorter write keep their contents.
template <class Buffer>
bool MeshBuffer<Buffer>::Write(const void* data, size_t bytes) {
    if (bytes == 0) return true;
    if (!buffer || bytes > size_t{count} * elementSize) return false;
    void* to = nullptr;
    if (platform::GfxFailed(
            buffer->Lock(0, static_cast<uint32_t>(bytes), &to, platform::kLockNoSysLock)))
        return false;
    std::memcpy(to, data, bytes);
    buffer->Unlock();
    return true;
}

// The template bodies exist only in this source file, so the two buffer kinds are instantiated
// here for other files to link to.
template class MeshBuffer<platform::GfxVertexBuffer>;
template class MeshBuffer<platform::GfxIndexBuffer>;

// [SECTION] Grid mesh

namespace {

constexpr float kPi = 3.14159265358979f;

// The ends are handled before the cast, so values outside 0 to 1 saturate. Between them the result
// is rounded: 0.5 becomes 128.
uint32_t ChannelByte(double x) {
    if (x >= 1) return 255;
    if (x <= 0) return 0;
    return static_cast<uint32_t>(x * 255 + 0.5);
}

// Takes 64 bits so that an interpolated alpha outside the range of int32_t arrives unwrapped and
// is clamped.
uint32_t ClampAlpha(int64_t a) {
    return a > 254 ? 255u : a < 0 ? 0u : static_cast<uint32_t>(a);
}

// A null easing means linear.
double Eased(EasingFunction easing, double x) {
    return easing ? easing(x) : x;
}

}  // namespace

bool GridMesh::Create(uint32_t columns_, uint32_t rows_) {
    const uint64_t vertex_count = (uint64_t{columns_} + 1) * (uint64_t{rows_} + 1);
    // Indices have 16 bits and so can address vertices 0 to 65535. Refusing zero columns or rows
    // also protects the divisions by them in the band builders and gradients.
    if (columns_ == 0 || rows_ == 0 || vertex_count > 65536) return false;
    const uint32_t index_count = columns_ * rows_ * 6;
    // All vertices start at the origin in the mesh's current colour, and the band builders then
    // overwrite them.
    vertices.assign(vertex_count, MeshVertex{0, 0, 0, colour, 0, 0});
    indices.clear();
    indices.reserve(index_count);
    for (uint32_t r = 0; r < rows_; ++r)
        for (uint32_t c = 0; c < columns_; ++c) {
            // f is the cell's corner in this row and g the one below it. With 2 columns, the
            // second cell of the first row has f = 1 and g = 4, giving the triangles 1, 2, 4 and
            // 2, 5, 4. Both wind the same way, which back-face culling relies on.
            const auto f = static_cast<uint16_t>(r * (columns_ + 1) + c);
            const auto g = static_cast<uint16_t>((r + 1) * (columns_ + 1) + c);
            for (uint16_t i : {f, uint16_t(f + 1), g, uint16_t(f + 1), uint16_t(g + 1), g})
                indices.push_back(i);
        }
    columns = columns_;
    rows = rows_;
    // Replaces the old buffers: a grid of the same size keeps them.
    if (!vertexBuffer.Resize(static_cast<uint32_t>(vertex_count), false) ||
        !indexBuffer.Resize(index_count, false))
        return false;
    return indexBuffer.Write(indices.data(), indices.size() * sizeof(uint16_t)) && Upload();
}

bool GridMesh::BuildSphereBand(uint32_t columns_, uint32_t rows_, float from, float to) {
    if (!Create(columns_, rows_)) return false;
    for (uint32_t i = 0; i <= rows; ++i) {
        const float e = static_cast<float>(i) / static_cast<float>(rows);
        // The quarter turn makes the angles count from the top pole: 0 gives y = 1, half of pi
        // gives the equator and pi gives y = -1.
        const float l = from + (to - from) * e + kPi / 2;
        for (uint32_t c = 0; c <= columns; ++c) {
            // The last column lies a full turn after the first, on the same positions but with u =
            // 1 instead of 0. Sharing those vertices would squeeze the whole texture backwards
            // into the last cell.
            const float t = static_cast<float>(c) / static_cast<float>(columns) * 2 * kPi - kPi / 2;
            vertices[i * (columns + 1) + c] = {std::cos(t) * std::cos(l),       std::sin(l),
                                               std::sin(t) * std::cos(l),       colour,
                                               static_cast<float>(c) / columns, e};
        }
    }
    return Upload();
}

// The radius goes from the first value at height 1 to the second at height 0. From 0 to 1 over two
// rows, the middle row has radius 0.5 at height 0.5. The height is fixed at 1 and is stretched by
// the effect's scale.
bool GridMesh::BuildConeBand(uint32_t columns_, uint32_t rows_, float from, float to) {
    if (!Create(columns_, rows_)) return false;
    for (uint32_t i = 0; i <= rows; ++i) {
        const float e = static_cast<float>(i) / static_cast<float>(rows);
        const float r = from + (to - from) * e;
        for (uint32_t c = 0; c <= columns; ++c) {
            const float t = static_cast<float>(c) / static_cast<float>(columns) * 2 * kPi - kPi / 2;
            vertices[i * (columns + 1) + c] = {r * std::cos(t),
                                               1 - e,
                                               r * std::sin(t),
                                               colour,
                                               static_cast<float>(c) / columns,
                                               e};
        }
    }
    return Upload();
}

bool GridMesh::Upload() {
    return vertexBuffer.Write(vertices.data(), vertices.size() * sizeof(MeshVertex));
}

// Changes the memory copy only; the caller uploads once after the last row. The row must be at
// most rows, as it is not checked here.
void GridMesh::SetRowColour(uint32_t row, uint32_t argb) {
    for (uint32_t c = 0; c <= columns; ++c) vertices[row * (columns + 1) + c].colour = argb;
}

void GridMesh::SetColour(uint32_t argb) {
    for (MeshVertex& v : vertices) v.colour = argb;
    // Remembered for the next Create, which fills its vertices with it.
    colour = argb;
    Upload();
}

// The arrays hold red, green, blue, alpha, while pack puts alpha in the top byte. Row 0 gets the
// first colour and the last row the second, as far as the easing maps 0 to 0 and 1 to 1.
void GridMesh::SetGradient(const float from[4], const float to[4], EasingFunction easing) {
    auto pack = [](const double rgba[4]) {
        return ChannelByte(rgba[3]) << 24 | ChannelByte(rgba[0]) << 16 | ChannelByte(rgba[1]) << 8 |
               ChannelByte(rgba[2]);
    };
    const double first[4] = {from[0], from[1], from[2], from[3]};
    colour = pack(first);
    // Before a Create there are no rows to colour, and the first colour alone is kept for later.
    if (vertices.empty()) return;
    for (uint32_t i = 0; i <= rows; ++i) {
        const double k = Eased(easing, static_cast<double>(i) / rows);
        double rgba[4];
        // An easing may overshoot 0 to 1; ChannelByte clamps what results.
        for (int n = 0; n < 4; ++n) rgba[n] = from[n] + k * (to[n] - from[n]);
        SetRowColour(i, pack(rgba));
    }
    Upload();
}

// Replaces the top byte alone, so a colour gradient across the rows survives.
void GridMesh::SetAlpha(int32_t alpha) {
    const uint32_t a = ClampAlpha(alpha) << 24;
    for (MeshVertex& v : vertices) v.colour = (v.colour & 0xFFFFFFu) | a;
    colour = (colour & 0xFFFFFFu) | a;
    Upload();
}

void GridMesh::SetAlphaGradient(int32_t a, int32_t b, EasingFunction easing) {
    colour = (colour & 0xFFFFFFu) | ClampAlpha(a) << 24;
    if (vertices.empty()) return;
    for (uint32_t i = 0; i <= rows; ++i) {
        const double k = Eased(easing, static_cast<double>(i) / rows);
        // The difference is taken in 64 bits so it cannot overflow. From 255 to 0 over two rows,
        // the middle row gets 255 - 127 = 128, as the cast cuts toward zero.
        const uint32_t alpha = ClampAlpha(a + static_cast<int64_t>((int64_t{b} - a) * k)) << 24;
        for (uint32_t c = 0; c <= columns; ++c) {
            uint32_t& v = vertices[i * (columns + 1) + c].colour;
            v = (v & 0xFFFFFFu) | alpha;
        }
    }
    Upload();
}

bool GridMesh::Draw() {
    GfxDevice* device = D3D_Device();
    if (!device || !vertexBuffer.buffer || !indexBuffer.buffer) return false;
    using namespace platform;
    if (GfxFailed(device->SetIndices(indexBuffer.buffer)) ||
        GfxFailed(device->SetStreamSource(0, vertexBuffer.buffer, 0, vertexBuffer.elementSize)) ||
        GfxFailed(device->SetFVF(vertexBuffer.format)))
        return false;
    // Vertices without normals cannot be lit by the fixed pipeline, so lighting is turned off for
    // them and their own colours show.
    const bool unlit = (vertexBuffer.format & kFvfNormal) == 0;
    RenderStateGuard lighting(unlit ? kRsLighting : 0u, 0);
    // The primitive count is that of a triangle list, three indices to a triangle, as Create lays
    // them out.
    return !GfxFailed(device->DrawIndexedPrimitive(static_cast<uint32_t>(primitiveType), 0, 0,
                                                   VertexCount(), 0, IndexCount() / 3));
}

// [SECTION] Mesh effect

MeshRecord MakeMeshRecord(const Vec3& position, const Vec3& scale, float angle, uint32_t colour,
                          const float uv[4]) {
    MeshRecord r;
    r.position[0] = position.x;
    r.position[1] = position.y;
    r.position[2] = position.z;
    r.scale[0] = scale.x;
    r.scale[1] = scale.y;
    r.scale[2] = scale.z;
    r.angle = angle;
    r.topColour = r.bottomColour = colour;
    // The order is left, top, right, bottom, as TextureMatrix reads it.
    std::copy(uv, uv + 4, r.uv);
    return r;
}

// The spawn record stays the fixed base of the animation while current holds the animated values,
// so both begin equal. The mesh colour is set here for a grid created afterwards.
MeshEffect::MeshEffect(const MeshRecord& spawn_, double lifetime_, int32_t layer_)
    : Effect(layer_, 1, 1, 0, true), spawn(spawn_), lifetime(lifetime_), current(spawn_) {
    mesh.colour = spawn_.topColour;
}

namespace {

void Unpack(uint32_t argb, float out[4]) {
    out[0] = static_cast<float>(argb >> 16 & 0xFF) / 255.0f;
    out[1] = static_cast<float>(argb >> 8 & 0xFF) / 255.0f;
    out[2] = static_cast<float>(argb & 0xFF) / 255.0f;
    out[3] = static_cast<float>(argb >> 24) / 255.0f;
}

}  // namespace

// The step length is not needed, because the channels work from the age.
bool MeshEffect::Update(double) {
    // At the end of the life the end action decides: while it answers true the effect lives on
    // with its last values, and it is asked again at the next update. The channels below therefore
    // run only with a lifetime greater than the age.
    if (lifetime <= age) return endAction ? endAction(*this) : false;
    position.Run(current.position, spawn.position, age, lifetime);
    scale.Run(current.scale, spawn.scale, age, lifetime);
    angle.Run(&current.angle, &spawn.angle, age, lifetime);
    uv.Run(current.uv, spawn.uv, age, lifetime);

    if (topColour.function != ChannelFunction::kIdentity ||
        bottomColour.function != ChannelFunction::kIdentity) {
        float top_start[4], bottom_start[4], top[4], bottom[4];
        Unpack(spawn.topColour, top_start);
        Unpack(spawn.bottomColour, bottom_start);
        // Starting from the spawn colours gives a channel that writes nothing a defined result.
        std::copy(top_start, top_start + 4, top);
        std::copy(bottom_start, bottom_start + 4, bottom);
        topColour.Run(top, top_start, age, lifetime);
        bottomColour.Run(bottom, bottom_start, age, lifetime);
        const uint32_t new_top = ColourToArgb(top), new_bottom = ColourToArgb(bottom);
        // Compared as packed bytes, so a change too small to alter a byte costs no upload.
        if (new_top != current.topColour || new_bottom != current.bottomColour) {
            if (new_top == new_bottom)
                mesh.SetColour(new_top);
            else
                mesh.SetGradient(top, bottom, colourGradientEasing);
            current.topColour = new_top;
            current.bottomColour = new_bottom;
        }
    }

    // Runs after the colours because those setters overwrite the vertices' alpha as well. They
    // also store their alpha in current, so the comparison below notices the difference and
    // applies the faded alpha again.
    if (alpha.function != ChannelFunction::kIdentity) {
        float f = 1;
        const float one = 1;
        alpha.Run(&f, &one, age, lifetime);
        // Scales the spawn alpha, not the current one, so the fade does not compound: 128 at a
        // factor of 0.5 is 64 in each update with that factor.
        const auto top = static_cast<int32_t>((spawn.topColour >> 24) * f);
        const auto bottom = static_cast<int32_t>((spawn.bottomColour >> 24) * f);
        const auto top_byte = ClampAlpha(top), bottom_byte = ClampAlpha(bottom);
        if (top_byte != current.topColour >> 24 || bottom_byte != current.bottomColour >> 24) {
            if (top == bottom)
                mesh.SetAlpha(top);
            else
                mesh.SetAlphaGradient(top, bottom, alphaGradientEasing);
            current.topColour = (current.topColour & 0xFFFFFFu) | top_byte << 24;
            current.bottomColour = (current.bottomColour & 0xFFFFFFu) | bottom_byte << 24;
        }
    }
    return true;
}

Matrix MeshEffect::WorldMatrix() const {
    const Vec3 up{0, 1, 0};
    Quaternion r{0, 0, 0, 1};
    // Here the angle is a spin about the mesh's up direction and the arc carries up onto the axis.
    // The other branch turns the mesh about the axis itself.
    if (rotateFromUp) {
        if (current.angle != 0) r = platform::QuaternionRotationAxis(up, current.angle);
        Quaternion arc;
        QuaternionBetween(&arc, up, platform::Normalize(axis));
        r = platform::QuaternionMultiply(r, arc);
    } else {
        r = platform::QuaternionRotationAxis(axis, current.angle);
    }
    if (faceCamera) {
        Quaternion arc;
        // The view direction is negated so that up is turned toward the viewer. The camera is read
        // at draw time, so the mesh follows it between updates too.
        QuaternionBetween(&arc, up, platform::Normalize(GetEffectCamera().dir * -1.0f));
        r = platform::QuaternionMultiply(r, arc);
    }
    const Vec3 s{current.scale[0], current.scale[1], current.scale[2]};
    const Vec3 p{current.position[0], current.position[1], current.position[2]};
    // Scaling comes first, along the mesh's own axes, and translation last, so the position is
    // neither scaled nor rotated.
    return platform::MatrixScaling(s.x, s.y, s.z) * platform::MatrixRotationQuaternion(r) *
           platform::MatrixTranslation(p.x, p.y, p.z);
}

Matrix MeshEffect::TextureMatrix() const {
    // The UV rect as a 2D transform: (u, v) -> (uLeft + u w, vTop + v h); a 2-component
    // texture transform takes its translation from the third row.
    Matrix uv_transform = platform::MatrixIdentity();
    // A rectangle of 0.5, 0, 1, 0.5 gives a width and height of 0.5, which maps the corner (1, 1)
    // to (1, 0.5).
    uv_transform.m[0][0] = current.uv[2] - current.uv[0];
    uv_transform.m[1][1] = current.uv[3] - current.uv[1];
    uv_transform.m[2][0] = current.uv[0];
    uv_transform.m[2][1] = current.uv[1];
    return uv_transform;
}

bool MeshEffect::Draw() {
    D3DApplication* app = D3DApp();
    GfxDevice* device = D3D_Device();
    if (!app || !device) return true;
    using namespace platform;
    app->SetTransform(kTransformWorld, WorldMatrix());

    // The stage ignores its texture matrix unless this flag tells it to transform two coordinates.
    const TextureStageStateItem stage[] = {{0, kTssTextureTransformFlags, kTtffCount2}};
    TextureStageStateBlockGuard stage_states(stage, 1);
    // The guards here cover states, not transforms, so the texture matrix is saved and put back by
    // hand.
    Matrix saved_uv;
    device->GetTransform(kTransformTexture0, &saved_uv);
    const Matrix uv_transform = TextureMatrix();
    device->SetTransform(kTransformTexture0, &uv_transform);
    D3D_SetTexture(0, texture);
    const RenderStateItem states[] = {{kRsCullMode, culling ? kCullCcw : kCullNone},
                                      {kRsZEnable, depthTest ? 1u : 0u}};
    RenderStateBlockGuard render_states(states, 2);
    const SamplerStateItem address[] = {{0, kSampAddressU, addressMode},
                                        {0, kSampAddressV, addressMode}};
    SamplerStateBlockGuard sampler_states(address, 2);
    if (clip) {
        float saved_plane[4];
        device->GetClipPlane(0, saved_plane);
        device->SetClipPlane(0, clipPlane);
        // The value is a bit mask of planes, and bit 0 enables plane 0, the one set above.
        RenderStateGuard enable(kRsClipPlaneEnable, 1);
        mesh.Draw();
        device->SetClipPlane(0, saved_plane);
    } else {
        mesh.Draw();
    }
    device->SetTransform(kTransformTexture0, &saved_uv);
    return true;
}
