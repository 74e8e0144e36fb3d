// OpenGL contexts on the program's windows, for the drawing device and the dialog layer (platform/
// only). Contexts are OpenGL 3.3 core or later, reached through libepoxy (which also works under
// EGL, where the offscreen video driver puts them).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct Window;
struct GlContext;

// A context on `window`, or on a hidden window of its own when `window` is null. Null with
// the reason in `error` on failure.
GlContext* CreateGlContext(Window* window, std::string* error);
void DestroyGlContext(GlContext* context);
bool MakeGlContextCurrent(GlContext* context);
// Moves the context onto `window` and makes it current there; a hidden window of its own
// goes. Our windows share one pixel format, so any of them will do; false, the context
// unchanged, when the driver refuses.
bool MoveGlContext(GlContext* context, Window* window);
// No context is current on this thread afterwards.
void ReleaseCurrentGlContext();
// The context made current last on this thread through MakeGlContextCurrent, or null.
GlContext* CurrentGlContext();
// Shows the default framebuffer of the context's window.
void SwapGlContext(GlContext* context);
// 0 immediate, 1 wait for the vertical blank; false when the driver refuses.
bool SetGlSwapInterval(int interval);
void GetGlDrawableSize(GlContext* context, int* width, int* height);
// The current context's default framebuffer as 0xAARRGGBB, top row first.
std::vector<uint32_t> ReadGlWindowPixels(int width, int height);

}  // namespace platform
