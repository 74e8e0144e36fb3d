// The stick preview of the set-up dialog: its area in white with a red cross of 7 x 7 pixels
// where the pad's stick stands within the pad's axis range (the left or top edge at the
// minimum, 7 pixels short of the right or bottom edge at the maximum).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/ui.h"

inline constexpr uint32_t kStickBackground = 0xFFFFFF;
inline constexpr uint32_t kStickCross = 0xFF0000;

// What the canvas of `width` x `height` shows. A range without width (no usable pad)
// cannot place the stick: the cross stands in the middle then.
std::vector<platform::ui::CanvasRect> StickPreview(int width, int height, int32_t range_min,
                                                   int32_t range_max, int32_t x, int32_t y);
