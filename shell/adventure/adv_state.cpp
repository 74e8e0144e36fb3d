/*
 * Keeps the one AdventureState record and derives the view from the screen settings, the scale
 * first and then the rectangle built from it.
 */
#include "shell/adventure/adv_state.h"

#include <algorithm>

#include "shell/settings/app_settings.h"

namespace {

AdventureState g_adv;

}  // namespace

AdventureState& Adv() {
    return g_adv;
}

void ResetAdventureState() {
    g_adv = AdventureState{};
}

double ComputeViewScale(uint32_t screen_width, uint32_t screen_height) {
    return std::min(screen_width * 0.00125, screen_height / 600.0);
}

// On a 1920 x 1200 screen the scale is min(2.4, 2.0) = 2, so the scene is 1600 x 1200 and dx = 160
// puts it between x 160 and 1760.
ViewRectangle ComputeViewRect(double scale, uint32_t screen_width, uint32_t screen_height) {
    ViewRectangle r;
    r.right = static_cast<int32_t>(scale * 800);
    r.bottom = static_cast<int32_t>(scale * 600);
    const int32_t dx = (static_cast<int32_t>(screen_width) - r.right) / 2;
    const int32_t dy = (static_cast<int32_t>(screen_height) - r.bottom) / 2;
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
    return r;
}

void UpdateViewFromSettings() {
    const AppSettings& s = Settings();
    g_adv.ViewScale = ComputeViewScale(s.ScreenWidth, s.ScreenHeight);
    g_adv.ViewRect = ComputeViewRect(g_adv.ViewScale, s.ScreenWidth, s.ScreenHeight);
}

double MessageHiddenFraction() {
    // The timer falls from 0.2 to 0, so fade runs from 1 to 0.
    const double fade = 5.0 * g_adv.windowFadeTimer;
    return g_adv.windowVisible ? fade : 1.0 - fade;
}
