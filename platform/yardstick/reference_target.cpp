/*
 * Builds and owns the OpenGL objects that a drawer needs for rendering offscreen, and leaves them
 * bound so that the drawer can add its attributes and uniforms straight after construction. Clear
 * and Stream act on whatever framebuffer and vertex buffer are bound at that moment, while Bind
 * and ReadPixels first go back to the target's own framebuffer. A failed context leaves the object
 * empty, with its size at zero.
 */
#include "platform/yardstick/reference_target.h"

#include <epoxy/gl.h>

#include <string>

#include "platform/gl/gl_context.h"

namespace platform {

namespace {

GLuint Shader(GLenum type, const char* text) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    return s;
}

}  // namespace

ReferenceTarget::ReferenceTarget(uint32_t width, uint32_t height, bool depth,
                                 const char* vertex_shader, const char* fragment_shader) {
    std::string error;
    context_ = CreateGlContext(nullptr, &error);
    // A context that cannot be made current is given up here, so a non-null context_ later means
    // that construction went through.
    if (context_ && !MakeGlContextCurrent(context_)) {
        DestroyGlContext(context_);
        context_ = nullptr;
    }
    if (!context_) return;
    width_ = width;
    height_ = height;
    const GLsizei w = static_cast<GLsizei>(width), h = static_cast<GLsizei>(height);
    glGenTextures(1, &colour_);
    glBindTexture(GL_TEXTURE_2D, colour_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
    // Without a depth buffer depth_ stays 0, which Clear and the destructor take as the sign that
    // there is none.
    if (depth) {
        glGenRenderbuffers(1, &depth_);
        glBindRenderbuffer(GL_RENDERBUFFER, depth_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  depth_);
    }
    glViewport(0, 0, w, h);
    GLuint vs = Shader(GL_VERTEX_SHADER, vertex_shader);
    GLuint fs = Shader(GL_FRAGMENT_SHADER, fragment_shader);
    program_ = glCreateProgram();
    glAttachShader(program_, vs);
    glAttachShader(program_, fs);
    glLinkProgram(program_);
    glDeleteShader(vs);
    glDeleteShader(fs);
    glUseProgram(program_);
    glGenVertexArrays(1, &vao_);
    // The core profile draws only with a vertex array bound, and this one will record the
    // attribute pointers the drawer sets.
    glBindVertexArray(vao_);
    glGenBuffers(1, &vbo_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
}

ReferenceTarget::~ReferenceTarget() {
    if (!context_) return;
    Use();
    glDeleteTextures(1, &colour_);
    if (depth_) glDeleteRenderbuffers(1, &depth_);
    glDeleteFramebuffers(1, &fbo_);
    glDeleteProgram(program_);
    glDeleteVertexArrays(1, &vao_);
    glDeleteBuffers(1, &vbo_);
    DestroyGlContext(context_);
}

void ReferenceTarget::Use() {
    if (CurrentGlContext() != context_) MakeGlContextCurrent(context_);
}

// The viewport is context state and does not follow the framebuffer, so both are set again.
void ReferenceTarget::Bind() {
    Use();
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_));
}

// Does not bind the framebuffer: after drawing elsewhere, call Bind first or the other framebuffer
// is cleared.
void ReferenceTarget::Clear(float r, float g, float b) {
    Use();
    glClearColor(r, g, b, 1);
    if (!depth_) {
        glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    glClearDepth(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void ReferenceTarget::Stream(const void* vertices, size_t bytes) {
    Use();
    // Needs vbo_ still bound as the array buffer. The data is copied during the call, so the
    // caller may reuse its memory at once.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), vertices, GL_STREAM_DRAW);
}

void ReferenceTarget::WaitIdle() {
    Use();
    glFinish();
}

std::vector<uint32_t> ReferenceTarget::ReadPixels() {
    // Widened before multiplying, so the product is not cut to 32 bits. With no context the size
    // is 0 x 0 and the result is empty.
    std::vector<uint32_t> pixels(static_cast<size_t>(width_) * height_);
    if (!context_) return pixels;
    Bind();
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // The reversed packed type yields words of the form 0xAARRGGBB on any byte order. Rows come in
    // framebuffer order, y = 0 first, with no flip.
    glReadPixels(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_), GL_BGRA,
                 GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
    return pixels;
}

}  // namespace platform
