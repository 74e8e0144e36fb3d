// Resources of the drawing device: textures, surfaces, vertex and index buffers, state
// blocks, render targets and the copies between them.
//
// Index of this file:
// [SECTION] Checks
// [SECTION] Bookkeeping
// [SECTION] Images
// [SECTION] Textures
// [SECTION] Surfaces
// [SECTION] Buffers
// [SECTION] State blocks
// [SECTION] Targets and copies
#include <algorithm>
#include <cstring>

#include "platform/gfx/gfx_internal.h"

namespace platform {

// ---------------------------------------------------------------------------------------
// [SECTION] Checks

namespace {

// Uploads and downloads go through a unit the draws never use.
constexpr GLenum kCopyUnit = GL_TEXTURE0 + 7;

// Halves the larger side until it is 1 and counts the steps, the full size included. A 256 x 64
// texture goes 256, 128, ... 1 and has 9 levels; the shorter side stays at 1 once it gets there.
uint32_t FullLevels(uint32_t w, uint32_t h) {
    uint32_t n = 1, m = std::max(w, h);
    while (m > 1) {
        m >>= 1;
        ++n;
    }
    return n;
}

// After a read of `image` into `texels`: the alpha opaque where the format has none but the
// texture keeps one.
void OpaqueAlpha(const GfxImage& image, uint8_t* texels, size_t bytes) {
    if (!image.KeepsUnusedAlpha()) return;
    for (size_t i = 3; i < bytes; i += 4) texels[i] = 0xFF;
}

// Rectangles are half-open: right and bottom lie one past the last texel, so {0, 0, 64, 64} is the
// whole of a 64 x 64 image. Empty and inverted ones fail. The sign and order tests come first, so
// right and bottom are positive when they are cast to unsigned.
bool ValidRect(const GfxRect& r, uint32_t w, uint32_t h) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           static_cast<uint32_t>(r.right) <= w && static_cast<uint32_t>(r.bottom) <= h;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// [SECTION] Bookkeeping

GfxResource::GfxResource(GfxDevice* device, GfxResourceType type, GfxPool pool)
    : device_(device), type_(type), pool_(pool) {}

// Runs after the derived destructor, which has already freed the OpenGL object. The size argument
// is ignored by Untrack, which uses the size stored on the resource.
GfxResource::~GfxResource() {
    if (device_) device_->impl_->Untrack(this, 0);
}

uint32_t GfxResource::Release() {
    // A resource whose count is already zero stays at zero; without this test the unsigned count
    // would wrap.
    if (ref_count_ == 0) return 0;
    uint32_t n = --ref_count_;
    // The count is kept in a local because OnFinalRelease may delete this object; no member may be
    // touched after the call.
    if (n == 0) OnFinalRelease();
    return n;
}

// The size is stored on the resource so that Untrack takes off the same figure that was added
// here. Call it once per resource, after creation has succeeded: a second call would add the bytes
// again.
void GfxDevice::Impl::Track(GfxResource* r, uint64_t bytes) {
    live.insert(r);
    r->bytes_ = bytes;
    resource_bytes += bytes;
}

void GfxDevice::Impl::Untrack(GfxResource* r, uint64_t) {
    // The erase finds nothing for a resource that was never tracked, such as one dropped halfway
    // through a failed creation, and the total then stays as it is. The subtraction is capped so
    // that the unsigned total cannot wrap below zero.
    if (live.erase(r)) {
        resource_bytes -= std::min(resource_bytes, r->bytes_);
        r->bytes_ = 0;
    }
}

// ---------------------------------------------------------------------------------------
// [SECTION] Images

uint32_t GfxImage::Pitch() const {
    // Rows in memory are packed without padding: 100 texels of four bytes make a pitch of 400.
    // Locks, row copies and the offsets used by uploads all rest on this.
    return width * GfxFormatBytesPerPixel(format);
}

// Gives `texture` storage for `levels` levels, without contents. `image` must describe level 0,
// since the smaller sizes are derived from its width and height. On false the texture name still
// exists, and deleting it is left to the caller.
bool GfxDevice::Impl::CreateImageTexture(GfxImage* image, GLuint texture, uint32_t levels) {
    const GlFormat* f = LookupGlFormat(image->format);
    if (!f) return false;
    glActiveTexture(kCopyUnit);
    glBindTexture(GL_TEXTURE_2D, texture);
    // An unsized internal format lets the driver store the texels in the order they are
    // given in: B, G, R, A, as windows keep theirs.
    const GLenum internal = image->window_order ? GL_RGBA : f->internal;
    // Each side is halved per level but not below 1: 8 x 2 gives 8 x 2, 4 x 1, 2 x 1 and 1 x 1.
    for (uint32_t i = 0; i < levels; ++i) {
        GLsizei w = static_cast<GLsizei>(std::max(1u, image->width >> i));
        GLsizei h = static_cast<GLsizei>(std::max(1u, image->height >> i));
        glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), static_cast<GLint>(internal), w, h, 0,
                     f->format, f->type, nullptr);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // OpenGL assumes a much longer chain by default, and a texture with missing levels counts as
    // incomplete under a mipmapping filter. Naming the last level makes a shortened chain
    // complete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, f->swizzle);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // glTexImage2D returns nothing, so the error flag is the only sign that storage could not be
    // had.
    return glGetError() == GL_NO_ERROR;
}

// Sends the memory copy, or just `rect` of it, to the image's level of the texture. Without a
// texture, for depth formats or with an empty memory copy it quietly does nothing, which lets
// callers use it for system-memory images too. `rect` must already have been checked.
void GfxDevice::Impl::UploadImage(GfxImage* image, const GfxRect* rect) {
    const GlFormat* f = LookupGlFormat(image->format);
    if (!image->texture || !f || f->depth || image->cpu.empty()) return;
    image->uniform = false;
    GfxRect r = rect ? *rect
                     : GfxRect{0, 0, static_cast<int32_t>(image->width),
                               static_cast<int32_t>(image->height)};
    glActiveTexture(kCopyUnit);
    glBindTexture(GL_TEXTURE_2D, image->texture);
    // The source rows are as long as the whole image even when only a part is sent, so OpenGL is
    // told the full row length. Without it a narrow rectangle would be read as if its rows
    // followed each other directly.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(image->width));
    // First texel of the rectangle: with 64 texels of four bytes per row, left 2 and top 3 start
    // at 3 * 256 + 2 * 4 = 776.
    const uint8_t* src = image->cpu.data() + static_cast<size_t>(r.top) * image->Pitch() +
                         static_cast<size_t>(r.left) * f->bytes;
    DriverAllocationScope driver;
    glTexSubImage2D(GL_TEXTURE_2D, image->level, r.left, r.top, r.right - r.left, r.bottom - r.top,
                    f->format, f->type, src);
    // Row length is global OpenGL state; back at 0 it means "as wide as the upload", which other
    // uploads may count on.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// Reads the whole level back, since glGetTexImage has no rectangle, and overwrites whatever the
// memory copy held. Changes in memory that were not uploaded yet are lost. False when there is no
// texture or the format cannot be read.
bool GfxDevice::Impl::DownloadImage(GfxImage* image) {
    const GlFormat* f = LookupGlFormat(image->format);
    if (!image->texture || !f || f->depth) return false;
    image->cpu.resize(image->Bytes());
    glActiveTexture(kCopyUnit);
    glBindTexture(GL_TEXTURE_2D, image->texture);
    DriverAllocationScope driver;
    glGetTexImage(GL_TEXTURE_2D, image->level, f->format, f->type, image->cpu.data());
    OpaqueAlpha(*image, image->cpu.data(), image->cpu.size());
    image->cpu_valid = true;
    return true;
}

namespace {

// Hands out a pointer into the memory copy, not into the texture; changes reach the texture when
// UnlockImage uploads them. An image takes one lock at a time, and depth formats are refused.
GfxResult LockImage(GfxDevice::Impl& d, GfxImage* image, GfxLockedRect* locked, const GfxRect* rect,
                    uint32_t flags) {
    if (!locked || image->locked || GfxIsDepthFormat(image->format)) return kGfxInvalidCall;
    GfxRect r = rect ? *rect
                     : GfxRect{0, 0, static_cast<int32_t>(image->width),
                               static_cast<int32_t>(image->height)};
    if (!ValidRect(r, image->width, image->height)) return kGfxInvalidCall;
    // The memory copy goes stale when OpenGL writes the texture, as in StretchRect or a clearing
    // ColorFill. Only then is it read back, which is slow; a discarding lock skips the read and
    // merely makes sure that the memory is there.
    if (!image->cpu_valid) {
        d.Use();
        if (!(flags & kLockDiscard) && image->texture) {
            d.DownloadImage(image);
        } else {
            image->cpu.resize(image->Bytes());
        }
        image->cpu_valid = true;
    }
    uint32_t bpp = GfxFormatBytesPerPixel(image->format);
    locked->pitch = static_cast<int32_t>(image->Pitch());
    // Points at the rectangle's top left texel. The pitch is that of the whole image, so the
    // caller must step by it and not by the width of the rectangle.
    locked->bits = image->cpu.data() + static_cast<size_t>(r.top) * image->Pitch() +
                   static_cast<size_t>(r.left) * bpp;
    image->locked = true;
    // Kept for the unlock, which is given neither rectangle nor flags and must know what to send.
    image->lock_rect = r;
    image->lock_flags = flags;
    return kGfxOk;
}

GfxResult UnlockImage(GfxDevice::Impl& d, GfxImage* image) {
    if (!image->locked) return kGfxInvalidCall;
    image->locked = false;
    // Only the locked rectangle is sent, so writes outside it stay in memory. Read-only locks send
    // nothing, and an image without a texture has nowhere to send to: its memory copy is its
    // contents.
    if (!(image->lock_flags & kLockReadOnly) && image->texture) {
        d.Use();
        d.UploadImage(image, &image->lock_rect);
    }
    return kGfxOk;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// [SECTION] Textures

GfxTexture::GfxTexture(GfxDevice* device, GfxPool pool)
    : GfxBaseTexture(device, kResTexture, pool), impl_(std::make_unique<Impl>()) {}

// The level surfaces are deleted directly, not released: while one is referenced it holds a
// reference on this texture, so none is in use by now. All levels share one OpenGL name, which is
// deleted once, here.
GfxTexture::~GfxTexture() {
    for (GfxSurface* s : impl_->surfaces) delete s;
    if (device_ && impl_->texture) {
        device_->impl_->Use();
        glDeleteTextures(1, &impl_->texture);
    }
}

GfxResult GfxTexture::GetLevelDesc(uint32_t level, GfxSurfaceDesc* desc) {
    if (level >= levels_ || !desc) return kGfxInvalidCall;
    *desc = impl_->desc;
    // Format, usage and pool are those of the whole texture; only the type and the size are the
    // level's own.
    desc->type = kResSurface;
    desc->width = impl_->levels[level].width;
    desc->height = impl_->levels[level].height;
    return kGfxOk;
}

GfxResult GfxTexture::GetSurfaceLevel(uint32_t level, GfxSurface** out) {
    if (!out || level >= levels_) return kGfxInvalidCall;
    // The surface of a level is made when first asked for and then kept in its slot until the
    // texture dies, so repeated calls return the same pointer.
    GfxSurface*& s = impl_->surfaces[level];
    if (!s) {
        s = new GfxSurface(device_, pool_);
        // Starts unreferenced, so that the first hand-out below takes the same path as a later one
        // after all references were given back.
        s->ref_count_ = 0;
        GfxSurface::Impl& si = *s->impl_;
        si.kind = GfxSurface::Impl::Kind::TextureLevel;
        si.image = &impl_->levels[level];
        si.container = this;
        GetLevelDesc(level, &si.desc);
    }
    // The surface holds one texture reference for as long as its own count is above zero. With the
    // texture at 1, two calls leave the surface at 2 and the texture at 2; two releases of the
    // surface bring it to 0, and OnFinalRelease then returns the texture to 1.
    if (s->ref_count_ == 0) AddRef();
    ++s->ref_count_;
    *out = s;
    return kGfxOk;
}

GfxResult GfxTexture::LockRect(uint32_t level, GfxLockedRect* locked, const GfxRect* rect,
                               uint32_t flags) {
    if (!device_ || level >= levels_) return kGfxInvalidCall;
    return LockImage(*device_->impl_, &impl_->levels[level], locked, rect, flags);
}

GfxResult GfxTexture::UnlockRect(uint32_t level) {
    if (!device_ || level >= levels_) return kGfxInvalidCall;
    return UnlockImage(*device_->impl_, &impl_->levels[level]);
}

// All arguments are checked before anything is allocated, and `out` stays null on every failure
// after the pointer test. Render targets must be in the default pool and of a renderable format;
// dynamic textures cannot be managed; depth formats are refused.
GfxResult GfxDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                   GfxFormat format, GfxPool pool, GfxTexture** out) {
    Impl& d = *impl_;
    if (!out) return kGfxInvalidCall;
    *out = nullptr;
    const GlFormat* f = LookupGlFormat(format);
    if (!f || f->depth) return kGfxInvalidCall;
    if (width == 0 || height == 0 || width > d.caps.max_texture_width ||
        height > d.caps.max_texture_height)
        return kGfxInvalidCall;
    if (pool > kPoolSystemMem) return kGfxInvalidCall;
    bool rt = (usage & kUsageRenderTarget) != 0;
    if (rt && (pool != kPoolDefault || !f->renderable)) return kGfxInvalidCall;
    if ((usage & kUsageDynamic) && pool == kPoolManaged) return kGfxInvalidCall;
    uint32_t full = FullLevels(width, height);
    // Zero asks for the full chain, and a request beyond it is cut down: 10 levels for 64 x 16
    // become 7.
    if (levels == 0 || levels > full) levels = full;
    d.Use();
    auto* t = new GfxTexture(this, pool);
    t->levels_ = levels;
    GfxTexture::Impl& ti = *t->impl_;
    ti.desc.format = format;
    ti.desc.type = kResTexture;
    ti.desc.usage = usage;
    ti.desc.pool = pool;
    ti.desc.width = width;
    ti.desc.height = height;
    ti.levels.resize(levels);
    ti.surfaces.assign(levels, nullptr);
    uint64_t bytes = 0;
    // A system-memory texture gets no OpenGL name. Its levels keep texture 0, by which uploads,
    // unlocks and CopyImage tell that it lives in memory only.
    if (pool != kPoolSystemMem) glGenTextures(1, &ti.texture);
    for (uint32_t i = 0; i < levels; ++i) {
        GfxImage& img = ti.levels[i];
        img.format = format;
        img.width = std::max(1u, width >> i);
        img.height = std::max(1u, height >> i);
        img.texture = ti.texture;
        img.level = static_cast<GLint>(i);
        // The sum covers all levels: a full chain of 256 x 256 four-byte texels counts 349,524
        // bytes rather than the 262,144 of its base.
        bytes += img.Bytes();
    }
    if (ti.texture) {
        // Level 0 stands for the whole chain here; the other levels are sized from it.
        GfxImage base = ti.levels[0];
        if (!d.CreateImageTexture(&base, ti.texture, levels)) {
            // The texture is not tracked yet, so dropping it leaves the device's byte total
            // unchanged.
            t->Release();
            return kGfxOutOfVideoMemory;
        }
    }
    // Render targets skip this step: they get neither zeroed texels nor a memory copy here.
    if (!rt) {
        // Fresh texels are zero, in memory and in the texture.
        for (GfxImage& img : ti.levels) {
            img.cpu.assign(img.Bytes(), 0);
            img.cpu_valid = true;
            d.UploadImage(&img, nullptr);
        }
    }
    d.Track(t, pool == kPoolSystemMem ? 0 : bytes);
    d.dirty |= kDirtyFramebuffer;
    *out = t;
    return kGfxOk;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Surfaces

GfxSurface::GfxSurface(GfxDevice* device, GfxPool pool)
    : GfxResource(device, kResSurface, pool), impl_(std::make_unique<Impl>()) {
    // The methods reach texels through `image`. It points at the surface's own image unless
    // GetSurfaceLevel redirects it to a level of a texture, so both kinds share the same code.
    impl_->image = &impl_->own;
}

// The name behind a texture level belongs to the containing texture, which deletes it itself; only
// a surface with its own texture frees one here.
GfxSurface::~GfxSurface() {
    if (device_ && impl_->kind != Impl::Kind::TextureLevel && impl_->own.texture) {
        device_->impl_->Use();
        glDeleteTextures(1, &impl_->own.texture);
    }
}

void GfxSurface::OnFinalRelease() {
    // A level surface is not deleted when its count reaches zero. It gives back the one reference
    // it held on the texture and waits in its slot for the next GetSurfaceLevel.
    if (impl_->kind == Impl::Kind::TextureLevel) {
        impl_->container->Release();  // may delete the texture, and with it this surface
        return;
    }
    delete this;
}

GfxResult GfxSurface::GetDesc(GfxSurfaceDesc* desc) {
    if (!desc) return kGfxInvalidCall;
    *desc = impl_->desc;
    return kGfxOk;
}

GfxResult GfxSurface::LockRect(GfxLockedRect* locked, const GfxRect* rect, uint32_t flags) {
    if (!device_ || !impl_->lockable) return kGfxInvalidCall;
    return LockImage(*device_->impl_, impl_->image, locked, rect, flags);
}

GfxResult GfxSurface::UnlockRect() {
    if (!device_) return kGfxInvalidCall;
    return UnlockImage(*device_->impl_, impl_->image);
}

GfxByteOrder GfxSurface::StoredByteOrder() const {
    return impl_->image->window_order ? GfxByteOrder::kBgra : GfxByteOrder::kRgba;
}

// Writes straight to the texture without passing through the memory copy. Only the four 32-bit
// colour formats are taken. The pitch must be a multiple of 4 because OpenGL counts row length in
// texels: 4096 bytes become 1024.
GfxResult GfxSurface::WriteTexels(const GfxRect& rect, const void* texels, uint32_t pitch,
                                  GfxByteOrder order) {
    if (!device_ || !texels || pitch % 4 != 0) return kGfxInvalidCall;
    GfxImage& image = *impl_->image;
    switch (image.format) {
        case kFmtA8R8G8B8:
        case kFmtX8R8G8B8:
        case kFmtA8B8G8R8:
        case kFmtX8B8G8R8:
            break;
        default:
            return kGfxInvalidCall;
    }
    // A locked image is refused because its unlock would upload the older memory copy over these
    // texels. The pitch must cover the rectangle's width; ValidRect runs first, so that width is
    // positive when cast.
    if (!image.texture || image.locked || !ValidRect(rect, image.width, image.height) ||
        pitch / 4 < static_cast<uint32_t>(rect.right - rect.left))
        return kGfxInvalidCall;
    GfxDevice::Impl& d = *device_->impl_;
    d.Use();
    glActiveTexture(kCopyUnit);
    glBindTexture(GL_TEXTURE_2D, image.texture);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(pitch / 4));
    {
        DriverAllocationScope driver;
        // `order` describes the caller's bytes, not the stored ones; OpenGL converts where the two
        // differ.
        glTexSubImage2D(GL_TEXTURE_2D, image.level, rect.left, rect.top, rect.right - rect.left,
                        rect.bottom - rect.top, order == GfxByteOrder::kBgra ? GL_BGRA : GL_RGBA,
                        GL_UNSIGNED_BYTE, texels);
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    image.uniform = false;
    image.cpu_valid = false;  // the copy in memory, if any, no longer holds the texture
    return kGfxOk;
}

GfxResult GfxSurface::GetContainer(GfxTexture** texture) {
    if (!texture) return kGfxInvalidCall;
    *texture = impl_->container;
    // Surfaces that are not texture levels have no container and fail with a null result. On
    // success the caller owns a reference and must release it.
    if (!*texture) return kGfxInvalidCall;
    (*texture)->AddRef();
    return kGfxOk;
}

// Common path of the three surface creators. `kind` decides which formats pass: plain surfaces
// take colour formats, render targets need a renderable colour format, and depth surfaces need a
// depth format.
GfxResult GfxDevice::Impl::MakeSurface(GfxSurface::Impl::Kind kind, uint32_t width, uint32_t height,
                                       GfxFormat format, GfxPool pool, uint32_t usage,
                                       GfxSurface** out, bool window_order) {
    using Kind = GfxSurface::Impl::Kind;
    *out = nullptr;
    if (width == 0 || height == 0 || width > caps.max_texture_width ||
        height > caps.max_texture_height)
        return kGfxInvalidCall;
    const GlFormat* f = LookupGlFormat(format);
    if (kind == Kind::Plain) {
        if (pool != kPoolDefault && pool != kPoolSystemMem) return kGfxInvalidCall;
        // kFmtP8 is let through even when it has no OpenGL format. Such a surface gets no texture
        // and lives in memory only, which is why `f` is tested for null further down.
        if (!f && format != kFmtP8) return kGfxInvalidCall;
        if (f && f->depth) return kGfxInvalidCall;
    } else if (kind == Kind::RenderTarget) {
        if (!f || !f->renderable || f->depth) return kGfxInvalidCall;
    } else if (!f || !f->depth) {
        return kGfxInvalidCall;
    }
    Use();
    auto* s = new GfxSurface(self, pool);
    GfxSurface::Impl& si = *s->impl_;
    si.kind = kind;
    si.lockable = kind == Kind::Plain || kind == Kind::RenderTarget;
    si.desc.format = format;
    si.desc.usage = usage;
    si.desc.pool = pool;
    si.desc.width = width;
    si.desc.height = height;
    GfxImage& img = si.own;
    img.format = format;
    img.width = width;
    img.height = height;
    // The request for window order is honoured only for four-byte formats handed over as B, G, R,
    // A and stored with eight bits per channel; others silently keep their usual storage.
    img.window_order = window_order && f && f->format == GL_BGRA && f->bytes == 4 &&
                       (f->internal == GL_RGBA8 || f->internal == GL_RGB8);
    if (pool == kPoolDefault && f) {
        glGenTextures(1, &img.texture);
        if (!CreateImageTexture(&img, img.texture, 1)) {
            s->Release();
            return kGfxOutOfVideoMemory;
        }
    }
    // Plain surfaces start as zeroes, in memory and in the texture if there is one. Render targets
    // and depth surfaces are left without defined contents, so they must be cleared or drawn
    // before being read.
    if (kind == Kind::Plain) {
        img.cpu.assign(img.Bytes(), 0);
        img.cpu_valid = true;
        UploadImage(&img, nullptr);
    }
    // Without an OpenGL format a texel counts as one byte, so a 640 x 480 surface adds 307,200.
    // Surfaces outside the default pool are tracked with 0 bytes.
    Track(s, pool == kPoolDefault ? static_cast<uint64_t>(width) * height * (f ? f->bytes : 1) : 0);
    dirty |= kDirtyFramebuffer;
    *out = s;
    return kGfxOk;
}

GfxResult GfxDevice::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, GfxFormat format,
                                                 GfxPool pool, GfxSurface** out) {
    if (!out) return kGfxInvalidCall;
    return impl_->MakeSurface(GfxSurface::Impl::Kind::Plain, width, height, format, pool, 0, out);
}

// The three unnamed parameters are accepted but have no effect; the surface is made in the default
// pool.
GfxResult GfxDevice::CreateDepthStencilSurface(uint32_t width, uint32_t height, GfxFormat format,
                                               uint32_t, uint32_t, int32_t, GfxSurface** out) {
    if (!out) return kGfxInvalidCall;
    return impl_->MakeSurface(GfxSurface::Impl::Kind::DepthStencil, width, height, format,
                              kPoolDefault, kUsageDepthStencil, out);
}

GfxResult GfxDevice::CreateRenderTarget(uint32_t width, uint32_t height, GfxFormat format, uint32_t,
                                        uint32_t, int32_t, GfxSurface** out) {
    if (!out) return kGfxInvalidCall;
    return impl_->MakeSurface(GfxSurface::Impl::Kind::RenderTarget, width, height, format,
                              kPoolDefault, kUsageRenderTarget, out);
}

// ---------------------------------------------------------------------------------------
// [SECTION] Buffers
// Contents are kept in memory (locks write there) and sent on unlock.

namespace {

template <typename I>
GfxResult LockBuffer(I& b, uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    if (!data || b.locked) return kGfxInvalidCall;
    // Size 0 means from the offset to the end: offset 200 of a 1000-byte buffer locks 800. An
    // offset past the end gives size 0 here and is refused by the next test.
    if (size == 0) size = b.desc.size - std::min(offset, b.desc.size);
    // Compared by subtraction, because offset + size could wrap around and pass; the first half
    // guarantees that the subtraction does not go negative.
    if (offset > b.desc.size || size > b.desc.size - offset) return kGfxInvalidCall;
    b.locked = true;
    b.lock_offset = offset;
    b.lock_size = size;
    b.lock_flags = flags;
    *data = b.cpu.data() + offset;
    return kGfxOk;
}

// Sends the locked range from memory to the OpenGL buffer; a read-only lock ends without touching
// OpenGL.
template <typename I>
GfxResult UnlockBuffer(GfxDevice::Impl& d, I& b, GLenum target) {
    if (!b.locked) return kGfxInvalidCall;
    b.locked = false;
    if (b.lock_flags & kLockReadOnly) return kGfxOk;
    d.Use();
    glBindBuffer(target, b.buffer);
    GLenum usage = (b.desc.usage & kUsageDynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
    // The whole memory copy is sent here even when a discarding lock covered only a part, so bytes
    // outside the range arrive as memory holds them. Otherwise just the range is replaced, and a
    // zero-length lock sends nothing.
    if ((b.lock_flags & kLockDiscard) || b.lock_size == b.desc.size)
        glBufferData(target, b.desc.size, b.cpu.data(), usage);  // fresh storage, no wait
    else if (b.lock_size)
        glBufferSubData(target, b.lock_offset, b.lock_size, b.cpu.data() + b.lock_offset);
    // The binding above bypassed the device's record of its vertex buffer, so the record is made
    // invalid and the next use cannot mistake it for current.
    if (target == GL_ARRAY_BUFFER) d.attrib_buffer = ~0u;
    return kGfxOk;
}

}  // namespace

GfxVertexBuffer::GfxVertexBuffer(GfxDevice* device, GfxPool pool)
    : GfxResource(device, kResVertexBuffer, pool), impl_(std::make_unique<Impl>()) {}

GfxVertexBuffer::~GfxVertexBuffer() {
    if (device_ && impl_->buffer) {
        device_->impl_->Use();
        glDeleteBuffers(1, &impl_->buffer);
        // OpenGL may give the freed name to a new buffer. If the record still held that number,
        // the new buffer would look as if it were already set up.
        device_->impl_->attrib_buffer = ~0u;
    }
}

GfxResult GfxVertexBuffer::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    if (!device_) return kGfxInvalidCall;
    return LockBuffer(*impl_, offset, size, data, flags);
}

GfxResult GfxVertexBuffer::Unlock() {
    if (!device_) return kGfxInvalidCall;
    return UnlockBuffer(*device_->impl_, *impl_, GL_ARRAY_BUFFER);
}

GfxResult GfxVertexBuffer::GetDesc(GfxBufferDesc* desc) {
    if (!desc) return kGfxInvalidCall;
    *desc = impl_->desc;
    return kGfxOk;
}

GfxIndexBuffer::GfxIndexBuffer(GfxDevice* device, GfxPool pool)
    : GfxResource(device, kResIndexBuffer, pool), impl_(std::make_unique<Impl>()) {}

GfxIndexBuffer::~GfxIndexBuffer() {
    if (device_ && impl_->buffer) {
        device_->impl_->Use();
        glDeleteBuffers(1, &impl_->buffer);
    }
}

GfxResult GfxIndexBuffer::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    if (!device_) return kGfxInvalidCall;
    return LockBuffer(*impl_, offset, size, data, flags);
}

GfxResult GfxIndexBuffer::Unlock() {
    if (!device_) return kGfxInvalidCall;
    return UnlockBuffer(*device_->impl_, *impl_, GL_ELEMENT_ARRAY_BUFFER);
}

GfxResult GfxIndexBuffer::GetDesc(GfxBufferDesc* desc) {
    if (!desc) return kGfxInvalidCall;
    *desc = impl_->desc;
    return kGfxOk;
}

// The length is in bytes, and the contents start as zeroes. An OpenGL buffer is made for
// system-memory buffers as well; their pool only makes them count as 0 bytes.
GfxResult GfxDevice::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, GfxPool pool,
                                        GfxVertexBuffer** out) {
    Impl& d = *impl_;
    if (!out) return kGfxInvalidCall;
    *out = nullptr;
    if (length == 0 || pool > kPoolSystemMem) return kGfxInvalidCall;
    if ((usage & kUsageDynamic) && pool == kPoolManaged) return kGfxInvalidCall;
    d.Use();
    auto* b = new GfxVertexBuffer(this, pool);
    GfxVertexBuffer::Impl& bi = *b->impl_;
    bi.desc = GfxBufferDesc{kFmtVertexData, kResVertexBuffer, usage, pool, length, fvf};
    bi.cpu.assign(length, 0);
    glGenBuffers(1, &bi.buffer);
    glBindBuffer(GL_ARRAY_BUFFER, bi.buffer);
    glBufferData(GL_ARRAY_BUFFER, length, bi.cpu.data(),
                 (usage & kUsageDynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    d.attrib_buffer = ~0u;
    d.Track(b, pool == kPoolSystemMem ? 0 : length);
    *out = b;
    return kGfxOk;
}

GfxResult GfxDevice::CreateIndexBuffer(uint32_t length, uint32_t usage, GfxFormat format,
                                       GfxPool pool, GfxIndexBuffer** out) {
    Impl& d = *impl_;
    if (!out) return kGfxInvalidCall;
    *out = nullptr;
    if (length == 0 || pool > kPoolSystemMem) return kGfxInvalidCall;
    // The format fixes the index width, and just the 16-bit and 32-bit ones are accepted. The
    // length is still in bytes, so 300 indices of 16 bits need 600.
    if (format != kFmtIndex16 && format != kFmtIndex32) return kGfxInvalidCall;
    if ((usage & kUsageDynamic) && pool == kPoolManaged) return kGfxInvalidCall;
    d.Use();
    auto* b = new GfxIndexBuffer(this, pool);
    GfxIndexBuffer::Impl& bi = *b->impl_;
    bi.desc = GfxBufferDesc{format, kResIndexBuffer, usage, pool, length, 0};
    bi.cpu.assign(length, 0);
    glGenBuffers(1, &bi.buffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, bi.buffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, length, bi.cpu.data(),
                 (usage & kUsageDynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    d.Track(b, pool == kPoolSystemMem ? 0 : length);
    *out = b;
    return kGfxOk;
}

// ---------------------------------------------------------------------------------------
// [SECTION] State blocks

namespace {

// Copying a state set copies bare pointers, so the copy must take its own references. One is taken
// per slot: a texture set on two stages is held twice, and DropObjects releases it twice.
void HoldObjects(GfxStateSet& s) {
    for (auto* t : s.textures)
        if (t) t->AddRef();
    for (auto& st : s.streams)
        if (st.buffer) st.buffer->AddRef();
    if (s.indices) s.indices->AddRef();
}

void DropObjects(GfxStateSet& s) {
    for (auto*& t : s.textures) {
        if (t) t->Release();
        // Slots are emptied after the release, so dropping the same set again does nothing.
        t = nullptr;
    }
    for (auto& st : s.streams) {
        if (st.buffer) st.buffer->Release();
        st.buffer = nullptr;
    }
    if (s.indices) s.indices->Release();
    s.indices = nullptr;
}

}  // namespace

GfxStateBlock::GfxStateBlock(GfxDevice* device)
    : GfxResource(device, kResSurface, kPoolDefault), impl_(std::make_unique<Impl>()) {}

GfxStateBlock::~GfxStateBlock() {
    DropObjects(impl_->set);
}

GfxResult GfxStateBlock::Capture() {
    if (!device_) return kGfxInvalidCall;
    // The old references must go before the assignment overwrites their pointers, or they could
    // never be released. The new ones are taken right after it.
    DropObjects(impl_->set);
    impl_->set = device_->impl_->state;
    HoldObjects(impl_->set);
    return kGfxOk;
}

// Replays the captured values through the device's public setters instead of assigning the state
// in one go, so whatever a setter does besides storing its value also happens here. The render
// target and the depth surface are not among the things put back.
GfxResult GfxStateBlock::Apply() {
    if (!device_) return kGfxInvalidCall;
    GfxDevice& d = *device_;
    const GfxStateSet& s = impl_->set;
    // State numbers start at 1 and have gaps; IsRenderState skips the numbers that name no state.
    for (uint32_t i = 1; i < kRenderStateCount; ++i)
        if (IsRenderState(i)) d.SetRenderState(i, s.rs[i]);
    for (uint32_t st = 0; st < kMaxTextureStages; ++st)
        for (uint32_t t = 1; t < kTextureStageStateCount; ++t) {
            uint32_t v;
            // The read serves only to ask whether the device knows this state number; the value
            // read is not used.
            if (d.GetTextureStageState(st, t, &v) == kGfxOk)
                d.SetTextureStageState(st, t, s.tss[st][t]);
        }
    for (uint32_t sm = 0; sm < kMaxSamplers; ++sm)
        for (uint32_t t = 1; t < kSamplerStateCount; ++t) d.SetSamplerState(sm, t, s.ss[sm][t]);
    d.SetTransform(kTransformWorld, &s.world);
    d.SetTransform(kTransformView, &s.view);
    d.SetTransform(kTransformProjection, &s.projection);
    for (uint32_t i = 0; i < kMaxTextureStages; ++i)
        d.SetTransform(kTransformTexture0 + i, &s.texture_transform[i]);
    d.SetViewport(&s.viewport);
    d.SetMaterial(&s.material);
    for (uint32_t i = 0; i < s.lights.size(); ++i) {
        // Slots that were empty at the capture are skipped. A light is defined before it is
        // switched on or off.
        if (!s.lights[i].set) continue;
        d.SetLight(i, &s.lights[i].light);
        d.LightEnable(i, s.lights[i].enabled);
    }
    // Lights switched on after the capture go off again.
    auto& now = d.impl_->state.lights;
    // The device's list may have grown since: with 2 lights captured and 5 now, lights 2, 3 and 4
    // are switched off if they are on.
    for (uint32_t i = static_cast<uint32_t>(s.lights.size()); i < now.size(); ++i)
        if (now[i].enabled) d.LightEnable(i, 0);
    for (uint32_t i = 0; i < kMaxClipPlanes; ++i) d.SetClipPlane(i, s.clip_planes[i]);
    d.SetScissorRect(&s.scissor);
    d.SetFVF(s.fvf);
    // Empty slots are passed on as null, so textures and buffers set since the capture are unbound
    // rather than left in place.
    for (uint32_t i = 0; i < kMaxTextureStages; ++i) d.SetTexture(i, s.textures[i]);
    for (uint32_t i = 0; i < kMaxStreams; ++i)
        d.SetStreamSource(i, s.streams[i].buffer, s.streams[i].offset, s.streams[i].stride);
    d.SetIndices(s.indices);
    return kGfxOk;
}

GfxResult GfxDevice::CreateStateBlock(uint32_t type, GfxStateBlock** out) {
    if (!out) return kGfxInvalidCall;
    *out = nullptr;
    // Only whole-device blocks are used; the partial kinds are refused rather than faked.
    if (type != kSbtAll) return kGfxInvalidCall;
    auto* b = new GfxStateBlock(this);
    impl_->Track(b, 0);
    // The block holds the current state at once; a later Capture replaces it.
    b->Capture();
    *out = b;
    return kGfxOk;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Targets and copies

GfxResult GfxDevice::GetBackBuffer(uint32_t swap_chain, uint32_t index, uint32_t,
                                   GfxSurface** out) {
    // The device has one swap chain with one back buffer, so any other index is refused. The
    // caller receives a reference and must release it.
    if (!out || swap_chain != 0 || index != 0) return kGfxInvalidCall;
    *out = impl_->back_buffer;
    (*out)->AddRef();
    return kGfxOk;
}

GfxResult GfxDevice::GetRenderTarget(uint32_t index, GfxSurface** out) {
    if (!out || index != 0) return kGfxInvalidCall;
    *out = impl_->render_target;
    (*out)->AddRef();
    return kGfxOk;
}

GfxResult GfxDevice::SetRenderTarget(uint32_t index, GfxSurface* surface) {
    Impl& d = *impl_;
    // Null is refused, so a target, once set, can only be replaced; that is why the old one is
    // released below without a test.
    if (index != 0 || !surface || surface->Device() != this) return kGfxInvalidCall;
    GfxSurface::Impl& si = *surface->impl_;
    bool ok =
        si.kind == GfxSurface::Impl::Kind::RenderTarget ||
        (si.kind == GfxSurface::Impl::Kind::TextureLevel && (si.desc.usage & kUsageRenderTarget));
    if (!ok) return kGfxInvalidCall;
    // The reference is taken before the old target is released. Were it the same surface, the
    // other order could drop its last reference and destroy it.
    surface->AddRef();
    d.render_target->Release();
    d.render_target = surface;
    d.dirty |= kDirtyFramebuffer;
    // A new target brings a viewport and scissor rectangle of its whole size.
    Viewport vp{0, 0, si.desc.width, si.desc.height, 0, 1};
    SetViewport(&vp);
    GfxRect all{0, 0, static_cast<int32_t>(si.desc.width), static_cast<int32_t>(si.desc.height)};
    SetScissorRect(&all);
    return kGfxOk;
}

GfxResult GfxDevice::GetDepthStencilSurface(GfxSurface** out) {
    if (!out) return kGfxInvalidCall;
    *out = impl_->depth_stencil;
    // Having no depth surface is a normal state with its own result code; `out` is then null.
    if (!*out) return kGfxNotFound;
    (*out)->AddRef();
    return kGfxOk;
}

GfxResult GfxDevice::SetDepthStencilSurface(GfxSurface* surface) {
    Impl& d = *impl_;
    if (surface &&
        (surface->Device() != this || surface->impl_->kind != GfxSurface::Impl::Kind::DepthStencil))
        return kGfxInvalidCall;
    // Setting the same surface again returns early, so no state is marked for renewal.
    if (surface == d.depth_stencil) return kGfxOk;
    if (surface) surface->AddRef();
    if (d.depth_stencil) d.depth_stencil->Release();
    d.depth_stencil = surface;
    // Besides the attachment, depth, raster and stencil state are marked, so they are set again
    // for the new surface or for none.
    d.dirty |= kDirtyFramebuffer | kDirtyDepth | kDirtyRaster | kDirtyStencil;
    return kGfxOk;
}

// Copies between two textures with scaling, by a blit between two framebuffers kept for this. Both
// images need a texture, so surfaces living in memory only are refused, as are depth formats.
GfxResult GfxDevice::StretchRect(GfxSurface* source, const GfxRect* source_rect, GfxSurface* dest,
                                 const GfxRect* dest_rect, uint32_t filter) {
    Impl& d = *impl_;
    if (!source || !dest || source->Device() != this || dest->Device() != this)
        return kGfxInvalidCall;
    GfxImage& s = *source->impl_->image;
    GfxImage& t = *dest->impl_->image;
    if (!s.texture || !t.texture || GfxIsDepthFormat(s.format) || GfxIsDepthFormat(t.format))
        return kGfxInvalidCall;
    GfxRect sr = source_rect
                     ? *source_rect
                     : GfxRect{0, 0, static_cast<int32_t>(s.width), static_cast<int32_t>(s.height)};
    GfxRect dr = dest_rect
                     ? *dest_rect
                     : GfxRect{0, 0, static_cast<int32_t>(t.width), static_cast<int32_t>(t.height)};
    if (!ValidRect(sr, s.width, s.height) || !ValidRect(dr, t.width, t.height))
        return kGfxInvalidCall;
    // Arguments are checked even while the device is lost, but a valid call then reports success
    // without copying anything.
    if (d.loss != Impl::Loss::None) return kGfxOk;
    d.Use();
    d.AttachImage(GL_READ_FRAMEBUFFER, d.read_fbo, s);
    d.AttachImage(GL_DRAW_FRAMEBUFFER, d.copy_fbo, t);
    // The scissor test also clips blits, so a rectangle left over from drawing would cut the copy.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    DriverAllocationScope driver;
    // Filters from kFilterLinear upwards blend neighbouring texels; lower values take the nearest
    // one.
    glBlitFramebuffer(sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top, dr.right, dr.bottom,
                      GL_COLOR_BUFFER_BIT, filter >= kFilterLinear ? GL_LINEAR : GL_NEAREST);
    if (s.KeepsUnusedAlpha()) {
        // The source's stored alpha means nothing: the copy is opaque, as a read of it is.
        glEnable(GL_SCISSOR_TEST);
        glScissor(dr.left, dr.top, dr.right - dr.left, dr.bottom - dr.top);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    // The target's memory copy is now older than its texture; marking it makes the next lock read
    // the texture back.
    t.cpu_valid = false;
    t.uniform = false;
    // The framebuffer, scissor and colour mask were changed behind the device's state tracking, so
    // they are marked to be set again.
    d.dirty |= kDirtyFramebuffer | kDirtyScissor | kDirtyColorMask;
    return kGfxOk;
}

namespace {

// Rows of `src` (a rectangle of it) into `dst` at (x, y); both in memory.
void CopyRows(const GfxImage& src, const GfxRect& r, GfxImage& dst, int32_t x, int32_t y) {
    // One texel size serves both images because CopyImage demands equal formats. Rows are copied
    // singly since the two pitches may differ, and both rectangles must have been checked by the
    // caller.
    uint32_t bpp = GfxFormatBytesPerPixel(src.format);
    size_t row = static_cast<size_t>(r.right - r.left) * bpp;
    for (int32_t i = 0; i < r.bottom - r.top; ++i)
        std::memcpy(dst.cpu.data() + static_cast<size_t>(y + i) * dst.Pitch() +
                        static_cast<size_t>(x) * bpp,
                    src.cpu.data() + static_cast<size_t>(r.top + i) * src.Pitch() +
                        static_cast<size_t>(r.left) * bpp,
                    row);
}

GfxResult CopyImage(GfxDevice::Impl& d, GfxImage& s, const GfxRect* source_rect, GfxImage& t,
                    const int32_t* point) {
    // The source must live in memory only and have contents, and no format conversion is done.
    if (s.format != t.format || s.texture || s.cpu.empty()) return kGfxInvalidCall;
    GfxRect sr = source_rect
                     ? *source_rect
                     : GfxRect{0, 0, static_cast<int32_t>(s.width), static_cast<int32_t>(s.height)};
    int32_t x = point ? point[0] : 0, y = point ? point[1] : 0;
    if (!ValidRect(sr, s.width, s.height)) return kGfxInvalidCall;
    // The target rectangle has the source's size, moved to the point: columns 10 to 30 copied to x
    // = 5 land in 5 to 25. It is checked as a whole, so a copy reaching over the edge is refused,
    // not clipped.
    GfxRect dr{x, y, x + sr.right - sr.left, y + sr.bottom - sr.top};
    if (!ValidRect(dr, t.width, t.height)) return kGfxInvalidCall;
    d.Use();
    // The copy is made in memory and uploaded from there. A stale memory copy is refreshed first,
    // or it would afterwards pass as current with old texels around the new rectangle.
    if (!t.cpu_valid) {
        if (!t.texture || !d.DownloadImage(&t)) return kGfxInvalidCall;
    }
    CopyRows(s, sr, t, x, y);
    d.UploadImage(&t, &dr);
    return kGfxOk;
}

}  // namespace

GfxResult GfxDevice::UpdateSurface(GfxSurface* source, const GfxRect* source_rect, GfxSurface* dest,
                                   const int32_t* dest_point) {
    if (!source || !dest || source->Device() != this || dest->Device() != this)
        return kGfxInvalidCall;
    if (source->Pool() != kPoolSystemMem || dest->Pool() != kPoolDefault) return kGfxInvalidCall;
    return CopyImage(*impl_, *source->impl_->image, source_rect, *dest->impl_->image, dest_point);
}

GfxResult GfxDevice::UpdateTexture(GfxBaseTexture* source, GfxBaseTexture* dest) {
    auto* s = dynamic_cast<GfxTexture*>(source);
    auto* t = dynamic_cast<GfxTexture*>(dest);
    // The casts give null for a null pointer as well as for another kind of texture, so this one
    // test covers both.
    if (!s || !t || s->Device() != this || t->Device() != this) return kGfxInvalidCall;
    if (s->Pool() != kPoolSystemMem || t->Pool() != kPoolDefault) return kGfxInvalidCall;
    if (s->impl_->desc.width != t->impl_->desc.width ||
        s->impl_->desc.height != t->impl_->desc.height)
        return kGfxInvalidCall;
    // Base sizes are equal, so level i has the same size on both sides; levels that only one
    // texture has are left alone. A failure part way leaves the earlier levels copied.
    uint32_t n = std::min(s->LevelCount(), t->LevelCount());
    for (uint32_t i = 0; i < n; ++i) {
        GfxResult r = CopyImage(*impl_, s->impl_->levels[i], nullptr, t->impl_->levels[i], nullptr);
        if (GfxFailed(r)) return r;
    }
    return kGfxOk;
}

GfxResult GfxDevice::GetRenderTargetData(GfxSurface* render_target, GfxSurface* dest) {
    Impl& d = *impl_;
    if (!render_target || !dest || render_target->Device() != this || dest->Device() != this)
        return kGfxInvalidCall;
    GfxImage& s = *render_target->impl_->image;
    GfxImage& t = *dest->impl_->image;
    // No scaling or conversion takes place, so size and format must match exactly. A locked target
    // is refused because resizing and filling its memory would disturb the pointer handed out.
    if (!s.texture || dest->Pool() != kPoolSystemMem || s.format != t.format ||
        s.width != t.width || s.height != t.height || t.locked)
        return kGfxInvalidCall;
    const GlFormat* f = LookupGlFormat(s.format);
    if (!f || f->depth) return kGfxInvalidCall;
    d.Use();
    t.cpu.resize(t.Bytes());
    glActiveTexture(kCopyUnit);
    glBindTexture(GL_TEXTURE_2D, s.texture);
    DriverAllocationScope driver;
    // Fills memory directly, so the call cannot return before the drawing into this texture is
    // finished.
    glGetTexImage(GL_TEXTURE_2D, s.level, f->format, f->type, t.cpu.data());
    OpaqueAlpha(s, t.cpu.data(), t.cpu.size());
    t.cpu_valid = true;
    return kGfxOk;
}

// Fills a rectangle in one of two ways: a renderable format is cleared by OpenGL, another is
// written texel by texel in memory and then uploaded.
GfxResult GfxDevice::ColorFill(GfxSurface* surface, const GfxRect* rect, uint32_t color) {
    Impl& d = *impl_;
    if (!surface || surface->Device() != this || surface->Pool() != kPoolDefault)
        return kGfxInvalidCall;
    GfxImage& img = *surface->impl_->image;
    GfxRect r =
        rect ? *rect
             : GfxRect{0, 0, static_cast<int32_t>(img.width), static_cast<int32_t>(img.height)};
    if (!ValidRect(r, img.width, img.height) || GfxIsDepthFormat(img.format))
        return kGfxInvalidCall;
    if (d.loss != Impl::Loss::None) return kGfxOk;
    d.Use();
    const GlFormat* f = LookupGlFormat(img.format);
    if (img.texture && f && f->renderable) {
        d.AttachImage(GL_DRAW_FRAMEBUFFER, d.copy_fbo, img);
        // A clear covers the whole framebuffer unless the scissor test limits it to the rectangle.
        glEnable(GL_SCISSOR_TEST);
        glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // Splits the ARGB colour into channels from 0 to 1: 0x80FF0000 gives red 1, green and blue
        // 0, and alpha 128 / 255, about 0.5.
        glClearColor(((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f,
                     (color & 0xFF) / 255.0f, (color >> 24) / 255.0f);
        DriverAllocationScope driver;
        glClear(GL_COLOR_BUFFER_BIT);
        img.cpu_valid = false;
        img.uniform = false;
        d.dirty |= kDirtyFramebuffer | kDirtyScissor | kDirtyColorMask;
        return kGfxOk;
    }
    uint8_t texel[4];
    if (!PackColor(img.format, color, texel)) return kGfxInvalidCall;
    // Only the rectangle is overwritten below, so the rest of the memory copy must be current
    // first; if it cannot be read back, the fill is refused.
    if (!img.cpu_valid && !(img.texture && d.DownloadImage(&img))) return kGfxInvalidCall;
    uint32_t bpp = GfxFormatBytesPerPixel(img.format);
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x)
            std::memcpy(img.cpu.data() + static_cast<size_t>(y) * img.Pitch() +
                            static_cast<size_t>(x) * bpp,
                        texel, bpp);
    d.UploadImage(&img, &r);
    return kGfxOk;
}

}  // namespace platform
