// Inside the drawing device: the shadow state, the OpenGL objects behind resources and the
// fixed-function emulation's program keys. Only the files of platform/gfx/ include this.
#pragma once

#include <epoxy/gl.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/system/driver_allocation.h"

namespace platform {

struct GlContext;

// What of the OpenGL state must be sent again before the next draw.
enum : uint32_t {
    kDirtyBlend = 1u << 0,
    kDirtyDepth = 1u << 1,
    kDirtyRaster = 1u << 2,
    kDirtyStencil = 1u << 3,
    kDirtyColorMask = 1u << 4,
    kDirtyViewport = 1u << 5,
    kDirtyScissor = 1u << 6,
    kDirtyFramebuffer = 1u << 7,
    kDirtyTextures = 1u << 8,
    kDirtyKey = 1u << 9,
    kDirtyClip = 1u << 10,
};

// How one storable format lives in OpenGL.
struct GlFormat {
    GLenum internal = 0, format = 0, type = 0;
    GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    uint32_t bytes = 0;
    bool renderable = false;
    bool depth = false;
};
// Null for a format without texels we can store (P8 has bytes but no OpenGL form).
const GlFormat* LookupGlFormat(GfxFormat format);
// The OpenGL factor of a blend value (kBlendOne for values it does not know).
GLenum GlBlend(uint32_t blend);
// One ARGB colour as a texel of `format` (up to 4 bytes written); false when not packable.
bool PackColor(GfxFormat format, uint32_t argb, uint8_t* out);

// One two-dimensional image: a texture level, a plain surface, a render target or a depth
// buffer. The bytes in `cpu` mirror the OpenGL texture while `cpu_valid`; images without a
// texture (SYSTEMMEM, P8) live in `cpu` only.
struct GfxImage {
    GfxFormat format = kFmtUnknown;
    uint32_t width = 0, height = 0;
    GLuint texture = 0;  // owned by the image unless it is a texture level
    GLint level = 0;
    std::vector<uint8_t> cpu;
    bool cpu_valid = false;
    // Stored in the byte order of the window's pixels (B, G, R, A; the back buffer of a
    // 32-bit format), so that presenting it unscaled is a plain copy. The texture then has
    // an alpha channel even for X8 formats: what reads it back makes that alpha opaque.
    bool window_order = false;
    bool KeepsUnusedAlpha() const { return window_order && format == kFmtX8R8G8B8; }
    // Colour images: one colour everywhere (a clear of the whole image, nothing written
    // since), so a present can show it with a clear instead of drawing it. Every write
    // but such a clear sets it false.
    bool uniform = false;
    bool locked = false;
    GfxRect lock_rect;
    uint32_t lock_flags = 0;
    // Depth images: `depth_rect` holds `depth_value` everywhere (it was cleared so and no
    // draw has written depth since), so a draw there may provably pass the depth test.
    bool depth_known = false;
    float depth_value = 0;
    GfxRect depth_rect;
    // Depth clears not yet sent, in order: only a draw that runs the depth test reads them,
    // and a later clear over the same rectangle makes an earlier one needless.
    struct PendingClear {
        GfxRect rect;
        float value;
    };
    std::vector<PendingClear> pending_depth_clears;

    uint32_t Pitch() const;
    size_t Bytes() const { return static_cast<size_t>(Pitch()) * height; }
};

struct GfxSurface::Impl {
    enum class Kind { TextureLevel, Plain, RenderTarget, DepthStencil };
    Kind kind = Kind::Plain;
    GfxSurfaceDesc desc;
    GfxImage own;               // all kinds but TextureLevel
    GfxImage* image = nullptr;  // &own, or the container's level
    GfxTexture* container = nullptr;
    bool lockable = true;
};

struct GfxTexture::Impl {
    GfxSurfaceDesc desc;  // of level 0
    GLuint texture = 0;
    std::vector<GfxImage> levels;
    std::vector<GfxSurface*> surfaces;  // created on demand, owned here
};

struct GfxVertexBuffer::Impl {
    GfxBufferDesc desc;
    GLuint buffer = 0;
    std::vector<uint8_t> cpu;
    bool locked = false;
    uint32_t lock_offset = 0, lock_size = 0, lock_flags = 0;
};

struct GfxIndexBuffer::Impl {
    GfxBufferDesc desc;
    GLuint buffer = 0;
    std::vector<uint8_t> cpu;
    bool locked = false;
    uint32_t lock_offset = 0, lock_size = 0, lock_flags = 0;
};

struct LightSlot {
    GfxLight light;
    bool set = false;
    bool enabled = false;
};

struct StreamBinding {
    GfxVertexBuffer* buffer = nullptr;
    uint32_t offset = 0, stride = 0;
};

inline constexpr int kMaxStreams = 4;
inline constexpr int kMaxClipPlanes = 6;

// Everything a state block captures. Object slots hold references only inside a block.
struct GfxStateSet {
    uint32_t rs[kRenderStateCount] = {};
    uint32_t tss[kMaxTextureStages][kTextureStageStateCount] = {};
    uint32_t ss[kMaxSamplers][kSamplerStateCount] = {};
    Matrix world, view, projection;
    Matrix texture_transform[kMaxTextureStages];
    Viewport viewport;
    GfxMaterial material;
    std::vector<LightSlot> lights;
    float clip_planes[kMaxClipPlanes][4] = {};
    GfxRect scissor;
    uint32_t fvf = 0;
    GfxBaseTexture* textures[kMaxTextureStages] = {};
    StreamBinding streams[kMaxStreams];
    GfxIndexBuffer* indices = nullptr;
};

struct GfxStateBlock::Impl {
    GfxStateSet set;
};

// The fixed-function program a draw needs, derived from the states.
struct ProgramKey {
    // Vertex side.
    uint32_t pretransformed : 1, has_normal : 1, has_diffuse : 1, has_specular : 1;
    uint32_t lighting : 1, color_vertex : 1, specular_enable : 1, local_viewer : 1;
    uint32_t normalize : 1, diffuse_src : 2, ambient_src : 2, specular_src : 2, emissive_src : 2;
    uint32_t vertex_fog : 3, range_fog : 1, table_fog : 2, clip_planes : 6;
    uint32_t unused0 : 3;
    // Per stage: colour op, alpha op and arguments, texture presence, coordinates.
    struct Stage {
        uint32_t color_op : 5, color_arg1 : 6, color_arg2 : 6, alpha_op : 5, alpha_arg1 : 6;
        uint32_t alpha_arg2 : 6, has_texture : 1, coord_index : 3, coord_size : 3;
        uint32_t texgen : 3, transform_count : 3, projected : 1, unused : 12;
    } stage[kEmulatedTextureStages];
    // Fragment side.
    uint32_t alpha_func : 4, fog_enable : 1, unused1 : 27;

    bool operator==(const ProgramKey& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};
struct ProgramKeyHash {
    size_t operator()(const ProgramKey& k) const;
};

// Uniform groups, re-sent to a program when their version moved since its last draw.
enum UniformGroup { kUgTransform, kUgLighting, kUgFog, kUgMisc, kUgCount };

struct GlProgram {
    GLuint program = 0;
    GLint u_world = -1, u_world_view = -1, u_projection = -1, u_normal_matrix = -1;
    GLint u_tex_matrix[kEmulatedTextureStages] = {-1, -1};
    GLint u_viewport = -1, u_depth = -1;
    GLint u_mat_diffuse = -1, u_mat_ambient = -1, u_mat_specular = -1, u_mat_emissive = -1;
    GLint u_mat_power = -1, u_ambient = -1, u_light_count = -1;
    GLint u_light_type = -1, u_light_diffuse = -1, u_light_specular = -1, u_light_ambient = -1;
    GLint u_light_position = -1, u_light_direction = -1, u_light_attenuation = -1;
    GLint u_light_spot = -1;
    GLint u_fog = -1, u_fog_color = -1;
    GLint u_tfactor = -1, u_alpha_ref = -1, u_point_size = -1, u_clip_plane = -1;
    GLint u_bump = -1, u_bump_lum = -1;
    uint64_t versions[kUgCount] = {};
};

// Builds and links the program of a key; 0 (with the log in `error`) on failure.
GLuint BuildFixedFunctionProgram(const ProgramKey& key, std::string* error);
// The program that puts the back buffer into the window: a quad with uniforms u_rect and
// u_uv, sampling u_back_buffer on unit 0.
GLuint BuildPresentProgram(std::string* error);

struct GfxDevice::Impl {
    GfxDevice* self = nullptr;
    GfxSystem* system = nullptr;
    GlContext* context = nullptr;
    Window* window = nullptr;
    GfxPresentParams params;
    GfxCaps caps;
    uint32_t behaviour = 0;
    std::string renderer;
    bool clip_control = false;
    bool anisotropic = false;
    float max_anisotropy = 1;
    uint32_t swap_interval = 0xFFFFFFFF;
    std::function<void(int width, int height)> overlay;

    enum class Loss { None, Lost, NotReset };
    Loss loss = Loss::None;
    bool in_scene = false;

    GfxStateSet state;
    GfxSurface* render_target = nullptr;  // held
    GfxSurface* depth_stencil = nullptr;  // held
    GfxSurface* back_buffer = nullptr;    // the implicit one
    GfxSurface* auto_depth = nullptr;     // the implicit one, or null

    std::unordered_set<GfxResource*> live;
    uint64_t resource_bytes = 0;

    // OpenGL objects of the device.
    GLuint draw_fbo = 0, read_fbo = 0, copy_fbo = 0, vao = 0;
    GLuint stream_vbo = 0, stream_ibo = 0;
    size_t stream_vbo_size = 0, stream_vbo_used = 0;
    size_t stream_ibo_size = 0, stream_ibo_used = 0;
    GLuint samplers[kMaxSamplers] = {};
    // Presenting: our own program rather than a blit, whose shaders the driver builds anew
    // in every process; ours comes from the shader cache. Samplers: point, linear.
    // Built in the first frame that is only cleared after the first one (the start-up shows
    // a few), or by the first drawn present if none came: never on the way to the first frame.
    GLuint present_program = 0, present_vao = 0, present_samplers[2] = {};
    GLint u_present_rect = -1, u_present_uv = -1;
    bool present_program_tried = false;
    uint64_t presents = 0;

    // What OpenGL currently has, to skip repeated calls.
    uint32_t dirty = ~0u;
    uint32_t sampler_dirty = ~0u;
    GLuint bound_fbo_color = ~0u, bound_fbo_depth = ~0u;
    GLint bound_fbo_color_level = -1;
    GLuint attrib_buffer = ~0u;
    uint32_t attrib_fvf = ~0u, attrib_stride = ~0u, attrib_offset = ~0u;
    uint32_t key_fvf = ~0u;
    GLuint bound_textures[kEmulatedTextureStages] = {~0u, ~0u};

    std::unordered_map<ProgramKey, std::unique_ptr<GlProgram>, ProgramKeyHash> programs;
    GlProgram* current_program = nullptr;
    ProgramKey key{};
    bool key_valid = false;
    uint64_t versions[kUgCount] = {1, 1, 1, 1};

    GfxFrameStats frame_stats, last_frame_stats, total_stats;
    std::function<void(const GfxRecordedDraw&)> recorder;

    // Where the draw being prepared lands, read from its pre-transformed vertices; only
    // measured when it can spare the depth test.
    struct DrawBounds {
        bool known = false;
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0, z0 = 0, z1 = 0;
    } bounds;
    bool gl_depth_test = false;  // as OpenGL has it

    // gfx_device.cpp
    void InitGl();
    // Builds the present program once; false when it could not be built (the blit stands in).
    bool EnsurePresentProgram();
    void ShutdownGl();
    void ForgetGlBindings();
    void ResetStates();
    void MarkRenderState(uint32_t state);
    bool PrepareDraw(uint32_t fvf);
    void ApplyFixedState();
    // Whether the depth test of a draw with the current states can fail or write anywhere.
    bool DepthTestMatters() const;
    bool WantsBounds() const;
    void MeasureBounds(const uint8_t* vertices, uint32_t stride, uint32_t first, uint32_t count);
    void ClearedDepth(const GfxRect& rect, float value);
    // Sends the depth clears still waiting for the depth image attached to the draw target.
    void SendDepthClears();
    void Record(uint32_t type, const uint8_t* vertices, uint32_t stride, uint32_t first,
                uint32_t count, const void* indices, size_t index_size);
    void ApplyFramebuffer();
    void ApplySamplers();
    void ApplyTextures();
    void ApplyUniforms(GlProgram* program);
    ProgramKey ComputeKey(uint32_t fvf) const;
    GlProgram* ProgramFor(const ProgramKey& key);
    void SetupAttributes(GLuint buffer, uint32_t fvf, uint32_t stride, uint32_t offset);
    void Use();
    bool MakeStreamSpace(size_t bytes, uint32_t stride, size_t* offset, void** data);
    void CountDraw(uint32_t primitives);
    void CountChange() {
        ++frame_stats.state_changes;
        ++total_stats.state_changes;
    }
    // Binds `image` as the colour attachment of `fbo` (GL_READ_FRAMEBUFFER or DRAW).
    bool AttachImage(GLenum target, GLuint fbo, const GfxImage& image);
    GfxResult CreateBackBuffers();
    void ReleaseBindings();

    // The description of level 0 and the OpenGL name of a texture (0 for none).
    static GLuint TextureName(const GfxTexture* texture, GfxSurfaceDesc* desc) {
        *desc = texture->impl_->desc;
        return texture->impl_->texture;
    }

    // gfx_resources.cpp
    void Track(GfxResource* resource, uint64_t bytes);
    void Untrack(GfxResource* resource, uint64_t bytes);
    bool CreateImageTexture(GfxImage* image, GLuint texture, uint32_t levels);
    void UploadImage(GfxImage* image, const GfxRect* rect);
    bool DownloadImage(GfxImage* image);
    GfxResult MakeSurface(GfxSurface::Impl::Kind kind, uint32_t width, uint32_t height,
                          GfxFormat format, GfxPool pool, uint32_t usage, GfxSurface** out,
                          bool window_order = false);
};

}  // namespace platform
