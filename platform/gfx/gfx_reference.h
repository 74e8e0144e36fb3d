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

    // Records what `draw` sends through `device`: triangles pre-transformed or in world
    // space (world x view x projection kept per draw); draws of other vertex formats are
    // counted in skipped(). Textures are copied when first drawn, render targets with what
    // they held then.
    void Capture(GfxDevice* device, const std::function<void()>& draw);
    size_t draw_count() const;
    size_t world_draw_count() const;       // of draw_count()
    size_t off_screen_draw_count() const;  // of draw_count(): into a texture, not the back buffer
    size_t skipped() const;
    uint64_t pixels() const;  // the area of every draw's triangles, overlaps counted

    struct Impl;

  private:
    friend class ReferenceQuadDrawer;
    friend class ReferenceSceneDrawer;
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

    // Copies the frame's textures into this drawer's context (once a capture), then draws its
    // pre-transformed draws: one clear, and every draw with its own texture, blending and
    // filter, all vertices sent in one buffer upload.
    void DrawFrame(const ReferenceFrame& frame);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The yardstick of 3D scenes: every draw of a recorded frame, world-space or pre-transformed,
// in its order, into framebuffers of the recorded targets' sizes (with depth buffers), each
// with its own transform, texture, blending, filter, depth test and culling; one shader
// multiplying the first texture by the vertex colour (no lighting, fog or second layer).
class ReferenceSceneDrawer {
  public:
    // False from Ok() when no OpenGL context can be made.
    ReferenceSceneDrawer(uint32_t width, uint32_t height);
    ~ReferenceSceneDrawer();
    ReferenceSceneDrawer(const ReferenceSceneDrawer&) = delete;
    ReferenceSceneDrawer& operator=(const ReferenceSceneDrawer&) = delete;
    bool Ok() const;

    // Copies the frame's textures and makes its off-screen targets (once a capture),
    // clears every target, then draws the frame; all vertices sent in one buffer upload.
    void DrawFrame(const ReferenceFrame& frame);
    void WaitIdle();
    // What the last frame left in the main target: ARGB pixels, rows top-down.
    std::vector<uint32_t> ReadPicture();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
