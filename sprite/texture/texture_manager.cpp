/*
 * Shares textures among users by request and loads them only when first asked for. Acquire finds a
 * live entry, revives a released one or makes a new one from the file's header; the picture itself
 * is loaded by Create when a user fetches the texture. The last Release sends a loaded entry to a
 * short list of dead ones, kept for reuse until pushed out or purged. Tick sets the clock that
 * Create copies into useStamp, and Purge compares those stamps to pick the longest unused, so Tick
 * must run as time passes for that choice to work.
 */
#include "sprite/texture/texture_manager.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <initializer_list>

#include "foundation/d3d_application.h"
#include "foundation/d3d_texture.h"
#include "foundation/file_layer.h"
#include "foundation/log.h"
#include "foundation/object_lifetime.h"
#include "foundation/time_random.h"
#include "platform/image/image.h"
#include "platform/system/system.h"
#include "platform/text/text.h"
#include "sprite/texture/sprite_path.h"

using namespace platform;

namespace {

constexpr int kAddressDigits = static_cast<int>(2 * sizeof(void*));
// Image information is read from the head of a file when it is there.
constexpr uint32_t kInfoHead = 4096;

bool InFormats(uint32_t format, std::initializer_list<uint32_t> set) {
    return std::find(set.begin(), set.end(), format) != set.end();
}

// The colour class of a back-buffer format: 1 true colour, 0 high colour, 2 any other.
int32_t ClassOf(uint32_t format) {
    if (InFormats(format, {kFmtR8G8B8, kFmtA8R8G8B8, kFmtX8R8G8B8, kFmtA8B8G8R8, kFmtX8B8G8R8}))
        return kLimitTrueColor;
    if (InFormats(format, {kFmtR5G6B5, kFmtX1R5G5B5, kFmtA1R5G5B5, kFmtA4R4G4B4, kFmtX4R4G4B4}))
        return kLimitHighColor;
    return kLimitUnrestricted;
}

bool ReadInfo(const std::string& path, ImageInfo* info) {
    // Two rounds: the first 4096 bytes, then the whole file, since a JPEG can carry long metadata
    // ahead of its size. A file of 3000 bytes that fails in the first round is not read again.
    for (uint32_t limit : {kInfoHead, 0u}) {
        uint32_t size = 0;
        uint8_t* block = LoadWholeFile(path.c_str(), &size, limit);
        if (!block) return false;
        const bool ok = ReadImageInfo({block, size}, info).ok();
        FreeFileBlock(block);
        if (ok) return true;
        if (limit == 0 || size < limit) return false;  // the whole file was read already
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Requests and entries.

bool TextureRequest::Matches(const TextureRequest& entry, const TextureRequest& asked) {
    // An asked format of 0 accepts whatever format the entry has settled on. Load flags and pool
    // are not compared: a shared entry keeps those of the request that made it.
    return entry.usage == asked.usage && entry.filter == asked.filter &&
           (asked.format == 0 || asked.format == entry.format) &&
           CompareNoCase(std::string_view(entry.name), std::string_view(asked.name)) == 0;
}

ManagedTexture::~ManagedTexture() {
    SafeRelease(full.texture);
    SafeRelease(half.texture);
}

// Returns the references left; after 0 the entry may already be deleted, so the caller must not
// touch it. inManager tells who disposes of it: the manager through Retire, or the entry itself
// once the manager has let go of it.
int32_t ManagedTexture::Release() {
    if (refCount > 1) return --refCount;
    refCount = 0;
    if (inManager)
        manager->Retire(this);
    else
        delete this;
    return 0;
}

void ReleaseManagedTexture(ManagedTexture*& holder) {
    ManagedTexture* entry = holder;
    holder = nullptr;
    if (!entry) return;
    try {
        entry->Release();
    } catch (...) {
        const char* text = CurrentExceptionText();
        DebugOutput((std::string("destroying exception ! ") + (text ? text : "") + "\r\n").c_str());
    }
}

D3DTexture* ManagedTexture::Create(Slot& slot, bool full_size) {
    if (!slot.texture && slot.loadPending) {
        // A load that fails is not tried again until the slot is unloaded.
        slot.loadPending = false;
        const uint32_t saved = D3D_GetTextureReduction();
        // The reduction is a global setting, so it is swapped for this load and put back on both
        // ways out. The half-size slot doubles it: 1 becomes 2, 2 becomes 4.
        D3D_SetTextureReduction(full_size ? reduction : 2 * reduction);
        // Each retry follows a purge that let go of at least one loaded texture, so the loop ends.
        // Purge(true) would not do here: it reports true whenever live entries exist.
        for (;;) {
            std::string path;
            // A missing file still leaves a path here and fails in the loader; only an empty name
            // or a refused path leaves it empty.
            ResolveSpritePath(&path, request.name.c_str(), SpriteExtensions::kImage);
            D3DTexture* texture = nullptr;
            const GfxResult r =
                path.empty()
                    ? kGfxNotFound
                    : manager->Load(path.c_str(), &texture, request.loadFlags | kTextureLoadPrivate,
                                    request.usage, request.format, request.pool, request.filter);
            if (!GfxFailed(r) && texture && texture->texture) {
                if (full_size) {
                    texture->SetName(request.name.c_str());
                } else {
                    char name[1024];
                    std::snprintf(name, sizeof name, "%s(half size)", request.name.c_str());
                    texture->SetName(name);
                }
                slot.texture = texture;
                useStamp = manager->clock;
                D3D_SetTextureReduction(saved);
                return texture;
            }
            if (texture) texture->Release();
            // Perhaps memory ran out: free some and try again while freeing helps.
            if (!manager->Purge(false)) break;
        }
        D3D_SetTextureReduction(saved);
    }
    // Each fetch renews the stamp, so a texture still being drawn ranks as newer than idle ones in
    // Purge.
    useStamp = manager->clock;
    return slot.texture;
}

// The pointer comes without a reference of its own and may die with Unload or with the entry, so
// fetch it anew for each use.
GfxTexture* ManagedTexture::GetDirect3DTexture() {
    D3DTexture* t = Create(full, true);
    return t ? t->texture.get() : nullptr;
}

GfxTexture* ManagedTexture::GetHalfSizeTexture() {
    D3DTexture* t = Create(half, false);
    return t ? t->texture.get() : nullptr;
}

// Format and reduction stay with the entry, so the next fetch loads the same picture again under
// the same settings.
void ManagedTexture::Unload() {
    for (Slot* slot : {&full, &half})
        if (slot->texture) {
            SafeRelease(slot->texture);
            slot->loadPending = true;
        }
}

void ManagedTexture::PrintLine(bool alive) const {
    const auto address = reinterpret_cast<uintptr_t>(this);
    const D3DTexture* record = full.texture;
    GfxSurfaceDesc desc;
    char name[1024];
    if (record && record->texture && record->texture->LevelCount() >= 1 &&
        !GfxFailed(record->texture->GetLevelDesc(0, &desc))) {
        const char* shown = record->GetName(name, sizeof name);
        if (!shown) shown = record->path ? record->path : "NULL";
        LogPrintf("%0*" PRIxPTR " %5d   %08x %4d x %4d   %-13s %-19s %-8s %-5s %s", kAddressDigits,
                  address, refCount, useStamp, static_cast<int>(desc.width),
                  static_cast<int>(desc.height), D3D_GetPoolName(desc.pool),
                  D3D_GetFormatName(desc.format, nullptr), "loaded", alive ? "alive" : "dead",
                  shown);
    } else if (record) {
        LogPrintf("%0*" PRIxPTR " %5d   %08x %4d x %4d   %-13s %-19s %-8s %-5s %s", kAddressDigits,
                  address, refCount, useStamp, static_cast<int>(record->textureWidth),
                  static_cast<int>(record->textureHeight), D3D_GetPoolName(request.pool),
                  D3D_GetFormatName(record->format, nullptr), "loaded?", alive ? "alive" : "dead",
                  record->path ? record->path : "NULL");
    } else {
        LogPrintf("%0*" PRIxPTR " %5d   %08x %4d x %4d   %-13s %-19s %-8s %-5s %s", kAddressDigits,
                  address, refCount, useStamp, static_cast<int>(width), static_cast<int>(height),
                  D3D_GetPoolName(request.pool), D3D_GetFormatName(request.format, nullptr),
                  "unloaded", alive ? "alive" : "dead", request.name.c_str());
    }
}

// ---------------------------------------------------------------------------------------
// The manager.

TextureManager::TextureManager() = default;

TextureManager::~TextureManager() {
    ReleaseList(dead);
    ReleaseList(alive);
}

ManagedTexture* TextureManager::Make(const TextureRequest& request) {
    if (request.name.empty()) return nullptr;
    std::string path;
    ImageInfo info;
    if (!ResolveSpritePath(&path, request.name.c_str(), SpriteExtensions::kImage) ||
        !ReadInfo(path, &info))
        return nullptr;
    auto* entry = new ManagedTexture(this);
    entry->request = request;
    entry->full.loadPending = entry->half.loadPending = true;
    entry->width = static_cast<float>(info.width);
    entry->height = static_cast<float>(info.height);
    // Taken once, so a reload after a purge uses the same reduction even if the global setting has
    // changed since.
    entry->reduction = D3D_GetTextureReduction();
    if (entry->request.format == 0) entry->request.format = FilterTextureFormat(info.format);
    return entry;
}

void TextureManager::Destroy(ManagedTexture* entry) {
    // The entry must already be out of both lists, since nothing here unlinks it. Clearing
    // inManager makes a later last Release delete it instead of retiring it.
    entry->inManager = false;
    if (entry->refCount < 1) delete entry;
}

// Each success adds one reference that the caller gives back through Release. Failures are not
// remembered, so a repeated request for a missing file looks for it again.
ManagedTexture* TextureManager::Acquire(const TextureRequest& request) {
    for (ManagedTexture* entry : alive)
        if (TextureRequest::Matches(entry->request, request)) {
            ++entry->refCount;
            return entry;
        }
    for (auto it = dead.begin(); it != dead.end(); ++it)
        if (TextureRequest::Matches((*it)->request, request)) {
            ManagedTexture* entry = *it;
            dead.erase(it);
            alive.push_back(entry);
            entry->inManager = true;
            ++entry->refCount;
            return entry;
        }
    ManagedTexture* entry = Make(request);
    if (!entry) return nullptr;
    alive.push_back(entry);
    entry->inManager = true;
    ++entry->refCount;
    return entry;
}

ManagedTexture* TextureManager::AcquireByName(const char* name, uint32_t load_flags, uint32_t usage,
                                              uint32_t format, uint32_t pool, uint32_t filter) {
    return Acquire({name ? name : "", load_flags, usage, format, pool, filter});
}

bool TextureManager::Retire(ManagedTexture* entry) {
    if (!entry) return false;
    alive.remove(entry);
    // Only an entry with its full-size texture loaded is kept for reuse; others are deleted at
    // once, the reference count being 0 by now.
    if (!entry->full.texture) {
        Destroy(entry);
        return false;
    }
    entry->inManager = true;
    dead.push_front(entry);
    while (dead.size() > kDeadListSize) {
        ManagedTexture* oldest = dead.back();
        dead.pop_back();
        Destroy(oldest);
    }
    return true;
}

bool TextureManager::ReleaseList(std::list<ManagedTexture*>& list) {
    bool loaded = false;
    std::list<ManagedTexture*> taken;
    // The list is empty before the first entry goes, and the loaded state is read before Destroy,
    // which may delete the entry.
    taken.swap(list);
    for (ManagedTexture* entry : taken) {
        loaded = loaded || entry->HasLoadedTexture();
        Destroy(entry);
    }
    return loaded;
}

bool TextureManager::Purge(bool all) {
    if (all) {
        const bool freed = ReleaseList(dead);
        if (alive.empty()) return freed;
        for (ManagedTexture* entry : alive) entry->Unload();
        return true;
    }
    // Dead entries go first; live ones lose textures only when that released none.
    if (ReleaseList(dead)) return true;
    bool any = false;
    uint32_t least = 0, most = 0;
    for (const ManagedTexture* entry : alive) {
        if (!entry->HasLoadedTexture()) continue;
        // With stamps 100, 100 and 250, both entries at 100 are unloaded and 250 stays.
        least = any ? std::min(least, entry->useStamp) : entry->useStamp;
        most = any ? std::max(most, entry->useStamp) : entry->useStamp;
        any = true;
    }
    // When every loaded texture was drawn at the same clock (all in this frame), none goes.
    if (!any || least == most) return false;
    for (ManagedTexture* entry : alive)
        if (entry->HasLoadedTexture() && entry->useStamp == least) entry->Unload();
    return true;
}

void TextureManager::Tick() {
    const uint32_t previous = clock;
    clock = clock_source_ ? clock_source_() : GetTimeMilliseconds();
    if (clock >= previous) return;
    // The clock wrapped: the stamps are scaled into 0..max(clock, 10), in 64 bits.
    uint32_t most = 0;
    for (const ManagedTexture* entry : alive) most = std::max(most, entry->useStamp);
    // With stamps up to 4000 and a new clock of 20, a stamp of 2000 becomes 10. The floor of 10
    // keeps the order from collapsing to 0 when the clock restarts at 0.
    const uint64_t n = std::max<uint32_t>(clock, 10);
    for (ManagedTexture* entry : alive)
        entry->useStamp = most == 0 ? 0
                                    : static_cast<uint32_t>(std::min<uint64_t>(
                                          n, uint64_t{entry->useStamp} * n / most));
}

uint32_t TextureManager::FilterTextureFormat(uint32_t format) {
    uint32_t device_format = kFmtUnknown;
    if (GfxDevice* device = D3D_Device())
        device_format = device->PresentParams().back_buffer_format;
    else if (D3DApp())
        device_format = D3DApp()->presentParams.back_buffer_format;
    if (device_format != cachedDeviceFormat) {
        cachedDeviceFormat = device_format;
        // The limits are numbered from strict to loose, so min picks the stricter: no demanded
        // limit (2) on a 32-bit back buffer gives 1, on a 16-bit one 0.
        effectiveLimit = demandedLimit == kLimitHighColor
                             ? kLimitHighColor
                             : std::min(demandedLimit, ClassOf(device_format));
    }
    // Palette formats are replaced under every limit. High colour picks the target by alpha: none
    // gives R5G6B5, an alpha channel A4R4G4B4, and P8 the one-bit alpha of A1R5G5B5. Formats not
    // listed pass unchanged.
    switch (effectiveLimit) {
        case kLimitHighColor:
            if (InFormats(format, {kFmtR8G8B8, kFmtX8R8G8B8, kFmtX8B8G8R8})) return kFmtR5G6B5;
            if (InFormats(format, {kFmtA8R8G8B8, kFmtA2B10G10R10, kFmtA8B8G8R8, kFmtA2R10G10B10,
                                   kFmtA16B16G16R16, kFmtA8P8}))
                return kFmtA4R4G4B4;
            if (format == kFmtP8) return kFmtA1R5G5B5;
            break;
        case kLimitTrueColor:
            if (InFormats(format,
                          {kFmtA2B10G10R10, kFmtA2R10G10B10, kFmtA16B16G16R16, kFmtA8P8, kFmtP8}))
                return kFmtA8R8G8B8;
            break;
        default:
            if (InFormats(format, {kFmtA8P8, kFmtP8})) return kFmtA8R8G8B8;
            break;
    }
    return format;
}

void TextureManager::SetLimitColors(int32_t limit) {
    limit = std::clamp(limit, int32_t{kLimitHighColor}, int32_t{kLimitUnrestricted});
    if (limit == demandedLimit) return;
    demandedLimit = limit;
    // Makes the next filter call with a known back-buffer format work out the limit anew. Entries
    // already made keep the format they settled on.
    cachedDeviceFormat = 0;
}

void TextureManager::PrintList() const {
    if (alive.empty()) return;
    LogPrintf(
        "Ptr        Ref       Time        Size   Pool          Format              Store    DoA   "
        "Name");
    LogPrintf(
        "------------------------------------------------------------------------------------------"
        "-");
    for (const ManagedTexture* entry : alive) entry->PrintLine(true);
    for (const ManagedTexture* entry : dead) entry->PrintLine(false);
}

void TextureManager::SetLoader(Loader loader) {
    loader_ = std::move(loader);
}

void TextureManager::SetClock(std::function<uint32_t()> clock_source) {
    // Takes effect at the next Tick; a source that starts below the current clock is handled there
    // as a wrap. An empty function brings back GetTimeMilliseconds.
    clock_source_ = std::move(clock_source);
}

GfxResult TextureManager::Load(const char* path, D3DTexture** out, uint32_t flags, uint32_t usage,
                               uint32_t format, uint32_t pool, uint32_t filter) const {
    if (loader_) return loader_(path, out, flags, usage, format, pool, filter);
    return D3D_LoadTexture(path, out, flags, usage, format, pool, filter);
}

TextureManager* GetTextureManager() {
    // Never destroyed: entries may still be released by objects torn down at exit, after
    // the device and the texture records. ReleaseAll empties it at the end of a run.
    static TextureManager* manager = new TextureManager;
    return manager;
}
