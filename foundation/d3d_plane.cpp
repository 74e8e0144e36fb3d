// Index of this file:
// [SECTION] The list and its reset and report entries
// [SECTION] Life and names
// [SECTION] Vertex planes
// [SECTION] Surface planes
// [SECTION] Textures
// [SECTION] Updates and drawing
// [SECTION] Factories
#include "foundation/d3d_plane.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <new>

#include "foundation/d3d_application.h"
#include "foundation/d3d_texture.h"
#include "foundation/file_layer.h"
#include "foundation/log.h"

using namespace platform;

// ---------------------------------------------------------------------------------------
// [SECTION] The list and its reset and report entries

namespace {

// The list holds bare pointers and owns nothing: the constructor appends and the destructor
// erases, so its order is creation order. Being a local static, it is built on first use and is
// ready even for a plane constructed during static initialisation. Making or releasing a plane
// invalidates iterators into it.
std::vector<D3DPlane*>& List() {
    static std::vector<D3DPlane*> list;
    return list;
}

GfxResult Fail(const char* operation, GfxResult result) {
    return D3D_LogObjectFailure(operation, result);
}

GfxDevice* Device() {
    return D3D_Device();
}

// Reset entries: DEFAULT-pool surfaces go before the device reset (their system-memory
// copies stay) and come back from the copies after it.
GfxResult ReleaseDefaultSurfaces() {
    for (D3DPlane* p : List()) {
        // Only the surface goes; `kPlaneHasSurface` and the copy stay, and by those two
        // RestoreDefaultSurfaces finds the plane again after the reset.
        if ((p->flags & kPlaneHasSurface) && p->surfacePool == kPoolDefault) p->surface.reset();
    }
    return kGfxOk;
}

GfxResult RestoreDefaultSurfaces() {
    for (D3DPlane* p : List()) {
        // CreateSurface makes a copy for kPoolDefault alone, so a flagged plane without one never
        // lost its surface and needs no restoring.
        if (!(p->flags & kPlaneHasSurface) || !p->surfaceCopy) continue;
        GfxResult r = p->RestoreSurface();
        // The first failure ends the walk, so planes further down the list are still without their
        // surfaces when this returns.
        if (GfxFailed(r)) return r;
    }
    return kGfxOk;
}

// Two hex digits per byte of a pointer: 8 on a 32-bit build, 16 on a 64-bit one. It feeds the `*`
// widths of the report lines, so that the address columns line up.
constexpr int kAddressDigits = static_cast<int>(2 * sizeof(void*));

void ReportPlanes() {
    const std::vector<D3DPlane*>& list = List();
    LogPrintf("\nPlane Count: %d", static_cast<int>(list.size()));
    if (list.empty()) return;
    D3D_ReportTextureHeader();
    for (const D3DPlane* p : list) {
        const auto address = reinterpret_cast<uintptr_t>(p);
        const char* name = p->name ? p->name : "(no name)";
        // The surface is tested first, so a plane that has both a surface and vertices is listed
        // as a surface. A plane whose surface is dropped for a reset falls through to the branches
        // below.
        if (p->surface) {
            GfxSurfaceDesc desc;
            const char* format = "Unknown";
            if (!GfxFailed(p->surface->GetDesc(&desc)))
                format = D3D_GetFormatName(desc.format, nullptr);
            LogPrintf("%0*" PRIxPTR "   %3d   %4d x %4d   %-11s   %-18s  %s", kAddressDigits,
                      address, p->refCount, p->size[0], p->size[1], D3D_GetPoolName(p->surfacePool),
                      format, name);
        } else if (p->vertexBuffer) {
            // Vertex planes show the vertex count where the others show their size, and after the
            // arrow the address of their texture record, which can be matched with the texture
            // report.
            LogPrintf("%0*" PRIxPTR "   %3d   %7d FVF   %-11s   ->%0*" PRIxPTR "          %s",
                      kAddressDigits, address, p->refCount, static_cast<int>(p->vertexCount),
                      D3D_GetPoolName(p->vertexBuffer->Pool()), kAddressDigits,
                      reinterpret_cast<uintptr_t>(p->texture.get()), name);
        } else {
            LogPrintf("%0*" PRIxPTR "   %3d   Empty plane.                                    %s",
                      kAddressDigits, address, p->refCount, name);
        }
    }
}

// Called by each D3DPlane constructor, so the framework learns of these entries once the first
// plane exists. Later calls write the same three pointers again.
void InstallHooks() {
    FrameworkHooks& hooks = D3D_FrameworkHooks();
    hooks.release_plane_surfaces = ReleaseDefaultSurfaces;
    hooks.restore_plane_surfaces = RestoreDefaultSurfaces;
    hooks.report_planes = ReportPlanes;
}

// Texel extents as texture coordinates; a record without a texture has none.
float Ratio(uint32_t part, uint32_t whole) {
    // A zero extent gives 0 instead of a division by zero.
    return whole ? static_cast<float>(part) / static_cast<float>(whole) : 0.0f;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// [SECTION] Life and names

const std::vector<D3DPlane*>& D3D_PlaneList() {
    return List();
}

D3DPlane::D3DPlane() {
    InstallHooks();
    List().push_back(this);
}

// The plane leaves the list last. The erase relies on the constructor having added it: `find` has
// to succeed, because erasing end() is undefined.
D3DPlane::~D3DPlane() {
    DropSurfaces();
    texture.reset();
    DropVertices();
    delete[] name;
    std::vector<D3DPlane*>& list = List();
    list.erase(std::find(list.begin(), list.end(), this));
}

int32_t D3DPlane::Release() {
    // The count is kept in a local because `refCount` is gone after the delete. A result of 0
    // tells the caller that its pointer is dead.
    int32_t count = --refCount;
    if (count <= 0) delete this;
    return count;
}

void D3DPlane::DropSurfaces() {
    surface.reset();
    surfaceCopy.reset();
    // The flag must go together with the surfaces, or the reset entries would go on treating the
    // plane as a surface plane. `size` and `surfacePool` keep their last values.
    flags &= ~kPlaneHasSurface;
}

void D3DPlane::DropVertices() {
    vertexBuffer.reset();
    vertexCopy.clear();
    vertexCount = 0;
}

GfxResult D3DPlane::SetName(const char* text) {
    // The old text is freed here, so a pointer obtained earlier from GetName must not be used
    // after a rename.
    delete[] name;
    name = text ? DuplicateString(text) : nullptr;
    return name ? kGfxOk : kGfxOutOfMemory;
}

// Returns the plane's own string, or null when it has no name, whether or not a buffer is given.
// The copy is cut to fit and always terminated: "plane" into a buffer of 4 gives "pla". Without a
// name the buffer is left untouched, so check the result before reading it.
const char* D3DPlane::GetName(char* buffer, size_t buffer_size) const {
    if (buffer && buffer_size && name) {
        size_t n = std::min(std::strlen(name), buffer_size - 1);
        std::memcpy(buffer, name, n);
        buffer[n] = '\0';
    }
    return name;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Vertex planes

GfxResult D3DPlane::CreateVB(uint32_t primitive_type, uint32_t, uint32_t,
                             const PlaneVertex* vertices, uint32_t count, uint32_t usage,
                             uint32_t pool) {
    static const char* const kOperation = "D3DPlane::CreateVB";
    // The old vertices go first, so after a failure the plane has no vertex buffer and Draw passes
    // over it.
    DropVertices();
    GfxDevice* device = Device();
    if (!device) return Fail(kOperation, kGfxFail);
    // This copy keeps the untransformed vertices. Transform reads from it each time and writes the
    // results to the buffer.
    if (vertices && count) vertexCopy.assign(vertices, vertices + count);
    // The buffer is laid out as PlaneVertex in kPlaneFvf whatever stride and FVF the caller
    // passes; those two parameters are unnamed and have no effect.
    GfxResult r = device->CreateVertexBuffer(count * sizeof(PlaneVertex), usage, kPlaneFvf,
                                             static_cast<GfxPool>(pool), vertexBuffer.out());
    if (GfxFailed(r)) return Fail(kOperation, r);
    primitiveType = primitive_type;
    // Set before Transform, which uses it as its loop bound to fill the new buffer.
    vertexCount = count;
    return Transform(true);
}

GfxResult D3DPlane::MakeQuad(uint32_t width, uint32_t height, float u1, float v1) {
    // Direct3D 9 puts pixel centres at whole coordinates, so a quad has to start half a pixel
    // early for texels to land exactly on pixels. A width of 64 runs from -0.5 to 63.5, still 64
    // units wide. The corners follow in strip order: top left, top right, bottom left, bottom
    // right.
    const float w = static_cast<float>(width) - 0.5f, h = static_cast<float>(height) - 0.5f;
    const PlaneVertex quad[4] = {
        {-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0},
        {w, -0.5f, 0, 1, 0xFFFFFFFF, u1, 0},
        {-0.5f, h, 0, 1, 0xFFFFFFFF, 0, v1},
        {w, h, 0, 1, 0xFFFFFFFF, u1, v1},
    };
    return CreateVB(kPrimTriangleStrip, sizeof(PlaneVertex), kPlaneFvf, quad, 4, 0, kPoolSystemMem);
}

// Rewrites the vertex buffer from `vertexCopy`. With `full` every field is written, as a new
// buffer needs; otherwise only the parts whose change flags are set. Because the source is the
// untouched copy and not the buffer, repeated moves and rotations do not add up rounding errors.
GfxResult D3DPlane::Transform(bool full) {
    static const char* const kOperation = "D3DPlane::Transform";
    if (!vertexBuffer) return Fail(kOperation, kGfxInvalidCall);
    // Mirroring is a half turn about the y (or x) axis, written out exactly: sinf(pi) is
    // not 0 in floats and would leave the vertices slightly off their depth.
    Matrix m = MatrixTranslation(-origin.x, -origin.y, 0);
    if (scale.x < 0) m = m * MatrixScaling(-1, 1, -1);
    if (scale.y < 0) m = m * MatrixScaling(1, -1, -1);
    // The left factor applies first: the origin moves to zero, then mirroring, scaling and
    // rotation happen around it, then the plane moves to its position. With origin x 32, scale 2,
    // no rotation and position x 100, a vertex at x -0.5 becomes -32.5, then -65, then 35. With
    // scale -2 the mirrored value is 32.5, then 65, then 165.
    m = m * MatrixScaling(std::fabs(scale.x), std::fabs(scale.y), 1) * MatrixRotationZ(rotation) *
        MatrixTranslation(position.x, position.y, position.z);

    void* data = nullptr;
    // Zero offset and size lock the whole buffer. No discard flag is passed, since a partial
    // update relies on the fields it skips keeping their contents.
    GfxResult r = vertexBuffer->Lock(0, 0, &data, 0);
    if (GfxFailed(r)) return Fail(kOperation, r);
    auto* out = static_cast<PlaneVertex*>(data);
    const bool geometry = full || (flags & kPlaneGeometryChanged);
    // The second bound matters for a plane created without vertex data: its copy is empty while
    // `vertexCount` is not.
    for (uint32_t i = 0; i < vertexCount && i < vertexCopy.size(); ++i) {
        const PlaneVertex& in = vertexCopy[i];
        if (geometry) {
            Vec3 p = Vec3TransformCoord(Vec3{in.x, in.y, in.z}, m);
            out[i].x = p.x;
            out[i].y = p.y;
            out[i].z = p.z;
        }
        if (full) {
            out[i].rhw = in.rhw;
            out[i].color = in.color;
            out[i].u = in.u;
            out[i].v = in.v;
            continue;
        }
        // The colour step, then the alpha step: with both, the colour's alpha over the
        // vertex's own red, green and blue.
        if (flags & kPlaneColourChanged) out[i].color = colour;
        // Red, green and blue come from the copy, so this replaces what the colour step has just
        // written. A `colour` of 0x80FF0000 over a vertex of 0xFFFFFFFF gives 0x80FFFFFF.
        if (flags & kPlaneAlphaChanged)
            out[i].color = (colour & 0xFF000000) | (in.color & 0x00FFFFFF);
    }
    r = vertexBuffer->Unlock();
    // With the flags cleared, Draw leaves the buffer alone until something changes again.
    flags &= ~(kPlaneGeometryChanged | kPlaneColourChanged | kPlaneAlphaChanged);
    if (GfxFailed(r)) return Fail(kOperation, r);
    return kGfxOk;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Surface planes

GfxResult D3DPlane::CreateSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t pool) {
    static const char* const kOperation = "D3DPlane::CreateSurface";
    DropSurfaces();
    GfxDevice* device = Device();
    if (!device) return Fail(kOperation, kGfxFail);
    GfxResult r = device->CreateOffscreenPlainSurface(width, height, static_cast<GfxFormat>(format),
                                                      static_cast<GfxPool>(pool), surface.out());
    // A DEFAULT-pool surface loses its contents at a device reset and cannot be relied on for
    // locking, so a twin in system memory keeps the pixels. LoadSurface writes to the twin and
    // UpdateSurface uploads from it.
    if (!GfxFailed(r) && pool == kPoolDefault)
        r = device->CreateOffscreenPlainSurface(width, height, static_cast<GfxFormat>(format),
                                                kPoolSystemMem, surfaceCopy.out());
    // If only the twin fails, the first surface is dropped too, so a flagged DEFAULT-pool plane
    // starts out with both.
    if (GfxFailed(r)) {
        DropSurfaces();
        return Fail(kOperation, r);
    }
    size[0] = static_cast<int32_t>(width);
    size[1] = static_cast<int32_t>(height);
    flags |= kPlaneHasSurface;
    surfacePool = pool;
    return kGfxOk;
}

GfxResult D3DPlane::LoadSurface(const char* path, const GfxRect* source, const GfxRect* dest,
                                uint32_t format, uint32_t pool) {
    static const char* const kOperation = "D3DPlane::LoadSurface";
    GfxDevice* device = Device();
    if (!device) return Fail(kOperation, kGfxFail);
    uint32_t file_size = 0;
    // The block has to be given back through FreeFileBlock. From here on errors are carried in `r`
    // instead of returned early, so that every path reaches that call.
    uint8_t* block = path ? LoadWholeFile(path, &file_size) : nullptr;
    if (!block) return Fail(kOperation, kGfxFail);
    const std::span<const uint8_t> file(block, file_size);
    if (pool == kPoolManaged) pool = kPoolDefault;  // plain surfaces have no managed pool

    GfxResult r = kGfxOk;
    // An existing surface is reused and the image is decoded into it; `format` and `pool` then
    // have no effect. Only a plane without a surface gets one of the image's size.
    if (!surface) {
        ImageInfo info;
        ImageStatus status = ReadImageInfo(file, &info);
        if (!status.ok()) {
            LogPrintf("%s: %s: %s", kOperation, path, status.detail.c_str());
            r = kD3DXErrInvalidData;
        }
        if (!GfxFailed(r)) {
            // Format 0 takes the format of the file. The device may still not offer it, so the
            // choice passes through D3D_ChooseDeviceFormat before the surface is made.
            if (format == 0) format = info.format;
            r = D3D_ChooseDeviceFormat(kResSurface, 0, &format);
        }
        if (!GfxFailed(r)) r = CreateSurface(info.width, info.height, format, pool);
    }
    if (!GfxFailed(r)) {
        // When there is a copy, the pixels go there and reach the DEFAULT-pool surface by the
        // upload below, which also leaves the copy ready for RestoreSurface.
        GfxSurface* target = surfaceCopy ? surfaceCopy : surface;
        GfxSurfaceDesc desc;
        GfxLockedRect locked;
        r = target->GetDesc(&desc);
        if (!GfxFailed(r)) r = target->LockRect(&locked, nullptr, 0);
        if (!GfxFailed(r)) {
            PixelTarget pixels{locked.bits,
                               locked.pitch,
                               desc.width,
                               desc.height,
                               static_cast<PixelFormat>(desc.format),
                               &palette};
            ImageRect d, s;
            if (dest) d = ImageRect{dest->left, dest->top, dest->right, dest->bottom};
            if (source) s = ImageRect{source->left, source->top, source->right, source->bottom};
            ImageStatus status = LoadImageIntoPixels(file, pixels, dest ? &d : nullptr,
                                                     source ? &s : nullptr, kImageFilterNone);
            // Unlocked before the status is looked at, so a failed decode does not leave the
            // surface locked; the upload also needs its source unlocked.
            target->UnlockRect();
            if (!status.ok()) {
                LogPrintf("%s: %s: %s", kOperation, path, status.detail.c_str());
                r = status.error == ImageError::kInvalidData ? kD3DXErrInvalidData
                                                             : kGfxInvalidCall;
            }
        }
        if (!GfxFailed(r) && surfaceCopy)
            r = device->UpdateSurface(surfaceCopy, nullptr, surface, nullptr);
    }
    // A name set earlier wins over the file name.
    if (!GfxFailed(r) && !name) name = DuplicateString(D3D_FileNamePart(path));
    FreeFileBlock(block);
    if (GfxFailed(r)) {
        // A failed load also drops a surface that existed before the call, as its pixels may be
        // partly overwritten.
        DropSurfaces();
        return Fail(kOperation, r);
    }
    return kGfxOk;
}

GfxResult D3DPlane::RestoreSurface() {
    static const char* const kOperation = "D3DPlane::RestoreSurface";
    // Surfaces outside the DEFAULT pool survive a reset, so there is nothing to do.
    if (surfacePool != kPoolDefault) return kGfxOk;
    if (!surfaceCopy) return Fail(kOperation, kGfxFail);
    GfxDevice* device = Device();
    if (!device) return Fail(kOperation, kGfxFail);
    GfxResult r = kGfxOk;
    // Size and format come from the copy, because the surface they described is gone. If the
    // surface still exists it is kept, and only its pixels are refreshed from the copy below.
    if (!surface) {
        GfxSurfaceDesc desc;
        r = surfaceCopy->GetDesc(&desc);
        if (!GfxFailed(r))
            r = device->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format,
                                                    kPoolDefault, surface.out());
    }
    if (!GfxFailed(r)) r = device->UpdateSurface(surfaceCopy, nullptr, surface, nullptr);
    if (GfxFailed(r)) return Fail(kOperation, r);
    return kGfxOk;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Textures

GfxResult D3DPlane::SetTexture(D3DTexture* new_texture) {
    // A plane given a texture gives up its surfaces. Its vertices stay as they are, so their
    // texture coordinates have to suit the new texture.
    DropSurfaces();
    texture = Ref<D3DTexture>::Share(new_texture);
    return kGfxOk;
}

GfxResult D3DPlane::CreateTexture(uint32_t width, uint32_t height, uint32_t usage, uint32_t format,
                                  uint32_t pool) {
    static const char* const kOperation = "D3DPlane::CreateTexture";
    texture.reset();
    DropVertices();
    GfxResult r = D3D_CreateTexture(texture.out(), width, height, usage, format, pool);
    if (GfxFailed(r)) return Fail(kOperation, r);
    // The texture may be larger than asked for, and the quad must show only the requested part.
    // For 100 x 60 inside a 128 x 64 texture the coordinates end at 0.78125 and 0.9375.
    return MakeQuad(width, height, Ratio(width, texture->textureWidth),
                    Ratio(height, texture->textureHeight));
}

GfxResult D3DPlane::LoadTexture(const char* path, uint32_t usage, uint32_t format, uint32_t pool) {
    static const char* const kOperation = "D3DPlane::LoadTexture";
    texture.reset();
    DropVertices();
    GfxResult r = D3D_LoadTexture(path, texture.out(), 0, usage, format, pool, kD3DXFilterNone);
    // A record that holds no device texture counts as a failure even when the loader reported
    // success.
    if (!GfxFailed(r) && !(texture && texture->texture)) r = kGfxFail;
    if (GfxFailed(r)) return Fail(kOperation, r);
    if (!name) name = DuplicateString(D3D_FileNamePart(path));
    // The size is that of the used part, not of the whole texture, and the quad below is built
    // from the same numbers.
    size[0] = static_cast<int32_t>(texture->usedWidth);
    size[1] = static_cast<int32_t>(texture->usedHeight);
    surfacePool = pool;
    return MakeQuad(texture->usedWidth, texture->usedHeight,
                    Ratio(texture->usedWidth, texture->textureWidth),
                    Ratio(texture->usedHeight, texture->textureHeight));
}

// ---------------------------------------------------------------------------------------
// [SECTION] Updates and drawing

GfxResult D3DPlane::Update(double elapsed) {
    if (!updateCallback) return kGfxOk;
    // The callback may release this plane, so no member is read after it returns.
    if (!updateCallback(this, elapsed, callbackValue)) return Fail("D3DPlane::Update", kGfxFail);
    return kGfxOk;
}

// Works in two passes: first every plane with a callback is marked, then marked planes are taken
// one at a time until none is left. A plane made by a callback was not there for the marking and
// is not picked up by it, while one released by a callback has left the list and is no longer
// found.
void D3DPlane::UpdateAll(double elapsed) {
    for (D3DPlane* p : List())
        if (p->updateCallback) p->flags |= kPlaneUpdatePending;
    // From the head after every call: a callback may make or release planes.
    for (;;) {
        const std::vector<D3DPlane*>& list = List();
        auto next = std::find_if(list.begin(), list.end(),
                                 [](const D3DPlane* p) { return p->flags & kPlaneUpdatePending; });
        if (next == list.end()) break;
        D3DPlane* p = *next;
        // Cleared before the call for two reasons: the plane may no longer exist afterwards, and
        // each turn must remove one mark for the loop to end. `p` is not touched after Update.
        p->flags &= ~kPlaneUpdatePending;
        p->Update(elapsed);
    }
}

GfxResult D3DPlane::Draw() {
    static const char* const kOperation = "D3DPlane::Draw";
    GfxDevice* device = Device();
    if (!device) return Fail(kOperation, kGfxFail);
    // Surface planes and empty ones have no vertex buffer; for them drawing is a successful no-op.
    if (!vertexBuffer) return kGfxOk;
    // Changes are applied here and not when they are made, so several changes between two draws
    // cost one rewrite of the buffer.
    if (flags & (kPlaneGeometryChanged | kPlaneColourChanged | kPlaneAlphaChanged)) {
        GfxResult r = Transform(false);
        if (GfxFailed(r)) return r;
    }
    // A strip or fan needs three vertices for its first triangle; fewer draw nothing
    // (the count below would wrap around).
    if (vertexCount < 3) return kGfxOk;
    GfxResult r = kGfxOk;
    // A filter of 0 leaves the sampler as the previous draw set it.
    if (filter) {
        r = device->SetSamplerState(0, kSampMinFilter, filter);
        if (!GfxFailed(r)) r = device->SetSamplerState(0, kSampMagFilter, filter);
    }
    if (!GfxFailed(r)) r = device->SetStreamSource(0, vertexBuffer, 0, sizeof(PlaneVertex));
    if (!GfxFailed(r)) r = device->SetFVF(kPlaneFvf);
    if (GfxFailed(r)) return Fail(kOperation, r);
    r = D3D_SetTexture(0, texture);
    if (GfxFailed(r)) return r;
    // Strips and fans make one triangle per vertex after the second: the 4 vertices of a quad give
    // 2. The count holds for these two primitive types only; a triangle list would need a third of
    // its vertices.
    r = device->DrawPrimitive(primitiveType, 0, vertexCount - 2);
    if (GfxFailed(r)) return Fail(kOperation, r);
    return kGfxOk;
}

// Planes are drawn in creation order, so with blending on a later plane goes over an earlier one.
// The three render states are not put back afterwards, and a plane that fails to draw does not
// stop the rest.
void D3DPlane::DrawAll() {
    GfxDevice* device = Device();
    if (!device) return;
    device->SetRenderState(kRsAlphaBlendEnable, 1);
    device->SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
    device->SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
    for (D3DPlane* p : List())
        if (p->flags & kPlaneDrawnByDrawAll) p->Draw();
}

// ---------------------------------------------------------------------------------------
// [SECTION] Factories
// The new plane goes to *out also when its creation step fails.

namespace {

// `out` is written before the step runs, so after a failed step the caller still holds a plane it
// must release. When the allocation itself fails `out` is not written, so callers should set it to
// null beforehand to tell the two cases apart.
template <typename Step>
GfxResult MakePlane(D3DPlane** out, Step step) {
    auto* p = new (std::nothrow) D3DPlane;
    if (!p) return kGfxOutOfMemory;
    *out = p;
    return step(p);
}

}  // namespace

GfxResult D3D_CreateVertexPlane(uint32_t primitive_type, uint32_t stride, uint32_t fvf,
                                const PlaneVertex* vertices, uint32_t count, D3DPlane** out,
                                uint32_t usage, uint32_t pool) {
    return MakePlane(out, [&](D3DPlane* p) {
        return p->CreateVB(primitive_type, stride, fvf, vertices, count, usage, pool);
    });
}

GfxResult D3D_CreateSpritePlane(D3DTexture* texture, D3DPlane** out, const GfxRect& texels,
                                uint32_t usage, uint32_t pool) {
    return MakePlane(out, [&](D3DPlane* p) {
        // Without a texture, or with one of zero size, the divisor is 1, which avoids a division
        // by zero and leaves plain texel numbers as coordinates.
        const float tw = texture && texture->textureWidth ? texture->textureWidth : 1.0f;
        const float th = texture && texture->textureHeight ? texture->textureHeight : 1.0f;
        // The same half-pixel shift as in MakeQuad, for a part of a texture. Texels 64 to 96 of a
        // 256 wide texture give a right edge of 31.5 and coordinates from 0.25 to 0.375.
        const float w = static_cast<float>(texels.right - texels.left) - 0.5f;
        const float h = static_cast<float>(texels.bottom - texels.top) - 0.5f;
        const float u0 = texels.left / tw, v0 = texels.top / th;
        const float u1 = texels.right / tw, v1 = texels.bottom / th;
        const PlaneVertex quad[4] = {
            {-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, u0, v0},
            {w, -0.5f, 0, 1, 0xFFFFFFFF, u1, v0},
            {-0.5f, h, 0, 1, 0xFFFFFFFF, u0, v1},
            {w, h, 0, 1, 0xFFFFFFFF, u1, v1},
        };
        p->SetTexture(texture);
        return p->CreateVB(kPrimTriangleStrip, sizeof(PlaneVertex), kPlaneFvf, quad, 4, usage,
                           pool);
    });
}

GfxResult D3D_CreateSurfacePlane(uint32_t width, uint32_t height, D3DPlane** out, uint32_t format,
                                 uint32_t pool) {
    return MakePlane(out,
                     [&](D3DPlane* p) { return p->CreateSurface(width, height, format, pool); });
}

GfxResult D3D_CreateTexturePlane(uint32_t width, uint32_t height, D3DPlane** out, uint32_t usage,
                                 uint32_t format, uint32_t pool) {
    return MakePlane(
        out, [&](D3DPlane* p) { return p->CreateTexture(width, height, usage, format, pool); });
}

GfxResult D3D_LoadPlane(const char* path, D3DPlane** out, bool as_texture, uint32_t usage,
                        uint32_t format, uint32_t pool) {
    return MakePlane(out, [&](D3DPlane* p) {
        // Only the texture variant can be drawn by Draw, because LoadTexture ends by building a
        // quad. The surface variant has no vertices, and `usage` plays no part in it.
        return as_texture ? p->LoadTexture(path, usage, format, pool)
                          : p->LoadSurface(path, nullptr, nullptr, format, pool);
    });
}
