// Index of this file:
// [SECTION] The application object
// [SECTION] The device, present and reset
// [SECTION] Transforms and the camera
// [SECTION] Texture reduction, video memory and reports
// [SECTION] The display mode and the depth buffer
// [SECTION] Format and pool names
// [SECTION] Small helpers
#include "foundation/d3d_application.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "foundation/log.h"
#include "foundation/time_random.h"

using namespace platform;

// ---------------------------------------------------------------------------------------
// [SECTION] The application object

namespace {

// Keeps the one graphics application object and runs the device it owns: choosing an adapter,
// creating the device, presenting, resetting, and describing formats and memory in the log.
// D3D_CreateApplication must come first, then SetDevice; the free functions reach the object
// through g_app and give up quietly or return a failure while it is null. Textures, planes and
// meshes are not known here: their code takes part in resets and reports through the function
// pointers in g_hooks. The object also keeps its own copies of the camera and the transforms, so
// they can be read back without asking the device.
D3DApplication* g_app = nullptr;
// Stays at 1 or above, because the setter turns 0 into 1; a reader can divide by it without a
// test.
uint32_t g_texture_reduction = 1;

// An entry may stay empty: each one is tested before it is called, here in Reset and in
// D3D_ReportResources.
FrameworkHooks g_hooks;

// Device type names of the start-up log.
const char* DeviceTypeName(uint32_t type) {
    return type == kDevTypeHal ? "HAL" : type == kDevTypeRef ? "REF" : "Unknown";
}

// Bytes of the card as our device reports it; DirectDraw's capability classes all answer
// from the same memory except the non-local (AGP) one, which a modern card does not have.
constexpr uint64_t kVideoMemoryBytes = 256ull << 20;

}  // namespace

// Hands the result back unchanged, so a caller can log and return in one statement. It does not
// test the result; callers pass failures only.
GfxResult D3D_LogFailure(const char* operation, GfxResult result) {
    LogPrintf("%s: %s", operation, GfxResultName(result));
    return result;
}

// The reference is to the live table, so an assignment through it takes effect at the next reset
// or report. The table is independent of the application object and survives its deletion.
FrameworkHooks& D3D_FrameworkHooks() {
    return g_hooks;
}

D3DApplication* D3DApp() {
    return g_app;
}

// The order matters: the device was created from direct3d, so it is let go first and its parent
// after it.
D3DApplication::~D3DApplication() {
    device.reset();
    direct3d.reset();
}

// Returns 1 on success and 0 on failure. Any earlier application is deleted first, so after a
// failure there is none at all, not the old one. g_app is set last, which keeps a half-built
// object out of D3DApp().
int D3D_CreateApplication() {
    D3D_DeleteApplication();
    auto* app = new (std::nothrow) D3DApplication;
    if (!app) return 0;
    app->direct3d.reset(GfxSystem::Create());
    if (!app->direct3d) {
        delete app;
        return 0;
    }
    g_app = app;
    return 1;
}

void D3D_DeleteApplication() {
    delete g_app;
    g_app = nullptr;
}

// ---------------------------------------------------------------------------------------
// [SECTION] The device, present and reset

GfxResult D3DApplication::CheckAdapter(uint32_t adapter_index, uint32_t device_type) {
    // The capabilities stay in the caps member; SetDevice reads them afterwards to choose vertex
    // processing and to log the shader versions.
    GfxResult r = direct3d->GetDeviceCaps(adapter_index, device_type, &caps);
    if (GfxFailed(r)) return D3D_LogFailure("", r);
    GfxDisplayMode mode;
    r = direct3d->GetAdapterDisplayMode(adapter_index, &mode);
    if (GfxFailed(r)) return D3D_LogFailure("", r);
    // Asks for fullscreen use (the last argument 0) in 32-bit colour. A failure here is only
    // logged and leaves the flag unset; it does not decide the result of the method.
    GfxResult full =
        direct3d->CheckDeviceType(adapter_index, device_type, kFmtX8R8G8B8, kFmtX8R8G8B8, 0);
    if (GfxFailed(full))
        D3D_LogFailure("", full);
    else
        adapterFlags |= kAdapterFullscreen32;
    // Asks for windowed use (the last argument 1) with the format the desktop has now. This result
    // is the one returned, so SetDevice stops when the adapter cannot draw in a window.
    r = direct3d->CheckDeviceType(adapter_index, device_type, mode.format, mode.format, 1);
    if (GfxFailed(r))
        D3D_LogFailure("", r);
    else
        adapterFlags |= kAdapterWindowed;
    adapter = adapter_index;
    deviceType = device_type;
    return r;
}

GfxResult D3DApplication::SetDevice(Window* window, const GfxPresentParams* params,
                                    uint32_t adapter_index, uint32_t device_type,
                                    uint32_t behaviour_flags) {
    // Null keeps the parameters already stored, so a device can be made again with the same
    // settings.
    if (params) presentParams = *params;
    // The old device goes before anything is checked, so a failure further down leaves the
    // application without it.
    device.reset();
    GfxResult r = CheckAdapter(adapter_index, device_type);
    if (GfxFailed(r)) return r;
    // 0 means the caller has no preference and gets hardware vertex processing. The next test then
    // swaps that for software processing if the card lacks hardware transform and lighting; the
    // other bits the caller set are kept.
    if (behaviour_flags == 0) behaviour_flags = kCreateHardwareVertexProcessing;
    if ((behaviour_flags & kCreateHardwareVertexProcessing) &&
        !(caps.dev_caps & kDevCapsHwTransformAndLight))
        behaviour_flags =
            (behaviour_flags & ~kCreateHardwareVertexProcessing) | kCreateSoftwareVertexProcessing;
    const char* behaviour = (behaviour_flags & kCreateHardwareVertexProcessing)   ? "Hardware vp"
                            : (behaviour_flags & kCreateSoftwareVertexProcessing) ? "Software vp"
                                                                                  : "Unknown";
    // The multithreaded flag is added to whatever the caller chose. The behaviour text was picked
    // before this, from the flags after the fallback, so the log names the mode really asked for.
    r = direct3d->CreateDevice(adapter_index, device_type, window,
                               behaviour_flags | kCreateMultithreaded, &presentParams,
                               device.out());
    if (GfxFailed(r)) return D3D_LogFailure("D3DApp::SetDevice", r);
    adapter = adapter_index;

    // From here on the device exists. A failure in one of the remaining steps is returned to the
    // caller, but the device stays in its member.
    r = direct3d->GetAdapterIdentifier(adapter, 0, &adapterIdentifier);
    if (GfxFailed(r)) return D3D_LogFailure("D3DApp::SetDevice", r);
    const GfxAdapterIdentifier& id = adapterIdentifier;
    LogPrintf("Display Driver Name: %s", id.description);
    LogPrintf("Driver File Name: %s", id.driver);
    // The version is four 16-bit numbers packed into 64 bits, highest first: 0x0006000E000A0001 is
    // logged as 6.14.10.0001.
    LogPrintf("Driver Version: %d.%02d.%02d.%04d", static_cast<int>(id.driver_version >> 48),
              static_cast<int>((id.driver_version >> 32) & 0xFFFF),
              static_cast<int>((id.driver_version >> 16) & 0xFFFF),
              static_cast<int>(id.driver_version & 0xFFFF));
    if (id.whql_level) LogPrintf("WHQL Certified.");
    LogPrintf("Device Type: %s", DeviceTypeName(device_type));
    LogPrintf("Behavior: %s", behaviour);
    LogPrintf("Pixel Shader: %d.%d", static_cast<int>((caps.pixel_shader_version >> 8) & 0xFF),
              static_cast<int>(caps.pixel_shader_version & 0xFF));
    LogPrintf("Vertex Shader: %d.%d", static_cast<int>((caps.vertex_shader_version >> 8) & 0xFF),
              static_cast<int>(caps.vertex_shader_version & 0xFF));

    GfxDisplayMode mode;
    r = direct3d->GetAdapterDisplayMode(adapter, &mode);
    if (GfxFailed(r)) return D3D_LogFailure("D3DApp::SetDevice", r);
    uint32_t bits = 0;
    D3D_GetFormatName(mode.format, &bits);
    // A refresh rate of 0 carries no usable number, so the line is then written without one.
    if (mode.refresh_rate)
        LogPrintf("Desktop: %dx%dx%d(%dKHz)", static_cast<int>(mode.width),
                  static_cast<int>(mode.height), static_cast<int>(bits),
                  static_cast<int>(mode.refresh_rate));
    else
        LogPrintf("Desktop: %dx%dx%d", static_cast<int>(mode.width), static_cast<int>(mode.height),
                  static_cast<int>(bits));

    // The viewport covers the whole back buffer with the full depth range 0 to 1.
    Viewport vp{0, 0, presentParams.back_buffer_width, presentParams.back_buffer_height, 0, 1};
    r = device->SetViewport(&vp);
    if (GfxFailed(r)) return D3D_LogFailure("D3DApp::SetDevice", r);
    D3D_LogDisplayMode();
    return kGfxOk;
}

GfxResult D3DApplication::Present(const GfxRect* source, const GfxRect* dest,
                                  Window* override_window, const void* dirty_region) {
    // Without a device the call fails silently, so a caller that presents every frame does not
    // fill the log.
    if (!device) return kGfxFail;
    GfxResult r = device->Present(source, dest, override_window, dirty_region);
    if (GfxFailed(r)) D3D_LogFailure("D3DApplication::Present", r);
    return r;
}

GfxResult D3DApplication::Reset(const GfxPresentParams* params) {
    if (!device) return kGfxFail;
    GfxResult r = device->TestCooperativeLevel();
    // A device that is still lost cannot be reset yet. Leaving before the hooks run keeps the
    // resources as they are, and the caller can try again later. Any other answer, including that
    // the device is ready for a reset, goes on.
    if (r == kGfxDeviceLost) return D3D_LogFailure("D3DApplication::Reset", r);
    FrameworkHooks& hooks = g_hooks;
    // Direct3D refuses a reset while resources of the default pool are alive, so their owners let
    // them go, or back them up, before the device is touched.
    if (hooks.release_plane_surfaces) hooks.release_plane_surfaces();
    if (hooks.backup_textures) hooks.backup_textures();
    if (hooks.release_mesh_buffers) hooks.release_mesh_buffers();
    if (params) presentParams = *params;
    r = device->Reset(&presentParams);
    // The restore hooks do not run after a failed reset: there is no working device to rebuild on.
    // What the hooks above released stays released until a later call succeeds.
    if (GfxFailed(r)) return D3D_LogFailure("D3DApplication::Reset", r);
    // The first failure of the steps after the device reset is the result: a texture or
    // plane that did not come back must not pass for a working reset.
    GfxResult result = D3D_ReplaceDepthBuffer();
    if (GfxFailed(result)) D3D_LogFailure("D3DApplication::Reset", result);
    // Every hook runs even if an earlier step failed, so as much as possible comes back. Each
    // failure is logged, but only the first is returned: if the depth buffer fails with one code
    // and the textures with another, the caller gets the depth buffer's.
    for (auto restore :
         {hooks.restore_textures, hooks.restore_plane_surfaces, hooks.restore_mesh_buffers}) {
        if (!restore) continue;
        GfxResult p = restore();
        if (GfxFailed(p)) {
            D3D_LogFailure("D3DApplication::Reset", p);
            if (!GfxFailed(result)) result = p;
        }
    }
    D3D_LogDisplayMode();
    return result;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Transforms and the camera

GfxResult D3DApplication::SetTransform(uint32_t state, const Matrix& matrix) {
    // The copy is stored before the device is asked, so GetTransform gives the new matrix even
    // when this returns kGfxFail for want of a device. States other than these three are passed on
    // without being remembered.
    if (state == kTransformView)
        view = matrix;
    else if (state == kTransformProjection)
        projection = matrix;
    else if (state == kTransformWorld)
        world = matrix;
    if (!device) return kGfxFail;
    return device->SetTransform(state, &matrix);
}

GfxResult D3DApplication::GetTransform(uint32_t state, Matrix* matrix) const {
    // Answers from the stored copies and never asks the device. For a state that is not stored the
    // matrix is left untouched and the result is still kGfxOk, so the caller should set it to
    // something first.
    if (!matrix) return kGfxOk;
    if (state == kTransformView)
        *matrix = view;
    else if (state == kTransformProjection)
        *matrix = projection;
    else if (state == kTransformWorld)
        *matrix = world;
    return kGfxOk;
}

GfxResult D3D_SetLookAt(const Vec3& eye, const Vec3& at, const Vec3& up) {
    D3DApplication* app = g_app;
    if (!app) return kGfxFail;
    // The three vectors are kept beside the view matrix so that D3D_GetLookAt can return them
    // exactly, with no need to take the matrix apart.
    app->eye = eye;
    app->lookAt = at;
    app->up = up;
    return app->SetTransform(kTransformView, MatrixLookAtLH(eye, at, up));
}

void D3D_GetLookAt(Vec3* eye, Vec3* at, Vec3* up) {
    // Each output may be null when it is not wanted. Without an application nothing is written, so
    // the caller's variables keep their earlier values.
    D3DApplication* app = g_app;
    if (!app) return;
    if (eye) *eye = app->eye;
    if (at) *at = app->lookAt;
    if (up) *up = app->up;
}

GfxResult D3D_SetPerspective(float fov_y, float aspect, float z_near, float z_far) {
    D3DApplication* app = g_app;
    if (!app) return kGfxFail;
    // Goes through SetTransform, so the projection is remembered even when there is no device yet.
    // The angle is in radians, as the Direct3D matrix function expects.
    return app->SetTransform(kTransformProjection,
                             MatrixPerspectiveFovLH(fov_y, aspect, z_near, z_far));
}

// ---------------------------------------------------------------------------------------
// [SECTION] Texture reduction, video memory and reports

void D3D_SetTextureReduction(uint32_t factor) {
    g_texture_reduction = factor ? factor : 1;
}
uint32_t D3D_GetTextureReduction() {
    return g_texture_reduction;
}

GfxResult D3D_GetVideoMemory(uint32_t caps, uint64_t* free_bytes, uint64_t* total_bytes) {
    // Both outputs are cleared before the flags are checked, so they hold 0 when the call fails.
    if (free_bytes) *free_bytes = 0;
    if (total_bytes) *total_bytes = 0;
    if (!(caps &
          (kCapsTexture | kCapsVideoMemory | kCapsLocalVideoMemory | kCapsNonLocalVideoMemory)))
        return D3D_LogFailure("", kGfxInvalidArg);
    // The non-local bit wins over the others: a mask that contains it gets a total of 0.
    uint64_t total = (caps & kCapsNonLocalVideoMemory) ? 0 : kVideoMemoryBytes;
    uint64_t used = g_app && g_app->device ? g_app->device->ResourceBytes() : 0;
    if (total_bytes) *total_bytes = total;
    // Taking the smaller of the two keeps the unsigned subtraction from wrapping. With 100 MB in
    // use of 256 MB, 156 MB are free; with 300 MB in use the answer is 0.
    if (free_bytes) *free_bytes = total - std::min(total, used);
    return kGfxOk;
}

void D3D_ReportVideoMemory(uint32_t caps, const char* label) {
    uint64_t free_bytes = 0, total_bytes = 0;
    // The result needs no test: on failure both numbers are 0, and those are printed.
    D3D_GetVideoMemory(caps, &free_bytes, &total_bytes);
    // The size formatter keeps one buffer; the first text is copied before the second.
    std::string total = FormatByteSize(total_bytes);
    LogPrintf("%-24s: %s(free: %s)", label, total.c_str(), FormatByteSize(free_bytes));
}

void D3D_ReportResources(uint32_t flags) {
    D3DApplication* app = g_app;
    // Only the memory part needs a device. The counts below are written without one, and a missing
    // hook is reported as a count of 0.
    if ((flags & kReportMemory) && app && app->device) {
        LogPrintf("\n%-24s: %s", "AvailableTextureMem",
                  FormatByteSize(app->device->GetAvailableTextureMem()));
        D3D_ReportVideoMemory(kCapsVideoMemory, "Video Memory");
        D3D_ReportVideoMemory(kCapsLocalVideoMemory, "Local Video Memory");
        D3D_ReportVideoMemory(kCapsNonLocalVideoMemory, "Non-Local Video Memory");
        D3D_ReportVideoMemory(kCapsTexture, "Texture Memory");
    }
    if (flags & kReportTextures) {
        if (g_hooks.report_textures)
            g_hooks.report_textures();
        else
            LogPrintf("\nTexture Count: %d", 0);
    }
    if (flags & kReportPlanes) {
        if (g_hooks.report_planes)
            g_hooks.report_planes();
        else
            LogPrintf("\nPlane Count: %d", 0);
    }
    if (flags & (kReportMeshes | kReportObjects | kReportFrameTrees)) {
        // One hook serves all three flags and gets the whole mask, so it decides itself which
        // parts to write. Without it, objects and frame trees share a single line.
        if (g_hooks.report_meshes) {
            g_hooks.report_meshes(flags);
        } else {
            if (flags & kReportMeshes) LogPrintf("\nMesh Count: %d", 0);
            if (flags & (kReportObjects | kReportFrameTrees)) LogPrintf("\nFrame Count: %d", 0);
        }
    }
}

// ---------------------------------------------------------------------------------------
// [SECTION] The display mode and the depth buffer

void D3D_LogDisplayMode() {
    D3DApplication* app = g_app;
    if (!app || !app->device) return;
    GfxDevice* device = app->device;
    const GfxPresentParams& pp = app->presentParams;
    GfxDisplayMode mode;
    if (GfxFailed(device->GetDisplayMode(0, &mode))) return;
    uint32_t bits = 0;
    D3D_GetFormatName(mode.format, &bits);
    // Both texts take the same four numbers in the same order; a change to one must be made to the
    // other and to the arguments.
    LogPrintf(pp.windowed ? "\nChanged windowed mode: %dx%dx%d:%dKHz"
                          : "\nChanged fullscreen mode: %dx%dx%d:%dKHz",
              static_cast<int>(pp.back_buffer_width), static_cast<int>(pp.back_buffer_height),
              static_cast<int>(bits), static_cast<int>(mode.refresh_rate));
    Ref<GfxSurface> surface;
    GfxSurfaceDesc desc;
    if (!GfxFailed(device->GetRenderTarget(0, surface.out()))) {
        surface->GetDesc(&desc);
        LogPrintf("Back Buffer: %dx%d(%s)", static_cast<int>(desc.width),
                  static_cast<int>(desc.height), D3D_GetFormatName(desc.format, nullptr));
        // The same reference is used again for the depth surface, so the render target is let go
        // first.
        surface.reset();
    }
    // The depth surface is asked for only when the device was told to make one.
    if (pp.enable_auto_depth_stencil && !GfxFailed(device->GetDepthStencilSurface(surface.out()))) {
        surface->GetDesc(&desc);
        LogPrintf("Depth Buffer: %dx%d(%s)", static_cast<int>(desc.width),
                  static_cast<int>(desc.height), D3D_GetFormatName(desc.format, nullptr));
    }
}

GfxResult D3D_ReplaceDepthBuffer() {
    D3DApplication* app = g_app;
    if (!app || !app->device) return kGfxFail;
    const GfxPresentParams& pp = app->presentParams;
    // Having no automatic depth buffer is a success, not a failure: there is nothing to replace,
    // and Reset goes on.
    if (!pp.enable_auto_depth_stencil) return kGfxOk;
    GfxDevice* device = app->device;
    Ref<GfxSurface> old;
    GfxResult r = device->GetDepthStencilSurface(old.out());
    if (GfxFailed(r)) return r;
    // The device holds a reference of its own, so the buffer is unbound first and our reference
    // dropped next. Its memory can then be free before the larger one is created. If that creation
    // fails, no depth buffer is bound.
    device->SetDepthStencilSurface(nullptr);
    old.reset();
    // The old buffer was 1024 x 1024 whatever the back buffer; a larger back buffer then had
    // no depth at its edges. It is at least the back buffer's size now.
    uint32_t width = std::max(1024u, pp.back_buffer_width);
    // An 800 x 600 back buffer gets 1024 x 1024, and a 1920 x 1080 one gets 1920 x 1080, since
    // each side is chosen on its own. The multisample settings below are the back buffer's,
    // because Direct3D needs the two to match.
    uint32_t height = std::max(1024u, pp.back_buffer_height);
    Ref<GfxSurface> depth;
    r = device->CreateDepthStencilSurface(width, height, pp.auto_depth_stencil_format,
                                          pp.multi_sample_type, pp.multi_sample_quality, 0,
                                          depth.out());
    if (GfxFailed(r)) return r;
    return device->SetDepthStencilSurface(depth);
}

// ---------------------------------------------------------------------------------------
// [SECTION] Format and pool names

namespace {

// The bits are those of a whole pixel, padding included, so X8R8G8B8 counts 32.
struct FormatEntry {
    uint32_t format;
    const char* name;
    uint32_t bits;
};

// The order has no meaning beyond the first match winning. Some entries, such as DXT1, carry 0
// bits, the same number an unknown format gets; only the name tells them apart.
const FormatEntry kFormats[] = {
    {kFmtR8G8B8, "R8G8B8", 24},
    {kFmtA8R8G8B8, "A8R8G8B8", 32},
    {kFmtX8R8G8B8, "X8R8G8B8", 32},
    {kFmtR5G6B5, "R5G6B5", 16},
    {kFmtX1R5G5B5, "X1R5G5B5", 16},
    {kFmtA1R5G5B5, "A1R5G5B5", 16},
    {kFmtA4R4G4B4, "A4R4G4B4", 16},
    {kFmtR3G3B2, "R3G3B2", 8},
    {kFmtA8, "A8", 8},
    {kFmtA8R3G3B2, "A8R3G3B2", 16},
    {kFmtX4R4G4B4, "X4R4G4B4", 16},
    {kFmtA2B10G10R10, "A2B10G10R10", 32},
    {kFmtA8B8G8R8, "A8B8G8R8", 32},
    {kFmtX8B8G8R8, "X8B8G8R8", 32},
    {kFmtG16R16, "G16R16", 32},
    {kFmtA2R10G10B10, "A2R10G10B10", 32},
    {kFmtA16B16G16R16, "A16B16G16R16", 64},
    {kFmtA8P8, "A8P8", 16},
    {kFmtP8, "P8", 8},
    {kFmtL8, "L8", 8},
    {kFmtA8L8, "A8L8", 16},
    {kFmtA4L4, "A4L4", 8},
    {kFmtV8U8, "V8U8", 16},
    {kFmtL6V5U5, "L6V5U5", 16},
    {kFmtX8L8V8U8, "X8L8V8U8", 32},
    {kFmtQ8W8V8U8, "Q8W8V8U8", 32},
    {kFmtV16U16, "V16U16", 32},
    {kFmtA2W10V10U10, "A2W10V10U10", 32},
    {kFmtD16Lockable, "D16_LOCKABLE", 16},
    {kFmtD32, "D32", 32},
    {kFmtD15S1, "D15S1", 16},
    {kFmtD24S8, "D24S8", 32},
    {kFmtD24X8, "D24X8", 32},
    {kFmtD24X4S4, "D24X4S4", 32},
    {kFmtD16, "D16", 16},
    {kFmtL16, "L16", 16},
    {kFmtD32FLockable, "D32F_LOCKABLE", 32},
    {kFmtD24FS8, "D24FS8", 32},
    {kFmtVertexData, "VERTEXDATA", 0},
    {kFmtIndex16, "INDEX16", 16},
    {kFmtIndex32, "INDEX32", 32},
    {kFmtQ16W16V16U16, "Q16W16V16U16", 64},
    {kFmtR16F, "R16F", 16},
    {kFmtG16R16F, "G16R16F", 32},
    {kFmtA16B16G16R16F, "A16B16G16R16F", 64},
    {kFmtR32F, "R32F", 32},
    {kFmtG32R32F, "G32R32F", 64},
    {kFmtA32B32G32R32F, "A32B32G32R32F", 128},
    {kFmtCxV8U8, "CxV8U8", 16},
    {GfxFourCC('M', 'E', 'T', '1'), "MULTI2_ARGB8", 0},
    {GfxFourCC('D', 'X', 'T', '1'), "DXT1", 0},
    {GfxFourCC('D', 'X', 'T', '2'), "DXT2", 0},
    {GfxFourCC('D', 'X', 'T', '3'), "DXT3", 0},
    {GfxFourCC('D', 'X', 'T', '4'), "DXT4", 0},
    {GfxFourCC('D', 'X', 'T', '5'), "DXT5", 0},
    {GfxFourCC('Y', 'U', 'Y', '2'), "YUY2", 0},
    {GfxFourCC('U', 'Y', 'V', 'Y'), "UYVY", 0},
    {GfxFourCC('G', 'R', 'G', 'B'), "G8R8_G8B8", 32},
    {GfxFourCC('R', 'G', 'B', 'G'), "R8G8_B8G8", 32},
};

}  // namespace

// Searches the table from the start and returns a string literal, which the caller must not free.
// The bits output may be null; for a format not in the table it is set to 0.
const char* D3D_GetFormatName(uint32_t format, uint32_t* bits) {
    for (const FormatEntry& e : kFormats) {
        if (e.format == format) {
            if (bits) *bits = e.bits;
            return e.name;
        }
    }
    if (bits) *bits = 0;
    return "Unknown";
}

const char* D3D_GetPoolName(uint32_t pool) {
    switch (pool) {
        case kPoolDefault:
            return "DEFAULT";
        case kPoolManaged:
            return "MANAGED";
        case kPoolSystemMem:
            return "SYSTEM";
        case kPoolScratch:
            return "SCRATCH";
        default:
            return "Unknown";
    }
}

// ---------------------------------------------------------------------------------------
// [SECTION] Small helpers

uint32_t NextPowerOfTwo(uint32_t value) {
    // The result is strictly greater than the value: 5 gives 8, but 8 gives 16, and 0 gives 1.
    // From 0x80000000 up no such power fits in 32 bits; the shift then drops the only bit, the
    // test for 0 ends the loop, and 0 is returned.
    uint32_t p = 1;
    while (p != 0 && p <= value) p <<= 1;
    return p;
}

char* DuplicateString(const char* text) {
    if (!text) return nullptr;
    // The count includes the terminating NUL, so the copy below brings it along.
    size_t n = std::strlen(text) + 1;
    // The caller owns the copy and frees it with delete[]. Null comes back both for a null text
    // and when memory runs out.
    char* copy = new (std::nothrow) char[n];
    if (copy) std::memcpy(copy, text, n);
    return copy;
}
