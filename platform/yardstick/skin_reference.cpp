/*
 * Draws textured triangles through a ReferenceTarget, which supplies the context, framebuffer,
 * program and vertex buffer, while this code adds the vertex layout, the texture and the depth and
 * blend state. That setup happens once in the constructor and stays in the context, so a draw only
 * uploads the matrix and the vertices.
 */
#include "platform/yardstick/skin_reference.h"

#include <epoxy/gl.h>

#include "platform/yardstick/reference_target.h"

namespace platform {

namespace {

const char* kVertex = R"(#version 330 core
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec4 a_colour;
layout(location = 2) in vec2 a_uv;
uniform mat4 u_view_projection;
out vec4 v_colour;
out vec2 v_uv;
void main() {
    // Uploaded untransposed, the row-major matrix times the column makes the row vector
    // times the matrix of the callers' maths.
    gl_Position = u_view_projection * vec4(a_position, 1.0);
    v_colour = a_colour.bgra;
    v_uv = a_uv;
}
)";

const char* kFragment = R"(#version 330 core
in vec4 v_colour;
in vec2 v_uv;
uniform sampler2D u_texture;
out vec4 o_colour;
void main() {
    vec4 c = texture(u_texture, v_uv) * v_colour;
    if (c.a < 96.0 / 255.0) discard;
    o_colour = c;
}
)";

}  // namespace

// The target is built first and asks for a depth buffer. As a member it outlives the body of the
// drawer's destructor, so the texture can still be deleted in a living context.
struct ReferenceSkinDrawer::Impl {
    Impl(uint32_t width, uint32_t height) : target(width, height, true, kVertex, kFragment) {}
    ReferenceTarget target;
    GLuint texture = 0;
    GLint view_projection = -1;
};

ReferenceSkinDrawer::ReferenceSkinDrawer(uint32_t width, uint32_t height)
    : impl_(std::make_unique<Impl>(width, height)) {
    Impl& d = *impl_;
    if (!d.target.Ok()) return;
    d.view_projection = glGetUniformLocation(d.target.program(), "u_view_projection");
    // Sets a uniform of the program in use, which the target's constructor left current.
    glUniform1i(glGetUniformLocation(d.target.program(), "u_texture"), 0);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, nullptr);
    glEnableVertexAttribArray(1);
    // Normalised, so bytes 0 to 255 reach the shader as 0.0 to 1.0; offset 12 follows the three
    // position floats.
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 24, reinterpret_cast<void*>(12));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(16));
    glGenTextures(1, &d.texture);
    glActiveTexture(GL_TEXTURE0);
    // Takes the place of the target's colour texture on unit 0. Without this, SetTexture would
    // overwrite the picture being drawn into.
    glBindTexture(GL_TEXTURE_2D, d.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_BLEND);
    // Blending mixes with what is already there, so translucent triangles must come after those
    // behind them.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

ReferenceSkinDrawer::~ReferenceSkinDrawer() {
    Impl& d = *impl_;
    if (!d.target.Ok()) return;
    d.target.Use();
    glDeleteTextures(1, &d.texture);
}

bool ReferenceSkinDrawer::Ok() const {
    return impl_->target.Ok();
}

void ReferenceSkinDrawer::SetTexture(const uint32_t* argb, uint32_t width, uint32_t height) {
    impl_->target.Use();
    // Replaces size and content together, so a new texture may differ in size from the last.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, GL_BGRA, GL_UNSIGNED_BYTE, argb);
}

void ReferenceSkinDrawer::BeginFrame() {
    impl_->target.Clear(0, 0, 0);
}

void ReferenceSkinDrawer::Draw(const void* vertices, uint32_t vertex_count,
                               const float* view_projection) {
    Impl& d = *impl_;
    d.target.Use();
    glUniformMatrix4fv(d.view_projection, 1, GL_FALSE, view_projection);
    // Widened first, since from 178,956,971 vertices on the byte count no longer fits 32 bits.
    d.target.Stream(vertices, static_cast<size_t>(vertex_count) * 24);
    // Three vertices make a triangle and an incomplete last one is ignored: 7 vertices draw two.
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertex_count));
}

void ReferenceSkinDrawer::WaitIdle() {
    impl_->target.WaitIdle();
}

}  // namespace platform
