/*
 * Creates, moves and destroys OpenGL contexts on SDL windows, presents their frames and reads
 * their pixels back. A context takes one video startup when it is created and gives it back when
 * it is destroyed. Without a caller's window it gets a small hidden one, which it owns until it is
 * destroyed or moved elsewhere. A per-thread pointer follows the context made current by
 * MakeGlContextCurrent or MoveGlContext; creation does not set it. Reading pixels and setting the
 * swap interval act on the current context, so one has to be made current first.
 */
#include "platform/gl/gl_context.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <string>

#include "platform/window/window.h"
#include "platform/window/window_capture.h"
#include "platform/window/window_sdl.h"  // the SDL window and its overlay

namespace platform {

struct GlContext {
    Window* window = nullptr;
    // Set for the hidden window made in CreateGlContext; a window passed in by the caller is left
    // alone on destruction and on a move.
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
        // Copied before the cleanup, since the calls below may replace SDL's error text.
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
    // The new window is bound first, so a refusal leaves the old window and its ownership as they
    // were. After success nothing is bound to the hidden window and it can go.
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
    // The picture is read before the swap, because the back buffer's content is undefined
    // afterwards.
    DrawWindowOverlay(context->window);
    if (WindowPictureDone done = TakeWindowPictureRequest(context->window)) {
        int width = 0, height = 0;
        GetGlDrawableSize(context, &width, &height);
        // These pixels last only until the callback returns.
        const std::vector<uint32_t> argb = ReadGlWindowPixels(width, height);
        done(static_cast<uint32_t>(width), static_cast<uint32_t>(height), argb.data());
    }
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

std::vector<uint32_t> ReadGlWindowPixels(int width, int height) {
    if (width <= 0 || height <= 0) return {};
    GLint read_fbo = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    const size_t w = static_cast<size_t>(width);
    std::vector<uint32_t> rows(w * static_cast<size_t>(height));
    // This format and type pair packs blue into the low byte of a 32-bit value, which gives
    // 0xAARRGGBB on either byte order.
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, rows.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_fbo));
    std::vector<uint32_t> argb(rows.size());
    // OpenGL's first row is the bottom one: with a height of 3, rows 2, 1, 0 become 0, 1, 2.
    for (size_t y = 0; y < static_cast<size_t>(height); ++y)
        std::copy_n(rows.data() + (static_cast<size_t>(height) - 1 - y) * w, w,
                    argb.data() + y * w);
    return argb;
}

}  // namespace platform
