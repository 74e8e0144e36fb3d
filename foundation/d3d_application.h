// D3DApplication: the program's one drawing system object and device, the capabilities and
// adapter identity read at start-up, and a cache of the world, view and projection
// transforms with the last look-at vectors. Around it: making the device, presenting, the
// reset sequence of a lost device, camera helpers, video-memory and resource reports, format
// names and the global texture reduction factor that the texture loader applies.
//
// Every transform that drawing code wants to read back later is set through
// D3DApplication::SetTransform, D3D_SetLookAt or D3D_SetPerspective, never on the device
// directly: readers take it from the cache.
#pragma once

#include <cstdint>

#include "foundation/ref.h"
#include "platform/gfx/gfx.h"
#include "platform/math/math.h"

namespace platform {
struct Window;
}

// Bits of adapterFlags.
enum : uint32_t {
    kAdapterFullscreen32 = 0x1,  // a full-screen X8R8G8B8 device can be made
    kAdapterWindowed = 0x2,      // a windowed device in the desktop format can be made
};

// Behaviour flags the start-up passes to SetDevice (hardware vertex processing, multithreaded).
inline constexpr uint32_t kDefaultBehaviourFlags = 0x44;

struct D3DApplication {
    Ref<platform::GfxSystem> direct3d;
    Ref<platform::GfxDevice> device;
    uint32_t adapter = 0;
    platform::GfxPresentParams presentParams;
    uint32_t deviceType = 0;
    uint32_t adapterFlags = 0;
    platform::GfxCaps caps;
    platform::GfxAdapterIdentifier adapterIdentifier;
    platform::Vec3 eye, lookAt, up;
    platform::Matrix world, view, projection;  // zero until first set

    D3DApplication() = default;
    D3DApplication(const D3DApplication&) = delete;
    D3DApplication& operator=(const D3DApplication&) = delete;
    // Releases the device, then the system object.
    ~D3DApplication();

    platform::GfxResult CheckAdapter(uint32_t adapter, uint32_t device_type);
    // `params` null keeps the stored ones; `behaviour_flags` 0 means hardware processing.
    platform::GfxResult SetDevice(platform::Window* window,
                                  const platform::GfxPresentParams* params, uint32_t adapter,
                                  uint32_t device_type, uint32_t behaviour_flags);
    platform::GfxResult Present(const platform::GfxRect* source, const platform::GfxRect* dest,
                                platform::Window* override_window, const void* dirty_region);
    // The whole handling of a lost device; kGfxDeviceLost while it cannot be reset yet.
    platform::GfxResult Reset(const platform::GfxPresentParams* params);
    platform::GfxResult SetTransform(uint32_t state, const platform::Matrix& matrix);
    // Copies the cached view (2), projection (3) or world (256); any other state leaves the
    // output untouched. Always 0.
    platform::GfxResult GetTransform(uint32_t state, platform::Matrix* matrix) const;
};

// The one application object, or null.
D3DApplication* D3DApp();

// Deletes an existing application object, makes a new one with its system object; 1 on
// success, 0 (and no object) on failure.
int D3D_CreateApplication();
// Shutdown: deletes the application object (fonts must be released first) and clears it.
void D3D_DeleteApplication();

platform::GfxResult D3D_SetLookAt(const platform::Vec3& eye, const platform::Vec3& at,
                                  const platform::Vec3& up);
void D3D_GetLookAt(platform::Vec3* eye, platform::Vec3* at, platform::Vec3* up);
platform::GfxResult D3D_SetPerspective(float fov_y, float aspect, float z_near, float z_far);

// The factor the texture loader divides image sizes by; never 0.
void D3D_SetTextureReduction(uint32_t factor);
uint32_t D3D_GetTextureReduction();

// Video memory for surface capability bits (kVideoMemory and the rest); both outputs 0
// when the query fails.
enum : uint32_t {
    kCapsTexture = 0x1000,
    kCapsVideoMemory = 0x4000,
    kCapsLocalVideoMemory = 0x10000000,
    kCapsNonLocalVideoMemory = 0x20000000,
};
platform::GfxResult D3D_GetVideoMemory(uint32_t caps, uint64_t* free_bytes, uint64_t* total_bytes);
void D3D_ReportVideoMemory(uint32_t caps, const char* label);

// Report sections: 1 memory, 4 textures, 8 planes, 0x10 meshes, 0x20 objects, 0x40 objects
// with their frame trees.
enum : uint32_t {
    kReportMemory = 0x1,
    kReportTextures = 0x4,
    kReportPlanes = 0x8,
    kReportMeshes = 0x10,
    kReportObjects = 0x20,
    kReportFrameTrees = 0x40,
};
void D3D_ReportResources(uint32_t flags);
void D3D_LogDisplayMode();
// Replaces the automatic depth buffer after a reset; 0 without one.
platform::GfxResult D3D_ReplaceDepthBuffer();

// The format's name without prefix ("A8R8G8B8") and bits per pixel; "Unknown" and 0 for
// a value not in the table. `bits` may be null.
const char* D3D_GetFormatName(uint32_t format, uint32_t* bits);
// "DEFAULT", "MANAGED", "SYSTEM", "SCRATCH" or "Unknown".
const char* D3D_GetPoolName(uint32_t pool);

// Logs a failed call as "<operation>: <error name>" and returns the result unchanged.
platform::GfxResult D3D_LogFailure(const char* operation, platform::GfxResult result);

// The smallest power of two strictly greater than the value (1 for 0, 64 for 32); 0 when
// none fits in 32 bits.
uint32_t NextPowerOfTwo(uint32_t value);
// A copy owned by the caller (free it with delete[]); null for null or when memory runs out.
char* DuplicateString(const char* text);

// The framework classes that hold device resources (textures, planes and meshes) take part
// in the reset and in the resource report through these entries, which they install when
// their code is linked in. An entry left null means the class has no records: nothing to
// release or restore, and a count of 0 in the report.
struct FrameworkHooks {
    platform::GfxResult (*release_plane_surfaces)() = nullptr;  // before the device reset
    platform::GfxResult (*backup_textures)() = nullptr;         // before the device reset
    platform::GfxResult (*release_mesh_buffers)() = nullptr;    // before the device reset
    platform::GfxResult (*restore_textures)() = nullptr;        // after; first failure
    platform::GfxResult (*restore_plane_surfaces)() = nullptr;  // after; first failure
    platform::GfxResult (*restore_mesh_buffers)() = nullptr;    // after; first failure
    void (*report_textures)() = nullptr;                        // the flag-4 section
    void (*report_planes)() = nullptr;                          // the flag-8 section
    void (*report_meshes)(uint32_t flags) = nullptr;            // flags 0x10 to 0x40
};
FrameworkHooks& D3D_FrameworkHooks();
