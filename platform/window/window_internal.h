// What the files of platform/window/ share: the window record and the overlay (menu bar
// and boxes drawn with Dear ImGui over the presented picture).
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>

#include "platform/window/window_sdl.h"

namespace platform {

struct Window {
    SDL_Window* sdl = nullptr;
    bool owns_video = false;
};

inline constexpr char kWindowDataKey[] = "vorn.window";

Window* FindWindowBySdlId(uint32_t id);

// Each SDL event passes the overlay first; while it wants the mouse or the keyboard, those
// events do not reach the game.
void ForwardEventToOverlay(const SDL_Event& event);
bool OverlayWantsMouse();
bool OverlayWantsKeyboard();
// A window goes: its procedure, menu and overlay state with it.
void ForgetWindow(Window* window);

}  // namespace platform
