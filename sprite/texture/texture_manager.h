// TextureManager: the image textures of the sprite engine and the battle, shared by request.
// A ManagedTexture learns its picture's size when it is made, and loads its texture only when
// it is first drawn, at full or half size. Entries nobody holds stay loaded on a dead list of
// 16 for a quick revival; when a load fails the manager frees texture memory (dead entries
// first, then the least recently drawn ones) and tries again. The colour-format policy narrows
// the formats of loaded textures to the display's colour depth.
//
// Main thread only. One manager (GetTextureManager); its entries live on its two lists and are
// destroyed when they fall off them unreferenced.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <string>

#include "platform/gfx/gfx.h"

struct D3DTexture;
class TextureManager;

// A texture as asked for: the name and the options of D3D_LoadTexture (load flags bit 0 a
// private record, format 0 the picture's own, pool 1 managed, filter 1 none).
struct TextureRequest {
    std::string name;
    uint32_t loadFlags = 0;
    uint32_t usage = 0;
    uint32_t format = 0;
    uint32_t pool = platform::kPoolManaged;
    uint32_t filter = 1;

    // Equal usage and filter, the asked format 0 or equal, names equal without regard to case;
    // load flags and pool are not compared.
    static bool Matches(const TextureRequest& entry, const TextureRequest& asked);
};

// Colour limits of the format policy.
enum : int32_t { kLimitHighColor = 0, kLimitTrueColor = 1, kLimitUnrestricted = 2 };

class ManagedTexture {
  public:
    struct Slot {
        D3DTexture* texture = nullptr;  // one reference
        bool loadPending = false;
    };

    virtual ~ManagedTexture();
    ManagedTexture(const ManagedTexture&) = delete;
    ManagedTexture& operator=(const ManagedTexture&) = delete;

    // One reference less; at the last one the entry is retired to the manager (or destroyed
    // when it is on no list). Returns the new count.
    int32_t Release();
    // The slot's texture, loaded now when it is pending; null when it cannot be loaded.
    D3DTexture* Create(Slot& slot, bool full_size);
    D3DTexture* GetD3DTexture() { return Create(full, true); }
    platform::GfxTexture* GetDirect3DTexture();
    platform::GfxTexture* GetHalfSizeTexture();
    // Both slots back to pending, their textures released.
    void Unload();
    bool HasLoadedTexture() const { return full.texture || half.texture; }

    void PrintLine(bool alive) const;

    TextureManager* manager;
    int32_t refCount = 0;
    bool inManager = false;
    Slot full, half;
    uint32_t useStamp = 0;
    float width = 0, height = 0;  // of the picture file
    TextureRequest request;       // the format possibly filled in by the policy
    uint32_t reduction = 1;

  private:
    friend class TextureManager;
    explicit ManagedTexture(TextureManager* owner) : manager(owner) {}
};

// Drops the reference a holder's pointer carries and nulls it; null-safe. An exception goes
// to the debugger output.
void ReleaseManagedTexture(ManagedTexture*& holder);

class TextureManager {
  public:
    // What loads a slot's texture (D3D_LoadTexture unless replaced, for tests).
    using Loader = std::function<platform::GfxResult(
        const char* path, D3DTexture** out, uint32_t flags, uint32_t usage, uint32_t format,
        uint32_t pool, uint32_t filter)>;

    TextureManager();
    ~TextureManager();
    TextureManager(const TextureManager&) = delete;
    TextureManager& operator=(const TextureManager&) = delete;

    // An entry with one more reference, or null (empty name, no such picture, unreadable
    // header). Nothing is logged here.
    ManagedTexture* Acquire(const TextureRequest& request);
    ManagedTexture* AcquireByName(const char* name, uint32_t load_flags, uint32_t usage,
                                  uint32_t format, uint32_t pool, uint32_t filter);
    // Files an entry whose last reference went: on the dead list when it holds a texture.
    bool Retire(ManagedTexture* entry);
    // Frees texture memory: `all` empties the dead list and unloads every alive entry;
    // otherwise the dead list goes, or else the least recently drawn alive entries are
    // unloaded (nothing when every loaded one was drawn at the same clock). True when
    // something was freed.
    bool Purge(bool all);
    // Reads the millisecond clock; when it wrapped, the use stamps are scaled down, keeping
    // their order.
    void Tick();
    // Takes every entry off the list (destroying the unreferenced ones); true when one of them
    // held a loaded texture.
    bool ReleaseList(std::list<ManagedTexture*>& list);

    // The colour-format policy for a requested format.
    uint32_t FilterTextureFormat(uint32_t format);
    int32_t GetLimitColors() const { return demandedLimit; }
    // 0..2; a change clears the cached device format so that the policy is worked out again.
    void SetLimitColors(int32_t limit);

    void PrintList() const;

    void SetLoader(Loader loader);
    // The millisecond clock Tick reads (the timeGetTime clock unless replaced, for tests).
    void SetClock(std::function<uint32_t()> clock);
    platform::GfxResult Load(const char* path, D3DTexture** out, uint32_t flags, uint32_t usage,
                             uint32_t format, uint32_t pool, uint32_t filter) const;

    std::list<ManagedTexture*> alive;
    std::list<ManagedTexture*> dead;  // most recently retired first
    uint32_t clock = 0;
    uint32_t cachedDeviceFormat = 0;
    int32_t demandedLimit = kLimitUnrestricted;
    int32_t effectiveLimit = kLimitUnrestricted;

  private:
    ManagedTexture* Make(const TextureRequest& request);
    void Destroy(ManagedTexture* entry);

    Loader loader_;
    std::function<uint32_t()> clock_source_;
};

inline constexpr size_t kDeadListSize = 16;

// The one manager, made on first use.
TextureManager* GetTextureManager();
