#include "gripmap/stick_preview.h"

namespace {

// The cross's left or top edge for a value in [min, max] over `extent` pixels.
int CrossEdge(int extent, int32_t min, int32_t max, int32_t value) {
    const int64_t free = extent - 7;
    if (max <= min) return static_cast<int>(free / 2);
    return static_cast<int>(free * (static_cast<int64_t>(value) - min) /
                            (static_cast<int64_t>(max) - min));
}

}  // namespace

std::vector<platform::ui::CanvasRect> StickPreview(int width, int height, int32_t range_min,
                                                   int32_t range_max, int32_t x, int32_t y) {
    const int cx = CrossEdge(width, range_min, range_max, x);
    const int cy = CrossEdge(height, range_min, range_max, y);
    // Two lines of a one-pixel pen, their end points left out: (cx, cy + 3) to (cx + 7,
    // cy + 3) and (cx + 3, cy) to (cx + 3, cy + 7).
    return {{0, 0, width, height, kStickBackground},
            {cx, cy + 3, cx + 7, cy + 4, kStickCross},
            {cx + 3, cy, cx + 4, cy + 7, kStickCross}};
}
