#include "platform/gfx/gfx_reference.h"

#include <epoxy/gl.h>

#include <string>

#include "platform/gl/gl_context.h"

namespace platform {

namespace {

const char* kVertex = R"(#version 330 core
layout(location = 0) in vec4 a_position;
layout(location = 1) in vec4 a_color;
layout(location = 2) in vec2 a_uv;
uniform vec2 u_size;
out vec4 v_color;
out vec2 v_uv;
void main() {
    gl_Position = vec4((a_position.xy + 0.5) / u_size * 2.0 - 1.0, a_position.z, 1.0);
    v_color = a_color;
    v_uv = a_uv;
}
)";

const char* kFragment = R"(#version 330 core
in vec4 v_color;
in vec2 v_uv;
uniform sampler2D u_texture;
out vec4 o_color;
void main() { o_color = texture(u_texture, v_uv) * v_color; }
)";

GLuint Shader(GLenum type, const char* text) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    return s;
}

}  // namespace

struct ReferenceQuadDrawer::Impl {
    GlContext* context = nullptr;
    GLuint fbo = 0, color = 0, program = 0, vao = 0, vbo = 0, texture = 0;
    void Use() {
        if (CurrentGlContext() != context) MakeGlContextCurrent(context);
    }
};

ReferenceQuadDrawer::ReferenceQuadDrawer(uint32_t width, uint32_t height)
    : impl_(std::make_unique<Impl>()) {
    std::string error;
    impl_->context = CreateGlContext(nullptr, &error);
    if (!impl_->context || !MakeGlContextCurrent(impl_->context)) return;
    Impl& d = *impl_;
    glGenTextures(1, &d.color);
    glBindTexture(GL_TEXTURE_2D, d.color);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &d.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, d.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, d.color, 0);
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    GLuint vs = Shader(GL_VERTEX_SHADER, kVertex), fs = Shader(GL_FRAGMENT_SHADER, kFragment);
    d.program = glCreateProgram();
    glAttachShader(d.program, vs);
    glAttachShader(d.program, fs);
    glLinkProgram(d.program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    glUseProgram(d.program);
    glUniform2f(glGetUniformLocation(d.program, "u_size"), static_cast<float>(width),
                static_cast<float>(height));
    glGenVertexArrays(1, &d.vao);
    glBindVertexArray(d.vao);
    glGenBuffers(1, &d.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, d.vbo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 28, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 28, reinterpret_cast<void*>(16));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 28, reinterpret_cast<void*>(20));
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

ReferenceQuadDrawer::~ReferenceQuadDrawer() {
    Impl& d = *impl_;
    if (!d.context) return;
    d.Use();
    glDeleteTextures(1, &d.color);
    glDeleteTextures(1, &d.texture);
    glDeleteFramebuffers(1, &d.fbo);
    glDeleteProgram(d.program);
    glDeleteVertexArrays(1, &d.vao);
    glDeleteBuffers(1, &d.vbo);
    DestroyGlContext(d.context);
}

bool ReferenceQuadDrawer::Ok() const {
    return impl_->context != nullptr;
}

void ReferenceQuadDrawer::SetTexture(uint32_t width, uint32_t height, const uint32_t* argb) {
    Impl& d = *impl_;
    d.Use();
    if (!d.texture) glGenTextures(1, &d.texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, d.texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, argb);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

void ReferenceQuadDrawer::Draw(const void* vertices, uint32_t vertex_count) {
    Impl& d = *impl_;
    d.Use();
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertex_count) * 28, vertices,
                 GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertex_count));
}

void ReferenceQuadDrawer::WaitIdle() {
    impl_->Use();
    glFinish();
}

}  // namespace platform
