/*
 * Draws textured, vertex-coloured triangles into an offscreen framebuffer, on an OpenGL context
 * the drawer owns. The constructor binds the framebuffer, program, vertex array, vertex buffer and
 * texture once, and the later calls rely on those bindings instead of making them again. A texture
 * must be set before the first draw; a frame is then BeginFrame, the Draw calls and, to wait for
 * the result, WaitIdle.
 */
#include "platform/yardstick/quad_reference.h"

#include <epoxy/gl.h>

#include <string>

#include "platform/gl/gl_context.h"

namespace platform {

namespace {

// The colour arrives as the bytes of a little-endian ARGB word, so the swizzle puts red first:
// 0xFF112233 lies in memory as 33 22 11 FF and leaves .bgra as 11 22 33 FF.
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

// The alpha test uses the product of both alphas: 128/255 times 128/255 is about 0.25, under the
// limit of about 0.38, and is dropped. A dropped fragment writes no depth either, so it hides
// nothing drawn later.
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

GLuint Shader(GLenum type, const char* text) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    return s;
}

}  // namespace

struct ReferenceQuadDrawer::Impl {
    GlContext* context = nullptr;
    GLuint fbo = 0, colour = 0, depth = 0, program = 0, vao = 0, vbo = 0, texture = 0;
    GLint view_projection = -1;
    // OpenGL calls go to whichever context is current, so methods call this first; the comparison
    // spares a switch when the context is already in place.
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
    // The linked program keeps its own executable, and attached shaders are only marked here, to
    // go away with the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    glUseProgram(d.program);
    d.view_projection = glGetUniformLocation(d.program, "u_view_projection");
    glUniform1i(glGetUniformLocation(d.program, "u_texture"), 0);
    glGenVertexArrays(1, &d.vao);
    glBindVertexArray(d.vao);
    glGenBuffers(1, &d.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, d.vbo);
    glEnableVertexAttribArray(0);
    // A vertex is 24 bytes: three position floats at 0, four colour bytes at 12, two texture
    // floats at 16. The pointers record the buffer bound now, so it must be bound before them.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 24, reinterpret_cast<void*>(12));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(16));
    glGenTextures(1, &d.texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, d.texture);
    // Only level 0 is ever uploaded; the default minifying filter expects mipmaps and would leave
    // the texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glEnable(GL_DEPTH_TEST);
    // At equal depth the later triangle wins, so coplanar quads stack in draw order.
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

ReferenceQuadDrawer::~ReferenceQuadDrawer() {
    Impl& d = *impl_;
    if (!d.context) return;
    // The names below mean something only in this context, so it must be current before they are
    // deleted and destroyed last.
    d.Use();
    glDeleteTextures(1, &d.colour);
    glDeleteTextures(1, &d.texture);
    glDeleteRenderbuffers(1, &d.depth);
    glDeleteFramebuffers(1, &d.fbo);
    glDeleteProgram(d.program);
    glDeleteVertexArrays(1, &d.vao);
    glDeleteBuffers(1, &d.vbo);
    DestroyGlContext(d.context);
}

bool ReferenceQuadDrawer::Ok() const {
    return impl_->context != nullptr;
}

void ReferenceQuadDrawer::SetTexture(const uint32_t* argb, uint32_t width, uint32_t height) {
    impl_->Use();
    // Writes to the texture the constructor left bound on unit 0. BGRA bytes match ARGB words in
    // little-endian memory.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, GL_BGRA, GL_UNSIGNED_BYTE, argb);
}

void ReferenceQuadDrawer::BeginFrame() {
    impl_->Use();
    glClearColor(0, 0, 0, 1);
    glClearDepth(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void ReferenceQuadDrawer::Draw(const void* vertices, uint32_t vertex_count,
                               const float* view_projection) {
    Impl& d = *impl_;
    d.Use();
    glUniformMatrix4fv(d.view_projection, 1, GL_FALSE, view_projection);
    // Gives the same buffer a new store, so the attribute pointers stay valid. Six vertices take
    // 144 bytes.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertex_count) * 24, vertices,
                 GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertex_count));
}

void ReferenceQuadDrawer::WaitIdle() {
    impl_->Use();
    // Blocks until the GPU has finished, so a timing taken afterwards includes the drawing itself
    // and not just its submission.
    glFinish();
}

}  // namespace platform
