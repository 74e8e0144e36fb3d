// What every yardstick drawer sets up alike: an OpenGL context of its own, a framebuffer of
// the picture's size (an RGBA8 colour texture and, when asked, a depth-stencil buffer), one
// linked program, and one vertex array with its vertex buffer. The drawer adds its vertex
// attributes, uniforms and state while the target is current after construction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

struct GlContext;

class ReferenceTarget {
  public:
    // Leaves the context current with the framebuffer, program, vertex array and vertex
    // buffer bound. False from Ok() when no OpenGL context can be made; nothing else is
    // made then.
    ReferenceTarget(uint32_t width, uint32_t height, bool depth, const char* vertex_shader,
                    const char* fragment_shader);
    // Deletes what it made and the context; the drawer deletes its own objects first.
    ~ReferenceTarget();
    ReferenceTarget(const ReferenceTarget&) = delete;
    ReferenceTarget& operator=(const ReferenceTarget&) = delete;

    bool Ok() const { return context_ != nullptr; }
    // Makes the context current when another one is.
    void Use();
    uint32_t program() const { return program_; }
    // Draws into the target's own framebuffer again, over its whole size, after a drawer
    // drew into framebuffers of its own.
    void Bind();
    // Clears the colour to (r, g, b, 1), and the depth to 1 when there is a depth buffer.
    void Clear(float r, float g, float b);
    // Replaces the vertex buffer's content by `bytes` bytes for the next draw.
    void Stream(const void* vertices, size_t bytes);
    void WaitIdle();
    // The picture in the framebuffer: width x height ARGB pixels, rows top-down in the
    // drawers' pixel rows (row y is pixel row y of the vertices).
    std::vector<uint32_t> ReadPixels();

  private:
    GlContext* context_ = nullptr;
    uint32_t width_ = 0, height_ = 0;
    uint32_t fbo_ = 0, colour_ = 0, depth_ = 0, program_ = 0, vao_ = 0, vbo_ = 0;
};

}  // namespace platform
