// What the other rooms of platform/ need of a window: its SDL window, and the overlay (menu
// bar and boxes) drawn into the default framebuffer right before each swap. Nothing outside
// platform/ includes this.
#pragma once

#include <SDL2/SDL.h>

#include <functional>
#include <string>

namespace platform {

struct Window;

SDL_Window* SdlWindowOf(const Window* window);
// Draws the overlay of the window into its default framebuffer, right before the swap.
void DrawWindowOverlay(Window* window);

// Panels the overlay draws over the window's picture, after its menu bar (the modeless
// dialogs of platform/ui): `draw` runs Dear ImGui calls inside the overlay's frame, `text`
// gives the UTF-8 texts it shows, so the overlay's font has their glyphs. While the pointer
// is over a panel the game does not get the mouse.
struct OverlayPanel {
    std::function<void()> draw;
    std::function<std::string()> text;
};
// The panel's id (never 0).
int AddOverlayPanel(Window* window, OverlayPanel panel);
void RemoveOverlayPanel(int id);

}  // namespace platform
