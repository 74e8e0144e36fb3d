/*
 * Captures and reapplies the viewport and the three transforms, and uses them to convert between
 * world and screen points. The snapshot builds its matrix products on first demand and tracks them
 * by flags, so those flags must follow each change of a matrix. The guards set one piece of render
 * state for a scope and put the former one back at its end. Picking unprojects a screen point into
 * a line and meets it with a plane, and the writers at the end fill vertices for screen quads.
 */
#include "foundation/transform_snapshot.h"

#include "foundation/d3d_texture.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/d3d_application.h"
#include "foundation/numeric_utils.h"

using namespace platform;

namespace {

GfxDevice* Device() {
    D3DApplication* app = D3DApp();
    return app ? app->device.get() : nullptr;
}

int g_field_reduce = 0;
int g_char_reduce = 0;

// The bits of a quiet NaN, which compares unequal to everything, itself included.
float UnsetValue() {
    uint32_t bits = 0x7FC00000;
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Snapshot.

void TransformSnapshot::Capture() {
    if (GfxDevice* d = Device()) d->GetViewport(&viewport);
    if (D3DApplication* app = D3DApp()) {
        app->GetTransform(kTransformProjection, &projection);
        app->GetTransform(kTransformView, &view);
        app->GetTransform(kTransformWorld, &world);
    }
    // Cached products belong to the former matrices. Code that changes a matrix member by itself
    // has to clear the flags as well, or the getters return old products.
    productFlags = 0;
}

GfxResult TransformSnapshot::Apply() const {
    D3DApplication* app = D3DApp();
    GfxDevice* d = Device();
    // Checked before the first change, so a failure here leaves the transforms as they were. After
    // that, just the viewport call's result is reported.
    if (!app || !d) return kGfxFail;
    app->SetTransform(kTransformView, view);
    app->SetTransform(kTransformWorld, world);
    app->SetTransform(kTransformProjection, projection);
    return d->SetViewport(&viewport);
}

void TransformSnapshot::Assign(const TransformSnapshot& o) {
    viewport = o.viewport;
    projection = o.projection;
    view = o.view;
    world = o.world;
    productFlags = o.productFlags;
    // A product is copied when its flag is set; otherwise it is left alone, as the copied flags
    // make its getter rebuild it.
    if (o.productFlags & kNormalizedProjectionValid) normalizedProjection = o.normalizedProjection;
    if (o.productFlags & kViewProjectionValid) viewProjection = o.viewProjection;
    if (o.productFlags & kWorldViewProjectionValid) worldViewProjection = o.worldViewProjection;
}

const Matrix& TransformSnapshot::GetNormalizedProjection() {
    if (!(productFlags & kNormalizedProjectionValid)) {
        productFlags |= kNormalizedProjectionValid;
        float m34 = projection.m[2][3];
        // Scales x, y and z by 1 / m34, so 0.5 gives a factor of 2; at 1 the matrix is taken as it
        // is.
        normalizedProjection =
            m34 == 1.0f ? projection : projection * MatrixScaling(1 / m34, 1 / m34, 1 / m34);
    }
    return normalizedProjection;
}

const Matrix& TransformSnapshot::GetViewProjection() {
    if (!(productFlags & kViewProjectionValid)) {
        productFlags |= kViewProjectionValid;
        // The world product is built from this one, so it becomes stale too.
        productFlags &= ~kWorldViewProjectionValid;
        viewProjection = view * projection;
    }
    return viewProjection;
}

const Matrix& TransformSnapshot::GetWorldViewProjection() {
    // Fetched before the flag test, because rebuilding it clears the world flag.
    const Matrix& vp = GetViewProjection();
    if (!(productFlags & kWorldViewProjectionValid)) {
        productFlags |= kWorldViewProjectionValid;
        worldViewProjection = world * vp;
    }
    return worldViewProjection;
}

Vec3* TransformSnapshot::Project(Vec3* out, const Vec3& p) {
    const Matrix& wvp = GetWorldViewProjection();
    // The one product already holds all three transforms, so identities fill the other two places.
    Matrix identity = MatrixIdentity();
    *out = Vec3Project(p, viewport, &identity, &identity, &wvp);
    return out;
}

Vec3* TransformSnapshot::Unproject(Vec3* out, float x, float y, float depth) {
    const Matrix& wvp = GetWorldViewProjection();
    Matrix identity = MatrixIdentity();
    *out = Vec3Unproject({x, y, depth}, viewport, &identity, &identity, &wvp);
    return out;
}

bool CopyViewportIfChanged(Viewport* dest, const TransformSnapshot& snapshot) {
    // memcmp looks at raw bytes, so padding would count; a changed size stops the build here.
    static_assert(sizeof(Viewport) == 24);
    if (std::memcmp(dest, &snapshot.viewport, sizeof(Viewport)) == 0) return false;
    *dest = snapshot.viewport;
    return true;
}

void SetTextureReduceSettings(int field_reduce, int char_reduce) {
    g_field_reduce = field_reduce;
    g_char_reduce = char_reduce;
}

// ---------------------------------------------------------------------------------------
// Guards.

MaterialGuard::MaterialGuard(const GfxMaterial& material) {
    if (GfxDevice* d = Device()) {
        // Read before the new value is set. If the read fails, the new material still goes in, but
        // the destructor puts nothing back. The other guards with has_saved_ work alike.
        has_saved_ = !GfxFailed(d->GetMaterial(&saved_));
        d->SetMaterial(&material);
    }
}

MaterialGuard::~MaterialGuard() {
    if (GfxDevice* d = Device(); d && has_saved_) d->SetMaterial(&saved_);
}

ViewportGuard::ViewportGuard(const Viewport& viewport) {
    if (GfxDevice* d = Device()) {
        has_saved_ = !GfxFailed(d->GetViewport(&saved_));
        d->SetViewport(&viewport);
    }
}

ViewportGuard::~ViewportGuard() {
    if (GfxDevice* d = Device(); d && has_saved_) d->SetViewport(&saved_);
}

TransformGuard::TransformGuard(const Matrix& matrix, uint32_t type) : type_(type) {
    if (D3DApplication* app = D3DApp()) {
        app->GetTransform(type, &saved_);
        app->SetTransform(type, matrix);
    }
}

TransformGuard::~TransformGuard() {
    if (D3DApplication* app = D3DApp()) app->SetTransform(type_, saved_);
}

FvfGuard::FvfGuard(uint32_t fvf) {
    if (GfxDevice* d = Device()) {
        has_saved_ = !GfxFailed(d->GetFVF(&saved_));
        d->SetFVF(fvf);
    }
}

FvfGuard::~FvfGuard() {
    if (GfxDevice* d = Device(); d && has_saved_) d->SetFVF(saved_);
}

// The initialiser saves the setting before the switch changes it. Kind 0 uses the multiplier as
// given, 1 and 2 scale it by the field or character setting, and any other kind changes nothing.
TextureReductionGuard::TextureReductionGuard(int kind, uint32_t multiplier)
    : saved_(D3D_GetTextureReduction()) {
    switch (kind) {
        case 0:
            D3D_SetTextureReduction(multiplier);
            break;
        case 1:
            D3D_SetTextureReduction(multiplier * static_cast<uint32_t>(PowerOfTwo(g_field_reduce)));
            break;
        case 2:
            D3D_SetTextureReduction(multiplier * static_cast<uint32_t>(PowerOfTwo(g_char_reduce)));
            break;
        default:
            break;
    }
}

TextureReductionGuard::~TextureReductionGuard() {
    D3D_SetTextureReduction(saved_);
}

IndicesGuard::IndicesGuard(GfxIndexBuffer* buffer) {
    if (GfxDevice* d = Device()) {
        has_saved_ = !GfxFailed(d->GetIndices(saved_.out()));
        d->SetIndices(buffer);
    }
}

IndicesGuard::~IndicesGuard() {
    if (GfxDevice* d = Device(); d && has_saved_) d->SetIndices(saved_);
}

StreamSourceGuard::StreamSourceGuard(GfxVertexBuffer* buffer, uint32_t offset, uint32_t stride,
                                     uint32_t stream)
    : stream_(stream) {
    if (GfxDevice* d = Device()) {
        // The offset and stride are saved with the buffer, since the three are set in one call.
        has_saved_ = !GfxFailed(d->GetStreamSource(stream, saved_.out(), &offset_, &stride_));
        d->SetStreamSource(stream, buffer, offset, stride);
    }
}

StreamSourceGuard::~StreamSourceGuard() {
    if (GfxDevice* d = Device(); d && has_saved_)
        d->SetStreamSource(stream_, saved_, offset_, stride_);
}

TextureGuard::TextureGuard(GfxBaseTexture* texture, uint32_t stage) : stage_(stage) {
    if (GfxDevice* d = Device()) {
        has_saved_ = !GfxFailed(d->GetTexture(stage, saved_.out()));
        d->SetTexture(stage, texture);
    }
}

// Binds through D3D_SetTexture, yet saves and restores the device's own texture as the overload
// above does.
TextureGuard::TextureGuard(D3DTexture* record, uint32_t stage) : stage_(stage) {
    if (GfxDevice* d = Device()) {
        has_saved_ = !GfxFailed(d->GetTexture(stage, saved_.out()));
        D3D_SetTexture(stage, record);
    }
}

TextureGuard::~TextureGuard() {
    if (GfxDevice* d = Device(); d && has_saved_) d->SetTexture(stage_, saved_);
}

RenderTargetGuard::RenderTargetGuard(GfxSurface* surface, uint32_t index) : index_(index) {
    if (GfxDevice* d = Device()) {
        has_saved_ = !GfxFailed(d->GetRenderTarget(index, saved_.out()));
        d->SetRenderTarget(index, surface);
    }
}

RenderTargetGuard::~RenderTargetGuard() {
    if (GfxDevice* d = Device(); d && has_saved_) d->SetRenderTarget(index_, saved_);
}

// ---------------------------------------------------------------------------------------
// Picking.

bool PickPointOnPlane(Vec3* out, float x, float y, const Plane& plane,
                      TransformSnapshot* snapshot) {
    // Used when the caller passes no snapshot. Passing one lets several picks share a captured
    // state and its cached matrix product.
    TransformSnapshot now;
    if (!snapshot) {
        now.Capture();
        snapshot = &now;
    }
    Vec3 near_point, far_point;
    // Depth 0 and 1 are the near and far ends of the line through the screen point; the pick is
    // where that line meets the plane.
    snapshot->Unproject(&near_point, x, y, 0);
    snapshot->Unproject(&far_point, x, y, 1);
    if (PlaneIntersectLine(out, plane, near_point, far_point)) return true;
    float nan = UnsetValue();
    *out = {nan, nan, nan};
    return false;
}

bool PickPointAtHeight(Vec3* out, float x, float y, float height, TransformSnapshot* snapshot) {
    // Shared by every caller; rebuilt only when the height changes (NaN at first).
    static float last_height = UnsetValue();
    static Plane plane;
    // No value equals the NaN start, so the first call builds the plane.
    if (!(height == last_height)) {
        last_height = height;
        // Three points at one height span a level plane: for 5 they are (0, 5, 0), (10, 5, 0) and
        // (0, 5, 10).
        plane = PlaneFromPoints({0, height, 0}, {10, height, 0}, {0, height, 10});
    }
    return PickPointOnPlane(out, x, y, plane, snapshot);
}

// ---------------------------------------------------------------------------------------
// Quad writers.

TexturedScreenVertex* WriteTexturedQuadVertices(TexturedScreenVertex* out, float x0, float y0,
                                                float x1, float y1, float tu0, float tv0, float tu1,
                                                float tv1, uint32_t color, float z, float rhw) {
    if (!out) return nullptr;
    // Direct3D 9 puts pixel centres at whole coordinates, so half a pixel is taken off to line
    // texels up with pixels: 10 to 42 becomes 9.5 to 41.5.
    float l = x0 - 0.5f, t = y0 - 0.5f, r = x1 - 0.5f, b = y1 - 0.5f;
    // Two triangles that share the diagonal from right top to left bottom, wound the same way; a
    // mixed order would let culling drop one.
    out[0] = {l, t, z, rhw, color, tu0, tv0};
    out[1] = {r, t, z, rhw, color, tu1, tv0};
    out[2] = {l, b, z, rhw, color, tu0, tv1};
    out[3] = {r, t, z, rhw, color, tu1, tv0};
    out[4] = {r, b, z, rhw, color, tu1, tv1};
    out[5] = {l, b, z, rhw, color, tu0, tv1};
    // The next free place, ready for another quad; the caller provides room for six vertices per
    // call.
    return out + 6;
}

ScreenVertex* WriteQuadVertices(ScreenVertex* out, float x0, float y0, float x1, float y1,
                                uint32_t color, float z, float rhw) {
    if (!out) return nullptr;
    float l = x0 - 0.5f, t = y0 - 0.5f, r = x1 - 0.5f, b = y1 - 0.5f;
    out[0] = {l, t, z, rhw, color};
    out[1] = {r, t, z, rhw, color};
    out[2] = {l, b, z, rhw, color};
    out[3] = {r, t, z, rhw, color};
    out[4] = {r, b, z, rhw, color};
    out[5] = {l, b, z, rhw, color};
    return out + 6;
}

TexturedScreenVertex* WriteTexturedScreenQuad(TexturedScreenVertex* out, float x, float y,
                                              float left, float top, float right, float bottom,
                                              float texture_width, float texture_height,
                                              uint32_t color, float z, float rhw) {
    // The source rectangle is in texels and drawn unscaled: 64 to 96 in a texture 256 wide makes a
    // quad 32 wide with u from 0.25 to 0.375. Texture sizes must not be zero.
    return WriteTexturedQuadVertices(out, x, y, x + (right - left), y + (bottom - top),
                                     left / texture_width, top / texture_height,
                                     right / texture_width, bottom / texture_height, color, z, rhw);
}

ScreenVertex* WriteScreenQuad(ScreenVertex* out, float x, float y, float left, float top,
                              float right, float bottom, uint32_t color, float z, float rhw) {
    // The rectangle gives just the size here; its position has no effect.
    return WriteQuadVertices(out, x, y, x + (right - left), y + (bottom - top), color, z, rhw);
}

void CopyIntRect(int32_t* dest, const int32_t* source) {
    // Four 32-bit values; memcpy requires that the two do not overlap.
    std::memcpy(dest, source, 16);
}

void RoundFloatRect(int32_t* dest, const float* source) {
    // Half is added before the cut, so 2.6 becomes 3.1 and then 3, while 2.4 gives 2.
    for (int i = 0; i < 4; ++i) dest[i] = TruncToInt32(source[i] + 0.5f);
}
