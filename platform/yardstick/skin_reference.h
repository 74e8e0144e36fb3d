// The yardstick of the texture-skin benchmark: textured, vertex-coloured triangles in world
// space (the 24-byte vertex of position, ARGB colour and texture coordinates), drawn by a
// minimal program straight on OpenGL (one shader that multiplies texture and colour, drops
// fragments whose alpha is under 96/255 and blends by alpha; one vertex buffer rewritten per
// draw), into its own framebuffer with a depth buffer.
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

class ReferenceSkinDrawer {
  public:
    // False from Ok() when no OpenGL context can be made.
    ReferenceSkinDrawer(uint32_t width, uint32_t height);
    ~ReferenceSkinDrawer();
    ReferenceSkinDrawer(const ReferenceSkinDrawer&) = delete;
    ReferenceSkinDrawer& operator=(const ReferenceSkinDrawer&) = delete;
    bool Ok() const;

    // The texture every draw uses: rows top-down of ARGB pixels.
    void SetTexture(const uint32_t* argb, uint32_t width, uint32_t height);
    // Clears colour and depth.
    void BeginFrame();
    // One draw of `vertex_count` vertices (triangles) with the row-major view x projection.
    void Draw(const void* vertices, uint32_t vertex_count, const float* view_projection);
    void WaitIdle();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
