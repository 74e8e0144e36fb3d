// What the window files share inside platform/: the window record and the overlay (menu bar
// and boxes drawn with Dear ImGui over the presented picture).
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>

namespace platform {

struct Window {
    SDL_Window* sdl = nullptr;
    bool owns_video = false;
};

inline constexpr char kWindowDataKey[] = "vorn.window";

SDL_Window* SdlWindowOf(const Window* window);
Window* FindWindowBySdlId(uint32_t id);

// Each SDL event passes the overlay first; while it wants the mouse or the keyboard, those
// events do not reach the game.
void ForwardEventToOverlay(const SDL_Event& event);
bool OverlayWantsMouse();
bool OverlayWantsKeyboard();
// Draws the overlay of the window into its default framebuffer, right before the swap.
void DrawWindowOverlay(Window* window);
// A window goes: its procedure, menu and overlay state with it.
void ForgetWindow(Window* window);

}  // namespace platform
