#include "platform/gl/gl_context.h"

#include <SDL2/SDL.h>

#include <string>

#include "platform/window/window.h"
#include "platform/window/window_sdl.h"  // the SDL window and its overlay

namespace platform {

struct GlContext {
    Window* window = nullptr;
    bool owns_window = false;
    SDL_GLContext gl = nullptr;
};

namespace {

thread_local GlContext* g_current_context = nullptr;

}  // namespace

GlContext* CreateGlContext(Window* window, std::string* error) {
    auto fail = [&](const char* what) -> GlContext* {
        if (error) *error = std::string(what) + ": " + SDL_GetError();
        return nullptr;
    };
    if (!VideoStartup()) return fail("video");
    auto* context = new GlContext;
    if (!window) {
        WindowDesc desc;
        desc.title = "vorn";
        desc.width = 16;
        desc.height = 16;
        desc.hidden = true;
        desc.resizable = false;
        window = CreateAppWindow(desc);
        if (!window) {
            delete context;
            VideoShutdown();
            return fail("hidden window");
        }
        context->owns_window = true;
    }
    context->window = window;
    context->gl = SDL_GL_CreateContext(SdlWindowOf(window));
    if (!context->gl) {
        std::string reason = SDL_GetError();
        if (context->owns_window) DestroyAppWindow(window);
        delete context;
        VideoShutdown();
        if (error) *error = "OpenGL context: " + reason;
        return nullptr;
    }
    return context;
}

void DestroyGlContext(GlContext* context) {
    if (!context) return;
    SDL_GL_MakeCurrent(SdlWindowOf(context->window), nullptr);
    g_current_context = nullptr;
    SDL_GL_DeleteContext(context->gl);
    if (context->owns_window) DestroyAppWindow(context->window);
    delete context;
    VideoShutdown();
}

bool MoveGlContext(GlContext* context, Window* window) {
    if (!context || !window) return false;
    if (window == context->window) return MakeGlContextCurrent(context);
    if (SDL_GL_MakeCurrent(SdlWindowOf(window), context->gl) != 0) return false;
    if (context->owns_window) DestroyAppWindow(context->window);
    context->window = window;
    context->owns_window = false;
    g_current_context = context;
    return true;
}

void ReleaseCurrentGlContext() {
    if (!g_current_context) return;
    SDL_GL_MakeCurrent(SdlWindowOf(g_current_context->window), nullptr);
    g_current_context = nullptr;
}

bool MakeGlContextCurrent(GlContext* context) {
    if (!context || SDL_GL_MakeCurrent(SdlWindowOf(context->window), context->gl) != 0)
        return false;
    g_current_context = context;
    return true;
}

GlContext* CurrentGlContext() {
    return g_current_context;
}

void SwapGlContext(GlContext* context) {
    if (!context) return;
    DrawWindowOverlay(context->window);
    SDL_GL_SwapWindow(SdlWindowOf(context->window));
}

bool SetGlSwapInterval(int interval) {
    return SDL_GL_SetSwapInterval(interval) == 0;
}

void GetGlDrawableSize(GlContext* context, int* width, int* height) {
    int w = 0, h = 0;
    if (context) SDL_GL_GetDrawableSize(SdlWindowOf(context->window), &w, &h);
    if (width) *width = w;
    if (height) *height = h;
}

}  // namespace platform
