/*
 * Holds one program, one index buffer and one vertex layout for the drawer's whole life, so that a
 * draw just sets two uniforms, streams the vertices and issues one indexed call. The constructor
 * leaves the bindings and the attribute layout that SetIndices and Draw rely on without setting
 * them again. Indices must be set before a draw shows anything, because the index count starts at
 * zero, and BeginFrame comes before the draws of a frame. When the target could not be made,
 * construction stops early and Ok() is false.
 */
#include "platform/xfile/mesh_reference.h"

#include <epoxy/gl.h>

#include "platform/yardstick/reference_target.h"  // the shared context and framebuffer

namespace platform {

namespace {

const char* kVertex = R"(#version 330 core
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
uniform mat4 u_view_projection;
uniform vec4 u_colour;
out vec4 v_colour;
void main() {
    // Uploaded untransposed, the row-major matrix times the column makes the row vector
    // times the matrix of the callers' maths.
    gl_Position = u_view_projection * vec4(a_position, 1.0);
    float lit = max(dot(normalize(a_normal), normalize(vec3(-0.3, 0.4, -1.0))), 0.0);
    v_colour = vec4(u_colour.rgb * (0.25 + lit), u_colour.a);
}
)";

const char* kFragment = R"(#version 330 core
in vec4 v_colour;
out vec4 o_colour;
void main() { o_colour = v_colour; }
)";

}  // namespace

struct ReferenceMeshDrawer::Impl {
    Impl(uint32_t width, uint32_t height) : target(width, height, true, kVertex, kFragment) {}
    ReferenceTarget target;
    GLuint ibo = 0;
    // OpenGL ignores a uniform upload to location -1.
    GLint view_projection = -1, tint = -1;
    GLsizei index_count = 0;
};

ReferenceMeshDrawer::ReferenceMeshDrawer(uint32_t width, uint32_t height)
    : impl_(std::make_unique<Impl>(width, height)) {
    Impl& d = *impl_;
    if (!d.target.Ok()) return;
    d.view_projection = glGetUniformLocation(d.target.program(), "u_view_projection");
    d.tint = glGetUniformLocation(d.target.program(), "u_colour");
    glGenBuffers(1, &d.ibo);
    // The binding stays: SetIndices and Draw use it without naming the buffer.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d.ibo);
    glEnableVertexAttribArray(0);
    // Six floats make the 24-byte stride, with the normal after the position's 12 bytes. The call
    // records whichever array buffer the target left bound.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(12));
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
}

ReferenceMeshDrawer::~ReferenceMeshDrawer() {
    Impl& d = *impl_;
    // Without a target no buffer was made.
    if (!d.target.Ok()) return;
    d.target.Use();
    glDeleteBuffers(1, &d.ibo);
}

bool ReferenceMeshDrawer::Ok() const {
    return impl_->target.Ok();
}

void ReferenceMeshDrawer::SetIndices(const uint16_t* indices, uint32_t count) {
    Impl& d = *impl_;
    d.target.Use();
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(count) * 2, indices,
                 GL_STATIC_DRAW);
    d.index_count = static_cast<GLsizei>(count);
}

void ReferenceMeshDrawer::BeginFrame() {
    impl_->target.Clear(0.1f, 0.15f, 0.2f);
}

void ReferenceMeshDrawer::Draw(const float* vertices, uint32_t vertex_count,
                               const float* view_projection, const float* colour) {
    Impl& d = *impl_;
    d.target.Use();
    glUniformMatrix4fv(d.view_projection, 1, GL_FALSE, view_projection);
    glUniform4fv(d.tint, 1, colour);
    // The indices must stay below this vertex count.
    d.target.Stream(vertices, static_cast<size_t>(vertex_count) * 24);
    glDrawElements(GL_TRIANGLES, d.index_count, GL_UNSIGNED_SHORT, nullptr);
}

void ReferenceMeshDrawer::WaitIdle() {
    impl_->target.WaitIdle();
}

}  // namespace platform
