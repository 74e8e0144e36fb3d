// The frame environment of the running program: the drawing device of D3DApplication, the
// main window, DIApplication and the program's clock.
#pragma once

#include "foundation/ref.h"
#include "shell/app/frame_driver.h"

struct D3DFont;

class DeviceFrameEnvironment : public FrameEnvironment {
  public:
    // Out of line, where the overlay font's type is complete.
    DeviceFrameEnvironment();
    ~DeviceFrameEnvironment() override;
    double Now() override;
    void SleepOneMillisecond() override;
    bool MoviePlaying() override;
    bool DeviceReady() override;
    bool WindowMinimised() override;
    DeviceCheck CheckDevice() override;
    bool ResetDevice() override;
    void SetDeviceDialogBoxMode(bool on) override;
    void SetBattleDeviceLost(bool lost) override;
    void PollInput() override;
    void BeginScene() override;
    void EndScene() override;
    void ClearBlack() override;
    bool VsyncOn() override;
    void SetOverlayStates() override;
    void DrawFrameInfo(int frames, double seconds) override;
    void UpdateAndDrawCursor(bool dialog_mode) override;
    void SetCursorType(int cell) override;
    PresentOutcome Present() override;

    // Before the fonts are released at shutdown.
    void ReleaseOverlayFont();

  private:
    // The frame-information overlay's font, made on first use.
    Ref<D3DFont> overlay_font_;
    bool overlay_font_failed_ = false;
};

// Clears the back buffer to opaque black (depth 1, stencil 0).
void ClearBackBufferBlack();
