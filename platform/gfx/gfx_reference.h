// The yardstick of the drawing device's benchmark: the same pre-transformed, textured,
// alpha-blended quads drawn by a minimal program straight on OpenGL (one fixed shader, one
// streamed buffer, no state tracking), into its own framebuffer of the same size.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

class GfxDevice;

// The yardstick of start-up: what a bare SDL2 + OpenGL program does before its first frame
// shows (video up, an 800 x 600 window, a context, a clear, a swap). False when it could
// not; `after_present` runs once the frame was presented.
bool PresentBareFirstFrame(const std::function<void()>& after_present);

// The draws of one frame of the device, with copies of the textures they read, for the
// reference drawer to replay: the same rectangles, textures, blending and filters, without
// the device's state shadowing and fixed-function emulation.
class ReferenceFrame {
  public:
    ReferenceFrame();
    ~ReferenceFrame();
    ReferenceFrame(const ReferenceFrame&) = delete;
    ReferenceFrame& operator=(const ReferenceFrame&) = delete;

    // Records what `draw` sends through `device` (pre-transformed triangles; other draws
    // are counted in skipped()). Textures are copied when first drawn.
    void Capture(GfxDevice* device, const std::function<void()>& draw);
    size_t draw_count() const;
    size_t skipped() const;
    uint64_t pixels() const;  // the area of every draw's triangles, overlaps counted

    struct Impl;

  private:
    friend class ReferenceQuadDrawer;
    std::unique_ptr<Impl> impl_;
};

class ReferenceQuadDrawer {
  public:
    // False from Ok() when no OpenGL context can be made.
    ReferenceQuadDrawer(uint32_t width, uint32_t height);
    ~ReferenceQuadDrawer();
    ReferenceQuadDrawer(const ReferenceQuadDrawer&) = delete;
    ReferenceQuadDrawer& operator=(const ReferenceQuadDrawer&) = delete;
    bool Ok() const;

    // A texture of A8R8G8B8 texels (rows top-down).
    void SetTexture(uint32_t width, uint32_t height, const uint32_t* argb);
    // One draw call of a triangle list of 28-byte vertices: x, y, z, rhw, ARGB colour, u, v.
    void Draw(const void* vertices, uint32_t vertex_count);
    void WaitIdle();

    // Copies the frame's textures into this drawer's context (once), then draws it: one
    // clear, and every draw with its own texture, blending and filter, all vertices sent in
    // one buffer upload.
    void DrawFrame(const ReferenceFrame& frame);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
