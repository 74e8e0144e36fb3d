/*
 * Turns the settings block and the adapter's abilities into the present parameters kept in that
 * same block. LoadDisplaySettings reads the values, checks the adapter and settles the windowed
 * flag, size and rate, then calls SetupPresentParameters for the formats and the interval. The
 * order matters: the formats depend on the windowed flag, and the depth tests read the back-buffer
 * format already stored.
 */
#include "shell/settings/present_parameters.h"

#include "foundation/d3d_application.h"
#include "platform/gfx/gfx.h"
#include "shell/settings/app_settings.h"

using namespace platform;

namespace {

// Without a device object, or when the mode cannot be read, X8R8G8B8 stands in.
GfxFormat DesktopFormat(D3DApplication* app) {
    GfxDisplayMode mode;
    if (app && app->direct3d &&
        !GfxFailed(app->direct3d->GetAdapterDisplayMode(app->adapter, &mode)))
        return mode.format;
    return kFmtX8R8G8B8;
}

}  // namespace

bool DepthFormatAccepted(GfxFormat depth) {
    D3DApplication* app = D3DApp();
    const GfxFormat display = Settings().presentParams.back_buffer_format;
    return app && app->direct3d &&
           !GfxFailed(app->direct3d->CheckDeviceFormat(app->adapter, app->deviceType, display,
                                                       kUsageDepthStencil, kResSurface, depth)) &&
           !GfxFailed(app->direct3d->CheckDepthStencilMatch(app->adapter, app->deviceType, display,
                                                            display, depth));
}

void SetupPresentParameters() {
    AppSettings& s = Settings();
    GfxPresentParams& p = s.presentParams;
    D3DApplication* app = D3DApp();
    ReadSettings({"Fullcolor", "DepthFormat", "Vsync"});
    const bool full32 = app && (app->adapterFlags & kAdapterFullscreen32);
    const bool full_colour = s.Fullcolor && full32;
    // This must precede the depth choice, because DepthFormatAccepted reads this field.
    p.back_buffer_format =
        p.windowed ? DesktopFormat(app) : (full_colour ? kFmtX8R8G8B8 : kFmtR5G6B5);
    if (p.enable_auto_depth_stencil) {
        const GfxFormat stored = static_cast<GfxFormat>(s.DepthFormat);
        // A stored format is tried first (0 means none), then D32, then D24X8. D16 is the last
        // resort and is taken without a test.
        if (s.DepthFormat != 0 && DepthFormatAccepted(stored)) {
            p.auto_depth_stencil_format = stored;
        } else if (DepthFormatAccepted(kFmtD32)) {
            p.auto_depth_stencil_format = kFmtD32;
        } else if (DepthFormatAccepted(kFmtD24X8)) {
            p.auto_depth_stencil_format = kFmtD24X8;
        } else {
            p.auto_depth_stencil_format = kFmtD16;
        }
    }
    p.refresh_rate = p.windowed ? 0 : s.chosenRefreshRate;
    p.presentation_interval =
        (!p.windowed && s.Vsync) ? kPresentIntervalDefault : kPresentIntervalImmediate;
}

void LoadDisplaySettings() {
    AppSettings& s = Settings();
    ReadSettings({"DevType", "Fullscreen", "Vsync", "HWCursor", "DrawMode", "ScreenWidth",
                  "ScreenHeight", "RefreshRate", "FieldReduce", "CharReduce", "DepthFormat",
                  "Fullcolor"});
    D3DApplication* app = D3DApp();
    if (app) app->CheckAdapter(0, s.DevType);
    const bool windowed_possible = app && (app->adapterFlags & kAdapterWindowed);
    GfxPresentParams& p = s.presentParams;
    // A window needs both the player's choice and an adapter that allows it; otherwise the game
    // runs in full screen.
    p.windowed = (!s.Fullscreen && windowed_possible) ? 1 : 0;
    GfxDisplayMode desktop;
    if (app && app->direct3d) app->direct3d->GetAdapterDisplayMode(app->adapter, &desktop);
    s.chosenRefreshRate = (p.windowed || s.RefreshRate == 0) ? desktop.refresh_rate : s.RefreshRate;
    p.back_buffer_width = s.ScreenWidth;
    p.back_buffer_height = s.ScreenHeight;
    // Comes last because it reads the windowed flag and chosenRefreshRate.
    SetupPresentParameters();
}
