// What the dialog files share inside platform/: texts for drawing, the drawing of one frame
// and the surface a modal loop draws on.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "platform/ui/ui.h"

struct ImFont;

namespace platform::ui {

// Brings the drawing's converted texts of a control up to date.
void UpdateDisplay(const Dialog::Control& control);

bool SurfacePosition(const Surface& surface, int* x, int* y);
void MoveSurface(Surface& surface, int x, int y);
// The input devices' name of the surface's own window; null over the game.
void* SurfaceInputWindow(const Surface& surface);

// The clock of dialog timers in milliseconds: 1/60 s a pass of the modal loop while test
// steps run, else a monotonic clock.
int64_t DialogClockMs();
// Runs the timers of the dialog (not of its page) that are due at `now`, earliest first,
// each once; one killed or set anew by an earlier one in this pass is skipped.
void RunDueTimers(Dialog& dialog, int64_t now);
// When the first timer of the dialog or its page is due; INT64_MAX without timers.
int64_t EarliestTimerDue(const Dialog& dialog);
// Kills the timers of the dialog and its page.
void StopTimers(Dialog& dialog);

// Pixel rectangles of the controls drawn in the last frame, by dialog and id.
struct DrawnRect {
    float x, y, width, height;
};
using DrawnRects = std::map<std::pair<const Dialog*, int>, DrawnRect>;

// Draws the dialog's controls (and its page's) with their top-left corner at the origin,
// inside an ImGui window that has begun; user actions go to the dialog as they happen.
// Focus rings show once the keyboard has been used.
void DrawDialogControls(Dialog& dialog, float origin_x, float origin_y, DrawnRects* rects,
                        bool show_focus);

// Forgets a slider drag left over from a dialog that closed.
void ResetDrawState();

// Height of a tab control's strip of tabs; a page lies below it.
inline constexpr int kTabStripHeight = 24;
inline constexpr float kFontPixels = 14.0f;

}  // namespace platform::ui
