#include "platform/gfx/gfx_reference.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

#include "platform/gfx/gfx_internal.h"
#include "platform/yardstick/reference_target.h"  // the shared context and framebuffer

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

}  // namespace

// ---------------------------------------------------------------------------------------
// The bare first frame

bool PresentBareFirstFrame(const std::function<void()>& after_present) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          800, 600, SDL_WINDOW_OPENGL);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (context) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        SDL_GL_SwapWindow(window);
        after_present();
        SDL_GL_DeleteContext(context);
    }
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
    return context != nullptr;
}

// ---------------------------------------------------------------------------------------
// The recorded frame

namespace {

struct FrameTexture {
    uint32_t width = 0, height = 0;
    const GlFormat* format = nullptr;
    std::vector<uint8_t> texels;
};

struct FrameDraw {
    uint32_t first = 0, count = 0;  // vertices of the frame's buffer
    int texture = -1;               // index into the frame's textures; -1 untextured
    bool blend = false;
    GLenum src = GL_ONE, dest = GL_ZERO;
    bool linear = false;
};

struct Vertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};

}  // namespace

struct ReferenceFrame::Impl {
    std::vector<FrameTexture> textures;
    std::unordered_map<const GfxTexture*, int> texture_index;
    std::vector<FrameDraw> draws;
    std::vector<Vertex> vertices;
    size_t skipped = 0;
    double area = 0;

    int CopyTexture(GfxTexture* texture) {
        auto it = texture_index.find(texture);
        if (it != texture_index.end()) return it->second;
        GfxSurfaceDesc desc;
        const GLuint name = GfxDevice::Impl::TextureName(texture, &desc);
        FrameTexture copy;
        copy.width = desc.width;
        copy.height = desc.height;
        copy.format = LookupGlFormat(desc.format);
        if (!copy.format || !name) return -1;
        copy.texels.resize(static_cast<size_t>(copy.width) * copy.height * copy.format->bytes);
        // On the unit the device keeps for copies: its own bindings stay as it knows them.
        glActiveTexture(GL_TEXTURE0 + 7);
        glBindTexture(GL_TEXTURE_2D, name);
        glGetTexImage(GL_TEXTURE_2D, 0, copy.format->format, copy.format->type, copy.texels.data());
        textures.push_back(std::move(copy));
        const int index = static_cast<int>(textures.size()) - 1;
        texture_index.emplace(texture, index);
        return index;
    }

    void Add(const GfxRecordedDraw& r) {
        if ((r.fvf & kFvfPositionMask) != kFvfXyzRhw || r.stride < 16) {
            ++skipped;
            return;
        }
        FrameDraw d;
        d.first = static_cast<uint32_t>(vertices.size());
        d.blend = r.blend;
        d.src = GlBlend(r.src_blend);
        d.dest = GlBlend(r.dest_blend);
        d.linear = r.linear_filter;
        const bool diffuse = (r.fvf & kFvfDiffuse) != 0;
        const bool textured = ((r.fvf & kFvfTexCountMask) >> kFvfTexCountShift) > 0;
        d.texture = textured && r.texture ? CopyTexture(r.texture) : -1;
        // Offsets of the colour and of the first texture coordinates in the draw's format.
        size_t o = 16 + ((r.fvf & kFvfNormal) ? 12 : 0) + ((r.fvf & kFvfPSize) ? 4 : 0);
        const size_t color_at = o;
        if (diffuse) o += 4;
        if (r.fvf & kFvfSpecular) o += 4;
        const size_t uv_at = o;
        for (size_t at = 0; at + r.stride <= r.vertices.size(); at += r.stride) {
            const uint8_t* p = r.vertices.data() + at;
            Vertex v{};
            std::memcpy(&v, p, 16);
            v.color = 0xFFFFFFFF;
            if (diffuse) std::memcpy(&v.color, p + color_at, 4);
            if (textured) std::memcpy(&v.u, p + uv_at, 8);
            vertices.push_back(v);
        }
        d.count = static_cast<uint32_t>(vertices.size()) - d.first;
        for (uint32_t i = d.first; i + 2 < d.first + d.count; i += 3) {
            const Vertex &a = vertices[i], &b = vertices[i + 1], &c = vertices[i + 2];
            area += std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
        }
        draws.push_back(d);
    }
};

ReferenceFrame::ReferenceFrame() : impl_(std::make_unique<Impl>()) {}
ReferenceFrame::~ReferenceFrame() = default;

void ReferenceFrame::Capture(GfxDevice* device, const std::function<void()>& draw) {
    Impl& f = *impl_;
    f = Impl{};
    device->SetDrawRecorder([&f](const GfxRecordedDraw& r) { f.Add(r); });
    draw();
    device->SetDrawRecorder(nullptr);
}

size_t ReferenceFrame::draw_count() const {
    return impl_->draws.size();
}
size_t ReferenceFrame::skipped() const {
    return impl_->skipped;
}
uint64_t ReferenceFrame::pixels() const {
    return static_cast<uint64_t>(impl_->area);
}

// ---------------------------------------------------------------------------------------
// The drawer

struct ReferenceQuadDrawer::Impl {
    Impl(uint32_t width, uint32_t height) : target(width, height, false, kVertex, kFragment) {}
    ReferenceTarget target;
    GLuint texture = 0;
    const ReferenceFrame* loaded = nullptr;
    std::vector<GLuint> frame_textures;
    GLuint white = 0, samplers[2] = {};
};

ReferenceQuadDrawer::ReferenceQuadDrawer(uint32_t width, uint32_t height)
    : impl_(std::make_unique<Impl>(width, height)) {
    Impl& d = *impl_;
    if (!d.target.Ok()) return;
    glUniform2f(glGetUniformLocation(d.target.program(), "u_size"), static_cast<float>(width),
                static_cast<float>(height));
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
    if (!d.target.Ok()) return;
    d.target.Use();
    glDeleteTextures(1, &d.texture);
    if (!d.frame_textures.empty())
        glDeleteTextures(static_cast<GLsizei>(d.frame_textures.size()), d.frame_textures.data());
    glDeleteTextures(1, &d.white);
    glDeleteSamplers(2, d.samplers);
}

bool ReferenceQuadDrawer::Ok() const {
    return impl_->target.Ok();
}

void ReferenceQuadDrawer::SetTexture(uint32_t width, uint32_t height, const uint32_t* argb) {
    Impl& d = *impl_;
    d.target.Use();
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
    d.target.Stream(vertices, static_cast<size_t>(vertex_count) * 28);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertex_count));
}

void ReferenceQuadDrawer::WaitIdle() {
    impl_->target.WaitIdle();
}

void ReferenceQuadDrawer::DrawFrame(const ReferenceFrame& frame) {
    Impl& d = *impl_;
    const ReferenceFrame::Impl& f = *frame.impl_;
    d.target.Use();
    if (d.loaded != &frame) {
        d.loaded = &frame;
        if (!d.frame_textures.empty())
            glDeleteTextures(static_cast<GLsizei>(d.frame_textures.size()),
                             d.frame_textures.data());
        d.frame_textures.assign(f.textures.size(), 0);
        if (!d.frame_textures.empty())
            glGenTextures(static_cast<GLsizei>(d.frame_textures.size()), d.frame_textures.data());
        glActiveTexture(GL_TEXTURE0);
        for (size_t i = 0; i < f.textures.size(); ++i) {
            const FrameTexture& t = f.textures[i];
            glBindTexture(GL_TEXTURE_2D, d.frame_textures[i]);
            glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(t.format->internal),
                         static_cast<GLsizei>(t.width), static_cast<GLsizei>(t.height), 0,
                         t.format->format, t.format->type, t.texels.data());
            glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, t.format->swizzle);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        }
        if (!d.white) {
            const uint32_t white = 0xFFFFFFFF;
            glGenTextures(1, &d.white);
            glBindTexture(GL_TEXTURE_2D, d.white);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &white);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
            glGenSamplers(2, d.samplers);
            for (int i = 0; i < 2; ++i) {
                const GLint filter = i ? GL_LINEAR : GL_NEAREST;
                glSamplerParameteri(d.samplers[i], GL_TEXTURE_MIN_FILTER, filter);
                glSamplerParameteri(d.samplers[i], GL_TEXTURE_MAG_FILTER, filter);
                glSamplerParameteri(d.samplers[i], GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
                glSamplerParameteri(d.samplers[i], GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            }
        }
    }
    d.target.Clear(0, 0, 0);
    d.target.Stream(f.vertices.data(), f.vertices.size() * sizeof(Vertex));
    glActiveTexture(GL_TEXTURE0);
    for (const FrameDraw& draw : f.draws) {
        glBindTexture(GL_TEXTURE_2D, draw.texture >= 0
                                         ? d.frame_textures[static_cast<size_t>(draw.texture)]
                                         : d.white);
        glBindSampler(0, d.samplers[draw.linear ? 1 : 0]);
        if (draw.blend) {
            glEnable(GL_BLEND);
            glBlendFunc(draw.src, draw.dest);
        } else {
            glDisable(GL_BLEND);
        }
        glDrawArrays(GL_TRIANGLES, static_cast<GLint>(draw.first),
                     static_cast<GLsizei>(draw.count));
    }
    glBindSampler(0, 0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, d.texture);
}

}  // namespace platform
