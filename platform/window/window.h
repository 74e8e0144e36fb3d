// The program's windows: a top-level window for the game and the display it sits on. The
// drawing device renders into its own back buffer and presents it scaled into a window (or
// into a hidden one when the program runs headless, with the offscreen video driver).
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct Window;

struct WindowDesc {
    std::string title;  // UTF-8
    int width = 800;    // client size
    int height = 600;
    bool fullscreen = false;  // desktop-sized borderless
    bool resizable = true;
    bool hidden = false;
};

// Starts the video subsystem (idempotent, counted); false when no video driver works.
bool VideoStartup();
void VideoShutdown();
// True with the offscreen or dummy video driver: nothing is ever shown.
bool VideoIsHeadless();
// False when no display can be reached although none was asked to be done without: SDL
// falls back to its offscreen driver when neither DISPLAY nor WAYLAND_DISPLAY leads to one,
// and a game that nobody can see would run until it is killed. A driver chosen with
// SDL_VIDEODRIVER (offscreen for headless runs) always counts as a display here.
bool VideoHasDisplay();

// Null (logged to the debugger output) when the window cannot be made.
Window* CreateAppWindow(const WindowDesc& desc);
void DestroyAppWindow(Window* window);

void GetWindowClientSize(const Window* window, int* width, int* height);
void SetWindowClientSize(Window* window, int width, int height);
void SetWindowFullscreen(Window* window, bool fullscreen);
void SetWindowTitle(Window* window, const std::string& utf8_title);

// The handle the input layer takes for its cooperative level (an SDL window).
void* WindowInputHandle(const Window* window);

struct DisplayMode {
    uint32_t width = 0, height = 0;
    uint32_t refresh_rate = 0;  // Hz, 0 when unknown
    uint32_t bits_per_pixel = 32;
};
// The desktop mode of display `index`; a plausible 1024 x 768 x 32 when it cannot be read.
DisplayMode DesktopDisplayMode(int index);
int DisplayCount();

}  // namespace platform
