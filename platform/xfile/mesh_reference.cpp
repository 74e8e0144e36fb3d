#include "platform/xfile/mesh_reference.h"

#include <epoxy/gl.h>

#include <string>

#include "platform/gl/gl_context.h"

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

GLuint Shader(GLenum type, const char* text) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    return s;
}

}  // namespace

struct ReferenceMeshDrawer::Impl {
    GlContext* context = nullptr;
    GLuint fbo = 0, colour = 0, depth = 0, program = 0, vao = 0, vbo = 0, ibo = 0;
    GLint view_projection = -1, tint = -1;
    GLsizei index_count = 0;
    void Use() {
        if (CurrentGlContext() != context) MakeGlContextCurrent(context);
    }
};

ReferenceMeshDrawer::ReferenceMeshDrawer(uint32_t width, uint32_t height)
    : impl_(std::make_unique<Impl>()) {
    std::string error;
    impl_->context = CreateGlContext(nullptr, &error);
    if (!impl_->context || !MakeGlContextCurrent(impl_->context)) return;
    Impl& d = *impl_;
    const GLsizei w = static_cast<GLsizei>(width), h = static_cast<GLsizei>(height);
    glGenTextures(1, &d.colour);
    glBindTexture(GL_TEXTURE_2D, d.colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glGenRenderbuffers(1, &d.depth);
    glBindRenderbuffer(GL_RENDERBUFFER, d.depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    glGenFramebuffers(1, &d.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, d.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, d.colour, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              d.depth);
    glViewport(0, 0, w, h);
    GLuint vs = Shader(GL_VERTEX_SHADER, kVertex), fs = Shader(GL_FRAGMENT_SHADER, kFragment);
    d.program = glCreateProgram();
    glAttachShader(d.program, vs);
    glAttachShader(d.program, fs);
    glLinkProgram(d.program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    glUseProgram(d.program);
    d.view_projection = glGetUniformLocation(d.program, "u_view_projection");
    d.tint = glGetUniformLocation(d.program, "u_colour");
    glGenVertexArrays(1, &d.vao);
    glBindVertexArray(d.vao);
    glGenBuffers(1, &d.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, d.vbo);
    glGenBuffers(1, &d.ibo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d.ibo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(12));
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
}

ReferenceMeshDrawer::~ReferenceMeshDrawer() {
    Impl& d = *impl_;
    if (!d.context) return;
    d.Use();
    glDeleteTextures(1, &d.colour);
    glDeleteRenderbuffers(1, &d.depth);
    glDeleteFramebuffers(1, &d.fbo);
    glDeleteProgram(d.program);
    glDeleteVertexArrays(1, &d.vao);
    glDeleteBuffers(1, &d.vbo);
    glDeleteBuffers(1, &d.ibo);
    DestroyGlContext(d.context);
}

bool ReferenceMeshDrawer::Ok() const {
    return impl_->context != nullptr;
}

void ReferenceMeshDrawer::SetIndices(const uint16_t* indices, uint32_t count) {
    Impl& d = *impl_;
    d.Use();
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(count) * 2, indices,
                 GL_STATIC_DRAW);
    d.index_count = static_cast<GLsizei>(count);
}

void ReferenceMeshDrawer::BeginFrame() {
    impl_->Use();
    glClearColor(0.1f, 0.15f, 0.2f, 1);
    glClearDepth(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void ReferenceMeshDrawer::Draw(const float* vertices, uint32_t vertex_count,
                               const float* view_projection, const float* colour) {
    Impl& d = *impl_;
    d.Use();
    glUniformMatrix4fv(d.view_projection, 1, GL_FALSE, view_projection);
    glUniform4fv(d.tint, 1, colour);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertex_count) * 24, vertices,
                 GL_STREAM_DRAW);
    glDrawElements(GL_TRIANGLES, d.index_count, GL_UNSIGNED_SHORT, nullptr);
}

void ReferenceMeshDrawer::WaitIdle() {
    impl_->Use();
    glFinish();
}

}  // namespace platform
