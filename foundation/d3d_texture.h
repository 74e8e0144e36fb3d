// D3DTexture: the framework's reference-counted texture record (one device texture with the
// path it came from, a name, the sizes of texture, used part and image file, and a
// system-memory backup that carries DEFAULT-pool textures over a device reset), kept in the
// global texture list that drives sharing by path, the reset and the texture report.
// Beside it the small drawing operations all 2D drawing goes through: setting a texture or
// render target, user-memory primitives, a textured screen rectangle, a colour fill.
//
// Texture sizes follow the loader of platform/image/image.h: level 0 rounded up to powers of two
// from the image size divided by the reduction factor, the used size kept beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/ref.h"
#include "platform/gfx/gfx.h"

struct TexturedScreenVertex;

// The loader's result for a file that is not a picture it can read.
inline constexpr platform::GfxResult kD3DXErrInvalidData =
    static_cast<platform::GfxResult>(0x88760B59);
// The logged name of a result: the device's names plus the loader's.
const char* D3D_ResultName(platform::GfxResult result);
// Logs a failed call of the framework objects as "<operation>: <name>"; returns the result.
platform::GfxResult D3D_LogObjectFailure(const char* operation, platform::GfxResult result);
// The device of the one application object, or null.
platform::GfxDevice* D3D_Device();

// Loader filters.
enum : uint32_t { kD3DXFilterNone = 1, kD3DXFilterLinear = 3 };

// Bits of D3DTexture::flags.
enum : uint32_t { kTexturePrivate = 0x1 };
// Bit of the lookup flags: skip private records.
enum : uint32_t { kTextureLookupShareable = 0x1 };
// Bit of D3D_LoadTexture's flags: load a record of its own instead of sharing one.
enum : uint32_t { kTextureLoadPrivate = 0x1 };

struct D3DTexture {
    int32_t refCount = 1;
    uint32_t flags = 0;
    char* path = nullptr;
    char* name = nullptr;
    Ref<platform::GfxTexture> texture;
    Ref<platform::GfxTexture> backup;
    uint32_t usage = 0;
    uint32_t format = 0;
    uint32_t pool = 0;
    uint32_t filter = 0;
    uint32_t textureWidth = 0, textureHeight = 0;
    uint32_t usedWidth = 0, usedHeight = 0;
    uint32_t imageWidth = 0, imageHeight = 0;

    // Appends the record to the texture list; D3DTexture::Release takes it out.
    D3DTexture();
    D3DTexture(const D3DTexture&) = delete;
    D3DTexture& operator=(const D3DTexture&) = delete;

    // An empty texture of one level; `format` 0 is the back-buffer format. Marks the record
    // private.
    platform::GfxResult Create(uint32_t width, uint32_t height, uint32_t usage, uint32_t format,
                               uint32_t pool);
    // A picture file held in memory; `format` 0 is the picture's own.
    platform::GfxResult Create(const void* image, uint32_t size, uint32_t usage, uint32_t format,
                               uint32_t pool, uint32_t filter);
    // A picture file through the file layer. Succeeds once the file was read and the path
    // kept, even when the picture then fails to load (logged; the record holds no texture).
    platform::GfxResult Create(const char* path, uint32_t usage, uint32_t format, uint32_t pool,
                               uint32_t filter);
    // Loads a picture file into level 0 of the existing texture.
    platform::GfxResult Load(const char* path, const platform::GfxRect* dest,
                             const platform::GfxRect* source, uint32_t filter);
    // Loads it at its own size with its top-left corner at (x, y), without filtering.
    platform::GfxResult LoadAt(const char* path, int32_t x, int32_t y);
    // Copies level 0 into a one-level system-memory texture: the record's own backup for
    // null (made when missing), else a fresh texture stored in *target.
    platform::GfxResult Backup(platform::GfxTexture** target);
    // Re-creates the texture when missing and fills level 0 from `source` (null: the own
    // backup), or with opaque black when there is none.
    platform::GfxResult Restore(platform::GfxTexture* source);
    platform::GfxResult ColorFill(const platform::GfxRect* rect, uint32_t colour);
    // A copy of `text`; null, or a copy that fails, leaves no name and gives E_OUTOFMEMORY.
    platform::GfxResult SetName(const char* text);
    // Copies the name into `buffer` (at most size - 1 bytes and a terminator) when both
    // exist; returns the name.
    const char* GetName(char* buffer, size_t size) const;
    platform::GfxTexture* GetTexture() const { return texture; }
    int32_t AddRef() { return ++refCount; }
    // One reference less; at zero the record frees everything and leaves the list.
    int32_t Release();

    // First record in list order with that path (ignoring case), format (unless 0) and
    // filter (unless kD3DXFilterNone); kTextureLookupShareable skips private records.
    static D3DTexture* FindByPath(const char* path, uint32_t flags, uint32_t format,
                                  uint32_t filter);
    static D3DTexture* FindByName(const char* name, uint32_t flags, uint32_t format,
                                  uint32_t filter);

    // Sets the record's texture (none for null) on stage 0, the vertex format, and draws the
    // primitives from user memory.
    static platform::GfxResult DrawPrimitive(D3DTexture* texture, uint32_t primitive_type,
                                             uint32_t fvf, uint32_t primitive_count,
                                             const void* vertices, uint32_t stride);
    // The four strip vertices DrawRect draws (top-left, top-right, bottom-left,
    // bottom-right), for callers that gather many rectangles into one draw.
    static void RectVertices(const D3DTexture* texture, const float* dest, const float* source,
                             uint32_t colour, TexturedScreenVertex* out);
    // A textured screen rectangle (left, top, right, bottom in pixels); `source` (left, top,
    // right, bottom in texels, not rounded) or null for the whole texture. No render state
    // is touched.
    static platform::GfxResult DrawRect(D3DTexture* texture, const float* dest, const float* source,
                                        uint32_t colour);
    // `source` null: (0, 0, usedWidth, usedHeight).
    static platform::GfxResult DrawRectInt(D3DTexture* texture, const platform::GfxRect& dest,
                                           const platform::GfxRect* source, uint32_t colour);
    static platform::GfxResult DrawAt(D3DTexture* texture, int32_t x, int32_t y,
                                      const platform::GfxRect* source, uint32_t colour);

  private:
    ~D3DTexture();
    platform::GfxResult ReleaseTexture();
};

// A new record in *out (also when creation then fails: the caller releases it).
platform::GfxResult D3D_CreateTexture(D3DTexture** out, uint32_t width, uint32_t height,
                                      uint32_t usage, uint32_t format, uint32_t pool);
// A shared record for the path, format and filter, or a new one loaded from the file.
platform::GfxResult D3D_LoadTexture(const char* path, D3DTexture** out, uint32_t flags,
                                    uint32_t usage, uint32_t format, uint32_t pool,
                                    uint32_t filter);
// As D3D_LoadTexture, but a failed load leaves no record: it is released and *out is null
// (the battle's loaders rely on that).
platform::GfxResult D3D_LoadTextureOrNone(const char* path, D3DTexture** out, uint32_t flags,
                                          uint32_t usage, uint32_t format, uint32_t pool,
                                          uint32_t filter);
platform::GfxResult D3D_SetTexture(uint32_t stage, D3DTexture* texture);
// Render target 0 becomes level 0 of the record's texture, or the back buffer for null.
platform::GfxResult D3D_SetRenderTarget(D3DTexture* texture);
// An untextured rectangle (4 floats, null: the whole back buffer) in one colour.
platform::GfxResult D3D_ColorFill(const float* rect, uint32_t colour);
platform::GfxResult D3D_ColorFillRect(const platform::GfxRect* rect, uint32_t colour);

// The device's format check for a resource with the loader's fallback chain; on success
// *format is the format that passed.
platform::GfxResult D3D_ChooseDeviceFormat(platform::GfxResourceType type, uint32_t usage,
                                           uint32_t* format);

// The file-name part of an internal path (after the last "\", "/" or ":").
const char* D3D_FileNamePart(const char* path);

// The texture list, oldest first.
const std::vector<D3DTexture*>& D3D_TextureList();

// The row formats of the texture and plane reports.
void D3D_ReportTextureHeader();
