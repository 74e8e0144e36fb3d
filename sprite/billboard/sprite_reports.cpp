// The sprite engine's report in the log: settings, the sprites, the shares, the textures and
// the cached sounds. Every part is guarded: a failure ends at most its own table, and the
// report goes on with the next one.
#include <cinttypes>
#include <exception>

#include "foundation/d3d_application.h"
#include "foundation/log.h"
#include "sprite/billboard/billboard.h"
#include "sprite/billboard/billboard_core.h"
#include "sprite/billboard/share.h"
#include "sprite/texture/texture_manager.h"

namespace {

// Two hex digits for each byte of a pointer: 8 on a 32-bit build, 16 on a 64-bit one. The rows
// pass it as the `*` width, so addresses are zero-padded to one length.
constexpr int kAddressDigits = static_cast<int>(2 * sizeof(void*));
constexpr char kDashes[] =
    "-------------------------------------------------------------------------------------------";

// Two limits have a name; every other value falls to "unrestricted".
const char* LimitName(int32_t limit) {
    switch (limit) {
        case kLimitHighColor:
            return "High color";
        case kLimitTrueColor:
            return "True color";
        default:
            return "unrestricted";
    }
}

// Calls f at once, so lambdas that capture by reference stay valid. A C++ exception is swallowed
// without a message; lines logged before it stay in the log.
template <typename F>
void Guarded(F f) {
    try {
        f();
    } catch (...) {
    }
}

}  // namespace

void Billboard::PrintInfo() {
    // Each `%0*` takes two arguments, the int width and then the address, so the two must stay
    // paired.
    LogPrintf("%0*" PRIxPTR "  %0*" PRIxPTR "  %8d  %-4s  %-32s  %s", kAddressDigits,
              reinterpret_cast<uintptr_t>(this), kAddressDigits, reinterpret_cast<uintptr_t>(share),
              renderNumber, Is3D() ? "3D" : "2D", GetAnimeLabel(), name.c_str());
}

void Share::PrintInfo() const {
    // The container sizes are cast because %d reads an int from the variable arguments, while
    // size() returns a size_t. The order of the values must match the heading in
    // BillboardCore::PrintInfo.
    LogPrintf("%0*" PRIxPTR " %5d  %5d %5d %5d %5d %s", kAddressDigits,
              reinterpret_cast<uintptr_t>(this), refCount, static_cast<int>(graphs.size()),
              PointCount(), static_cast<int>(pages.size()), static_cast<int>(labels.size()),
              name.c_str());
}

void BillboardCore::PrintInfo() {
    Guarded([] { LogPrintf("\n[Billboard infomation]"); });
    Guarded([&] {
        // Zero is sorted out first, so D3D_GetFormatName is asked only about a format other than
        // 0.
        LogPrintf("The demanded texture format: %s",
                  texture_format_ == 0
                      ? "unrestricted"
                      : D3D_GetFormatName(static_cast<uint32_t>(texture_format_), nullptr));
        LogPrintf("The demanded limit colors:   %s", LimitName(GetLimitColors()));
        LogPrintf("Render to Client callback:   %08" PRIxPTR " %s",
                  reinterpret_cast<uintptr_t>(render_to_client_.callback),
                  render_to_client_.callback == DefaultRenderToClient ? "(default)" : "");
        LogPrintf("Client to Render callback:   %08" PRIxPTR " %s",
                  reinterpret_cast<uintptr_t>(client_to_render_.callback),
                  client_to_render_.callback == DefaultClientToRender ? "(default)" : "");
    });
    Guarded([&] {
        // The count is logged before the empty test, so an empty list still shows Count:0 but gets
        // no heading. It includes null entries, which the loop below skips.
        LogPrintf("\nBillboard list. (Count:%d)", static_cast<int>(billboards_.size()));
        if (billboards_.empty()) return;
        LogPrintf("Ptr       SharePtr  RenderNo  Mode  AnimationLabel                    Name");
        LogPrintf("%s", kDashes);
        for (Billboard* sprite : billboards_)
            if (sprite) sprite->PrintInfo();
    });
    Guarded([&] {
        LogPrintf("\nShare list. (Count:%d)", static_cast<int>(shares_.size()));
        if (shares_.empty()) return;
        LogPrintf("Ptr        Ref  Graph  OpPt  Page Anime Name");
        LogPrintf("%s", kDashes);
        for (const Share* share : shares_)
            if (share) share->PrintInfo();
    });
    Guarded([] {
        const TextureManager* m = GetTextureManager();
        const size_t alive = m->alive.size(), dead = m->dead.size();
        LogPrintf("\nTexture list. (Count:%d(alive:%d dead:%d))", static_cast<int>(alive + dead),
                  static_cast<int>(alive), static_cast<int>(dead));
        m->PrintList();
    });
    Guarded([&] {
        LogPrintf("\nSound cache list. (Count:%d)", static_cast<int>(sound_cache_.entries.size()));
        sound_cache_.PrintList();
    });
    // A guard of its own lets the closing line come out even when the sound table above has
    // thrown.
    Guarded([] { LogPrintf("\ndone.\n"); });
}
