// What the other rooms of platform/ need of a window: its SDL window, and the overlay (menu
// bar and boxes) drawn into the default framebuffer right before each swap. Nothing outside
// platform/ includes this.
#pragma once

#include <SDL2/SDL.h>

namespace platform {

struct Window;

SDL_Window* SdlWindowOf(const Window* window);
// Draws the overlay of the window into its default framebuffer, right before the swap.
void DrawWindowOverlay(Window* window);

}  // namespace platform
