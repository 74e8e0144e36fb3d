/*
 * Answers the frame driver's questions about time, window, movie and device, and carries out its
 * drawing steps on the real device. Most device methods use the pointer unchecked, so DeviceReady
 * must have returned true earlier in the frame. The overlay font is the only drawing resource held
 * here; it is made on first use and has to be released before the fonts go.
 */
#include "shell/app/device_frame.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "battle/flow/battle_front_end.h"
#include "foundation/d3d_application.h"
#include "foundation/d3d_font.h"
#include "foundation/d3d_texture.h"
#include "foundation/di_application.h"
#include "foundation/log.h"
#include "foundation/time_random.h"
#include "shell/app/main_window.h"
#include "shell/app/test_switches.h"
#include "shell/settings/app_settings.h"

using namespace platform;

namespace {

GfxDevice* Device() {
    return D3D_Device();
}

}  // namespace

// Does nothing when there is no device, so it may be called at any time.
void ClearBackBufferBlack() {
    if (GfxDevice* d = Device())
        d->Clear(0, nullptr, kClearTarget | kClearZBuffer | kClearStencil, 0xFF000000, 1.0f, 0);
}

DeviceFrameEnvironment::DeviceFrameEnvironment() = default;
DeviceFrameEnvironment::~DeviceFrameEnvironment() = default;

double DeviceFrameEnvironment::Now() {
    // A run with a fixed step sees the same game time on every machine.
    if (const uint32_t step = GetTestSwitches().step_ms) {
        // The clock moves with each call, not with real time: a step of 16 gives 0.016, then
        // 0.032. A frame must therefore ask for the time just once, or it would run faster than
        // the step says.
        static double clock = 0;
        clock += step / 1000.0;
        return clock;
    }
    return static_cast<double>(GetTimeSeconds());
}

void DeviceFrameEnvironment::SleepOneMillisecond() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool DeviceFrameEnvironment::MoviePlaying() {
    const MainWindowHooks& hooks = GetMainWindowHooks();
    // The hook may be empty; then no movie counts as playing.
    return hooks.movie_playing && hooks.movie_playing();
}

bool DeviceFrameEnvironment::DeviceReady() {
    return Device() != nullptr;
}

bool DeviceFrameEnvironment::WindowMinimised() {
    return IsWindowMinimised(GetMainWindow());
}

DeviceCheck DeviceFrameEnvironment::CheckDevice() {
    const GfxResult r = Device()->TestCooperativeLevel();
    if (!GfxFailed(r)) return DeviceCheck::Ok;
    // A lost device cannot be reset yet, so the driver skips the frame and asks again. Any other
    // failure is reported as ready for a reset.
    return r == kGfxDeviceLost ? DeviceCheck::Lost : DeviceCheck::NeedsReset;
}

bool DeviceFrameEnvironment::ResetDevice() {
    // The reset takes its parameters from the settings, so a display change has to be written
    // there before the reset is requested.
    return !GfxFailed(D3DApp()->Reset(&Settings().presentParams));
}

// Dialogs and boxes are drawn over the presented picture, not through the device: it has no
// dialog-box mode to switch.
void DeviceFrameEnvironment::SetDeviceDialogBoxMode(bool) {}

void DeviceFrameEnvironment::SetBattleDeviceLost(bool lost) {
    ::SetBattleDeviceLost(lost);
}

void DeviceFrameEnvironment::PollInput() {
    if (DIApplication* di = GetDIApplication()) di->Poll(kDeviceAll);
}

void DeviceFrameEnvironment::BeginScene() {
    Device()->BeginScene();
}

void DeviceFrameEnvironment::EndScene() {
    Device()->EndScene();
}

void DeviceFrameEnvironment::ClearBlack() {
    ClearBackBufferBlack();
}

bool DeviceFrameEnvironment::VsyncOn() {
    // Every interval except immediate counts as waiting for the screen.
    return Settings().presentParams.presentation_interval != kPresentIntervalImmediate;
}

void DeviceFrameEnvironment::SetOverlayStates() {
    // What follows is layered by call order alone: with depth test and depth writing off, later
    // drawing covers earlier. Fog is turned off so that it cannot tint the overlays, and point
    // filtering keeps unscaled pictures sharp.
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

void DeviceFrameEnvironment::DrawFrameInfo(int frames, double seconds) {
    D3DApplication* app = D3DApp();
    if (!app || !app->device) return;
    // Two members give three states: not tried, made, and failed. Without the failed flag, the
    // font creation would be repeated in every frame that shows the information.
    if (!overlay_font_ && !overlay_font_failed_) {
        LogFont font;
        // The size follows the screen width, with the fraction dropped: 1280 gives 25.
        font.height = static_cast<int32_t>(Settings().ScreenWidth / 50);
        font.weight = 400;
        font.charSet = 0;
        font.quality = kAntialiasedQuality;
        std::snprintf(font.faceName, sizeof font.faceName, "%s", "Arial");
        if (GfxFailed(D3D_CreateFont(overlay_font_.out(), font, 256))) {
            overlay_font_.reset();
            overlay_font_failed_ = true;  // a failure draws nothing, and is not retried
            return;
        }
    }
    if (!overlay_font_) return;
    platform::GfxDevice* d = app->device;
    d->SetRenderState(kRsAlphaBlendEnable, 1);
    d->SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
    d->SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
    platform::GfxDisplayMode mode;
    d->GetDisplayMode(0, &mode);
    const GfxPresentParams& p = app->presentParams;
    char text[256];
    // The divisor is at least one second, so the time before the first measurement shows 0.00
    // instead of dividing by zero. 61 frames in 1.02 seconds show 59.80.
    std::snprintf(text, sizeof text, "FPS=%.02f\n%dx%d(%s:%dKHz)\n%s(%s)",
                  frames / std::max(seconds, 1.0), static_cast<int>(Settings().ScreenWidth),
                  static_cast<int>(Settings().ScreenHeight), p.windowed ? "Win" : "Full",
                  static_cast<int>(mode.refresh_rate), D3D_GetFormatName(mode.format, nullptr),
                  D3D_GetFormatName(p.auto_depth_stencil_format, nullptr));
    // The black text, two pixels down and right, is the shadow of the green one and must be drawn
    // first.
    overlay_font_->colour = 0xFF000000;
    overlay_font_->Draw(2, 2, text, nullptr);
    overlay_font_->colour = 0xFF00FF00;
    overlay_font_->Draw(0, 0, text, nullptr);
}

void DeviceFrameEnvironment::ReleaseOverlayFont() {
    // The failed flag is untouched, so a later DrawFrameInfo would make the font again. Call this
    // when no more frames will be drawn.
    overlay_font_.reset();
}

void DeviceFrameEnvironment::UpdateAndDrawCursor(bool dialog_mode) {
    // The cursor state is updated in dialog mode too; only the drawing is left out.
    UpdateCursor();
    UpdateCursorAutoMove();
    if (!dialog_mode) DrawSoftwareCursor();
}

void DeviceFrameEnvironment::SetCursorType(int cell) {
    ::SetCursorType(cell);
}

PresentOutcome DeviceFrameEnvironment::Present() {
    const GfxResult r = PresentFrame();
    // Kept apart from other failures because RunFrame answers it with an immediate reset.
    if (r == kGfxDriverInternalError) return PresentOutcome::DriverInternalError;
    return GfxFailed(r) ? PresentOutcome::Failed : PresentOutcome::Ok;
}
