// Pictures of what a window shows, for tests and measured runs: ARGB pixels (rows
// top-down) written as a PNG file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

struct Window;

bool WriteArgbPng(const std::string& native_path, uint32_t width, uint32_t height,
                  const uint32_t* argb);

// The window's next picture as shown, its menu bar and panels included (the device's back
// buffer holds only the game's picture): `done` receives it at the window's next swap, once.
// A later request replaces one not yet served.
using WindowPictureDone =
    std::function<void(uint32_t width, uint32_t height, const uint32_t* argb)>;
void RequestWindowPicture(Window* window, WindowPictureDone done);
// For the drawing layer at a swap: the window's pending request, taken (empty when none).
WindowPictureDone TakeWindowPictureRequest(Window* window);

}  // namespace platform
