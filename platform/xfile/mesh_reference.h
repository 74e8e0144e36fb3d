// The yardstick of the skinned-mesh benchmark: lit, indexed triangle meshes whose vertices the
// caller has moved on the CPU, drawn by a minimal program straight on OpenGL (one fixed
// shader with one directional light, one vertex buffer rewritten per draw, no state
// tracking), into its own framebuffer with a depth buffer.
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

class ReferenceMeshDrawer {
  public:
    // False from Ok() when no OpenGL context can be made.
    ReferenceMeshDrawer(uint32_t width, uint32_t height);
    ~ReferenceMeshDrawer();
    ReferenceMeshDrawer(const ReferenceMeshDrawer&) = delete;
    ReferenceMeshDrawer& operator=(const ReferenceMeshDrawer&) = delete;
    bool Ok() const;

    // The triangles (16-bit indices) every draw uses.
    void SetIndices(const uint16_t* indices, uint32_t count);
    // Clears colour and depth.
    void BeginFrame();
    // One draw of `vertex_count` vertices of 24 bytes (position, normal) in world space, with
    // the row-major view x projection matrix and the colour of the light-facing side.
    void Draw(const float* vertices, uint32_t vertex_count, const float* view_projection,
              const float* colour);
    void WaitIdle();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
