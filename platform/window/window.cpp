#include "platform/window/window.h"

#include <SDL2/SDL.h>

#include <cstring>
#include <string>

#include "platform/system/driver_allocation.h"
#include "platform/system/system.h"
#include "platform/window/window_internal.h"

namespace platform {

namespace {

int g_video_users = 0;

void Report(const char* what) {
    std::string line = std::string(what) + ": " + SDL_GetError() + "\n";
    DebugOutput(line.c_str());
}

}  // namespace

bool g_gl_library_loaded = false;

bool VideoStartup() {
    if (g_video_users == 0) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            Report("SDL video");
            return false;
        }
        // Every window and OpenGL context of ours has this one pixel format, so a context can
        // move to another window (the capability probe's to the device's). The back buffer and
        // its depth are the device's own framebuffer; a window needs only colour.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
        // Keeps the GL driver loaded while video is up: SDL unloads it with the last GL
        // window, and the capability probe's window would otherwise make the device's
        // window load the whole driver again.
        DriverAllocationScope driver;  // what the driver keeps for itself is not ours
        g_gl_library_loaded = SDL_GL_LoadLibrary(nullptr) == 0;
    }
    ++g_video_users;
    return true;
}

void VideoShutdown() {
    if (g_video_users > 0 && --g_video_users == 0) {
        DriverAllocationScope driver;
        if (g_gl_library_loaded) SDL_GL_UnloadLibrary();
        g_gl_library_loaded = false;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

bool VideoIsHeadless() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver) driver = SDL_getenv("SDL_VIDEODRIVER");
    return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

bool VideoHasDisplay() {
    const char* chosen = SDL_getenv("SDL_VIDEODRIVER");
    if (chosen && *chosen) return true;
    // The video subsystem alone, without the OpenGL driver VideoStartup loads: loading and
    // unloading it here would cost the start-up the driver's whole load once more.
    if (g_video_users > 0) return !VideoIsHeadless();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        Report("SDL video");
        return false;
    }
    const bool headless = VideoIsHeadless();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return !headless;
}

namespace {

Window* MakeWindow(const WindowDesc& desc, bool opengl) {
    if (!VideoStartup()) return nullptr;
    Uint32 flags = opengl ? SDL_WINDOW_OPENGL : 0;
    if (desc.hidden) flags |= SDL_WINDOW_HIDDEN;
    if (desc.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (desc.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    // The EGL surface of a window without a context keeps a driver block until exit.
    DriverAllocationScope driver;
    SDL_Window* sdl = SDL_CreateWindow(desc.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                       SDL_WINDOWPOS_CENTERED, desc.width, desc.height, flags);
    if (!sdl) {
        Report("SDL window");
        VideoShutdown();
        return nullptr;
    }
    auto* window = new Window{sdl, true};
    SDL_SetWindowData(sdl, kWindowDataKey, window);
    return window;
}

}  // namespace

// Every window can carry a context: the device may be created on any of them.
Window* CreateAppWindow(const WindowDesc& desc) {
    return MakeWindow(desc, true);
}

void DestroyAppWindow(Window* window) {
    if (!window) return;
    ForgetWindow(window);
    DriverAllocationScope driver;
    SDL_DestroyWindow(window->sdl);
    if (window->owns_video) VideoShutdown();
    delete window;
}

void GetWindowClientSize(const Window* window, int* width, int* height) {
    int w = 0, h = 0;
    if (window) SDL_GetWindowSize(window->sdl, &w, &h);
    if (width) *width = w;
    if (height) *height = h;
}

void SetWindowClientSize(Window* window, int width, int height) {
    if (window) SDL_SetWindowSize(window->sdl, width, height);
}

void SetWindowFullscreen(Window* window, bool fullscreen) {
    if (window)
        SDL_SetWindowFullscreen(window->sdl, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void SetWindowTitle(Window* window, const std::string& utf8_title) {
    if (window) SDL_SetWindowTitle(window->sdl, utf8_title.c_str());
}

void* WindowInputHandle(const Window* window) {
    return window ? window->sdl : nullptr;
}

SDL_Window* SdlWindowOf(const Window* window) {
    return window ? window->sdl : nullptr;
}

Window* FindWindowBySdlId(uint32_t id) {
    SDL_Window* sdl = SDL_GetWindowFromID(id);
    if (!sdl) return nullptr;
    return static_cast<Window*>(SDL_GetWindowData(sdl, kWindowDataKey));
}

DisplayMode DesktopDisplayMode(int index) {
    DisplayMode mode{1024, 768, 0, 32};
    if (!VideoStartup()) return mode;
    SDL_DisplayMode sdl;
    if (SDL_GetDesktopDisplayMode(index, &sdl) == 0 && sdl.w > 0 && sdl.h > 0) {
        mode.width = static_cast<uint32_t>(sdl.w);
        mode.height = static_cast<uint32_t>(sdl.h);
        mode.refresh_rate = static_cast<uint32_t>(sdl.refresh_rate > 0 ? sdl.refresh_rate : 0);
        int bpp = SDL_BITSPERPIXEL(sdl.format);
        mode.bits_per_pixel = bpp >= 24 ? 32 : (bpp > 0 ? static_cast<uint32_t>(bpp) : 32);
    }
    VideoShutdown();
    return mode;
}

int DisplayCount() {
    if (!VideoStartup()) return 0;
    int n = SDL_GetNumVideoDisplays();
    VideoShutdown();
    return n > 0 ? n : 0;
}

}  // namespace platform
