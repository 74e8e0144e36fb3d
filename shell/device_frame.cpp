/*
 * Carries out the frame loop's requests on the graphics device, the main window, the settings and
 * the input layer. The device is looked up anew at each use, so no pointer to it is kept here. The
 * device check, the scene calls and the overlay states use it without a null test, so DeviceReady
 * has to be true before they are called.
 */
#include "shell/device_frame.h"

#include <chrono>
#include <thread>

#include "battle/flow/battle_front_end.h"
#include "foundation/d3d_application.h"
#include "foundation/d3d_texture.h"
#include "foundation/di_application.h"
#include "foundation/log.h"
#include "foundation/time_random.h"
#include "shell/app_settings.h"
#include "shell/main_window.h"

using namespace platform;

namespace {

GfxDevice* Device() { return D3D_Device(); }

}  // namespace

// Does nothing without a device. Colour becomes opaque black, depth the farthest value and stencil
// 0.
void ClearBackBufferBlack() {
    if (GfxDevice* d = Device())
        d->Clear(0, nullptr, kClearTarget | kClearZBuffer | kClearStencil, 0xFF000000, 1.0f, 0);
}

double DeviceFrameEnvironment::Now() { return static_cast<double>(GetTimeSeconds()); }

void DeviceFrameEnvironment::SleepOneMillisecond() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A hook that was not set counts as no movie playing.
bool DeviceFrameEnvironment::MoviePlaying() {
    const MainWindowHooks& hooks = GetMainWindowHooks();
    return hooks.movie_playing && hooks.movie_playing();
}

bool DeviceFrameEnvironment::DeviceReady() { return Device() != nullptr; }

bool DeviceFrameEnvironment::WindowMinimised() { return IsWindowMinimised(GetMainWindow()); }

DeviceCheck DeviceFrameEnvironment::CheckDevice() {
    const GfxResult r = Device()->TestCooperativeLevel();
    if (!GfxFailed(r)) return DeviceCheck::Ok;
    // Any failure other than a lost device is reported as needing a reset.
    return r == kGfxDeviceLost ? DeviceCheck::Lost : DeviceCheck::NeedsReset;
}

bool DeviceFrameEnvironment::ResetDevice() {
    return !GfxFailed(D3DApp()->Reset(&Settings().presentParams));
}

// Dialogs and boxes are drawn over the presented picture, not through the device: it has no
// dialog-box mode to switch.
void DeviceFrameEnvironment::SetDeviceDialogBoxMode(bool) {}

// The leading :: picks the global function; without it the method would call itself without end.
void DeviceFrameEnvironment::SetBattleDeviceLost(bool lost) { ::SetBattleDeviceLost(lost); }

void DeviceFrameEnvironment::PollInput() {
    if (DIApplication* di = GetDIApplication()) di->Poll(kDeviceAll);
}

void DeviceFrameEnvironment::BeginScene() { Device()->BeginScene(); }

void DeviceFrameEnvironment::EndScene() { Device()->EndScene(); }

void DeviceFrameEnvironment::ClearBlack() { ClearBackBufferBlack(); }

bool DeviceFrameEnvironment::VsyncOn() {
    // Every interval except the immediate one counts as vsync.
    return Settings().presentParams.presentation_interval != kPresentIntervalImmediate;
}

// Sets up alpha blending with unfiltered texels, and with depth off so that the overlay is neither
// hidden by the scene nor written to the depth buffer. The old states are not restored here.
void DeviceFrameEnvironment::SetOverlayStates() {
    GfxDevice* d = Device();
    d->SetSamplerState(0, kSampMinFilter, kFilterPoint);
    d->SetSamplerState(0, kSampMagFilter, kFilterPoint);
    d->SetRenderState(kRsZWriteEnable, 0);
    d->SetRenderState(kRsZEnable, 0);
    d->SetRenderState(kRsFogEnable, 0);
    d->SetRenderState(kRsAlphaBlendEnable, 1);
    d->SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
    d->SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
}

void DeviceFrameEnvironment::DrawFrameInfo(int, double) {
    // The overlay text needs the framework's fonts; without them the overlay draws nothing.
    static bool logged = false;
    // Logs once per run, not once per drawn frame.
    if (!logged) {
        logged = true;
        LogPrintf("DrawFrameInfo: no overlay font in this build");
    }
}

// In dialog mode the cursor state still advances; only the drawing is left out.
void DeviceFrameEnvironment::UpdateAndDrawCursor(bool dialog_mode) {
    UpdateCursor();
    UpdateCursorAutoMove();
    if (!dialog_mode) DrawSoftwareCursor();
}

void DeviceFrameEnvironment::SetCursorType(int cell) { ::SetCursorType(cell); }

PresentOutcome DeviceFrameEnvironment::Present() {
    const GfxResult r = PresentFrame();
    // Tested first, since the general failure test below would report it as Failed.
    if (r == kGfxDriverInternalError) return PresentOutcome::DriverInternalError;
    return GfxFailed(r) ? PresentOutcome::Failed : PresentOutcome::Ok;
}
