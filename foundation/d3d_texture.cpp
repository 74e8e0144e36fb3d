// Index of this file:
// [SECTION] Results and the device
// [SECTION] The list and its reset and report entries
// [SECTION] Creation and loading
// [SECTION] Backup and restore
// [SECTION] Names and lookups
// [SECTION] Drawing helpers
#include "foundation/d3d_texture.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstring>
#include <new>
#include <string>

#include "foundation/d3d_application.h"
#include "foundation/file_layer.h"
#include "foundation/log.h"
#include "foundation/resource_paths.h"
#include "foundation/transform_snapshot.h"
#include "platform/image/image.h"
#include "platform/text/text.h"

using namespace platform;

// ---------------------------------------------------------------------------------------
// [SECTION] Results and the device

// The loader writes the device's formats by number.
constexpr bool SameFormat(PixelFormat a, GfxFormat b) {
    // Compares the two enumerations by their numeric value, since they are distinct types that
    // share one numbering.
    return static_cast<uint32_t>(a) == static_cast<uint32_t>(b);
}
// CheckFormat and the creation code cast freely between PixelFormat and GfxFormat; these checks
// stop the build if a listed pair ever drifts apart. A format added to one enumeration and used in
// those casts belongs here too.
static_assert(SameFormat(kPixelA8R8G8B8, kFmtA8R8G8B8) &&
              SameFormat(kPixelX8R8G8B8, kFmtX8R8G8B8) && SameFormat(kPixelR5G6B5, kFmtR5G6B5) &&
              SameFormat(kPixelA4R4G4B4, kFmtA4R4G4B4) &&
              SameFormat(kPixelX1R5G5B5, kFmtX1R5G5B5) &&
              SameFormat(kPixelA1R5G5B5, kFmtA1R5G5B5) && SameFormat(kPixelR8G8B8, kFmtR8G8B8) &&
              SameFormat(kPixelA8, kFmtA8) && SameFormat(kPixelL8, kFmtL8) &&
              SameFormat(kPixelA8L8, kFmtA8L8) && SameFormat(kPixelP8, kFmtP8) &&
              SameFormat(kPixelX4R4G4B4, kFmtX4R4G4B4) &&
              SameFormat(kPixelA8B8G8R8, kFmtA8B8G8R8) && SameFormat(kPixelX8B8G8R8, kFmtX8B8G8R8));

// The invalid-data code is named here; every other result goes on to GfxResultName.
const char* D3D_ResultName(GfxResult result) {
    if (result == kD3DXErrInvalidData) return "D3DXERR_INVALIDDATA";
    return GfxResultName(result);
}

// Hands the result back unchanged, so that a caller can log and return in one statement.
GfxResult D3D_LogObjectFailure(const char* operation, GfxResult result) {
    LogPrintf("%s: %s", operation, D3D_ResultName(result));
    return result;
}

// Null while there is no application or the application has no device, so callers test the pointer
// before each use.
GfxDevice* D3D_Device() {
    D3DApplication* app = D3DApp();
    return app ? app->device.get() : nullptr;
}

// ---------------------------------------------------------------------------------------
// [SECTION] The list and its reset and report entries

namespace {

// A function-local static is built on first use, so a record constructed during static
// initialisation elsewhere still finds the list ready. The pointers do not own the records: the
// constructor appends and the destructor removes.
std::vector<D3DTexture*>& List() {
    static std::vector<D3DTexture*> list;
    return list;
}

// The records whose DEFAULT-pool texture the reset released, to be made again after it.
std::vector<D3DTexture*>& ReleasedByReset() {
    static std::vector<D3DTexture*> released;
    return released;
}

// Local shorthand for logging a failure on its way out. A result that a called method has already
// logged is best returned as it is, or the log shows it twice.
GfxResult Fail(const char* operation, GfxResult result) {
    return D3D_LogObjectFailure(operation, result);
}

GfxDevice* Device() {
    return D3D_Device();
}

// The path of the file being loaded, for the log line that says what was wrong with it.
const char* g_loading_path = nullptr;

// Turns a loader status into a device result and logs the loader's own detail. Callers pass the
// outcome to Fail, so a bad picture gives two log lines: one with the detail and one with the
// result name.
GfxResult FromImage(const ImageStatus& status, const char* operation) {
    GfxResult r;
    switch (status.error) {
        case ImageError::kNone:
            return kGfxOk;
        case ImageError::kInvalidData:
            r = kD3DXErrInvalidData;
            break;
        case ImageError::kOutOfMemory:
            r = kGfxOutOfMemory;
            break;
        default:
            r = kGfxInvalidCall;
            break;
    }
    // The path appears only while a file load has set g_loading_path; for a picture from memory
    // both path parts print as empty text.
    LogPrintf("%s: %s%s%s", operation, g_loading_path ? g_loading_path : "",
              g_loading_path ? ": " : "", status.detail.c_str());
    return r;
}

// Copies level 0 of one texture into level 0 of another of the same size and format.
GfxResult CopyLevel0(GfxTexture* from, GfxTexture* to) {
    GfxSurfaceDesc a, b;
    GfxResult r = from->GetLevelDesc(0, &a);
    if (!GfxFailed(r)) r = to->GetLevelDesc(0, &b);
    if (GfxFailed(r)) return r;
    // Refuses a mismatch before anything is locked, because the row loop below uses the source's
    // height and row size for both textures.
    if (a.width != b.width || a.height != b.height || a.format != b.format) return kGfxInvalidCall;
    // The bytes of pixels in a row, without padding: 100 pixels at 4 bytes give 400, even if the
    // pitch is 512.
    const size_t row = size_t{a.width} * GfxFormatBytesPerPixel(a.format);
    GfxLockedRect in, out;
    r = from->LockRect(0, &in, nullptr, kLockReadOnly);
    if (GfxFailed(r)) return r;
    r = to->LockRect(0, &out, nullptr, kLockDiscard);
    if (GfxFailed(r)) {
        // The source is already locked at this point and has to be unlocked before leaving.
        from->UnlockRect(0);
        return r;
    }
    // Rows are copied one at a time because the two textures may have different pitches; one block
    // copy would shift every row after the first.
    for (uint32_t y = 0; y < a.height; ++y)
        std::memcpy(static_cast<uint8_t*>(out.bits) + ptrdiff_t(y) * out.pitch,
                    static_cast<const uint8_t*>(in.bits) + ptrdiff_t(y) * in.pitch, row);
    to->UnlockRect(0);
    from->UnlockRect(0);
    return kGfxOk;
}

// Reset entries: DEFAULT-pool textures are backed up and released before the device
// reset, and re-created from their backups after it.
GfxResult BackupDefaultTextures() {
    // The device keeps what its stages and render target hold alive; the reset resets
    // those states anyway, so they let go first.
    if (GfxDevice* device = Device()) {
        for (int stage = 0; stage < kMaxSamplers; ++stage) device->SetTexture(stage, nullptr);
        Ref<GfxSurface> back_buffer;
        if (!GfxFailed(device->GetBackBuffer(0, 0, 0, back_buffer.out())))
            device->SetRenderTarget(0, back_buffer);
    }
    // Starts a fresh set for this reset. A record whose texture is already gone is passed over
    // below, so from here on only its backup can bring it back.
    ReleasedByReset().clear();
    for (D3DTexture* t : List()) {
        // Asks the live texture for its pool, not the record's field, so what counts is where the
        // texture really is.
        if (!t->texture || t->texture->Pool() != kPoolDefault) continue;
        // The result is not examined, because the texture has to go either way: a Direct3D 9 reset
        // fails while DEFAULT-pool resources are held. Backup logs its own failure, and Restore
        // falls back to black when there is no backup.
        t->Backup(nullptr);
        t->texture.reset();
        ReleasedByReset().push_back(t);
    }
    return kGfxOk;
}

// A record that holds no texture takes no part: one whose creation failed has no size to
// make a texture of, and its failure would end the walk before the records after it. One
// left without its texture by an earlier restore comes back from its backup.
GfxResult RestoreDefaultTextures() {
    // Swapping empties the shared set at once, so the set is spent even if the walk below ends
    // early.
    std::vector<D3DTexture*> released;
    released.swap(ReleasedByReset());
    for (D3DTexture* t : List()) {
        // Here the record's pool field decides, since there is no texture left to ask. Records
        // that already have a texture are left alone, which makes a second call harmless.
        if (t->pool != kPoolDefault || t->texture) continue;
        if (!t->backup && std::find(released.begin(), released.end(), t) == released.end())
            continue;
        // The null source selects the record's own backup.
        GfxResult r = t->Restore(nullptr);
        if (GfxFailed(r)) return r;
    }
    return kGfxOk;
}

// Addresses are written at full width on every build.
constexpr int kAddressDigits = static_cast<int>(2 * sizeof(void*));

// Size and pool come from the record and the format from the live texture, so a record without a
// texture still gets its line, with the format shown as Unknown.
void ReportTextures() {
    const std::vector<D3DTexture*>& list = List();
    LogPrintf("\nTexture Count: %d", static_cast<int>(list.size()));
    if (list.empty()) return;
    D3D_ReportTextureHeader();
    for (const D3DTexture* t : list) {
        GfxSurfaceDesc desc;
        const char* format = "Unknown";
        if (t->texture && !GfxFailed(t->texture->GetLevelDesc(0, &desc)))
            format = D3D_GetFormatName(desc.format, nullptr);
        // The digit count is twice the pointer size, for example 16 digits where pointers take 8
        // bytes, padded with zeros so that the columns line up.
        LogPrintf("%0*" PRIxPTR "   %3d   %4d x %4d   %-11s   %-18s  %s", kAddressDigits,
                  reinterpret_cast<uintptr_t>(t), t->refCount, static_cast<int>(t->textureWidth),
                  static_cast<int>(t->textureHeight), D3D_GetPoolName(t->pool), format,
                  t->name ? t->name : "(no name)");
    }
}

// The application's tests reset the entries; every new record puts them back.
void InstallHooks() {
    // Plain assignments, so installing again for every record changes nothing when the entries are
    // already in place.
    FrameworkHooks& hooks = D3D_FrameworkHooks();
    hooks.backup_textures = BackupDefaultTextures;
    hooks.restore_textures = RestoreDefaultTextures;
    hooks.report_textures = ReportTextures;
}

// The copy belongs to the caller, and the record frees its strings with delete[]. A null text
// gives null, which callers cannot tell from a failed copy.
char* Copy(const char* text) {
    return text ? DuplicateString(text) : nullptr;
}

// The device's size rule for new textures: powers of two, at most the largest it makes.
void DeviceSize(const D3DApplication& app, uint32_t* width, uint32_t* height) {
    // A capability reported as 0 counts as 1, since std::clamp needs a lower bound that does not
    // exceed the upper one.
    const uint32_t max_w = std::max(app.caps.max_texture_width, 1u);
    const uint32_t max_h = std::max(app.caps.max_texture_height, 1u);
    *width = std::clamp(*width, 1u, max_w);
    *height = std::clamp(*height, 1u, max_h);
    // Rounds up to a power of two, but never past the largest power that fits the limit. With a
    // limit of 2048 a width of 300 becomes 512; with a limit of 1000 a width of 700 would round to
    // 1024 and is held at 512.
    if (app.caps.texture_caps & kTexCapsPow2) {
        *width = std::min(std::bit_ceil(*width), std::bit_floor(max_w));
        *height = std::min(std::bit_ceil(*height), std::bit_floor(max_h));
    }
}

// The format check with the loader's fallback chain; kGfxOk with the format that passed.
GfxResult CheckFormat(const D3DApplication& app, GfxResourceType type, uint32_t usage,
                      uint32_t* format) {
    // ChooseFormat calls the lambda for its candidates, and the lambda keeps the device's latest
    // answer. When no candidate passes, that answer becomes the result and the caller's format
    // stays untouched.
    GfxResult last = kGfxOk;
    PixelFormat chosen = ChooseFormat(static_cast<PixelFormat>(*format), [&](PixelFormat f) {
        // The check is made against the back buffer format the application presents with, so the
        // answer depends on the current display settings.
        last = app.direct3d->CheckDeviceFormat(app.adapter, kDevTypeHal,
                                               app.presentParams.back_buffer_format, usage, type,
                                               static_cast<GfxFormat>(f));
        return !GfxFailed(last);
    });
    if (chosen == kPixelUnknown) return last;
    *format = chosen;
    return kGfxOk;
}

}  // namespace

const std::vector<D3DTexture*>& D3D_TextureList() {
    return List();
}

const char* D3D_FileNamePart(const char* path) {
    return FileNamePart(path);
}

// Lets code outside this unit run the same check; on success the format may have been replaced by
// a fallback, so the caller must use the value it gets back.
GfxResult D3D_ChooseDeviceFormat(GfxResourceType type, uint32_t usage, uint32_t* format) {
    D3DApplication* app = D3DApp();
    if (!app || !app->device) return kGfxFail;
    return CheckFormat(*app, type, usage, format);
}

void D3D_ReportTextureHeader() {
    LogPrintf("Ptr        Ref          Size   Pool          Format              Name");
    LogPrintf("%s", std::string(91, '-').c_str());
}

// ---------------------------------------------------------------------------------------
// [SECTION] Creation and loading

D3DTexture::D3DTexture() {
    // Done before the record joins the list, so any listed record has the reset and report entries
    // installed.
    InstallHooks();
    List().push_back(this);
}

// The record leaves both lists here, so no later walk can reach a deleted record.
D3DTexture::~D3DTexture() {
    ReleaseTexture();
    backup.reset();
    delete[] path;
    delete[] name;
    std::vector<D3DTexture*>& list = List();
    // The constructor puts each record in the list once, so the search finds it; erasing at end()
    // would be undefined.
    list.erase(std::find(list.begin(), list.end(), this));
    // A stale address left in this set could match a new record allocated at the same place and
    // make the next restore treat that one as released.
    std::erase(ReleasedByReset(), this);
}

// The count is kept in a local because the object may be gone by the time it is returned. A result
// of 0 or less means the record must not be touched again.
int32_t D3DTexture::Release() {
    int32_t count = --refCount;
    if (count <= 0) delete this;
    return count;
}

// Drops only the device texture. Sizes, format, pool and backup stay in the record, and Restore
// needs them to make the texture again.
GfxResult D3DTexture::ReleaseTexture() {
    texture.reset();
    return kGfxOk;
}

// Makes an empty one-level texture. Its contents are not set here, so the caller fills it before
// drawing.
GfxResult D3DTexture::Create(uint32_t width, uint32_t height, uint32_t new_usage,
                             uint32_t new_format, uint32_t new_pool) {
    D3DApplication* app = D3DApp();
    if (!app || !app->device) return Fail("D3DTexture::Create", kGfxFail);
    // The old texture goes first, so any failure after this point leaves the record without one.
    ReleaseTexture();
    // Marks the record private, which keeps it out of shareable lookups: its contents are the
    // caller's own and stand for no file.
    flags = kTexturePrivate;
    // Format 0 stands for the back buffer's format.
    if (new_format == 0) new_format = app->device->PresentParams().back_buffer_format;
    GfxResult r = CheckFormat(*app, kResTexture, new_usage, &new_format);
    if (GfxFailed(r)) return Fail("D3DTexture::Create", r);
    uint32_t w = width, h = height;
    DeviceSize(*app, &w, &h);
    r = app->device->CreateTexture(w, h, 1, new_usage, static_cast<GfxFormat>(new_format),
                                   static_cast<GfxPool>(new_pool), texture.out());
    if (GfxFailed(r)) return Fail("D3DTexture::Create", r);
    // The texture size is what the device made room for, while the used size is what was asked
    // for. On a power-of-two device a request for 300 x 200 gives a 512 x 256 texture with 300 x
    // 200 used.
    textureWidth = w;
    textureHeight = h;
    usedWidth = imageWidth = width;
    usedHeight = imageHeight = height;
    usage = new_usage;
    format = new_format;
    pool = new_pool;
    return kGfxOk;
}

// Decodes a picture held in memory, with its mip levels, and copies it into a new texture. The
// block is only read and stays the caller's.
GfxResult D3DTexture::Create(const void* image, uint32_t size, uint32_t new_usage,
                             uint32_t new_format, uint32_t new_pool, uint32_t new_filter) {
    static const char* const kOperation = "D3DTexture::Create(memory)";
    D3DApplication* app = D3DApp();
    if (!app || !app->device) return Fail(kOperation, kGfxFail);
    // A null image becomes an empty span whatever size says, so the loader never reads through the
    // null pointer.
    const std::span<const uint8_t> file(static_cast<const uint8_t*>(image), image ? size : 0);
    ImageInfo info;
    if (ImageStatus s = ReadImageInfo(file, &info); !s.ok())
        return Fail(kOperation, FromImage(s, kOperation));
    // Format 0 here means the picture's own format, unlike the empty-texture overload, which takes
    // the back buffer's.
    if (new_format == 0) new_format = info.format;
    GfxResult r = CheckFormat(*app, kResTexture, 0, &new_format);
    if (GfxFailed(r)) return Fail(kOperation, r);

    // Divides the picture's size before the device rule is applied. With a reduction of 2 a 512 x
    // 300 picture becomes 256 x 150, and a power-of-two device makes that 256 x 256. The lower
    // bound of 1 keeps tiny pictures from vanishing.
    const uint32_t reduction = D3D_GetTextureReduction();
    // A reduced picture has to be scaled, so the caller's filter gives way to linear. The record
    // stores the filter really used, and lookups compare against that one.
    if (reduction > 1) new_filter = kD3DXFilterLinear;
    uint32_t width = std::max(info.width / reduction, 1u);
    uint32_t height = std::max(info.height / reduction, 1u);
    DeviceSize(*app, &width, &height);

    TextureImage levels;
    TextureImageRequest request{width, height, static_cast<PixelFormat>(new_format), new_filter,
                                true};
    if (ImageStatus s = LoadTextureImage(file, request, &levels); !s.ok())
        return Fail(kOperation, FromImage(s, kOperation));

    // The old texture is let go only after the picture has been decoded, so a bad picture passed
    // to this overload leaves the record as it was.
    ReleaseTexture();
    r = app->device->CreateTexture(
        levels.width, levels.height, static_cast<uint32_t>(levels.levels.size()), new_usage,
        static_cast<GfxFormat>(new_format), static_cast<GfxPool>(new_pool), texture.out());
    if (GfxFailed(r)) return Fail(kOperation, r);
    // Copies no more levels than both sides have, as the created texture's level count is asked
    // for again and not assumed.
    const uint32_t count = std::min<uint32_t>(texture->LevelCount(), levels.levels.size());
    for (uint32_t i = 0; i < count && !GfxFailed(r); ++i) {
        const ImageLevel& level = levels.levels[i];
        GfxLockedRect locked;
        r = texture->LockRect(i, &locked, nullptr, kLockDiscard);
        if (GfxFailed(r)) break;
        // Each row is level.pitch bytes long in the decoded picture but starts at a multiple of
        // locked.pitch in the texture.
        for (uint32_t y = 0; y < level.height; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.bits) + ptrdiff_t(y) * locked.pitch,
                        level.bytes() + size_t{y} * level.pitch, level.pitch);
        r = texture->UnlockRect(i);
    }
    // A texture with only some levels filled is dropped, so the record never shows a half-copied
    // picture.
    if (GfxFailed(r)) {
        ReleaseTexture();
        return Fail(kOperation, r);
    }
    // The size is read back from the texture, so the record holds what really exists; texel
    // coordinates are divided by these numbers.
    GfxSurfaceDesc desc;
    texture->GetLevelDesc(0, &desc);
    textureWidth = desc.width;
    textureHeight = desc.height;
    // The used area can exceed neither the texture nor the picture: an 800-wide picture in a
    // 512-wide texture has usedWidth 512, while imageWidth keeps 800.
    usedWidth = std::min(textureWidth, info.width);
    usedHeight = std::min(textureHeight, info.height);
    imageWidth = info.width;
    imageHeight = info.height;
    usage = new_usage;
    format = new_format;
    pool = new_pool;
    filter = new_filter;
    return kGfxOk;
}

// Reads the whole file, remembers its path and leaves the decoding to the memory overload. The
// file block belongs to this method and is freed on every way out.
GfxResult D3DTexture::Create(const char* file_path, uint32_t new_usage, uint32_t new_format,
                             uint32_t new_pool, uint32_t new_filter) {
    static const char* const kOperation = "D3DTexture::Create(file)";
    if (!Device()) return Fail(kOperation, kGfxFail);
    uint32_t size = 0;
    uint8_t* block = file_path ? LoadWholeFile(file_path, &size) : nullptr;
    if (!block) return Fail(kOperation, kGfxFail);
    // The file has been read by now, so a missing file leaves the present texture and path alone,
    // while a file that fails to decode leaves the record without a texture.
    ReleaseTexture();
    delete[] path;
    path = Copy(file_path);
    if (!path) {
        FreeFileBlock(block);
        return Fail(kOperation, kGfxOutOfMemory);
    }
    // Set only around the inner call, so that FromImage can name the file; it must be cleared
    // again, or a later load from memory would be logged under this path.
    g_loading_path = path;
    GfxResult r = Create(block, size, new_usage, new_format, new_pool, new_filter);
    g_loading_path = nullptr;
    // The file name serves as a default name; one set earlier through SetName is kept.
    if (!GfxFailed(r) && !name) name = Copy(D3D_FileNamePart(path));
    FreeFileBlock(block);
    // Once the file has been read the result is kGfxOk, even if the inner Create failed and logged
    // it. A caller that needs a picture checks the texture as well, as D3D_LoadTextureOrNone does.
    return kGfxOk;
}

// Draws a picture file into level 0 of the existing texture; further mip levels and the record's
// sizes are not touched.
GfxResult D3DTexture::Load(const char* file_path, const GfxRect* dest, const GfxRect* source,
                           uint32_t load_filter) {
    static const char* const kOperation = "D3DTexture::Load";
    if (!texture) return Fail(kOperation, kGfxInvalidCall);
    uint32_t size = 0;
    uint8_t* block = file_path ? LoadWholeFile(file_path, &size) : nullptr;
    if (!block) return Fail(kOperation, kGfxFail);
    GfxSurfaceDesc desc;
    GfxLockedRect locked;
    GfxResult r = texture->GetLevelDesc(0, &desc);
    // Locked without the discard flag, because pixels outside the destination rectangle have to
    // survive.
    if (!GfxFailed(r)) r = texture->LockRect(0, &locked, nullptr, 0);
    if (GfxFailed(r)) {
        FreeFileBlock(block);
        return Fail(kOperation, r);
    }
    PixelTarget target{
        locked.bits, locked.pitch, desc.width, desc.height, static_cast<PixelFormat>(desc.format),
        nullptr};
    // The rectangles are converted only when given; a null one is passed on as null and the loader
    // picks the area.
    ImageRect d, s;
    if (dest) d = ImageRect{dest->left, dest->top, dest->right, dest->bottom};
    if (source) s = ImageRect{source->left, source->top, source->right, source->bottom};
    g_loading_path = file_path;
    ImageStatus status = LoadImageIntoPixels({block, size}, target, dest ? &d : nullptr,
                                             source ? &s : nullptr, load_filter);
    g_loading_path = nullptr;
    // Unlocked before the status is looked at, so a failed load does not leave the texture locked.
    texture->UnlockRect(0);
    FreeFileBlock(block);
    if (!status.ok()) return Fail(kOperation, FromImage(status, kOperation));
    return kGfxOk;
}

// The file is read twice: here only for the picture's size, then again by Load for the pixels. A
// 64 x 32 picture placed at (10, 20) gets the destination 10, 20, 74, 52, its own size, so no
// filter is needed.
GfxResult D3DTexture::LoadAt(const char* file_path, int32_t x, int32_t y) {
    uint32_t size = 0;
    uint8_t* block = file_path ? LoadWholeFile(file_path, &size) : nullptr;
    if (!block) return Fail("D3DTexture::Load", kGfxFail);
    ImageInfo info;
    ImageStatus status = ReadImageInfo({block, size}, &info);
    FreeFileBlock(block);
    if (!status.ok()) return Fail("D3DTexture::Load", FromImage(status, "D3DTexture::Load"));
    GfxRect dest{x, y, x + static_cast<int32_t>(info.width), y + static_cast<int32_t>(info.height)};
    return Load(file_path, &dest, nullptr, kD3DXFilterNone);
}

// ---------------------------------------------------------------------------------------
// [SECTION] Backup and restore

GfxResult D3DTexture::Backup(GfxTexture** target) {
    // With a target the copy goes into a new texture that the caller owns; without one it goes
    // into the record's own backup, which is reused from call to call.
    static const char* const kOperation = "D3DTexture::Backup";
    GfxDevice* device = Device();
    if (!device || !texture) return Fail(kOperation, kGfxInvalidCall);
    // Cleared early, so a failure before the new texture is made leaves the caller with null and
    // not with an old pointer.
    if (target) *target = nullptr;
    GfxSurfaceDesc level;
    if (GfxResult r = texture->GetLevelDesc(0, &level); GfxFailed(r)) return Fail(kOperation, r);
    // The record may have been made again at another size or in another format since its
    // backup was made: the backup is made anew to match.
    GfxSurfaceDesc kept;
    if (!target && backup &&
        (GfxFailed(backup->GetLevelDesc(0, &kept)) || kept.width != level.width ||
         kept.height != level.height || kept.format != level.format))
        backup.reset();
    if (target || !backup) {
        // System memory is not lost in a device reset, which is why the copy lives there. It has
        // one level, as CopyLevel0 carries no more.
        GfxResult r = device->CreateTexture(level.width, level.height, 1, 0, level.format,
                                            kPoolSystemMem, target ? target : backup.out());
        if (GfxFailed(r)) return Fail(kOperation, r);
    }
    GfxResult r = CopyLevel0(texture, target ? *target : backup.get());
    if (GfxFailed(r)) return Fail(kOperation, r);
    return kGfxOk;
}

GfxResult D3DTexture::Restore(GfxTexture* source) {
    static const char* const kOperation = "D3DTexture::Restore";
    GfxDevice* device = Device();
    if (!device) return Fail(kOperation, kGfxFail);
    // Rebuilt from the sizes, usage, format and pool that the last Create stored. The new texture
    // has a single level, even if the lost one had several.
    if (!texture) {
        GfxResult r = device->CreateTexture(textureWidth, textureHeight, 1, usage,
                                            static_cast<GfxFormat>(format),
                                            static_cast<GfxPool>(pool), texture.out());
        if (GfxFailed(r)) return Fail(kOperation, r);
    }
    // A given source wins over the record's backup; CopyLevel0 requires it to match the texture's
    // size and format.
    GfxTexture* from = source ? source : backup.get();
    // With nothing to copy, the texture is made opaque black so that its contents are at least
    // defined.
    if (!from) return ColorFill(nullptr, 0xFF000000);
    GfxResult r = CopyLevel0(from, texture);
    if (GfxFailed(r)) return Fail(kOperation, r);
    return kGfxOk;
}

GfxResult D3DTexture::ColorFill(const GfxRect* rect, uint32_t colour) {
    static const char* const kOperation = "D3DTexture::ColorFill";
    GfxDevice* device = Device();
    if (!device || !texture) return Fail(kOperation, kGfxInvalidCall);
    Ref<GfxSurface> surface;
    // ColorFill on the device works on surfaces, so level 0 is borrowed as one; the Ref gives it
    // back on return.
    GfxResult r = texture->GetSurfaceLevel(0, surface.out());
    if (!GfxFailed(r)) r = device->ColorFill(surface, rect, colour);
    if (GfxFailed(r)) return Fail(kOperation, r);
    return kGfxOk;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Names and lookups

GfxResult D3DTexture::SetName(const char* text) {
    delete[] name;
    name = Copy(text);
    return name ? kGfxOk : kGfxOutOfMemory;
}

const char* D3DTexture::GetName(char* buffer, size_t size) const {
    // The buffer is left as it was when there is no name, so callers should test the returned
    // pointer. With a size of 8 the name "background" is cut to "backgro" and a terminator.
    if (buffer && size && name) {
        size_t n = std::min(std::strlen(name), size - 1);
        std::memcpy(buffer, name, n);
        buffer[n] = '\0';
    }
    return name;
}

namespace {

// One search for both paths and names: the member pointer says which string to compare, ignoring
// case. The oldest matching record wins, and no reference is added, so a caller that keeps the
// result must add one.
D3DTexture* Find(char* D3DTexture::*field, const char* text, uint32_t flags, uint32_t format,
                 uint32_t filter) {
    if (!text) return nullptr;
    for (D3DTexture* t : List()) {
        if ((flags & kTextureLookupShareable) && (t->flags & kTexturePrivate)) continue;
        const char* value = t->*field;
        if (!value || CompareNoCase(value, text) != 0) continue;
        // Format 0 accepts any format; otherwise the format stored in the record, after any
        // fallback, has to match.
        if (format && t->format != format) continue;
        // kD3DXFilterNone likewise means that any filter will do.
        if (filter != kD3DXFilterNone && t->filter != filter) continue;
        return t;
    }
    return nullptr;
}

}  // namespace

D3DTexture* D3DTexture::FindByPath(const char* text, uint32_t flags, uint32_t format,
                                   uint32_t filter) {
    return Find(&D3DTexture::path, text, flags, format, filter);
}

D3DTexture* D3DTexture::FindByName(const char* text, uint32_t flags, uint32_t format,
                                   uint32_t filter) {
    return Find(&D3DTexture::name, text, flags, format, filter);
}

// The record is handed over before Create runs, so the caller owns it and must release it even
// when the result is a failure. Without a device, or without memory for the record, out is not
// written.
GfxResult D3D_CreateTexture(D3DTexture** out, uint32_t width, uint32_t height, uint32_t usage,
                            uint32_t format, uint32_t pool) {
    if (!Device()) return kGfxFail;
    auto* t = new (std::nothrow) D3DTexture;
    if (!t) return kGfxOutOfMemory;
    *out = t;
    return t->Create(width, height, usage, format, pool);
}

GfxResult D3D_LoadTexture(const char* path, D3DTexture** out, uint32_t flags, uint32_t usage,
                          uint32_t format, uint32_t pool, uint32_t filter) {
    if (!Device()) return kGfxFail;
    // Unless a private copy is asked for, a record with the same path is shared and gains one
    // reference. Usage and pool play no part in the match, so a shared record may differ from the
    // request in both.
    if (!(flags & kTextureLoadPrivate)) {
        if (D3DTexture* shared =
                D3DTexture::FindByPath(path, kTextureLookupShareable, format, filter)) {
            shared->AddRef();
            *out = shared;
            return kGfxOk;
        }
    }
    auto* t = new (std::nothrow) D3DTexture;
    if (!t) return kGfxOutOfMemory;
    *out = t;
    // As in D3D_CreateTexture, the new record already belongs to the caller if this fails.
    return t->Create(path, usage, format, pool, filter);
}

GfxResult D3D_LoadTextureOrNone(const char* path, D3DTexture** out, uint32_t flags, uint32_t usage,
                                uint32_t format, uint32_t pool, uint32_t filter) {
    // Starts as null because D3D_LoadTexture may return before writing it.
    D3DTexture* record = nullptr;
    GfxResult r = D3D_LoadTexture(path, &record, flags, usage, format, pool, filter);
    // A file that was read but is no picture leaves a record without a texture: no texture.
    if (!GfxFailed(r) && record && !record->texture) r = kD3DXErrInvalidData;
    if (GfxFailed(r)) {
        // Gives back the one reference just obtained, so on failure the caller gets null and has
        // nothing to release.
        if (record) record->Release();
        record = nullptr;
    }
    *out = record;
    return r;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Drawing helpers

GfxResult D3D_SetTexture(uint32_t stage, D3DTexture* texture) {
    GfxDevice* device = Device();
    if (!device) return Fail("D3D_SetTexture", kGfxFail);
    // A null record and a record without a texture both unbind the stage, so drawing goes on
    // untextured.
    GfxResult r = device->SetTexture(stage, texture ? texture->texture.get() : nullptr);
    if (GfxFailed(r)) return Fail("D3D_SetTexture", r);
    return kGfxOk;
}

GfxResult D3D_SetRenderTarget(D3DTexture* texture) {
    static const char* const kOperation = "D3D_SetRenderTarget";
    GfxDevice* device = Device();
    if (!device) return kGfxFail;
    Ref<GfxSurface> surface;
    // A null record selects the back buffer, which is how drawing returns to the screen. A record
    // without a texture is an error, so the render target stays as it was.
    GfxResult r = texture ? (texture->texture ? texture->texture->GetSurfaceLevel(0, surface.out())
                                              : kGfxInvalidCall)
                          : device->GetBackBuffer(0, 0, 0, surface.out());
    if (!GfxFailed(r)) r = device->SetRenderTarget(0, surface);
    if (GfxFailed(r)) return Fail(kOperation, r);
    return kGfxOk;
}

GfxResult D3DTexture::DrawPrimitive(D3DTexture* texture, uint32_t primitive_type, uint32_t fvf,
                                    uint32_t primitive_count, const void* vertices,
                                    uint32_t stride) {
    GfxDevice* device = Device();
    if (!device) return Fail("D3DTexture::DrawPrimitive", kGfxFail);
    GfxResult r = D3D_SetTexture(0, texture);
    // D3D_SetTexture has already logged this failure.
    if (GfxFailed(r)) return r;
    r = device->SetFVF(fvf);
    if (!GfxFailed(r))
        r = device->DrawPrimitiveUP(primitive_type, primitive_count, vertices, stride);
    if (GfxFailed(r)) return Fail("D3DTexture::DrawPrimitive", r);
    return kGfxOk;
}

void D3DTexture::RectVertices(const D3DTexture* texture, const float* dest, const float* source,
                              uint32_t colour, TexturedScreenVertex* out) {
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
    // Texel coordinates need a texture to be measured against; without one the whole
    // 0..1 range is drawn.
    if (source && texture && texture->textureWidth && texture->textureHeight) {
        // Texels become fractions of the whole texture, not of its used part: texel 64 in a
        // 256-wide texture is 0.25.
        const float w = static_cast<float>(texture->textureWidth);
        const float h = static_cast<float>(texture->textureHeight);
        u0 = source[0] / w;
        v0 = source[1] / h;
        u1 = source[2] / w;
        v1 = source[3] / h;
    }
    // Direct3D 9 puts pixel centres on whole coordinates, so the quad moves by half a pixel to
    // make texels fall exactly on pixels. A rectangle from 10 to 74 is drawn from 9.5 to 73.5;
    // without this, filtered pictures would blur.
    const float l = dest[0] - 0.5f, t = dest[1] - 0.5f, r = dest[2] - 0.5f, b = dest[3] - 0.5f;
    // Top left, top right, bottom left, bottom right: the order a two-triangle strip needs. A z of
    // 0 and an rhw of 1 mark points already in screen space.
    out[0] = {l, t, 0, 1, colour, u0, v0};
    out[1] = {r, t, 0, 1, colour, u1, v0};
    out[2] = {l, b, 0, 1, colour, u0, v1};
    out[3] = {r, b, 0, 1, colour, u1, v1};
}

GfxResult D3DTexture::DrawRect(D3DTexture* texture, const float* dest, const float* source,
                               uint32_t colour) {
    TexturedScreenVertex quad[4];
    RectVertices(texture, dest, source, colour, quad);
    // The vertex format flags and the stride both have to describe TexturedScreenVertex; a change
    // to that structure must be made here too.
    return DrawPrimitive(texture, kPrimTriangleStrip, kFvfXyzRhw | kFvfDiffuse | kFvfTex1, 2, quad,
                         sizeof(TexturedScreenVertex));
}

GfxResult D3DTexture::DrawRectInt(D3DTexture* texture, const GfxRect& dest, const GfxRect* source,
                                  uint32_t colour) {
    // Declared at function level because source may point to it until the end of the call.
    GfxRect used{0, 0, 0, 0};
    // By default only the used area is shown and the padding left out: a 300-wide picture in a
    // 512-wide texture ends at u = 300 / 512, about 0.586.
    if (!source && texture) {
        used.right = static_cast<int32_t>(texture->usedWidth);
        used.bottom = static_cast<int32_t>(texture->usedHeight);
        source = &used;
    }
    const float rect[4] = {static_cast<float>(dest.left), static_cast<float>(dest.top),
                           static_cast<float>(dest.right), static_cast<float>(dest.bottom)};
    const float texels[4] = {static_cast<float>(source ? source->left : 0),
                             static_cast<float>(source ? source->top : 0),
                             static_cast<float>(source ? source->right : 0),
                             static_cast<float>(source ? source->bottom : 0)};
    // Source is still null only when there is no texture; the zeros in texels are then ignored and
    // RectVertices uses its full range.
    return DrawRect(texture, rect, source ? texels : nullptr, colour);
}

GfxResult D3DTexture::DrawAt(D3DTexture* texture, int32_t x, int32_t y, const GfxRect* source,
                             uint32_t colour) {
    GfxRect used{0, 0, 0, 0};
    if (!source) {
        if (texture) {
            used.right = static_cast<int32_t>(texture->usedWidth);
            used.bottom = static_cast<int32_t>(texture->usedHeight);
        }
        // With neither a source nor a texture the rectangle stays empty, so the quad has no area.
        source = &used;
    }
    // The destination takes the source's size, so texels are drawn one to one: at x = 10 a source
    // from 32 to 96 covers 10 to 74.
    GfxRect dest{x, y, x + source->right - source->left, y + source->bottom - source->top};
    return DrawRectInt(texture, dest, source, colour);
}

GfxResult D3D_ColorFill(const float* rect, uint32_t colour) {
    GfxDevice* device = Device();
    if (!device) return Fail("D3D_ColorFill", kGfxFail);
    // The whole back buffer, used when no rectangle is given, even if a texture is the current
    // render target.
    float whole[4] = {0, 0, static_cast<float>(device->PresentParams().back_buffer_width),
                      static_cast<float>(device->PresentParams().back_buffer_height)};
    const float* r = rect ? rect : whole;
    // No half-pixel shift here, as no texture is sampled: edges at 0 and 640 cover exactly the
    // pixels 0 to 639.
    const ScreenVertex quad[4] = {
        {r[0], r[1], 0, 1, colour},
        {r[2], r[1], 0, 1, colour},
        {r[0], r[3], 0, 1, colour},
        {r[2], r[3], 0, 1, colour},
    };
    GfxResult result = device->SetFVF(kFvfXyzRhw | kFvfDiffuse);
    // Unbinds stage 0, or the last texture would tint the fill. It is not bound again afterwards,
    // so the next textured draw must set its own.
    if (!GfxFailed(result)) result = device->SetTexture(0, nullptr);
    if (!GfxFailed(result))
        result = device->DrawPrimitiveUP(kPrimTriangleStrip, 2, quad, sizeof(ScreenVertex));
    if (GfxFailed(result)) return Fail("D3D_ColorFill", result);
    return kGfxOk;
}

GfxResult D3D_ColorFillRect(const GfxRect* rect, uint32_t colour) {
    // Null is passed on as null, since D3D_ColorFill is the one that knows the back buffer's size.
    if (!rect) return D3D_ColorFill(nullptr, colour);
    const float r[4] = {static_cast<float>(rect->left), static_cast<float>(rect->top),
                        static_cast<float>(rect->right), static_cast<float>(rect->bottom)};
    return D3D_ColorFill(r, colour);
}
