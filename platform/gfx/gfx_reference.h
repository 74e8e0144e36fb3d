// The yardstick of the drawing device's benchmark: the same pre-transformed, textured,
// alpha-blended quads drawn by a minimal program straight on OpenGL (one fixed shader, one
// streamed buffer, no state tracking), into its own framebuffer of the same size.
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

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

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
