// The benchmarks' yardsticks on plain OpenGL: the bare first frame, the recorded frame of
// the device, and its two replays (the quad drawer for pre-transformed draws, the scene
// drawer for every draw into every target).
//
// [SECTION] Shaders
// [SECTION] The bare first frame
// [SECTION] The recorded frame
// [SECTION] The quad drawer
// [SECTION] The scene drawer
#include "platform/gfx/gfx_reference.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

#include "platform/gfx/gfx_internal.h"
#include "platform/yardstick/reference_target.h"  // the shared context and framebuffer

namespace platform {

// [SECTION] Shaders

namespace {

// Both drawers: vertices through a clip-space transform, which for pre-transformed ones maps
// pixels (PixelTransform).
const char* kVertex = R"(#version 330 core
layout(location = 0) in vec4 a_position;
layout(location = 1) in vec4 a_color;
layout(location = 2) in vec2 a_uv;
uniform mat4 u_transform;
out vec4 v_color;
out vec2 v_uv;
void main() {
    // Uploaded untransposed, the row-major matrix times the column makes the row vector
    // times the matrix of the recorded maths.
    gl_Position = u_transform * vec4(a_position.xyz, 1.0);
    v_color = a_color;
    v_uv = a_uv;
}
)";

// The texel is multiplied by the vertex colour, so one program serves every draw: untextured ones
// sample a white texel and keep their vertex colour. Nothing here sets u_texture; a sampler
// uniform starts at 0, so textures must be bound on unit 0.
const char* kFragment = R"(#version 330 core
in vec4 v_color;
in vec2 v_uv;
uniform sampler2D u_texture;
out vec4 o_color;
void main() { o_color = texture(u_texture, v_uv) * v_color; }
)";

}  // namespace

// [SECTION] The bare first frame

bool PresentBareFirstFrame(const std::function<void()>& after_present) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    // The attributes shape the next context, so they have to be set before the window is created.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          800, 600, SDL_WINDOW_OPENGL);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    // The callback runs only when a context was made, after the swap and while that context still
    // exists. On failure it is not called and the function returns false.
    if (context) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        SDL_GL_SwapWindow(window);
        after_present();
        // Torn down in reverse order: the context before its window, and both before SDL_Quit,
        // which closes every SDL subsystem of the process.
        SDL_GL_DeleteContext(context);
    }
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
    return context != nullptr;
}

// [SECTION] The recorded frame

namespace {

// A copy of level 0 in main memory, so that a drawer with another context can upload it. `format`
// points at the entry LookupGlFormat returned and is never null in a stored texture.
struct FrameTexture {
    uint32_t width = 0, height = 0;
    const GlFormat* format = nullptr;
    std::vector<uint8_t> texels;
};

// One recorded draw with its states already turned into OpenGL terms where they differ. Its
// vertices are a range of the one buffer all draws of the frame share.
struct FrameDraw {
    uint32_t first = 0, count = 0;  // vertices of the frame's buffer
    int texture = -1;               // index into the frame's textures; -1 untextured
    bool blend = false;
    GLenum src = GL_ONE, dest = GL_ZERO;
    bool linear = false;
    bool world = false;  // drawn with `transform`; pre-transformed draws map pixels
    bool depth_test = false, depth_write = false;
    uint32_t cull = kCullNone;
    int target = -1;  // index into the frame's off-screen targets; -1 the back buffer
    float transform[16] = {};
};

// An off-screen surface seen during the capture. The pointer only tells surfaces apart and is
// never followed, so a replay does not need the surface to be alive.
struct FrameTarget {
    const GfxSurface* surface = nullptr;
    uint32_t width = 0, height = 0;
};

// Must stay 28 bytes without padding: 16 for the position, 4 for the colour, 8 for the
// coordinates. SetVertexLayout and ReferenceQuadDrawer::Draw have these numbers written out, so a
// new field means changing them too.
struct Vertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};

// The 28-byte vertex of both drawers (x, y, z, rhw, ARGB colour, u, v) on the bound buffer.
void SetVertexLayout() {
    glEnableVertexAttribArray(0);
    // All four floats are passed, but the shader takes only x, y and z and sets w to 1, so rhw has
    // no effect on the picture.
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 28, nullptr);
    glEnableVertexAttribArray(1);
    // An ARGB value lies in little-endian memory as B, G, R, A, and GL_BGRA puts the channels back
    // in place. 0xFFFF8000 is stored as 00 80 FF FF and arrives as red 1, green about 0.5, blue 0,
    // alpha 1. OpenGL accepts GL_BGRA here only with normalisation on.
    glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 28, reinterpret_cast<void*>(16));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 28, reinterpret_cast<void*>(20));
}

// Pre-transformed vertices: pixel centres of a width x height target onto clip space, depth
// 0..1 onto -1..1; row-major for row vectors.
void PixelTransform(uint32_t width, uint32_t height, float* m) {
    // A size of 0 counts as 1, which keeps the divisions below finite.
    const float w = static_cast<float>(width ? width : 1);
    const float h = static_cast<float>(height ? height : 1);
    std::fill(m, m + 16, 0.0f);
    m[0] = 2 / w;
    m[5] = 2 / h;
    m[10] = 2;
    // The 1/w moves whole coordinates onto pixel centres. At width 800, x = 0 gives 1/800 - 1 =
    // -0.99875, half a pixel inside the left edge, and x = 799 gives 0.99875. The same holds for
    // y, which is not turned over: row 0 lands at the bottom of clip space and is stored first.
    m[12] = 1 / w - 1;
    m[13] = 1 / h - 1;
    // With m[10] = 2 this maps depth 0 to -1, 0.5 to 0 and 1 to 1.
    m[14] = -1;
    m[15] = 1;
}

// The scene drawer's clip-space transform of a draw, row-major for row vectors. World draws
// go through world x view x projection, then y turns over and depth 0..1 becomes OpenGL's
// -1..1, so that they land as the pre-transformed ones do: pixel x and y of the target as
// they are (the picture stored top row first, as the device stores it).
void SetTransform(const GfxRecordedDraw& r, FrameDraw* d) {
    float* m = d->transform;
    if (!d->world) {
        PixelTransform(r.target_width, r.target_height, m);
        return;
    }
    // With row vectors each column of the matrix makes one output component, so changing a column
    // in all four rows changes that output. The new z is 2z - w: after the division by w, z = 0
    // becomes -1 and z = w becomes 1.
    for (int row = 0; row < 4; ++row) {
        const float* t = r.transform + row * 4;
        m[row * 4 + 0] = t[0];
        m[row * 4 + 1] = -t[1];
        m[row * 4 + 2] = 2 * t[2] - t[3];
        m[row * 4 + 3] = t[3];
    }
}

}  // namespace

// The frame as plain data: draws in recorded order, with indices into the textures, targets and
// vertices beside them. The drawers read it directly and keep their own OpenGL copies, matched by
// `capture`.
struct ReferenceFrame::Impl {
    std::vector<FrameTexture> textures;
    std::unordered_map<const GfxTexture*, int> texture_index;
    std::vector<FrameDraw> draws;
    std::vector<FrameTarget> targets;
    std::vector<Vertex> vertices;
    size_t skipped = 0, world = 0, off_screen = 0;
    // Stays 0 until the first Capture, which is also what the drawers start with, so an empty
    // frame loads nothing.
    uint64_t capture = 0;
    double area = 0;

    // Reads a texture back once per capture and hands the same index to later draws. Its texels
    // are therefore those at the first draw that used it. Returns -1 when the format has no OpenGL
    // form or there is no texture name; the draw is then kept and replayed with the white texture.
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

    // Gives each distinct surface an index in order of first use, -1 standing for the back buffer.
    // The size is taken from the first draw into the surface.
    int TargetIndex(const GfxRecordedDraw& r) {
        if (r.to_back_buffer) return -1;
        for (size_t i = 0; i < targets.size(); ++i)
            if (targets[i].surface == r.target) return static_cast<int>(i);
        targets.push_back({r.target, r.target_width, r.target_height});
        return static_cast<int>(targets.size()) - 1;
    }

    void Add(const GfxRecordedDraw& r) {
        const uint32_t position = r.fvf & kFvfPositionMask;
        const bool world_draw = position == kFvfXyz;
        const size_t position_size = world_draw ? 12 : 16;
        // Only the two position formats known here are kept. The stride check makes sure a
        // position can be copied from each vertex, and it also rules out a stride of 0, with which
        // the vertex loop below would never end. A rejected draw leaves no trace but the count.
        if ((position != kFvfXyzRhw && !world_draw) || r.stride < position_size) {
            ++skipped;
            return;
        }
        FrameDraw d;
        d.first = static_cast<uint32_t>(vertices.size());
        d.blend = r.blend;
        d.src = GlBlend(r.src_blend);
        d.dest = GlBlend(r.dest_blend);
        d.linear = r.linear_filter;
        d.world = world_draw;
        d.depth_test = r.depth_test;
        d.depth_write = r.depth_write;
        d.cull = r.cull_mode;
        d.target = TargetIndex(r);
        if (world_draw) ++world;
        if (d.target >= 0) ++off_screen;
        SetTransform(r, &d);
        const bool diffuse = (r.fvf & kFvfDiffuse) != 0;
        const bool textured = ((r.fvf & kFvfTexCountMask) >> kFvfTexCountShift) > 0;
        d.texture = textured && r.texture ? CopyTexture(r.texture) : -1;
        // Offsets of the colour and of the first texture coordinates in the draw's format.
        size_t o = position_size + ((r.fvf & kFvfNormal) ? 12 : 0) + ((r.fvf & kFvfPSize) ? 4 : 0);
        // For example, a world vertex with normal, diffuse and specular has its colour at 12 + 12
        // = 24 and its texture coordinates at 24 + 4 + 4 = 32.
        const size_t color_at = o;
        if (diffuse) o += 4;
        if (r.fvf & kFvfSpecular) o += 4;
        const size_t uv_at = o;
        // Takes whole vertices only: 100 bytes at a stride of 28 give three, and the last 16 bytes
        // are left out.
        for (size_t at = 0; at + r.stride <= r.vertices.size(); at += r.stride) {
            const uint8_t* p = r.vertices.data() + at;
            Vertex v{};
            // Fills x, y, z and, for 16 bytes, rhw, which relies on these being the first fields
            // of Vertex. Copying bytes also avoids any demand on the alignment of the source.
            std::memcpy(&v, p, position_size);
            if (world_draw) v.rhw = 1;
            // White is the neutral factor in the fragment shader, so a vertex without a colour
            // shows the texel unchanged.
            v.color = 0xFFFFFFFF;
            if (diffuse) std::memcpy(&v.color, p + color_at, 4);
            // Copies u and v together. Coordinates that do not fit in the stride stay at 0.
            if (textured && uv_at + 8 <= r.stride) std::memcpy(&v.u, p + uv_at, 8);
            vertices.push_back(v);
        }
        d.count = static_cast<uint32_t>(vertices.size()) - d.first;
        // Takes the vertices in threes as a triangle list and adds half the cross product of two
        // edges: (0,0), (10,0), (0,10) adds 50. The absolute value makes winding irrelevant. World
        // draws are left out because their positions are not pixels.
        for (uint32_t i = d.first; !world_draw && i + 2 < d.first + d.count; i += 3) {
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
    // Drawers know a capture by its number: a frame captured again is loaded again.
    static uint64_t captures = 0;
    // The reset comes first because it would also wipe the capture number. Everything from an
    // earlier capture is dropped.
    f = Impl{};
    f.capture = ++captures;
    // The recorder holds a reference to this frame's data, so it is taken off again once `draw`
    // returns and later draws of the device do not reach it.
    device->SetDrawRecorder([&f](const GfxRecordedDraw& r) { f.Add(r); });
    draw();
    device->SetDrawRecorder(nullptr);
}

size_t ReferenceFrame::draw_count() const {
    return impl_->draws.size();
}
size_t ReferenceFrame::world_draw_count() const {
    return impl_->world;
}
size_t ReferenceFrame::off_screen_draw_count() const {
    return impl_->off_screen;
}
// Skipped draws are not part of draw_count(), nor of the two other counts.
size_t ReferenceFrame::skipped() const {
    return impl_->skipped;
}
// The summed triangle area with the fraction cut off. Overlapping triangles count each time, and
// nothing is clipped to the target.
uint64_t ReferenceFrame::pixels() const {
    return static_cast<uint64_t>(impl_->area);
}

// [SECTION] The quad drawer

namespace {

// A recorded frame's textures in a drawer's context, with a white one for untextured draws
// and a nearest and a linear sampler.
struct FrameTextures {
    uint64_t loaded = 0;  // the capture whose textures these are
    std::vector<GLuint> names;
    GLuint white = 0, samplers[2] = {};

    // Copies the frame's textures unless they are the ones loaded; leaves unit 0 active.
    void Load(uint64_t capture, const std::vector<FrameTexture>& textures) {
        // The number alone decides, so replaying the same capture costs no upload, while
        // alternating between two frames uploads on every switch.
        if (loaded == capture) return;
        loaded = capture;
        if (!names.empty()) glDeleteTextures(static_cast<GLsizei>(names.size()), names.data());
        names.assign(textures.size(), 0);
        if (!names.empty()) glGenTextures(static_cast<GLsizei>(names.size()), names.data());
        glActiveTexture(GL_TEXTURE0);
        for (size_t i = 0; i < textures.size(); ++i) {
            const FrameTexture& t = textures[i];
            glBindTexture(GL_TEXTURE_2D, names[i]);
            glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(t.format->internal),
                         static_cast<GLsizei>(t.width), static_cast<GLsizei>(t.height), 0,
                         t.format->format, t.format->type, t.texels.data());
            // Formats without a channel of their own for red, green, blue or alpha get it from the
            // swizzle, so the shader needs no cases per format.
            glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, t.format->swizzle);
            // Only level 0 is supplied; with the limit the texture is complete whichever
            // minification filter is in force.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        }
        // The white texture and the samplers do not depend on the capture: they are made by the
        // first load and kept through later ones.
        if (white) return;
        const uint32_t texel = 0xFFFFFFFF;
        glGenTextures(1, &white);
        glBindTexture(GL_TEXTURE_2D, white);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &texel);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glGenSamplers(2, samplers);
        for (int i = 0; i < 2; ++i) {
            const GLint filter = i ? GL_LINEAR : GL_NEAREST;
            glSamplerParameteri(samplers[i], GL_TEXTURE_MIN_FILTER, filter);
            glSamplerParameteri(samplers[i], GL_TEXTURE_MAG_FILTER, filter);
            // A FrameDraw carries no addressing mode, so all replayed draws clamp.
            glSamplerParameteri(samplers[i], GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glSamplerParameteri(samplers[i], GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
    }
    // Binds a draw's texture, filter and blending on unit 0.
    void Apply(const FrameDraw& draw) const {
        glBindTexture(GL_TEXTURE_2D,
                      draw.texture >= 0 ? names[static_cast<size_t>(draw.texture)] : white);
        // A sampler object overrides the texture's own filter and wrap settings, so two draws can
        // use one texture with different filters. It stays bound until the caller puts 0 back.
        glBindSampler(0, samplers[draw.linear ? 1 : 0]);
        if (draw.blend) {
            glEnable(GL_BLEND);
            glBlendFunc(draw.src, draw.dest);
        } else {
            glDisable(GL_BLEND);
        }
    }
    // OpenGL ignores the name 0 in deletes, so this also works when nothing was ever loaded. The
    // names are not cleared, so it must be the last call.
    void Delete() {
        if (!names.empty()) glDeleteTextures(static_cast<GLsizei>(names.size()), names.data());
        glDeleteTextures(1, &white);
        glDeleteSamplers(2, samplers);
    }
};

}  // namespace

struct ReferenceQuadDrawer::Impl {
    Impl(uint32_t width, uint32_t height) : target(width, height, false, kVertex, kFragment) {}
    ReferenceTarget target;
    // The texture of SetTexture, apart from those of a recorded frame.
    GLuint texture = 0;
    FrameTextures frame_textures;
};

ReferenceQuadDrawer::ReferenceQuadDrawer(uint32_t width, uint32_t height)
    : impl_(std::make_unique<Impl>(width, height)) {
    Impl& d = *impl_;
    if (!d.target.Ok()) return;
    float pixels[16];
    PixelTransform(width, height, pixels);
    // Sets the uniform of the program in use, so the target must have left its program current.
    // The matrix is set once for the drawer's size and serves both Draw and DrawFrame.
    glUniformMatrix4fv(glGetUniformLocation(d.target.program(), "u_transform"), 1, GL_FALSE,
                       pixels);
    SetVertexLayout();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

ReferenceQuadDrawer::~ReferenceQuadDrawer() {
    Impl& d = *impl_;
    if (!d.target.Ok()) return;
    // Names only have meaning in the context that holds them, so the target is made current before
    // anything is deleted.
    d.target.Use();
    glDeleteTextures(1, &d.texture);
    d.frame_textures.Delete();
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
    // Read as whole 32-bit values, 0xAARRGGBB, whatever the byte order of the machine. The storage
    // is defined anew each time, so the size may change between calls. The texture stays bound,
    // and Draw samples it without binding anything.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, argb);
    // The default minification filter expects mipmaps; with one level only, the texture would be
    // incomplete without this.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

void ReferenceQuadDrawer::Draw(const void* vertices, uint32_t vertex_count) {
    Impl& d = *impl_;
    // Widened before the multiplication, so a large vertex count does not overflow 32 bits.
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
    d.frame_textures.Load(f.capture, f.textures);
    d.target.Clear(0, 0, 0);
    // All vertices go up in one piece, and each draw then picks its range with `first` and
    // `count`.
    d.target.Stream(f.vertices.data(), f.vertices.size() * sizeof(Vertex));
    glActiveTexture(GL_TEXTURE0);
    for (const FrameDraw& draw : f.draws) {
        // World draws need a matrix each, and this drawer keeps one for pixels. The other draws
        // all go into its own target, including those recorded off screen; their depth and cull
        // states are not used.
        if (draw.world) continue;
        d.frame_textures.Apply(draw);
        glDrawArrays(GL_TRIANGLES, static_cast<GLint>(draw.first),
                     static_cast<GLsizei>(draw.count));
    }
    // Puts back what Draw counts on: no sampler object, so that the texture's own filter applies,
    // alpha blending, and the texture of SetTexture.
    glBindSampler(0, 0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, d.texture);
}

// [SECTION] The scene drawer

namespace {

// An off-screen target of the frame: colour texture and depth-stencil buffer.
struct SceneTarget {
    GLuint fbo = 0, colour = 0, depth = 0;
    GLsizei width = 0, height = 0;
};

}  // namespace

struct ReferenceSceneDrawer::Impl {
    Impl(uint32_t width, uint32_t height) : target(width, height, true, kVertex, kFragment) {}
    ReferenceTarget target;
    GLint transform = -1;
    FrameTextures frame_textures;
    // As with the textures, 0 means none made yet.
    uint64_t targets_of = 0;  // the capture they were made for
    std::vector<SceneTarget> targets;

    void DeleteTargets() {
        for (SceneTarget& t : targets) {
            glDeleteFramebuffers(1, &t.fbo);
            glDeleteTextures(1, &t.colour);
            glDeleteRenderbuffers(1, &t.depth);
        }
        targets.clear();
    }
    // Makes the targets in the order of `wanted`, so that FrameDraw::target indexes both lists
    // alike. Does nothing when they already belong to this capture.
    void MakeTargets(uint64_t capture, const std::vector<FrameTarget>& wanted) {
        if (targets_of == capture) return;
        targets_of = capture;
        DeleteTargets();
        for (const FrameTarget& w : wanted) {
            SceneTarget t;
            // A framebuffer with an attachment of size 0 is incomplete, so an empty size becomes
            // 1.
            t.width = static_cast<GLsizei>(w.width ? w.width : 1);
            t.height = static_cast<GLsizei>(w.height ? w.height : 1);
            glGenTextures(1, &t.colour);
            glBindTexture(GL_TEXTURE_2D, t.colour);
            // Storage only; the contents are undefined until DrawFrame clears them.
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.width, t.height, 0, GL_BGRA,
                         GL_UNSIGNED_BYTE, nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
            glGenRenderbuffers(1, &t.depth);
            glBindRenderbuffer(GL_RENDERBUFFER, t.depth);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, t.width, t.height);
            glGenFramebuffers(1, &t.fbo);
            glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.colour,
                                   0);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                      t.depth);
            targets.push_back(t);
        }
        // The loop leaves the last off-screen framebuffer bound, so the drawer's own one is put
        // back.
        target.Bind();
    }
    void BindTarget(int index) {
        if (index < 0) {
            target.Bind();
            return;
        }
        const SceneTarget& t = targets[static_cast<size_t>(index)];
        glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        // The transforms end in clip space, so the viewport has to follow each target's size for
        // pixels to land where they were recorded.
        glViewport(0, 0, t.width, t.height);
    }
};

ReferenceSceneDrawer::ReferenceSceneDrawer(uint32_t width, uint32_t height)
    : impl_(std::make_unique<Impl>(width, height)) {
    Impl& d = *impl_;
    if (!d.target.Ok()) return;
    d.transform = glGetUniformLocation(d.target.program(), "u_transform");
    SetVertexLayout();
    // The comparison is fixed for all draws, as a FrameDraw records only whether the test is on.
    // Equal depth passes, so a second pass over the same geometry shows.
    glDepthFunc(GL_LEQUAL);
    glFrontFace(GL_CCW);
}

ReferenceSceneDrawer::~ReferenceSceneDrawer() {
    Impl& d = *impl_;
    if (!d.target.Ok()) return;
    d.target.Use();
    d.frame_textures.Delete();
    d.DeleteTargets();
}

bool ReferenceSceneDrawer::Ok() const {
    return impl_->target.Ok();
}

void ReferenceSceneDrawer::DrawFrame(const ReferenceFrame& frame) {
    Impl& d = *impl_;
    const ReferenceFrame::Impl& f = *frame.impl_;
    d.target.Use();
    d.frame_textures.Load(f.capture, f.textures);
    d.MakeTargets(f.capture, f.targets);
    // Off-screen targets are cleared on every replay, so that each one starts from the same black
    // picture and farthest depth.
    for (size_t i = 0; i < d.targets.size(); ++i) {
        d.BindTarget(static_cast<int>(i));
        glClearColor(0, 0, 0, 1);
        glClearDepth(1);
        // A depth clear obeys the depth mask, so this depends on the mask being switched on again
        // at the end of the previous replay.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    d.target.Bind();
    d.target.Clear(0, 0, 0);
    d.target.Stream(f.vertices.data(), f.vertices.size() * sizeof(Vertex));
    glActiveTexture(GL_TEXTURE0);
    int bound = -1;
    for (const FrameDraw& draw : f.draws) {
        // Switches framebuffers only when the target differs from the last draw's. -1 matches the
        // drawer's own target bound above.
        if (draw.target != bound) d.BindTarget(bound = draw.target);
        // A draw that samples an off-screen picture gets the texels copied during the capture, not
        // what this replay has just drawn there.
        d.frame_textures.Apply(draw);
        if (draw.depth_test)
            glEnable(GL_DEPTH_TEST);
        else
            glDisable(GL_DEPTH_TEST);
        // OpenGL writes no depth while the depth test is disabled, whatever the mask says.
        glDepthMask(draw.depth_write ? GL_TRUE : GL_FALSE);
        // The device's clockwise faces have a positive area in the target's pixels as they
        // stand here, which OpenGL takes for its front (counter-clockwise) faces.
        if (draw.cull == kCullCcw || draw.cull == kCullCw) {
            glEnable(GL_CULL_FACE);
            // Take (0,0), (10,0), (0,10) with y downwards: clockwise to the eye, area +50. As y is
            // not turned over in clip space, OpenGL sees it as counter-clockwise and so as a front
            // face; kCullCcw removes the back faces and keeps it.
            glCullFace(draw.cull == kCullCcw ? GL_BACK : GL_FRONT);
        } else {
            glDisable(GL_CULL_FACE);
        }
        // Set for every draw, since world draws carry their own matrix and pre-transformed ones
        // depend on the size of their target.
        glUniformMatrix4fv(d.transform, 1, GL_FALSE, draw.transform);
        glDrawArrays(GL_TRIANGLES, static_cast<GLint>(draw.first),
                     static_cast<GLsizei>(draw.count));
    }
    glBindSampler(0, 0);
    glDepthMask(GL_TRUE);
    // Leaves the drawer's own target bound after a frame that ended off screen.
    if (bound != -1) d.target.Bind();
}

void ReferenceSceneDrawer::WaitIdle() {
    impl_->target.WaitIdle();
}

std::vector<uint32_t> ReferenceSceneDrawer::ReadPicture() {
    return impl_->target.ReadPixels();
}

}  // namespace platform
