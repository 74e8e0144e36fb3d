// The drawing device on OpenGL: creation, shadowed states, drawing, present, loss and reset.
//
// Index of this file:
// [SECTION] Conversions to OpenGL
// [SECTION] System object
// [SECTION] Device life cycle
// [SECTION] States
// [SECTION] Applying states to OpenGL
// [SECTION] Drawing
// [SECTION] Present, loss and reset
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/gfx/gfx_internal.h"
#include "platform/gl/gl_context.h"
#include "platform/system/system.h"
#include "platform/window/window.h"

namespace platform {

// ---------------------------------------------------------------------------------------
// [SECTION] Conversions to OpenGL

namespace {

// Render states are stored as plain 32-bit words even when they mean a float, so these two
// functions reinterpret the bits without converting the value. For example 0x3F800000 becomes
// 1.0f. The copy through memcpy keeps this within the language's aliasing rules, which a pointer
// cast would break.
float AsFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// The inverse of AsFloat, used where a float default goes into the array of 32-bit render states.
// A plain cast would store the number 1 and not the bit pattern of 1.0f.
uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// Splits a colour packed as alpha, red, green, blue from the top byte down into the red, green,
// blue, alpha order OpenGL takes. For example 0x80FF4000 gives 1.0, 0.251, 0.0 and 0.502.
void ColorToFloats(uint32_t argb, float out[4]) {
    out[0] = ((argb >> 16) & 0xFF) / 255.0f;
    out[1] = ((argb >> 8) & 0xFF) / 255.0f;
    out[2] = (argb & 0xFF) / 255.0f;
    out[3] = (argb >> 24) / 255.0f;
}

// Whether every one of `count` indices of `size` bytes each, plus `base`, names a vertex
// from `low` up to, not including, `high`: indices come from files, and a draw past the
// vertices reads memory the buffer does not own. `highest` (optional) gets the largest
// vertex named.
bool IndicesWithin(const void* indices, size_t size, size_t count, int64_t base, uint64_t low,
                   uint64_t high, uint64_t* highest = nullptr) {
    // The indices are read byte-wise with memcpy, so the caller's pointer needs no alignment. Any
    // `size` other than 2 is read as four bytes. With a count of zero the result is true and
    // `highest` is 0.
    const auto* p = static_cast<const uint8_t*>(indices);
    if (highest) *highest = 0;
    for (size_t i = 0; i < count; ++i) {
        uint32_t index = 0;
        if (size == 2) {
            uint16_t v;
            std::memcpy(&v, p + i * 2, 2);
            index = v;
        } else {
            std::memcpy(&index, p + i * 4, 4);
        }
        // The sum is made in 64 bits so that neither a negative base nor a large 32-bit index can
        // wrap into the valid range. With base -4, index 3 gives -1 and is refused, while index 4
        // gives vertex 0.
        const int64_t vertex = base + index;
        if (vertex < 0 || static_cast<uint64_t>(vertex) < low ||
            static_cast<uint64_t>(vertex) >= high)
            return false;
        if (highest) *highest = std::max(*highest, static_cast<uint64_t>(vertex));
    }
    return true;
}

// Turns a primitive count into the number of vertices, or of indices, the draw consumes. Ten
// triangles take 30 vertices as a list but 12 as a strip or fan. Zero primitives must give 0 and
// not 2, since the draw methods take n == 0 as nothing to draw; an unknown type also gives 0.
uint32_t VertexCount(uint32_t type, uint32_t primitives) {
    switch (type) {
        case kPrimPointList:
            return primitives;
        case kPrimLineList:
            return primitives * 2;
        case kPrimLineStrip:
            return primitives ? primitives + 1 : 0;
        case kPrimTriangleList:
            return primitives * 3;
        case kPrimTriangleStrip:
        case kPrimTriangleFan:
            return primitives ? primitives + 2 : 0;
        default:
            return 0;
    }
}

// GL_NONE marks an unknown primitive type. The draw methods test for it before anything else is
// touched and refuse the call, so it never reaches OpenGL.
GLenum GlPrimitive(uint32_t type) {
    switch (type) {
        case kPrimPointList:
            return GL_POINTS;
        case kPrimLineList:
            return GL_LINES;
        case kPrimLineStrip:
            return GL_LINE_STRIP;
        case kPrimTriangleList:
            return GL_TRIANGLES;
        case kPrimTriangleStrip:
            return GL_TRIANGLE_STRIP;
        case kPrimTriangleFan:
            return GL_TRIANGLE_FAN;
        default:
            return GL_NONE;
    }
}

// A value outside the known ones falls back to addition, the same operation ResetStates sets as
// default. The other conversions below also end in a harmless default instead of reporting an
// error, because the setters store values without checking them.
GLenum GlBlendOp(uint32_t op) {
    switch (op) {
        case kBlendOpSubtract:
            return GL_FUNC_SUBTRACT;
        case kBlendOpRevSubtract:
            return GL_FUNC_REVERSE_SUBTRACT;
        case kBlendOpMin:
            return GL_MIN;
        case kBlendOpMax:
            return GL_MAX;
        default:
            return GL_FUNC_ADD;
    }
}

GLenum GlCompare(uint32_t c) {
    switch (c) {
        case kCmpNever:
            return GL_NEVER;
        case kCmpLess:
            return GL_LESS;
        case kCmpEqual:
            return GL_EQUAL;
        case kCmpLessEqual:
            return GL_LEQUAL;
        case kCmpGreater:
            return GL_GREATER;
        case kCmpNotEqual:
            return GL_NOTEQUAL;
        case kCmpGreaterEqual:
            return GL_GEQUAL;
        default:
            return GL_ALWAYS;
    }
}

// The two pairs of increment and decrement differ at the ends of the range: the saturating ones
// stop at 0 or the maximum, which is what GL_INCR and GL_DECR do, while the plain ones wrap around
// and need the _WRAP variants.
GLenum GlStencilOp(uint32_t op) {
    switch (op) {
        case kStencilOpZero:
            return GL_ZERO;
        case kStencilOpReplace:
            return GL_REPLACE;
        case kStencilOpIncrSat:
            return GL_INCR;
        case kStencilOpDecrSat:
            return GL_DECR;
        case kStencilOpInvert:
            return GL_INVERT;
        case kStencilOpIncr:
            return GL_INCR_WRAP;
        case kStencilOpDecr:
            return GL_DECR_WRAP;
        default:
            return GL_KEEP;
    }
}

// Border addressing reads the border colour, which ApplySamplers sets on the same sampler object.
// Unknown values, zero included, repeat the texture.
GLint GlAddress(uint32_t a) {
    switch (a) {
        case kAddressMirror:
            return GL_MIRRORED_REPEAT;
        case kAddressClamp:
            return GL_CLAMP_TO_EDGE;
        case kAddressBorder:
            return GL_CLAMP_TO_BORDER;
        case kAddressMirrorOnce:
            return GL_MIRROR_CLAMP_TO_EDGE;
        default:
            return GL_REPEAT;
    }
}

// The formats accepted for a back buffer. The one with alpha is valid there but not as the mode of
// a screen, so CheckDeviceType excludes it separately for the display format.
bool IsDisplayFormat(GfxFormat f) {
    return f == kFmtX8R8G8B8 || f == kFmtR5G6B5 || f == kFmtX1R5G5B5 || f == kFmtA8R8G8B8;
}

}  // namespace

// Decides by substring of the renderer's name, since OpenGL has no query for this. A software
// renderer whose name holds none of these words is reported as hardware.
bool GfxRendererRasterisesOnCpu(const std::string& renderer) {
    for (const char* name : {"llvmpipe", "softpipe", "Software Rasterizer"})
        if (renderer.find(name) != std::string::npos) return true;
    return false;
}

// The two "both" source factors are not known here and would end up as GL_ONE; ApplyFixedState
// splits them into a source and a destination factor before it calls this.
GLenum GlBlend(uint32_t b) {
    switch (b) {
        case kBlendZero:
            return GL_ZERO;
        case kBlendOne:
            return GL_ONE;
        case kBlendSrcColor:
            return GL_SRC_COLOR;
        case kBlendInvSrcColor:
            return GL_ONE_MINUS_SRC_COLOR;
        case kBlendSrcAlpha:
            return GL_SRC_ALPHA;
        case kBlendInvSrcAlpha:
            return GL_ONE_MINUS_SRC_ALPHA;
        case kBlendDestAlpha:
            return GL_DST_ALPHA;
        case kBlendInvDestAlpha:
            return GL_ONE_MINUS_DST_ALPHA;
        case kBlendDestColor:
            return GL_DST_COLOR;
        case kBlendInvDestColor:
            return GL_ONE_MINUS_DST_COLOR;
        case kBlendSrcAlphaSat:
            return GL_SRC_ALPHA_SATURATE;
        case kBlendBlendFactor:
            return GL_CONSTANT_COLOR;
        case kBlendInvBlendFactor:
            return GL_ONE_MINUS_CONSTANT_COLOR;
        default:
            return GL_ONE;
    }
}

// ---------------------------------------------------------------------------------------
// [SECTION] System object

GfxSystem* GfxSystem::Create() {
    // The video system is started here and shut down in the destructor, so each object pairs one
    // start with one shutdown. Null means the start failed and there is nothing to release.
    if (!VideoStartup()) return nullptr;
    return new GfxSystem;
}

// A spare context that no device took over is still owned here. It has to go before the video
// system shuts down, because it was made through it.
GfxSystem::~GfxSystem() {
    if (spare_context_) DestroyGlContext(spare_context_);
    VideoShutdown();
}

// The count is read into a local first, since the object no longer exists after the delete and its
// member could not be returned.
uint32_t GfxSystem::Release() {
    uint32_t n = --ref_count_;
    if (n == 0) delete this;
    return n;
}

uint32_t GfxSystem::GetAdapterCount() {
    return 1;
}

// Only a depth of exactly 16 bits is reported as the 16-bit format; every other depth counts as
// 32-bit without alpha. CheckDeviceType and EnumAdapterModes both build on this answer.
GfxResult GfxSystem::GetAdapterDisplayMode(uint32_t adapter, GfxDisplayMode* mode) {
    if (adapter != 0 || !mode) return kGfxInvalidCall;
    DisplayMode d = DesktopDisplayMode(0);
    mode->width = d.width;
    mode->height = d.height;
    mode->refresh_rate = d.refresh_rate;
    mode->format = d.bits_per_pixel == 16 ? kFmtR5G6B5 : kFmtX8R8G8B8;
    return kGfxOk;
}

// Answers whether a screen format and a back buffer format go together. In a window the display
// format has to equal the desktop's, as the device cannot change the screen's mode there. An
// unknown back buffer format is accepted only in a window, where CreateBackBuffers later replaces
// it with a concrete one.
GfxResult GfxSystem::CheckDeviceType(uint32_t adapter, uint32_t device_type,
                                     GfxFormat display_format, GfxFormat back_buffer_format,
                                     int32_t windowed) {
    if (adapter != 0) return kGfxInvalidCall;
    if (device_type != kDevTypeHal) return kGfxNotAvailable;
    for (GfxFormat f : refused_)
        if (f == display_format || f == back_buffer_format) return kGfxNotAvailable;
    if (!IsDisplayFormat(display_format) || display_format == kFmtA8R8G8B8) return kGfxNotAvailable;
    if (back_buffer_format == kFmtUnknown && windowed) return kGfxOk;
    if (!IsDisplayFormat(back_buffer_format)) return kGfxNotAvailable;
    if (windowed) {
        GfxDisplayMode desktop;
        GetAdapterDisplayMode(0, &desktop);
        if (display_format != desktop.format) return kGfxNotAvailable;
    }
    return kGfxOk;
}

// Each test can only refuse, so a format passes when every requested usage fits it. Depth formats
// are limited to depth usage or plain surfaces, and colour targets need a format that is
// renderable and not a depth format. The palette format is answered before the null check on the
// table entry, so it does not depend on having an OpenGL equivalent.
GfxResult GfxSystem::CheckDeviceFormat(uint32_t adapter, uint32_t device_type,
                                       GfxFormat adapter_format, uint32_t usage,
                                       GfxResourceType resource_type, GfxFormat format) {
    if (adapter != 0) return kGfxInvalidCall;
    if (device_type != kDevTypeHal) return kGfxNotAvailable;
    if (!IsDisplayFormat(adapter_format)) return kGfxNotAvailable;
    for (GfxFormat f : refused_)
        if (f == format) return kGfxNotAvailable;
    const GlFormat* gl = LookupGlFormat(format);
    if (format == kFmtP8)
        return resource_type == kResSurface && usage == 0 ? kGfxOk : kGfxNotAvailable;
    if (!gl) return kGfxNotAvailable;
    if ((usage & kUsageDepthStencil) && !gl->depth) return kGfxNotAvailable;
    if (gl->depth && !(usage & kUsageDepthStencil) && resource_type != kResSurface)
        return kGfxNotAvailable;
    if ((usage & kUsageRenderTarget) && !(gl->renderable && !gl->depth)) return kGfxNotAvailable;
    return kGfxOk;
}

// Any supported depth format goes with any display format: the two are checked one by one and no
// pair is excluded.
GfxResult GfxSystem::CheckDepthStencilMatch(uint32_t adapter, uint32_t device_type,
                                            GfxFormat adapter_format,
                                            GfxFormat render_target_format,
                                            GfxFormat depth_stencil_format) {
    if (adapter != 0) return kGfxInvalidCall;
    if (device_type != kDevTypeHal) return kGfxNotAvailable;
    if (!IsDisplayFormat(adapter_format) || !IsDisplayFormat(render_target_format))
        return kGfxNotAvailable;
    for (GfxFormat f : refused_)
        if (f == depth_stencil_format) return kGfxNotAvailable;
    if (!GfxIsDepthFormat(depth_stencil_format) || !LookupGlFormat(depth_stencil_format))
        return kGfxNotAvailable;
    return kGfxOk;
}

namespace {

struct ModeSize {
    uint32_t width, height;
};
// Common sizes of 4:3, 5:4, 16:10 and 16:9 screens, ascending.
constexpr ModeSize kCommonModes[] = {
    {640, 480},   {800, 600},   {1024, 768},  {1152, 864},  {1280, 720},  {1280, 768},
    {1280, 800},  {1280, 960},  {1280, 1024}, {1360, 768},  {1366, 768},  {1400, 1050},
    {1440, 900},  {1600, 900},  {1600, 1200}, {1680, 1050}, {1920, 1080}, {1920, 1200},
    {2560, 1440}, {2560, 1600}, {3840, 2160},
};

}  // namespace

// Counts by asking for index after index until one is refused, so the count and the enumeration
// can never disagree. An invalid adapter or format fails at index 0 and gives 0.
uint32_t GfxSystem::GetAdapterModeCount(uint32_t adapter, GfxFormat format) {
    uint32_t count = 0;
    while (EnumAdapterModes(adapter, format, count, nullptr) == kGfxOk) ++count;
    return count;
}

// Builds the whole list anew on each call from the common sizes that fit the desktop. A desktop of
// 1366 x 768 leaves seven: 640 x 480, 800 x 600, 1024 x 768, 1280 x 720, 1280 x 768, 1360 x 768
// and itself. A null `mode` is allowed and only tests the index, which GetAdapterModeCount relies
// on.
GfxResult GfxSystem::EnumAdapterModes(uint32_t adapter, GfxFormat format, uint32_t index,
                                      GfxDisplayMode* mode) {
    if (adapter != 0) return kGfxInvalidCall;
    if (format != kFmtX8R8G8B8 && format != kFmtR5G6B5) return kGfxInvalidCall;
    for (GfxFormat f : refused_)
        if (f == format) return kGfxInvalidCall;
    GfxDisplayMode desktop;
    GetAdapterDisplayMode(0, &desktop);
    std::vector<ModeSize> sizes;
    bool desktop_listed = false;
    for (const ModeSize& m : kCommonModes) {
        if (m.width > desktop.width || m.height > desktop.height) continue;
        desktop_listed |= m.width == desktop.width && m.height == desktop.height;
        sizes.push_back(m);
    }
    // A desktop of an unusual size is added so that its own resolution is always on offer. Sorting
    // by width and then height keeps the ascending order of the table, as the new entry was put at
    // the end.
    if (!desktop_listed) {
        sizes.push_back({desktop.width, desktop.height});
        std::sort(sizes.begin(), sizes.end(), [](const ModeSize& a, const ModeSize& b) {
            return a.width != b.width ? a.width < b.width : a.height < b.height;
        });
    }
    if (index >= sizes.size()) return kGfxInvalidCall;
    if (mode)
        *mode =
            GfxDisplayMode{sizes[index].width, sizes[index].height, desktop.refresh_rate, format};
    return kGfxOk;
}

// Makes the checks above answer as if the adapter lacked this format. Refusals add up over several
// calls; passing the unknown format lifts them all.
void GfxSystem::RefuseFormat(GfxFormat format) {
    if (format == kFmtUnknown)
        refused_.clear();
    else
        refused_.push_back(format);
}

namespace {

// Builds the capability record for both the adapter query and the device, so the two agree as long
// as the driver facts are the same. The texture stage, light and clip plane limits come from the
// constants that size the emulation in this module; raising a number here alone would promise what
// the shaders do not do.
GfxCaps MakeCaps(uint32_t max_texture, float max_anisotropy) {
    GfxCaps c;
    c.device_type = kDevTypeHal;
    c.dev_caps = kDevCapsHwTransformAndLight | kDevCapsHwRasterization | 0x10 | 0x40 | 0x200 |
                 0x400 | 0x1000 | 0x4000 | 0x8000;
    c.primitive_misc_caps =
        0x2 | kPrimMiscCullNone | kPrimMiscCullCw | kPrimMiscCullCcw | 0x80 | 0x800 | 0x4000;
    c.raster_caps = 0x1 | 0x10 | 0x80 | 0x100 | 0x2000 | 0x20000 | 0x100000 | 0x4000000;
    c.texture_caps =
        kTexCapsPerspective | kTexCapsPow2 | kTexCapsAlpha | kTexCapsMipMap | 0x40 | 0x800;
    c.texture_filter_caps = 0x100 | 0x200 | 0x400 | 0x1000000 | 0x2000000 | 0x10000 | 0x20000;
    c.texture_address_caps = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20;
    c.cursor_caps = kCursorCapsColor;
    c.max_texture_width = c.max_texture_height = max_texture;
    c.max_anisotropy = static_cast<uint32_t>(max_anisotropy);
    c.max_texture_blend_stages = kEmulatedTextureStages;
    c.max_simultaneous_textures = kEmulatedTextureStages;
    c.max_active_lights = kMaxActiveLights;
    c.max_user_clip_planes = kMaxClipPlanes;
    c.max_primitive_count = 0xFFFFF;
    c.max_vertex_index = 0xFFFFFF;
    c.max_streams = 1;
    c.max_point_size = 64;
    c.vertex_shader_version = 0xFFFE0000;
    c.pixel_shader_version = 0xFFFF0000;
    return c;
}

// What the driver told about itself. The initial values are the cautious answers used when no
// context could be made: textures up to 4096 and no anisotropic filtering.
struct GlFacts {
    bool known = false;
    std::string renderer, version;
    uint32_t max_texture = 4096;
    float max_anisotropy = 1;
};
// Shared by all system objects and devices in the process. `known` stops the probe from running
// twice, while CreateDevice overwrites the facts with those of its real context.
GlFacts g_gl_facts;

// Needs a current context, since every value comes from an OpenGL query. Strings may come back
// null and are replaced by text before they are stored, because building a std::string from null
// is undefined.
void ReadGlFacts(GlFacts* f) {
    f->known = true;
    const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    f->renderer = r ? r : "OpenGL";
    f->version = v ? v : "";
    GLint max = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
    // Sizes above 8192 are not reported even if the driver has them. CreateBackBuffers later
    // checks back buffer sizes against this same limit.
    f->max_texture = static_cast<uint32_t>(std::min(max, 8192));
    // The anisotropy limit is a valid query only in OpenGL 4.6 or with one of the two extensions.
    // Otherwise the value stays 1, which CreateDevice takes as not supported.
    if (epoxy_gl_version() >= 46 || epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
        epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic")) {
        GLfloat a = 1;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &a);
        f->max_anisotropy = a;
    }
}

}  // namespace

// Capabilities may be asked for before any device exists, but OpenGL answers only with a context.
// So a context without a window of the caller's is made, queried and then kept as the spare for
// the first device, which saves making a second one.
void GfxSystem::ReadDriverFacts() {
    if (g_gl_facts.known) return;
    std::string error;
    GlContext* probe = CreateGlContext(nullptr, &error);
    if (probe && MakeGlContextCurrent(probe)) {
        ReadGlFacts(&g_gl_facts);
        // Not current while it waits: a device made on another thread can still take it.
        ReleaseCurrentGlContext();
        spare_context_ = probe;
    } else {
        if (probe) DestroyGlContext(probe);
        if (error.empty()) error = "the context cannot be made current";
        DebugOutput(("gfx: driver facts: " + error + "\n").c_str());
    }
    // Set after a failure too: the probe is then not repeated on each query and the default facts
    // stand until a device is created.
    g_gl_facts.known = true;
}

// Hands out a context that is already current, or null with `error` filled in. Ownership passes to
// the caller. A spare that cannot be moved or made current is destroyed and a fresh context is
// tried in its place.
GlContext* GfxSystem::ContextFor(Window* window, std::string* error) {
    GlContext* spare = spare_context_;
    // Cleared before the spare is used, so it has one owner whatever happens next: either the new
    // device gets it or it is destroyed here.
    spare_context_ = nullptr;
    if (spare) {
        // A headless device keeps the spare's hidden window; any other takes its window.
        if (window ? MoveGlContext(spare, window) : MakeGlContextCurrent(spare)) return spare;
        DestroyGlContext(spare);
    }
    GlContext* context = CreateGlContext(window, error);
    if (context && !MakeGlContextCurrent(context)) {
        DestroyGlContext(context);
        if (error) *error = "the new context cannot be made current";
        return nullptr;
    }
    return context;
}

// Works without a device. The first call may create a context through ReadDriverFacts; later ones
// only read the stored facts.
GfxResult GfxSystem::GetDeviceCaps(uint32_t adapter, uint32_t device_type, GfxCaps* caps) {
    if (adapter != 0 || !caps) return kGfxInvalidCall;
    if (device_type != kDevTypeHal) return kGfxNotAvailable;
    ReadDriverFacts();
    const GlFacts& f = g_gl_facts;
    *caps = MakeCaps(f.max_texture, f.max_anisotropy);
    return kGfxOk;
}

GfxResult GfxSystem::GetAdapterIdentifier(uint32_t adapter, uint32_t, GfxAdapterIdentifier* id) {
    if (adapter != 0 || !id) return kGfxInvalidCall;
    ReadDriverFacts();
    const GlFacts& f = g_gl_facts;
    *id = GfxAdapterIdentifier{};
    std::snprintf(id->driver, sizeof id->driver, "libGL.so.1");
    std::snprintf(id->description, sizeof id->description, "%s", f.renderer.c_str());
    std::snprintf(id->device_name, sizeof id->device_name, "display0");
    // The numbers of the version text ("4.5 (Core Profile) Mesa 22.3.6"), four at most.
    uint64_t parts[4] = {};
    int n = 0;
    const char* p = f.version.c_str();
    // Digits are gathered into numbers and all else is skipped. The sample text yields 4, 5, 22
    // and 3; the final 6 is dropped because four numbers are already found. strtoul moves `p` past
    // the digits it read, so the loop makes progress on both branches.
    while (*p && n < 4) {
        if (*p >= '0' && *p <= '9') {
            parts[n++] = std::strtoul(p, const_cast<char**>(&p), 10) & 0xFFFF;
        } else {
            ++p;
        }
    }
    // Each number was cut to 16 bits above, so the four fit side by side without overlapping.
    // Numbers the text lacks count as zero.
    id->driver_version = parts[0] << 48 | parts[1] << 32 | parts[2] << 16 | parts[3];
    return kGfxOk;
}

// Checks the arguments, gets a current context, fills the device and builds its back buffers. The
// order matters: InitGl and CreateBackBuffers make OpenGL objects and need the context,
// CreateBackBuffers checks sizes against `caps`, and ResetStates binds the back buffer that must
// exist by then.
GfxResult GfxSystem::CreateDevice(uint32_t adapter, uint32_t device_type, Window* window,
                                  uint32_t behaviour_flags, GfxPresentParams* params,
                                  GfxDevice** out) {
    if (!out || !params) return kGfxInvalidCall;
    *out = nullptr;
    if (adapter != 0) return kGfxInvalidCall;
    if (device_type != kDevTypeHal) return kGfxNotAvailable;
    // At least one of the three vertex processing modes has to be named. The choice is stored with
    // the device, but vertices take the same path for each of them.
    if ((behaviour_flags & (kCreateSoftwareVertexProcessing | kCreateHardwareVertexProcessing |
                            kCreateMixedVertexProcessing)) == 0)
        return kGfxInvalidCall;
    // The window in the parameters wins over the argument. Both may be null, which gives a device
    // without a visible window.
    Window* target = params->device_window ? params->device_window : window;
    std::string error;
    GlContext* context = ContextFor(target, &error);
    if (!context) {
        DebugOutput(("gfx: " + error + "\n").c_str());
        return kGfxNotAvailable;
    }
    auto* device = new GfxDevice;
    GfxDevice::Impl& d = *device->impl_;
    // The device holds a reference to the system until its destructor, so the video system stays
    // up even if the program releases the system object first.
    d.system = this;
    AddRef();
    d.context = context;
    d.window = target;
    d.behaviour = behaviour_flags;
    // Read again without looking at `known`, since the defaults may be standing in after a failed
    // probe. ContextFor has left the right context current.
    ReadGlFacts(&g_gl_facts);
    d.renderer = g_gl_facts.renderer;
    d.max_anisotropy = g_gl_facts.max_anisotropy;
    d.anisotropic = d.max_anisotropy > 1;
    d.caps = MakeCaps(g_gl_facts.max_texture, g_gl_facts.max_anisotropy);
    d.params = *params;
    d.InitGl();
    GfxResult r = d.CreateBackBuffers();
    if (GfxFailed(r)) {
        // Releasing the device runs the normal destruction path, which also gives back the context
        // and the system reference taken above.
        device->Release();
        return r;
    }
    // The parameters go back to the caller with the values actually used, for instance the
    // window's size where zero was passed.
    d.ResetStates();
    *params = d.params;
    *out = device;
    return kGfxOk;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Device life cycle

GfxDevice::GfxDevice() : impl_(std::make_unique<Impl>()) {
    // The implementation needs the way back to its device, for example to hand the device on to
    // the resources it makes.
    impl_->self = this;
}

// The order is strict. The context is made current first because the releases delete OpenGL
// objects, the bindings go before the buffers they refer to, and the context is destroyed only
// after everything in it. The system comes last, since its release may shut down the video system
// the context belongs to.
GfxDevice::~GfxDevice() {
    Impl& d = *impl_;
    d.Use();
    d.ReleaseBindings();
    if (d.back_buffer) d.back_buffer->Release();
    if (d.auto_depth) d.auto_depth->Release();
    // Resources the program still holds become empty shells.
    for (GfxResource* r : std::vector<GfxResource*>(d.live.begin(), d.live.end())) {
        d.Untrack(r, 0);
        r->device_ = nullptr;
    }
    d.ShutdownGl();
    if (d.context) DestroyGlContext(d.context);
    if (d.system) d.system->Release();
}

uint32_t GfxDevice::Release() {
    uint32_t n = --ref_count_;
    if (n == 0) delete this;
    return n;
}

// Called before OpenGL work in each public method that needs it, because another device or outside
// code may have made its own context current. The comparison avoids a costly switch when nothing
// changed.
void GfxDevice::Impl::Use() {
    if (CurrentGlContext() != context) MakeGlContextCurrent(context);
}

// The function is called by Present after the picture is in the window and before the swap, with
// the drawable size in pixels. An empty function turns it off.
void GfxDevice::SetPresentOverlay(std::function<void(int width, int height)> overlay) {
    impl_->overlay = std::move(overlay);
}

void GfxDevice::MakeContextCurrent() {
    impl_->Use();
}

// Code outside the device drew with the context: what the device remembers of OpenGL's
// bindings may be stale.
void GfxDevice::Impl::ForgetGlBindings() {
    // Some bindings are restored at once and the rest are marked unknown, so that the next draw
    // sends them again. ~0u serves as a name that matches no real object, which makes every
    // comparison with the remembered value fail. Missing one of these fields would let a draw run
    // with foreign state.
    glBindVertexArray(vao);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    dirty = ~0u;
    sampler_dirty = ~0u;
    key_valid = false;
    current_program = nullptr;
    bound_fbo_color = bound_fbo_depth = ~0u;
    attrib_buffer = ~0u;
    for (auto& t : bound_textures) t = ~0u;
    for (int i = 0; i < kEmulatedTextureStages; ++i) glBindSampler(i, samplers[i]);
}

// glFinish returns only when all commands sent so far are complete, which makes it suitable for
// timing but expensive inside a frame.
void GfxDevice::WaitIdle() {
    impl_->Use();
    glFinish();
}

// Makes the objects that live as long as the context and sets the states that never change
// afterwards. It relies on a current context and runs once, from CreateDevice.
void GfxDevice::Impl::InitGl() {
    clip_control = epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control");
    // Device coordinates have depth from 0 to 1, while OpenGL clips to -1 to 1 by default. With
    // clip control the range is switched here; without it ApplyUniforms passes 1 in `u_depth` so
    // that the shader does the mapping.
    if (clip_control) glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    glGenFramebuffers(1, &draw_fbo);
    glGenFramebuffers(1, &read_fbo);
    glGenFramebuffers(1, &copy_fbo);
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &stream_vbo);
    glGenBuffers(1, &stream_ibo);
    glGenSamplers(kMaxSamplers, samplers);
    for (int i = 0; i < kEmulatedTextureStages; ++i) glBindSampler(i, samplers[i]);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Lets the vertex shader set the size of points. Without it OpenGL takes the fixed size and
    // ignores what the shader writes.
    glEnable(GL_PROGRAM_POINT_SIZE);
    glFrontFace(GL_CCW);
    // Values of the vertex parts a format leaves out.
    glVertexAttrib4f(1, 0, 0, 0, 0);
    glVertexAttrib4f(2, 1, 1, 1, 1);
    glVertexAttrib4f(3, 0, 0, 0, 1);
    for (int i = 4; i < 12; ++i) glVertexAttrib4f(i, 0, 0, 0, 1);
    // Drawing needs some vertex array object bound, even when the shader takes no attributes. A
    // separate one keeps the arrays of `vao` out of the present draw.
    glGenVertexArrays(1, &present_vao);
    glGenSamplers(2, present_samplers);
    // Two samplers for the same texture: the first repeats pixels, the second filters. Present
    // picks one by whether the scale is a whole multiple.
    for (int i = 0; i < 2; ++i) {
        const GLint filter = i ? GL_LINEAR : GL_NEAREST;
        glSamplerParameteri(present_samplers[i], GL_TEXTURE_MIN_FILTER, filter);
        glSamplerParameteri(present_samplers[i], GL_TEXTURE_MAG_FILTER, filter);
        glSamplerParameteri(present_samplers[i], GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(present_samplers[i], GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glBindVertexArray(vao);
}

// Builds the program on first need and remembers the attempt, so that a failed build is not
// repeated each frame. On false Present falls back to a framebuffer blit.
bool GfxDevice::Impl::EnsurePresentProgram() {
    if (present_program_tried) return present_program != 0;
    present_program_tried = true;
    std::string error;
    present_program = BuildPresentProgram(&error);
    if (!present_program) {
        DebugOutput(("gfx: present program: " + error + "\n").c_str());
        return false;
    }
    u_present_rect = glGetUniformLocation(present_program, "u_rect");
    u_present_uv = glGetUniformLocation(present_program, "u_uv");
    glUseProgram(present_program);
    glUniform1i(glGetUniformLocation(present_program, "u_back_buffer"), 0);
    glUseProgram(0);
    // The program binding was changed behind the device's back just above, so the remembered
    // bindings have to be dropped.
    ForgetGlBindings();
    return true;
}

void GfxDevice::Impl::ShutdownGl() {
    for (auto& [key, program] : programs) glDeleteProgram(program->program);
    programs.clear();
    glDeleteFramebuffers(1, &draw_fbo);
    glDeleteFramebuffers(1, &read_fbo);
    glDeleteFramebuffers(1, &copy_fbo);
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(1, &stream_vbo);
    glDeleteBuffers(1, &stream_ibo);
    glDeleteSamplers(kMaxSamplers, samplers);
    if (present_program) glDeleteProgram(present_program);
    glDeleteVertexArrays(1, &present_vao);
    glDeleteSamplers(2, present_samplers);
}

// Completes the parameters, then replaces the back buffer and the automatic depth buffer. It may
// be called again by Reset, so the old surfaces are released first. Bindings must have been
// dropped before that, or the render target would keep the old back buffer alive.
GfxResult GfxDevice::Impl::CreateBackBuffers() {
    // If either size is zero both are taken from the window, and 800 x 600 applies where the
    // window gives none. A lone non-zero width or height is therefore replaced as well.
    if (params.back_buffer_width == 0 || params.back_buffer_height == 0) {
        int w = 0, h = 0;
        if (window) GetWindowClientSize(window, &w, &h);
        params.back_buffer_width = w > 0 ? static_cast<uint32_t>(w) : 800;
        params.back_buffer_height = h > 0 ? static_cast<uint32_t>(h) : 600;
    }
    if (params.back_buffer_format == kFmtUnknown) {
        // Only a window may leave the format open; full screen has to name it, because there it
        // also describes the screen's mode.
        if (!params.windowed) return kGfxInvalidCall;
        params.back_buffer_format = kFmtX8R8G8B8;
    }
    if (!IsDisplayFormat(params.back_buffer_format)) return kGfxInvalidCall;
    if (params.back_buffer_count == 0) params.back_buffer_count = 1;
    if (params.back_buffer_width > caps.max_texture_width ||
        params.back_buffer_height > caps.max_texture_height)
        return kGfxInvalidCall;
    if (back_buffer) back_buffer->Release();
    back_buffer = nullptr;
    GfxResult r = MakeSurface(GfxSurface::Impl::Kind::RenderTarget, params.back_buffer_width,
                              params.back_buffer_height, params.back_buffer_format, kPoolDefault,
                              kUsageRenderTarget, &back_buffer, true);
    if (GfxFailed(r)) return r;
    // The device's own surfaces are taken off the list of live resources. Reset refuses to go on
    // while default-pool resources are on that list, and these two would otherwise always block
    // it.
    Untrack(back_buffer, 0);
    if (auto_depth) auto_depth->Release();
    auto_depth = nullptr;
    if (params.enable_auto_depth_stencil) {
        if (!GfxIsDepthFormat(params.auto_depth_stencil_format)) return kGfxInvalidCall;
        r = MakeSurface(GfxSurface::Impl::Kind::DepthStencil, params.back_buffer_width,
                        params.back_buffer_height, params.auto_depth_stencil_format, kPoolDefault,
                        kUsageDepthStencil, &auto_depth);
        if (GfxFailed(r)) return r;
        Untrack(auto_depth, 0);
    }
    // Only the immediate mode switches waiting off; all other values wait for one refresh. The
    // remembered interval saves the driver call when nothing changes.
    uint32_t interval = params.presentation_interval == kPresentIntervalImmediate ? 0 : 1;
    if (interval != swap_interval) {
        SetGlSwapInterval(static_cast<int>(interval));
        swap_interval = interval;
    }
    return kGfxOk;
}

// Gives back every reference the state block holds. Afterwards there is no render target, so no
// draw may follow until ResetStates or Reset puts one back.
void GfxDevice::Impl::ReleaseBindings() {
    GfxStateSet& s = state;
    for (auto& t : s.textures) {
        if (t) t->Release();
        t = nullptr;
    }
    for (auto& st : s.streams) {
        if (st.buffer) st.buffer->Release();
        st = StreamBinding{};
    }
    if (s.indices) s.indices->Release();
    s.indices = nullptr;
    if (render_target) render_target->Release();
    render_target = nullptr;
    if (depth_stencil) depth_stencil->Release();
    depth_stencil = nullptr;
}

// Brings the device to its documented starting state, used after creation and after Reset. It
// works on the shadowed values only; OpenGL catches up at the next draw, because the flags at the
// end mark everything as changed. The back buffer must exist before this is called.
void GfxDevice::Impl::ResetStates() {
    ReleaseBindings();
    GfxStateSet& s = state;
    // Zero is the default of all states not named below, so only the exceptions need a line.
    std::fill(std::begin(s.rs), std::end(s.rs), 0u);
    // Depth testing starts on only if the device made its own depth buffer.
    s.rs[kRsZEnable] = params.enable_auto_depth_stencil ? kZTrue : kZFalse;
    s.rs[kRsFillMode] = kFillSolid;
    s.rs[kRsShadeMode] = kShadeGouraud;
    s.rs[kRsZWriteEnable] = 1;
    s.rs[kRsLastPixel] = 1;
    s.rs[kRsSrcBlend] = kBlendOne;
    s.rs[kRsDestBlend] = kBlendZero;
    s.rs[kRsCullMode] = kCullCcw;
    s.rs[kRsZFunc] = kCmpLessEqual;
    s.rs[kRsAlphaFunc] = kCmpAlways;
    s.rs[kRsFogEnd] = FloatBits(1.0f);
    s.rs[kRsFogDensity] = FloatBits(1.0f);
    s.rs[kRsStencilFail] = s.rs[kRsStencilZFail] = s.rs[kRsStencilPass] = kStencilOpKeep;
    s.rs[kRsStencilFunc] = kCmpAlways;
    s.rs[kRsStencilMask] = s.rs[kRsStencilWriteMask] = 0xFFFFFFFF;
    s.rs[kRsTextureFactor] = 0xFFFFFFFF;
    s.rs[kRsClipping] = 1;
    s.rs[kRsLighting] = 1;
    s.rs[kRsColorVertex] = 1;
    s.rs[kRsLocalViewer] = 1;
    s.rs[kRsDiffuseMaterialSource] = kMcsColor1;
    s.rs[kRsSpecularMaterialSource] = kMcsColor2;
    s.rs[kRsPointSize] = FloatBits(1.0f);
    s.rs[kRsPointSizeMin] = FloatBits(1.0f);
    s.rs[kRsPointSizeMax] = FloatBits(64.0f);
    s.rs[kRsMultisampleAntialias] = 1;
    s.rs[kRsMultisampleMask] = 0xFFFFFFFF;
    s.rs[kRsColorWriteEnable] = 0xF;
    s.rs[kRsBlendOp] = kBlendOpAdd;
    s.rs[kRsBlendFactor] = 0xFFFFFFFF;
    s.rs[kRsSrcBlendAlpha] = kBlendOne;
    s.rs[kRsDestBlendAlpha] = kBlendZero;
    s.rs[kRsBlendOpAlpha] = kBlendOpAdd;
    s.rs[190] = s.rs[191] = s.rs[192] = 0xF;  // colour write masks of targets 1 to 3
    // Stage 0 multiplies the texture with the vertex colour and takes alpha from the texture; all
    // later stages are off. ComputeKey stops at the first disabled stage, so the defaults give a
    // one-stage shader.
    for (int i = 0; i < kMaxTextureStages; ++i) {
        uint32_t* t = s.tss[i];
        std::fill(t, t + kTextureStageStateCount, 0u);
        t[kTssColorOp] = i == 0 ? kTopModulate : kTopDisable;
        t[kTssColorArg1] = kTaTexture;
        t[kTssColorArg2] = kTaCurrent;
        t[kTssAlphaOp] = i == 0 ? kTopSelectArg1 : kTopDisable;
        t[kTssAlphaArg1] = kTaTexture;
        t[kTssAlphaArg2] = kTaCurrent;
        t[kTssTexCoordIndex] = static_cast<uint32_t>(i);
        t[kTssColorArg0] = t[kTssAlphaArg0] = t[kTssResultArg] = kTaCurrent;
    }
    for (int i = 0; i < kMaxSamplers; ++i) {
        uint32_t* p = s.ss[i];
        std::fill(p, p + kSamplerStateCount, 0u);
        p[kSampAddressU] = p[kSampAddressV] = p[kSampAddressW] = kAddressWrap;
        p[kSampMagFilter] = p[kSampMinFilter] = kFilterPoint;
        p[kSampMipFilter] = kFilterNone;
        p[kSampMaxAnisotropy] = 1;
    }
    s.world = s.view = s.projection = MatrixIdentity();
    for (auto& m : s.texture_transform) m = MatrixIdentity();
    // Viewport and scissor cover the whole back buffer, with depth from 0 to 1. They have to be
    // set again here after a Reset, as the size may have changed.
    s.viewport = Viewport{0, 0, params.back_buffer_width, params.back_buffer_height, 0, 1};
    s.material = GfxMaterial{};
    s.lights.clear();
    std::memset(s.clip_planes, 0, sizeof s.clip_planes);
    s.scissor = GfxRect{0, 0, static_cast<int32_t>(params.back_buffer_width),
                        static_cast<int32_t>(params.back_buffer_height)};
    s.fvf = 0;
    render_target = back_buffer;
    // The binding takes a reference of its own next to the one the device keeps in `back_buffer`.
    // Replacing the render target later then releases only this one.
    render_target->AddRef();
    depth_stencil = auto_depth;
    if (depth_stencil) depth_stencil->AddRef();
    dirty = ~0u;
    sampler_dirty = ~0u;
    key_valid = false;
    bound_fbo_color = bound_fbo_depth = ~0u;
    attrib_buffer = ~0u;
    for (auto& t : bound_textures) t = ~0u;
    // Each program remembers the versions it last uploaded. Raising all counters makes every
    // existing program send its uniforms again, which the dirty flags alone would not do.
    for (auto& v : versions) ++v;
}

const GfxPresentParams& GfxDevice::PresentParams() const {
    return impl_->params;
}
const GfxFrameStats& GfxDevice::FrameStats() const {
    return impl_->frame_stats;
}
const GfxFrameStats& GfxDevice::LastFrameStats() const {
    return impl_->last_frame_stats;
}
const GfxFrameStats& GfxDevice::TotalStats() const {
    return impl_->total_stats;
}
void GfxDevice::SetDrawRecorder(std::function<void(const GfxRecordedDraw&)> recorder) {
    impl_->recorder = std::move(recorder);
}
const char* GfxDevice::RendererName() const {
    return impl_->renderer.c_str();
}
bool GfxDevice::RasterisesOnCpu() const {
    return GfxRendererRasterisesOnCpu(impl_->renderer);
}
uint64_t GfxDevice::ResourceBytes() const {
    return impl_->resource_bytes;
}

// Returns the copy made at creation, so the answer stays the same for the device's whole life even
// if the shared driver facts are read again.
GfxResult GfxDevice::GetDeviceCaps(GfxCaps* caps) {
    if (!caps) return kGfxInvalidCall;
    *caps = impl_->caps;
    return kGfxOk;
}

GfxResult GfxDevice::GetDisplayMode(uint32_t swap_chain, GfxDisplayMode* mode) {
    if (swap_chain != 0 || !mode) return kGfxInvalidCall;
    Impl& d = *impl_;
    // A window shows whatever mode the desktop has, so the system is asked anew. Full screen below
    // answers from the parameters, and the format with alpha is reported as the one without, since
    // a screen has none.
    if (d.params.windowed) return d.system->GetAdapterDisplayMode(0, mode);
    // Full screen shows the back buffer's mode.
    mode->width = d.params.back_buffer_width;
    mode->height = d.params.back_buffer_height;
    mode->refresh_rate = d.params.refresh_rate;
    mode->format =
        d.params.back_buffer_format == kFmtA8R8G8B8 ? kFmtX8R8G8B8 : d.params.back_buffer_format;
    return kGfxOk;
}

uint32_t GfxDevice::GetAvailableTextureMem() {
    // A plausible card of 256 MB; what our resources take is gone from it.
    const uint64_t total = 256ull << 20;
    // Capping at the total keeps the unsigned subtraction from wrapping when resources take more
    // than the 256 MB. The mask rounds down to whole megabytes: with 10.5 MB in use, 245.5 MB are
    // left and 245 MB are reported.
    uint64_t used = std::min(impl_->resource_bytes, total);
    return static_cast<uint32_t>((total - used) & ~0xFFFFFull);
}

// ---------------------------------------------------------------------------------------
// [SECTION] States

void GfxDevice::Impl::MarkRenderState(uint32_t st) {
    // Sorts a changed render state into what has to be redone. States that OpenGL keeps per
    // context set a dirty bit. States compiled into the shader set the key bit. States passed as
    // uniforms raise a version counter, because uniforms are stored per program and one shared bit
    // could not tell which programs are out of date.
    switch (st) {
        case kRsAlphaBlendEnable:
        case kRsSrcBlend:
        case kRsDestBlend:
        case kRsBlendOp:
        case kRsSeparateAlphaBlendEnable:
        case kRsSrcBlendAlpha:
        case kRsDestBlendAlpha:
        case kRsBlendOpAlpha:
        case kRsBlendFactor:
            dirty |= kDirtyBlend;
            break;
        case kRsZEnable:
        case kRsZWriteEnable:
        case kRsZFunc:
            dirty |= kDirtyDepth;
            break;
        case kRsCullMode:
        case kRsFillMode:
        case kRsDepthBias:
        case kRsSlopeScaleDepthBias:
            dirty |= kDirtyRaster;
            break;
        case kRsStencilEnable:
        case kRsStencilFail:
        case kRsStencilZFail:
        case kRsStencilPass:
        case kRsStencilFunc:
        case kRsStencilRef:
        case kRsStencilMask:
        case kRsStencilWriteMask:
            dirty |= kDirtyStencil;
            break;
        case kRsColorWriteEnable:
            dirty |= kDirtyColorMask;
            break;
        case kRsScissorTestEnable:
            dirty |= kDirtyScissor;
            break;
        case kRsClipPlaneEnable:
            // This state needs both: OpenGL has to enable the clip distances, and the shader has
            // to be one that computes them.
            dirty |= kDirtyClip | kDirtyKey;
            break;
        case kRsAlphaTestEnable:
        case kRsAlphaFunc:
        case kRsLighting:
        case kRsColorVertex:
        case kRsSpecularEnable:
        case kRsLocalViewer:
        case kRsNormalizeNormals:
        case kRsDiffuseMaterialSource:
        case kRsSpecularMaterialSource:
        case kRsAmbientMaterialSource:
        case kRsEmissiveMaterialSource:
        case kRsFogEnable:
        case kRsFogTableMode:
        case kRsFogVertexMode:
        case kRsRangeFogEnable:
            dirty |= kDirtyKey;
            break;
        case kRsFogColor:
        case kRsFogStart:
        case kRsFogEnd:
        case kRsFogDensity:
            ++versions[kUgFog];
            break;
        case kRsAmbient:
            ++versions[kUgLighting];
            break;
        case kRsAlphaRef:
        case kRsTextureFactor:
        case kRsPointSize:
            ++versions[kUgMisc];
            break;
        // States that the emulation does not use still keep their value for GetRenderState, but
        // cause no work.
        default:
            break;
    }
}

// Checks the number, skips values that are already set, and sends nothing to OpenGL itself.
// Setting a state back and forth between two draws therefore costs only the comparison at the next
// draw.
GfxResult GfxDevice::SetRenderState(uint32_t state, uint32_t value) {
    Impl& d = *impl_;
    if (!IsRenderState(state)) return kGfxInvalidCall;
    if (d.state.rs[state] == value) return kGfxOk;
    d.state.rs[state] = value;
    d.CountChange();
    d.MarkRenderState(state);
    return kGfxOk;
}

GfxResult GfxDevice::GetRenderState(uint32_t state, uint32_t* value) {
    if (!IsRenderState(state) || !value) return kGfxInvalidCall;
    *value = impl_->state.rs[state];
    return kGfxOk;
}

// Type 0 is not a sampler state and is refused together with numbers past the end. One bit per
// sampler is enough here, since ApplySamplers writes a whole sampler at a time.
GfxResult GfxDevice::SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) {
    Impl& d = *impl_;
    if (sampler >= kMaxSamplers || type == 0 || type >= kSamplerStateCount) return kGfxInvalidCall;
    if (d.state.ss[sampler][type] == value) return kGfxOk;
    d.state.ss[sampler][type] = value;
    d.CountChange();
    d.sampler_dirty |= 1u << sampler;
    return kGfxOk;
}

GfxResult GfxDevice::GetSamplerState(uint32_t sampler, uint32_t type, uint32_t* value) {
    if (sampler >= kMaxSamplers || type == 0 || type >= kSamplerStateCount || !value)
        return kGfxInvalidCall;
    *value = impl_->state.ss[sampler][type];
    return kGfxOk;
}

namespace {

// The valid numbers come in several ranges with gaps between them, so a simple upper limit would
// let unused slots through.
bool IsStageState(uint32_t type) {
    return (type >= kTssColorOp && type <= kTssTexCoordIndex) ||
           (type >= kTssBumpEnvLScale && type <= kTssTextureTransformFlags) ||
           (type >= kTssColorArg0 && type <= kTssResultArg) || type == kTssConstant;
}

}  // namespace

GfxResult GfxDevice::SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) {
    Impl& d = *impl_;
    if (stage >= kMaxTextureStages || !IsStageState(type)) return kGfxInvalidCall;
    if (d.state.tss[stage][type] == value) return kGfxOk;
    d.state.tss[stage][type] = value;
    d.CountChange();
    // Bump values and the constant are numbers, so they travel as uniforms and only raise a
    // version. All other stage states shape the shader's code and lead to a new key.
    if ((type >= kTssBumpEnvMat00 && type <= kTssBumpEnvMat11) || type == kTssBumpEnvLScale ||
        type == kTssBumpEnvLOffset || type == kTssConstant)
        ++d.versions[kUgMisc];
    else
        d.dirty |= kDirtyKey;
    return kGfxOk;
}

GfxResult GfxDevice::GetTextureStageState(uint32_t stage, uint32_t type, uint32_t* value) {
    if (stage >= kMaxTextureStages || !IsStageState(type) || !value) return kGfxInvalidCall;
    *value = impl_->state.tss[stage][type];
    return kGfxOk;
}

namespace {

// Maps a transform number to its matrix in the state block, or null if unknown. Setter, getter and
// multiply all go through it, so they accept the same set of numbers.
Matrix* TransformSlot(GfxStateSet& s, uint32_t type) {
    if (type == kTransformWorld) return &s.world;
    if (type == kTransformView) return &s.view;
    if (type == kTransformProjection) return &s.projection;
    if (type >= kTransformTexture0 && type < kTransformTexture0 + kMaxTextureStages)
        return &s.texture_transform[type - kTransformTexture0];
    return nullptr;
}

}  // namespace

GfxResult GfxDevice::SetTransform(uint32_t type, const Matrix* matrix) {
    Impl& d = *impl_;
    Matrix* slot = TransformSlot(d.state, type);
    if (!slot || !matrix) return kGfxInvalidCall;
    if (*slot == *matrix) return kGfxOk;
    *slot = *matrix;
    d.CountChange();
    ++d.versions[kUgTransform];
    // ApplyUniforms turns light positions and directions into view space on the CPU. A new view
    // matrix makes those uploaded values stale even when no light has changed.
    if (type == kTransformView) ++d.versions[kUgLighting];  // lights live in view space
    return kGfxOk;
}

GfxResult GfxDevice::GetTransform(uint32_t type, Matrix* matrix) {
    Matrix* slot = TransformSlot(impl_->state, type);
    if (!slot || !matrix) return kGfxInvalidCall;
    *matrix = *slot;
    return kGfxOk;
}

// The new matrix goes on the left. With the order world, view, projection used elsewhere here,
// that means it acts on a vertex before the transform already in place. Storing through
// SetTransform keeps the comparison and the version counting in one place.
GfxResult GfxDevice::MultiplyTransform(uint32_t type, const Matrix* matrix) {
    Matrix* slot = TransformSlot(impl_->state, type);
    if (!slot || !matrix) return kGfxInvalidCall;
    Matrix product = *matrix * *slot;
    return SetTransform(type, &product);
}

// An empty viewport is refused. The rectangle is both OpenGL state and a shader uniform, which is
// why a dirty bit is set and the transform version raised; with only one of them the two would
// drift apart.
GfxResult GfxDevice::SetViewport(const Viewport* vp) {
    Impl& d = *impl_;
    if (!vp || vp->width == 0 || vp->height == 0) return kGfxInvalidCall;
    if (std::memcmp(&d.state.viewport, vp, sizeof *vp) == 0) return kGfxOk;
    d.state.viewport = *vp;
    d.CountChange();
    d.dirty |= kDirtyViewport;
    ++d.versions[kUgTransform];
    return kGfxOk;
}

GfxResult GfxDevice::GetViewport(Viewport* vp) {
    if (!vp) return kGfxInvalidCall;
    *vp = impl_->state.viewport;
    return kGfxOk;
}

GfxResult GfxDevice::SetMaterial(const GfxMaterial* m) {
    if (!m) return kGfxInvalidCall;
    Impl& d = *impl_;
    // The bytes are compared, not the values. 0.0 and -0.0 then count as different, which at worst
    // sends the same material twice.
    if (std::memcmp(&d.state.material, m, sizeof *m) == 0) return kGfxOk;
    d.state.material = *m;
    d.CountChange();
    ++d.versions[kUgLighting];
    return kGfxOk;
}

GfxResult GfxDevice::GetMaterial(GfxMaterial* m) {
    if (!m) return kGfxInvalidCall;
    *m = impl_->state.material;
    return kGfxOk;
}

// Lights are stored by index in a list that grows on demand; the limit of 1024 bounds that growth.
// Setting light 5 in an empty list makes six slots. Whether the light is switched on is left as it
// was.
GfxResult GfxDevice::SetLight(uint32_t index, const GfxLight* light) {
    Impl& d = *impl_;
    if (!light || index >= 1024) return kGfxInvalidCall;
    if (light->type < kLightPoint || light->type > kLightDirectional) return kGfxInvalidCall;
    if (d.state.lights.size() <= index) d.state.lights.resize(index + 1);
    d.state.lights[index].light = *light;
    d.state.lights[index].set = true;
    d.CountChange();
    ++d.versions[kUgLighting];
    return kGfxOk;
}

GfxResult GfxDevice::GetLight(uint32_t index, GfxLight* light) {
    Impl& d = *impl_;
    if (!light || index >= d.state.lights.size() || !d.state.lights[index].set)
        return kGfxInvalidCall;
    *light = d.state.lights[index].light;
    return kGfxOk;
}

GfxResult GfxDevice::LightEnable(uint32_t index, int32_t enable) {
    Impl& d = *impl_;
    if (index >= 1024) return kGfxInvalidCall;
    if (d.state.lights.size() <= index) d.state.lights.resize(index + 1);
    LightSlot& slot = d.state.lights[index];
    // The light gets its default content even when `enable` is 0, after which GetLight finds it.
    // In that case the lighting version stays as it is, since ApplyUniforms leaves out lights that
    // are off.
    if (!slot.set) {
        // An unset light that is switched on is a white directional light along +z.
        slot.light = GfxLight{};
        slot.light.diffuse = {1, 1, 1, 0};
        slot.set = true;
    }
    bool on = enable != 0;
    if (slot.enabled == on) return kGfxOk;
    slot.enabled = on;
    d.CountChange();
    ++d.versions[kUgLighting];
    return kGfxOk;
}

GfxResult GfxDevice::GetLightEnable(uint32_t index, int32_t* enable) {
    Impl& d = *impl_;
    if (!enable || index >= d.state.lights.size() || !d.state.lights[index].set)
        return kGfxInvalidCall;
    *enable = d.state.lights[index].enabled ? 1 : 0;
    return kGfxOk;
}

// A plane is four floats, hence the 16 bytes. Only the numbers are stored here; whether a plane
// cuts anything is decided by the render state that enables it.
GfxResult GfxDevice::SetClipPlane(uint32_t index, const float* plane) {
    Impl& d = *impl_;
    if (index >= kMaxClipPlanes || !plane) return kGfxInvalidCall;
    if (std::memcmp(d.state.clip_planes[index], plane, 16) == 0) return kGfxOk;
    std::memcpy(d.state.clip_planes[index], plane, 16);
    d.CountChange();
    ++d.versions[kUgTransform];
    return kGfxOk;
}

GfxResult GfxDevice::GetClipPlane(uint32_t index, float* plane) {
    if (index >= kMaxClipPlanes || !plane) return kGfxInvalidCall;
    std::memcpy(plane, impl_->state.clip_planes[index], 16);
    return kGfxOk;
}

GfxResult GfxDevice::SetScissorRect(const GfxRect* rect) {
    Impl& d = *impl_;
    if (!rect) return kGfxInvalidCall;
    if (std::memcmp(&d.state.scissor, rect, sizeof *rect) == 0) return kGfxOk;
    d.state.scissor = *rect;
    d.CountChange();
    d.dirty |= kDirtyScissor;
    return kGfxOk;
}

GfxResult GfxDevice::GetScissorRect(GfxRect* rect) {
    if (!rect) return kGfxInvalidCall;
    *rect = impl_->state.scissor;
    return kGfxOk;
}

// No dirty bit is needed. PrepareDraw compares the format with the one of the current key, and
// SetupAttributes compares it with the one last set up.
GfxResult GfxDevice::SetFVF(uint32_t fvf) {
    Impl& d = *impl_;
    if (d.state.fvf == fvf) return kGfxOk;
    d.state.fvf = fvf;
    d.CountChange();
    return kGfxOk;
}

GfxResult GfxDevice::GetFVF(uint32_t* fvf) {
    if (!fvf) return kGfxInvalidCall;
    *fvf = impl_->state.fvf;
    return kGfxOk;
}

// Textures of another device are refused, as their OpenGL names mean something else in this
// device's context. The slot holds a counted reference until it is replaced or ReleaseBindings
// clears it.
GfxResult GfxDevice::SetTexture(uint32_t stage, GfxBaseTexture* texture) {
    Impl& d = *impl_;
    if (stage >= kMaxTextureStages) return kGfxInvalidCall;
    if (texture && texture->Device() != this) return kGfxInvalidCall;
    GfxBaseTexture*& slot = d.state.textures[stage];
    if (slot == texture) return kGfxOk;
    // The shader depends on whether a stage has a texture, not on which one. Swapping one texture
    // for another therefore does not cost a new key.
    if ((slot == nullptr) != (texture == nullptr)) d.dirty |= kDirtyKey;
    if (texture) texture->AddRef();
    if (slot) slot->Release();
    slot = texture;
    d.CountChange();
    d.dirty |= kDirtyTextures;
    return kGfxOk;
}

// The caller gets a reference of its own and has to release it. An empty stage gives null and
// still succeeds; GetStreamSource and GetIndices follow the same rule.
GfxResult GfxDevice::GetTexture(uint32_t stage, GfxBaseTexture** texture) {
    if (stage >= kMaxTextureStages || !texture) return kGfxInvalidCall;
    *texture = impl_->state.textures[stage];
    if (*texture) (*texture)->AddRef();
    return kGfxOk;
}

// Nothing is marked dirty, because SetupAttributes compares buffer, stride and offset itself at
// each draw. A null buffer unbinds the stream.
GfxResult GfxDevice::SetStreamSource(uint32_t stream, GfxVertexBuffer* buffer, uint32_t offset,
                                     uint32_t stride) {
    Impl& d = *impl_;
    if (stream >= kMaxStreams) return kGfxInvalidCall;
    if (buffer && buffer->Device() != this) return kGfxInvalidCall;
    StreamBinding& s = d.state.streams[stream];
    if (s.buffer == buffer && s.offset == offset && s.stride == stride) return kGfxOk;
    if (buffer) buffer->AddRef();
    if (s.buffer) s.buffer->Release();
    s = StreamBinding{buffer, offset, stride};
    d.CountChange();
    return kGfxOk;
}

GfxResult GfxDevice::GetStreamSource(uint32_t stream, GfxVertexBuffer** buffer, uint32_t* offset,
                                     uint32_t* stride) {
    if (stream >= kMaxStreams || !buffer || !offset || !stride) return kGfxInvalidCall;
    const StreamBinding& s = impl_->state.streams[stream];
    *buffer = s.buffer;
    if (*buffer) (*buffer)->AddRef();
    *offset = s.offset;
    *stride = s.stride;
    return kGfxOk;
}

// The index buffer is bound anew by each indexed draw, so storing the pointer is all that is
// needed.
GfxResult GfxDevice::SetIndices(GfxIndexBuffer* buffer) {
    Impl& d = *impl_;
    if (buffer && buffer->Device() != this) return kGfxInvalidCall;
    if (d.state.indices == buffer) return kGfxOk;
    if (buffer) buffer->AddRef();
    if (d.state.indices) d.state.indices->Release();
    d.state.indices = buffer;
    d.CountChange();
    return kGfxOk;
}

GfxResult GfxDevice::GetIndices(GfxIndexBuffer** buffer) {
    if (!buffer) return kGfxInvalidCall;
    *buffer = impl_->state.indices;
    if (*buffer) (*buffer)->AddRef();
    return kGfxOk;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Applying states to OpenGL

bool GfxDevice::Impl::AttachImage(GLenum target, GLuint fbo, const GfxImage& image) {
    // Leaves `fbo` bound to `target` even when it returns false. An image without a texture has
    // nothing to attach. The attachment point follows from the format: combined depth and stencil,
    // depth alone, or colour.
    glBindFramebuffer(target, fbo);
    if (!image.texture) return false;
    const GlFormat* f = LookupGlFormat(image.format);
    GLenum attachment = GL_COLOR_ATTACHMENT0;
    if (f && f->depth)
        attachment =
            f->format == GL_DEPTH_STENCIL ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
    glFramebufferTexture2D(target, attachment, GL_TEXTURE_2D, image.texture, image.level);
    return glCheckFramebufferStatus(target) == GL_FRAMEBUFFER_COMPLETE;
}

// Attaches the current colour and depth images to the drawing framebuffer, touching only what
// differs from last time. It has to run before ApplyFixedState, because it may set further dirty
// bits that are handled there.
void GfxDevice::Impl::ApplyFramebuffer() {
    GfxImage* color = render_target->impl_->image;
    GfxImage* depth = depth_stencil ? depth_stencil->impl_->image : nullptr;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw_fbo);
    if (bound_fbo_color != color->texture || bound_fbo_color_level != color->level) {
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               color->texture, color->level);
        bound_fbo_color = color->texture;
        bound_fbo_color_level = color->level;
        dirty |= kDirtyBlend;  // the destination's alpha may have changed meaning
    }
    GLuint depth_name = depth ? depth->texture : 0;
    if (bound_fbo_depth != depth_name) {
        // Both depth and stencil are detached first. Going from a combined format to a depth-only
        // one would otherwise leave the old texture attached as stencil.
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0,
                               0);
        if (depth) {
            const GlFormat* f = LookupGlFormat(depth->format);
            GLenum attachment =
                f->format == GL_DEPTH_STENCIL ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
            glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, attachment, GL_TEXTURE_2D, depth_name, 0);
        }
        bound_fbo_depth = depth_name;
        // Depth and stencil tests depend on whether there is a depth buffer at all, and the scale
        // of the depth bias depends on its format. All three have to be worked out again.
        dirty |= kDirtyDepth | kDirtyStencil | kDirtyRaster;
    }
}

// Sends the states whose dirty bits are set, then clears those bits. The depth test is the
// exception and is looked at for every draw, since it also depends on where the draw lands.
void GfxDevice::Impl::ApplyFixedState() {
    const uint32_t* rs = state.rs;
    if (dirty & kDirtyBlend) {
        if (rs[kRsAlphaBlendEnable]) {
            glEnable(GL_BLEND);
            uint32_t src = rs[kRsSrcBlend], dst = rs[kRsDestBlend];
            // These two source values set both factors at once, and the destination state is
            // ignored. The first means source alpha and its inverse, the second the same pair
            // swapped.
            if (src == kBlendBothSrcAlpha) {
                src = kBlendSrcAlpha;
                dst = kBlendInvSrcAlpha;
            } else if (src == kBlendBothInvSrcAlpha) {
                src = kBlendInvSrcAlpha;
                dst = kBlendSrcAlpha;
            }
            // Without separate alpha blending, alpha uses the colour factors, including the pair
            // resolved just above.
            uint32_t src_a = src, dst_a = dst, op_a = rs[kRsBlendOp];
            if (rs[kRsSeparateAlphaBlendEnable]) {
                src_a = rs[kRsSrcBlendAlpha];
                dst_a = rs[kRsDestBlendAlpha];
                op_a = rs[kRsBlendOpAlpha];
            }
            // A target without alpha of its own (kept with one) blends as if it were opaque.
            const bool opaque = render_target->impl_->image->KeepsUnusedAlpha();
            auto factor = [opaque](uint32_t blend) {
                const GLenum f = GlBlend(blend);
                if (!opaque) return f;
                switch (f) {
                    case GL_DST_ALPHA:
                        return static_cast<GLenum>(GL_ONE);
                    case GL_ONE_MINUS_DST_ALPHA:
                    case GL_SRC_ALPHA_SATURATE:  // min(source alpha, 1 - 1)
                        return static_cast<GLenum>(GL_ZERO);
                    default:
                        return f;
                }
            };
            glBlendFuncSeparate(factor(src), factor(dst), factor(src_a), factor(dst_a));
            glBlendEquationSeparate(GlBlendOp(rs[kRsBlendOp]), GlBlendOp(op_a));
            float c[4];
            ColorToFloats(rs[kRsBlendFactor], c);
            glBlendColor(c[0], c[1], c[2], c[3]);
        } else {
            glDisable(GL_BLEND);
        }
    }
    bool has_depth = depth_stencil != nullptr;
    const bool depth_test = has_depth && rs[kRsZEnable] && DepthTestMatters();
    // Waiting clears must reach the depth buffer before a draw compares against it. This comes
    // before the depth and scissor blocks because sending them changes both states and sets their
    // dirty bits.
    if (depth_test && !depth_stencil->impl_->image->pending_depth_clears.empty()) SendDepthClears();
    // DepthTestMatters can change its answer between two draws with the same states, so the dirty
    // bit is not enough and the last setting is compared as well.
    if ((dirty & kDirtyDepth) || depth_test != gl_depth_test) {
        if (depth_test) {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GlCompare(rs[kRsZFunc]));
            glDepthMask(rs[kRsZWriteEnable] ? GL_TRUE : GL_FALSE);
        } else {
            glDisable(GL_DEPTH_TEST);
        }
        gl_depth_test = depth_test;
    }
    if (depth_test) {
        ++frame_stats.depth_tested_draws;
        ++total_stats.depth_tested_draws;
        // A draw that writes depth ends the knowledge that a rectangle holds one single value. It
        // comes back with the next clear.
        if (rs[kRsZWriteEnable]) depth_stencil->impl_->image->depth_known = false;
    }
    if (dirty & kDirtyRaster) {
        // The picture's top row is stored at OpenGL's y = 0, so what is clockwise on screen runs
        // counter-clockwise in OpenGL's coordinates. With counter-clockwise as front, culling
        // clockwise triangles means culling the front.
        switch (rs[kRsCullMode]) {
            case kCullCw:
                glEnable(GL_CULL_FACE);
                glCullFace(GL_FRONT);
                break;
            case kCullCcw:
                glEnable(GL_CULL_FACE);
                glCullFace(GL_BACK);
                break;
            default:
                glDisable(GL_CULL_FACE);
        }
        glPolygonMode(GL_FRONT_AND_BACK, rs[kRsFillMode] == kFillPoint       ? GL_POINT
                                         : rs[kRsFillMode] == kFillWireframe ? GL_LINE
                                                                             : GL_FILL);
        float bias = AsFloat(rs[kRsDepthBias]), slope = AsFloat(rs[kRsSlopeScaleDepthBias]);
        if (bias != 0 || slope != 0) {
            // The bias is in depth units; OpenGL's unit is the smallest depth step.
            float unit = 16777216.0f;
            if (depth_stencil && depth_stencil->impl_->image->format == kFmtD16) unit = 65536.0f;
            glEnable(GL_POLYGON_OFFSET_FILL);
            glEnable(GL_POLYGON_OFFSET_LINE);
            glEnable(GL_POLYGON_OFFSET_POINT);
            // The constant part is given to OpenGL in smallest depth steps. A bias of 1/65536 on a
            // 16-bit buffer becomes 1 unit, and on other formats 256 units of 1/16777216.
            glPolygonOffset(slope, bias * unit);
        } else {
            glDisable(GL_POLYGON_OFFSET_FILL);
            glDisable(GL_POLYGON_OFFSET_LINE);
            glDisable(GL_POLYGON_OFFSET_POINT);
        }
    }
    if (dirty & kDirtyStencil) {
        if (has_depth && rs[kRsStencilEnable]) {
            glEnable(GL_STENCIL_TEST);
            glStencilFunc(GlCompare(rs[kRsStencilFunc]), static_cast<GLint>(rs[kRsStencilRef]),
                          rs[kRsStencilMask]);
            glStencilOp(GlStencilOp(rs[kRsStencilFail]), GlStencilOp(rs[kRsStencilZFail]),
                        GlStencilOp(rs[kRsStencilPass]));
            glStencilMask(rs[kRsStencilWriteMask]);
        } else {
            glDisable(GL_STENCIL_TEST);
        }
    }
    if (dirty & kDirtyColorMask) {
        // The four low bits stand for red, green, blue and alpha in that order, so 7 writes colour
        // but leaves alpha alone.
        uint32_t m = rs[kRsColorWriteEnable];
        glColorMask(m & 1 ? GL_TRUE : GL_FALSE, m & 2 ? GL_TRUE : GL_FALSE,
                    m & 4 ? GL_TRUE : GL_FALSE, m & 8 ? GL_TRUE : GL_FALSE);
    }
    if (dirty & kDirtyViewport) {
        const Viewport& vp = state.viewport;
        // The y values go through unflipped, for the viewport as for the scissor, because the
        // target's rows run top-down. The flip happens once, in Present.
        glViewport(static_cast<GLint>(vp.x), static_cast<GLint>(vp.y),
                   static_cast<GLsizei>(vp.width), static_cast<GLsizei>(vp.height));
    }
    if (dirty & kDirtyScissor) {
        if (rs[kRsScissorTestEnable]) {
            const GfxRect& r = state.scissor;
            glEnable(GL_SCISSOR_TEST);
            // A rectangle turned inside out would give a negative size, which OpenGL rejects with
            // an error while keeping the old rectangle. Zero makes it draw nothing.
            glScissor(r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top));
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
    }
    if (dirty & kDirtyClip) {
        for (int i = 0; i < kMaxClipPlanes; ++i) {
            if (rs[kRsClipPlaneEnable] & (1u << i))
                glEnable(GL_CLIP_DISTANCE0 + i);
            else
                glDisable(GL_CLIP_DISTANCE0 + i);
        }
    }
    dirty &= ~(kDirtyBlend | kDirtyDepth | kDirtyRaster | kDirtyStencil | kDirtyColorMask |
               kDirtyViewport | kDirtyScissor | kDirtyClip);
}

namespace {

// Edges may touch. The right and bottom edges are exclusive, so equal rectangles contain each
// other.
bool Contains(const GfxRect& outer, const GfxRect& inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// Rectangles that only share an edge do not count as overlapping, which fits the exclusive right
// and bottom edges.
bool Intersects(const GfxRect& a, const GfxRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The product is made in 64 bits.
int64_t Area(const GfxRect& r) {
    return int64_t{r.right - r.left} * (r.bottom - r.top);
}

// Headroom for the rounding of interpolated depth and of the depth buffer's steps.
constexpr float kDepthMargin = 1e-4f;

}  // namespace

// Reading all vertices of a draw costs time, so it is done only where the result could switch the
// depth test off. The conditions mirror those in DepthTestMatters. Only pre-transformed vertices
// qualify, because their positions are already pixels. A comparison of "always" is left out since
// it is settled without bounds.
bool GfxDevice::Impl::WantsBounds() const {
    const uint32_t* rs = state.rs;
    return depth_stencil && rs[kRsZEnable] && !rs[kRsZWriteEnable] && !rs[kRsStencilEnable] &&
           rs[kRsZFunc] != kCmpAlways && (state.fvf & kFvfPositionMask) == kFvfXyzRhw &&
           depth_stencil->impl_->image->depth_known;
}

// Has to be called before PrepareDraw, which reads the result. `known` is cleared first, so bounds
// of an earlier draw never carry over when this one is not measured. Position is the first part of
// the vertex, so three floats at its start are enough.
void GfxDevice::Impl::MeasureBounds(const uint8_t* vertices, uint32_t stride, uint32_t first,
                                    uint32_t count) {
    bounds.known = false;
    if (!WantsBounds() || count == 0) return;
    DrawBounds b;
    for (uint32_t i = 0; i < count; ++i) {
        float p[3];
        std::memcpy(p, vertices + static_cast<size_t>(first + i) * stride, sizeof p);
        if (i == 0) {
            b.x0 = b.x1 = p[0];
            b.y0 = b.y1 = p[1];
            b.z0 = b.z1 = p[2];
            continue;
        }
        b.x0 = std::min(b.x0, p[0]);
        b.x1 = std::max(b.x1, p[0]);
        b.y0 = std::min(b.y0, p[1]);
        b.y1 = std::max(b.y1, p[1]);
        b.z0 = std::min(b.z0, p[2]);
        b.z1 = std::max(b.z1, p[2]);
    }
    // An infinite maximum or minimum makes the sum infinite or not a number. The bounds then count
    // as unknown and the test stays on.
    b.known = std::isfinite(b.x0 + b.x1 + b.y0 + b.y1 + b.z0 + b.z1);
    bounds = b;
}

// A 2D layer over a depth buffer cleared to one value often passes the test at every pixel
// it covers; with writes off the test then changes nothing, and costs a depth read a pixel.
bool GfxDevice::Impl::DepthTestMatters() const {
    // False means the test would pass for every pixel and change nothing, so it can be left off.
    // Every doubt is answered with true, since a needless test costs only time while a missing one
    // draws wrong pixels. With writes or stencil on, the test has effects beyond its result.
    const uint32_t* rs = state.rs;
    if (rs[kRsZWriteEnable] || rs[kRsStencilEnable]) return true;
    const uint32_t func = rs[kRsZFunc];
    if (func == kCmpAlways) return false;
    if (!bounds.known) return true;
    const GfxImage& depth = *depth_stencil->impl_->image;
    if (!depth.depth_known) return true;
    // The pixels a pre-transformed vertex position x covers have centres at x and beyond.
    const GfxRect& k = depth.depth_rect;
    // With the known rectangle from 0 to 800, positions from -0.5 to 799.5 are inside, the usual
    // range of a full-width quad shifted by half a pixel.
    const bool inside = bounds.x0 >= k.left - 0.5f && bounds.x1 <= k.right - 0.5f &&
                        bounds.y0 >= k.top - 0.5f && bounds.y1 <= k.bottom - 0.5f;
    const Viewport& vp = state.viewport;
    const GfxRect view{static_cast<int32_t>(vp.x), static_cast<int32_t>(vp.y),
                       static_cast<int32_t>(vp.x + vp.width),
                       static_cast<int32_t>(vp.y + vp.height)};
    // A draw that reaches beyond the rectangle still qualifies if the viewport lies within it, as
    // nothing is drawn outside the viewport.
    if (!inside && !Contains(k, view)) return true;
    const float v = depth.depth_value;
    // The bound that comes closest to failing is compared, with the margin against it. For a
    // buffer cleared to 1 and "less or equal", a layer at depth 0 gives 0.0001 <= 1 and needs no
    // test. One at depth 1 gives 1.0001 <= 1, which is false, so its test stays on.
    switch (func) {
        case kCmpLess:
            return !(bounds.z1 + kDepthMargin < v);
        case kCmpLessEqual:
            return !(bounds.z1 + kDepthMargin <= v);
        case kCmpGreater:
            return !(bounds.z0 - kDepthMargin > v);
        case kCmpGreaterEqual:
            return !(bounds.z0 - kDepthMargin >= v);
        default:
            return true;
    }
}

// Carries out the postponed clears in the order they were asked for, so that a later one wins
// where they overlap. The drawing framebuffer must be bound. The depth mask has to be on because
// glClear obeys it, and the scissor limits each clear to its rectangle.
void GfxDevice::Impl::SendDepthClears() {
    std::vector<GfxImage::PendingClear>& pending =
        depth_stencil->impl_->image->pending_depth_clears;
    glEnable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    for (const GfxImage::PendingClear& c : pending) {
        glScissor(c.rect.left, c.rect.top, c.rect.right - c.rect.left, c.rect.bottom - c.rect.top);
        glClearDepth(c.value);
        DriverAllocationScope driver;
        glClear(GL_DEPTH_BUFFER_BIT);
        ++frame_stats.depth_clears;
        ++total_stats.depth_clears;
    }
    pending.clear();
    dirty |= kDirtyDepth | kDirtyScissor;
}

// Notes a depth clear instead of sending it. Clears whose rectangle lies inside the new one are
// dropped, as the new one would overwrite them. If no draw tests depth before the next full clear,
// the earlier one never costs anything.
void GfxDevice::Impl::ClearedDepth(const GfxRect& rect, float value) {
    GfxImage& depth = *depth_stencil->impl_->image;
    std::vector<GfxImage::PendingClear>& pending = depth.pending_depth_clears;
    pending.erase(
        std::remove_if(pending.begin(), pending.end(),
                       [&](const GfxImage::PendingClear& c) { return Contains(rect, c.rect); }),
        pending.end());
    pending.push_back({rect, value});
    // Rectangles that never cover each other are sent before they pile up.
    if (pending.size() > 8) SendDepthClears();
    // The cleared rectangle holds the value; the old one still does where it was not
    // overwritten by another value. The larger of the two is kept.
    const bool old_valid = depth.depth_known &&
                           (depth.depth_value == value || !Intersects(rect, depth.depth_rect)) &&
                           !Contains(rect, depth.depth_rect);
    if (old_valid && Area(depth.depth_rect) > Area(rect)) return;
    depth.depth_known = true;
    depth.depth_rect = rect;
    depth.depth_value = value;
}

// Turns a finished draw into a plain triangle list with full copies of its vertices, so the
// recorder needs neither indices nor buffers. Points and lines are left out. The texture and
// target are passed as bare pointers without a reference.
void GfxDevice::Impl::Record(uint32_t type, const uint8_t* vertices, uint32_t stride,
                             uint32_t first, uint32_t count, const void* indices,
                             size_t index_size) {
    if (type != kPrimTriangleList && type != kPrimTriangleStrip && type != kPrimTriangleFan) return;
    GfxRecordedDraw r;
    r.fvf = state.fvf;
    r.stride = stride;
    auto vertex = [&](uint32_t i) {
        if (indices)
            i = index_size == 2 ? static_cast<const uint16_t*>(indices)[i]
                                : static_cast<const uint32_t*>(indices)[i];
        else
            i += first;
        const uint8_t* v = vertices + static_cast<size_t>(i) * stride;
        r.vertices.insert(r.vertices.end(), v, v + stride);
    };
    // The condition asks for three vertices from `t` on, so a list of five gives one triangle and
    // the two left over are ignored.
    for (uint32_t t = 0; t + 2 < count;) {
        if (type == kPrimTriangleList) {
            vertex(t);
            vertex(t + 1);
            vertex(t + 2);
            t += 3;
        } else if (type == kPrimTriangleFan) {
            vertex(0);
            vertex(t + 1);
            vertex(t + 2);
            ++t;
        } else {
            // Odd triangles of a strip start with their second vertex.
            vertex(t % 2 ? t + 1 : t);
            vertex(t % 2 ? t : t + 1);
            vertex(t + 2);
            ++t;
        }
    }
    r.texture = dynamic_cast<GfxTexture*>(state.textures[0]);
    const uint32_t* rs = state.rs;
    r.blend = rs[kRsAlphaBlendEnable] != 0;
    r.src_blend = rs[kRsSrcBlend];
    r.dest_blend = rs[kRsDestBlend];
    r.linear_filter = state.ss[0][kSampMagFilter] >= kFilterLinear;
    // The value used for this draw, not the render state. That is why recording happens after
    // PrepareDraw, which may have found the test needless.
    r.depth_test = gl_depth_test;
    r.depth_write = rs[kRsZWriteEnable] != 0;
    r.cull_mode = rs[kRsCullMode];
    const Matrix wvp = state.world * state.view * state.projection;
    std::memcpy(r.transform, wvp.m, sizeof r.transform);
    r.target = render_target;
    r.to_back_buffer = render_target == back_buffer;
    if (render_target) {
        const GfxImage& image = *render_target->impl_->image;
        r.target_width = image.width;
        r.target_height = image.height;
    }
    recorder(r);
}

// Rewrites each sampler whose bit is set. Samplers beyond the emulated stages have no effect on
// drawing, so their bits are dropped at the end without being looked at.
void GfxDevice::Impl::ApplySamplers() {
    for (int i = 0; i < kEmulatedTextureStages; ++i) {
        if (!(sampler_dirty & (1u << i))) continue;
        const uint32_t* s = state.ss[i];
        GLuint name = samplers[i];
        glSamplerParameteri(name, GL_TEXTURE_WRAP_S, GlAddress(s[kSampAddressU]));
        glSamplerParameteri(name, GL_TEXTURE_WRAP_T, GlAddress(s[kSampAddressV]));
        glSamplerParameteri(name, GL_TEXTURE_WRAP_R, GlAddress(s[kSampAddressW]));
        float border[4];
        ColorToFloats(s[kSampBorderColor], border);
        glSamplerParameterfv(name, GL_TEXTURE_BORDER_COLOR, border);
        bool mag_linear = s[kSampMagFilter] >= kFilterLinear;
        bool min_linear = s[kSampMinFilter] >= kFilterLinear;
        glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, mag_linear ? GL_LINEAR : GL_NEAREST);
        GLint min;
        // OpenGL folds the filter within a level and the one between levels into a single value.
        // Linear within and point between gives GL_LINEAR_MIPMAP_NEAREST. Without a mip filter
        // only the base level is read.
        switch (s[kSampMipFilter]) {
            case kFilterPoint:
                min = min_linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
                break;
            case kFilterLinear:
            case kFilterAnisotropic:
                min = min_linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
                break;
            default:
                min = min_linear ? GL_LINEAR : GL_NEAREST;
        }
        glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, min);
        if (anisotropic) {
            float a = 1;
            // The anisotropy setting counts only when one of the filters asks for it; otherwise 1
            // switches it off. A request for 16 on a driver with a limit of 8 gives 8, and a
            // request for 0 gives 1.
            if (s[kSampMinFilter] == kFilterAnisotropic || s[kSampMagFilter] == kFilterAnisotropic)
                a = std::clamp(static_cast<float>(s[kSampMaxAnisotropy]), 1.0f, max_anisotropy);
            glSamplerParameterf(name, GL_TEXTURE_MAX_ANISOTROPY, a);
        }
        glSamplerParameterf(name, GL_TEXTURE_LOD_BIAS, AsFloat(s[kSampMipMapLodBias]));
        // The state names the finest level that may be used, with 0 as the full size. A value of 2
        // keeps the two largest levels from being read, which is what a lower limit on the level
        // of detail does.
        glSamplerParameterf(name, GL_TEXTURE_MIN_LOD, static_cast<float>(s[kSampMaxMipLevel]));
    }
    sampler_dirty = 0;
}

// The outer bit says that a stage changed, the comparison finds which ones. Textures that are not
// of the plain two-dimensional class count as none and bind name 0.
void GfxDevice::Impl::ApplyTextures() {
    if (!(dirty & kDirtyTextures)) return;
    for (int i = 0; i < kEmulatedTextureStages; ++i) {
        GLuint name = 0;
        if (auto* t = dynamic_cast<GfxTexture*>(state.textures[i])) name = t->impl_->texture;
        if (bound_textures[i] != name) {
            glActiveTexture(GL_TEXTURE0 + i);
            glBindTexture(GL_TEXTURE_2D, name);
            bound_textures[i] = name;
        }
    }
    dirty &= ~kDirtyTextures;
}

// Reduces all states that shape the shader to one comparable value. Fields that do not matter
// under the current states stay zero: otherwise two settings that draw alike would get two
// programs, each to be compiled and switched to.
ProgramKey GfxDevice::Impl::ComputeKey(uint32_t fvf) const {
    const uint32_t* rs = state.rs;
    ProgramKey k;
    // Clears the padding as well as the fields, so that keys made from the same states are the
    // same byte for byte.
    std::memset(&k, 0, sizeof k);
    bool pre = (fvf & kFvfPositionMask) == kFvfXyzRhw;
    k.pretransformed = pre;
    k.has_normal = (fvf & kFvfNormal) != 0;
    k.has_diffuse = (fvf & kFvfDiffuse) != 0;
    k.has_specular = (fvf & kFvfSpecular) != 0;
    // Pre-transformed vertices come with their final colours, so they are never lit, whatever the
    // render state says.
    k.lighting = !pre && rs[kRsLighting];
    k.specular_enable = rs[kRsSpecularEnable] != 0;
    if (k.lighting) {
        k.color_vertex = rs[kRsColorVertex] != 0;
        k.local_viewer = rs[kRsLocalViewer] != 0;
        k.normalize = rs[kRsNormalizeNormals] != 0;
        k.diffuse_src = std::min(rs[kRsDiffuseMaterialSource], 2u);
        k.ambient_src = std::min(rs[kRsAmbientMaterialSource], 2u);
        k.specular_src = std::min(rs[kRsSpecularMaterialSource], 2u);
        k.emissive_src = std::min(rs[kRsEmissiveMaterialSource], 2u);
    }
    if (rs[kRsFogEnable]) {
        k.fog_enable = 1;
        uint32_t table = rs[kRsFogTableMode], vertex = rs[kRsFogVertexMode];
        // Fog by pixel depth takes precedence over fog by vertex. If neither has a valid mode, or
        // the vertices are pre-transformed, the factor is taken from the vertex itself.
        if (table >= kFogExp && table <= kFogLinear) {
            k.table_fog = table;
        } else if (pre || vertex < kFogExp || vertex > kFogLinear) {
            k.vertex_fog = 1;  // the factor comes with the vertex, in specular alpha
        } else {
            // The vertex fog codes are 1 for a factor in the vertex, 2 for linear, 3 for
            // exponential and 4 for squared exponential. 0 means no vertex fog.
            k.vertex_fog = vertex == kFogLinear ? 2 : vertex == kFogExp ? 3 : 4;
            k.range_fog = rs[kRsRangeFogEnable] != 0;
        }
    }
    if (!pre) k.clip_planes = rs[kRsClipPlaneEnable] & 0x3F;
    uint32_t tex_count = (fvf & kFvfTexCountMask) >> kFvfTexCountShift;
    for (int i = 0; i < kEmulatedTextureStages; ++i) {
        const uint32_t* t = state.tss[i];
        uint32_t op = t[kTssColorOp];
        // The first stage that is off or unknown ends the chain, and later ones are ignored even
        // if they are set up.
        if (op < kTopDisable || op > kTopLerp || op == kTopDisable) break;
        ProgramKey::Stage& g = k.stage[i];
        g.color_op = op;
        g.color_arg1 = t[kTssColorArg1] & 0x3F;
        g.color_arg2 = t[kTssColorArg2] & 0x3F;
        g.alpha_op = t[kTssAlphaOp] <= kTopLerp ? t[kTssAlphaOp] : kTopDisable;
        g.alpha_arg1 = t[kTssAlphaArg1] & 0x3F;
        g.alpha_arg2 = t[kTssAlphaArg2] & 0x3F;
        g.has_texture = dynamic_cast<const GfxTexture*>(state.textures[i]) != nullptr;
        if (!g.has_texture) {
            // A stage without a texture reads it as white, and selecting the texture passes
            // the other argument: untextured draws keep their vertex colour and alpha.
            auto swap_select = [](uint32_t op, uint32_t a1, uint32_t a2) -> uint32_t {
                // With the default alpha operation, which selects the texture, a stage without one
                // would make everything opaque white in alpha. After the swap it passes the vertex
                // alpha instead.
                if (op == kTopSelectArg1 && (a1 & kTaSelectMask) == kTaTexture)
                    return kTopSelectArg2;
                if (op == kTopSelectArg2 && (a2 & kTaSelectMask) == kTaTexture)
                    return kTopSelectArg1;
                return op;
            };
            g.color_op = swap_select(g.color_op, g.color_arg1, g.color_arg2);
            g.alpha_op = swap_select(g.alpha_op, g.alpha_arg1, g.alpha_arg2);
        }
        uint32_t index = t[kTssTexCoordIndex] & 0xFFFF;
        g.coord_index = index & 7;
        // A stage may name a coordinate set the vertex format does not have. It then counts as
        // two-dimensional and reads the constant values set in InitGl.
        g.coord_size = index < tex_count ? FvfTexCoordSize(fvf, static_cast<int>(index)) : 2;
        uint32_t gen = (t[kTssTexCoordIndex] >> 16) & 0xF;
        // Coordinates can be generated from the position or normal in view space, which
        // pre-transformed vertices do not have.
        if (!pre && gen >= 1 && gen <= 3) g.texgen = gen;
        g.transform_count = t[kTssTextureTransformFlags] & 0x7;
        if (g.transform_count > 4) g.transform_count = 0;
        g.projected = (t[kTssTextureTransformFlags] & kTtffProjected) ? 1 : 0;
    }
    // Zero in the key means no alpha test. The clamp to 1 to 8 keeps an enabled test from looking
    // like a disabled one.
    if (rs[kRsAlphaTestEnable]) k.alpha_func = std::clamp(rs[kRsAlphaFunc], 1u, 8u);
    return k;
}

// Looks the program up and builds it on the first use of a key, which can make that draw
// noticeably slower. Programs stay until the device goes, so each key is built once.
GlProgram* GfxDevice::Impl::ProgramFor(const ProgramKey& k) {
    auto it = programs.find(k);
    if (it != programs.end()) return it->second.get();
    std::string error;
    GLuint name = BuildFixedFunctionProgram(k, &error);
    if (!name) {
        DebugOutput(("gfx: program: " + error + "\n").c_str());
        // The failure is stored too. Later draws with this key find the empty entry and are
        // refused without another attempt to compile.
        programs.emplace(k, nullptr);
        return nullptr;
    }
    auto p = std::make_unique<GlProgram>();
    p->program = name;
    // A uniform the shader does not use has location -1. OpenGL ignores uploads to it, so most
    // uploads need no check.
    auto loc = [&](const char* n) { return glGetUniformLocation(name, n); };
    p->u_world = loc("u_world");
    p->u_world_view = loc("u_world_view");
    p->u_projection = loc("u_projection");
    p->u_normal_matrix = loc("u_normal_matrix");
    p->u_tex_matrix[0] = loc("u_tex_matrix[0]");
    p->u_tex_matrix[1] = loc("u_tex_matrix[1]");
    p->u_viewport = loc("u_viewport");
    p->u_depth = loc("u_depth");
    p->u_mat_diffuse = loc("u_mat_diffuse");
    p->u_mat_ambient = loc("u_mat_ambient");
    p->u_mat_specular = loc("u_mat_specular");
    p->u_mat_emissive = loc("u_mat_emissive");
    p->u_mat_power = loc("u_mat_power");
    p->u_ambient = loc("u_ambient");
    p->u_light_count = loc("u_light_count");
    p->u_light_type = loc("u_light_type");
    p->u_light_diffuse = loc("u_light_diffuse");
    p->u_light_specular = loc("u_light_specular");
    p->u_light_ambient = loc("u_light_ambient");
    p->u_light_position = loc("u_light_position");
    p->u_light_direction = loc("u_light_direction");
    p->u_light_attenuation = loc("u_light_attenuation");
    p->u_light_spot = loc("u_light_spot");
    p->u_fog = loc("u_fog");
    p->u_fog_color = loc("u_fog_color");
    p->u_tfactor = loc("u_tfactor");
    p->u_alpha_ref = loc("u_alpha_ref");
    p->u_point_size = loc("u_point_size");
    p->u_clip_plane = loc("u_clip_plane");
    p->u_bump = loc("u_bump");
    p->u_bump_lum = loc("u_bump_lum");
    // Setting a uniform needs the program in use. The texture units never change, so they are set
    // once here and not in ApplyUniforms. Clearing `current_program` records that the binding has
    // changed.
    glUseProgram(name);
    glUniform1i(loc("u_sampler0"), 0);
    glUniform1i(loc("u_sampler1"), 1);
    current_program = nullptr;
    GlProgram* raw = p.get();
    programs.emplace(k, std::move(p));
    return raw;
}

// Uploads the groups of uniforms whose version differs from the one this program last got. The
// program must be in use. Comparing per program means that one unused for a while catches up at
// its next draw, while repeated draws with the same states upload nothing.
void GfxDevice::Impl::ApplyUniforms(GlProgram* p) {
    const GfxStateSet& s = state;
    if (p->versions[kUgTransform] != versions[kUgTransform]) {
        p->versions[kUgTransform] = versions[kUgTransform];
        Matrix wv = s.world * s.view;
        // No transposing is asked for: a matrix for row vectors stored row by row has the same
        // layout in memory as one for column vectors stored column by column.
        glUniformMatrix4fv(p->u_world, 1, GL_FALSE, &s.world.m[0][0]);
        glUniformMatrix4fv(p->u_world_view, 1, GL_FALSE, &wv.m[0][0]);
        glUniformMatrix4fv(p->u_projection, 1, GL_FALSE, &s.projection.m[0][0]);
        Matrix inv;
        // Normals need the inverse transpose of the upper 3 x 3 part, or they tilt under uneven
        // scaling. The inverse is worked out only for programs that use it. A matrix without an
        // inverse is replaced by the identity, so the shader gets finite values.
        if (p->u_normal_matrix >= 0) {
            if (!MatrixInverse(&inv, nullptr, wv)) inv = MatrixIdentity();
            Matrix it = MatrixTranspose(inv);
            float n[9] = {it.m[0][0], it.m[0][1], it.m[0][2], it.m[1][0], it.m[1][1],
                          it.m[1][2], it.m[2][0], it.m[2][1], it.m[2][2]};
            glUniformMatrix3fv(p->u_normal_matrix, 1, GL_FALSE, n);
        }
        for (int i = 0; i < kEmulatedTextureStages; ++i)
            if (p->u_tex_matrix[i] >= 0)
                glUniformMatrix4fv(p->u_tex_matrix[i], 1, GL_FALSE,
                                   &s.texture_transform[i].m[0][0]);
        const Viewport& vp = s.viewport;
        glUniform4f(p->u_viewport, static_cast<float>(vp.x), static_cast<float>(vp.y),
                    static_cast<float>(vp.width), static_cast<float>(vp.height));
        // The third value tells the shader whether it has to map depth to OpenGL's own range: 1
        // without clip control, 0 with it.
        glUniform4f(p->u_depth, vp.min_z, vp.max_z, clip_control ? 0.0f : 1.0f, 0.0f);
        if (p->u_clip_plane >= 0)
            glUniform4fv(p->u_clip_plane, kMaxClipPlanes, &s.clip_planes[0][0]);
    }
    // Programs without lighting skip this group and keep their old version, which does no harm as
    // they do not read these values.
    if (p->versions[kUgLighting] != versions[kUgLighting] && p->u_light_count >= 0) {
        p->versions[kUgLighting] = versions[kUgLighting];
        const GfxMaterial& m = s.material;
        glUniform4fv(p->u_mat_diffuse, 1, &m.diffuse.r);
        glUniform4fv(p->u_mat_ambient, 1, &m.ambient.r);
        glUniform4fv(p->u_mat_specular, 1, &m.specular.r);
        glUniform4fv(p->u_mat_emissive, 1, &m.emissive.r);
        glUniform1f(p->u_mat_power, m.power);
        float amb[4];
        ColorToFloats(s.rs[kRsAmbient], amb);
        glUniform4fv(p->u_ambient, 1, amb);
        // The arrays start at zero and are uploaded in full. Slots past the number of active
        // lights hold zeros and not remains of earlier lights.
        int types[kMaxActiveLights] = {};
        float diffuse[kMaxActiveLights][4] = {}, specular[kMaxActiveLights][4] = {},
              ambient[kMaxActiveLights][4] = {}, position[kMaxActiveLights][3] = {},
              direction[kMaxActiveLights][3] = {}, atten[kMaxActiveLights][4] = {},
              spot[kMaxActiveLights][4] = {};
        int n = 0;
        for (const LightSlot& slot : s.lights) {
            // Active lights are packed together in index order, so lights 2 and 7 land in slots 0
            // and 1. Once the slots are full, further active lights are ignored.
            if (!slot.set || !slot.enabled || n == kMaxActiveLights) continue;
            const GfxLight& l = slot.light;
            types[n] = static_cast<int>(l.type);
            std::memcpy(diffuse[n], &l.diffuse, 16);
            std::memcpy(specular[n], &l.specular, 16);
            std::memcpy(ambient[n], &l.ambient, 16);
            Vec3 pos = Vec3TransformCoord(l.position, s.view);
            // The length is restored because a scaling view matrix would change it, and with it
            // the brightness.
            Vec3 dir = Normalize(Vec3TransformNormal(l.direction, s.view));
            std::memcpy(position[n], &pos, 12);
            std::memcpy(direction[n], &dir, 12);
            atten[n][0] = l.attenuation0;
            atten[n][1] = l.attenuation1;
            atten[n][2] = l.attenuation2;
            // A directional light reaches everywhere. The value is close to the largest float, so
            // no distance test against it can fail.
            atten[n][3] = l.type == kLightDirectional ? 3.4e38f : l.range;
            // The angles describe the full width of the cones, so half of each is used. The shader
            // can then compare cosines: an inner cone of 60 degrees gives cos 30, about 0.866.
            spot[n][0] = std::cos(l.theta / 2);
            spot[n][1] = std::cos(l.phi / 2);
            spot[n][2] = l.falloff;
            ++n;
        }
        glUniform1i(p->u_light_count, n);
        glUniform1iv(p->u_light_type, kMaxActiveLights, types);
        glUniform4fv(p->u_light_diffuse, kMaxActiveLights, &diffuse[0][0]);
        glUniform4fv(p->u_light_specular, kMaxActiveLights, &specular[0][0]);
        glUniform4fv(p->u_light_ambient, kMaxActiveLights, &ambient[0][0]);
        glUniform3fv(p->u_light_position, kMaxActiveLights, &position[0][0]);
        glUniform3fv(p->u_light_direction, kMaxActiveLights, &direction[0][0]);
        glUniform4fv(p->u_light_attenuation, kMaxActiveLights, &atten[0][0]);
        glUniform4fv(p->u_light_spot, kMaxActiveLights, &spot[0][0]);
    }
    if (p->versions[kUgFog] != versions[kUgFog]) {
        p->versions[kUgFog] = versions[kUgFog];
        glUniform4f(p->u_fog, AsFloat(s.rs[kRsFogStart]), AsFloat(s.rs[kRsFogEnd]),
                    AsFloat(s.rs[kRsFogDensity]), 0.0f);
        float c[4];
        ColorToFloats(s.rs[kRsFogColor], c);
        glUniform4fv(p->u_fog_color, 1, c);
    }
    if (p->versions[kUgMisc] != versions[kUgMisc]) {
        p->versions[kUgMisc] = versions[kUgMisc];
        float tf[4];
        ColorToFloats(s.rs[kRsTextureFactor], tf);
        glUniform4fv(p->u_tfactor, 1, tf);
        // Only the low eight bits count, and they go over as a number from 0 to 255, not scaled to
        // 1.
        glUniform1f(p->u_alpha_ref, static_cast<float>(s.rs[kRsAlphaRef] & 0xFF));
        glUniform1f(p->u_point_size, AsFloat(s.rs[kRsPointSize]));
        const uint32_t* t = s.tss[0];
        glUniform4f(p->u_bump, AsFloat(t[kTssBumpEnvMat00]), AsFloat(t[kTssBumpEnvMat01]),
                    AsFloat(t[kTssBumpEnvMat10]), AsFloat(t[kTssBumpEnvMat11]));
        glUniform2f(p->u_bump_lum, AsFloat(t[kTssBumpEnvLScale]), AsFloat(t[kTssBumpEnvLOffset]));
    }
}

// Describes the vertex layout of a format to OpenGL. The parts come in a fixed order, and `o`
// moves past each one present. Position, normal, diffuse and one two-float coordinate set start at
// bytes 0, 12, 24 and 28 and make 36 bytes. Nothing is sent if all four inputs match the last
// call.
void GfxDevice::Impl::SetupAttributes(GLuint buffer, uint32_t fvf, uint32_t stride,
                                      uint32_t offset) {
    if (buffer == attrib_buffer && fvf == attrib_fvf && stride == attrib_stride &&
        offset == attrib_offset)
        return;
    attrib_buffer = buffer;
    attrib_fvf = fvf;
    attrib_stride = stride;
    attrib_offset = offset;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    auto at = [&](uintptr_t o) { return reinterpret_cast<const void*>(o + offset); };
    uintptr_t o = 0;
    uint32_t pos = fvf & kFvfPositionMask;
    glEnableVertexAttribArray(0);
    if (pos == kFvfXyzRhw || pos == kFvfXyzw) {
        glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(stride), at(o));
        o += 16;
    } else {
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(stride), at(o));
        o += 12;
        // Blend weights follow the position and are skipped, not used. The format numbers go up by
        // two per weight, so the third one gives 4 * (4 / 2 + 1) = 12 bytes.
        if (pos >= kFvfXyzB1 && pos <= kFvfXyzB5) o += 4 * ((pos - kFvfXyzB1) / 2 + 1);
    }
    if (fvf & kFvfNormal) {
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(stride), at(o));
        o += 12;
    } else {
        glDisableVertexAttribArray(1);
    }
    // A size per vertex takes up its four bytes but is not handed to the shader. Leaving out this
    // step would shift everything behind it.
    if (fvf & kFvfPSize) o += 4;
    if (fvf & kFvfDiffuse) {
        glEnableVertexAttribArray(2);
        // A packed colour lies in memory as blue, green, red, alpha on a little-endian machine.
        // GL_BGRA puts the channels right, and normalising turns 0 to 255 into 0 to 1.
        glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, static_cast<GLsizei>(stride),
                              at(o));
        o += 4;
    } else {
        glDisableVertexAttribArray(2);
    }
    if (fvf & kFvfSpecular) {
        glEnableVertexAttribArray(3);
        glVertexAttribPointer(3, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, static_cast<GLsizei>(stride),
                              at(o));
        o += 4;
    } else {
        glDisableVertexAttribArray(3);
    }
    // The eight coordinate sets take locations 4 to 11. Each can have its own number of floats, so
    // the step depends on the set. Unused sets are switched off, or OpenGL would read them from an
    // earlier buffer.
    uint32_t count = (fvf & kFvfTexCountMask) >> kFvfTexCountShift;
    for (uint32_t i = 0; i < 8; ++i) {
        if (i < count) {
            uint32_t n = FvfTexCoordSize(fvf, static_cast<int>(i));
            glEnableVertexAttribArray(4 + i);
            glVertexAttribPointer(4 + i, static_cast<GLint>(n), GL_FLOAT, GL_FALSE,
                                  static_cast<GLsizei>(stride), at(o));
            o += 4 * n;
        } else {
            glDisableVertexAttribArray(4 + i);
        }
    }
}

// Brings OpenGL in line with the shadowed states before a draw. The framebuffer comes first, as it
// can mark other states dirty, and uniforms come last, as they need the right program in use.
// False means nothing may be drawn: either the vertex format is invalid or its program could not
// be built.
bool GfxDevice::Impl::PrepareDraw(uint32_t fvf) {
    if (FvfStride(fvf) == 0) return false;
    if (dirty & kDirtyFramebuffer) {
        ApplyFramebuffer();
        dirty &= ~kDirtyFramebuffer;
    }
    ApplyFixedState();
    if (sampler_dirty) ApplySamplers();
    ApplyTextures();
    if (!key_valid || (dirty & kDirtyKey) || fvf != key_fvf) {
        ProgramKey k = ComputeKey(fvf);
        key_fvf = fvf;
        dirty &= ~kDirtyKey;
        // A changed state often leads to the same key, for instance when a value is set and set
        // back. The program lookup and the switch are then skipped.
        if (!key_valid || !(k == key)) {
            key = k;
            key_valid = true;
            GlProgram* p = ProgramFor(key);
            if (p != current_program) {
                current_program = p;
                if (p) glUseProgram(p->program);
                ++frame_stats.program_switches;
                ++total_stats.program_switches;
            }
        }
    }
    if (!current_program) return false;
    ApplyUniforms(current_program);
    // Whatever the draw writes, the copy in memory of the target is now old.
    render_target->impl_->image->cpu_valid = false;
    render_target->impl_->image->uniform = false;
    return true;
}

// Counts twice: the frame's numbers start over at each Present, the totals run for the device's
// whole life.
void GfxDevice::Impl::CountDraw(uint32_t primitives) {
    ++frame_stats.draw_calls;
    ++total_stats.draw_calls;
    frame_stats.primitives += primitives;
    total_stats.primitives += primitives;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Drawing

GfxResult GfxDevice::BeginScene() {
    // The flag only enforces the order of calls: scenes do not nest, and the draw methods refuse
    // to work outside one. Clear and Present do not look at it.
    Impl& d = *impl_;
    if (d.in_scene) return kGfxInvalidCall;
    d.in_scene = true;
    return kGfxOk;
}

GfxResult GfxDevice::EndScene() {
    Impl& d = *impl_;
    if (!d.in_scene) return kGfxInvalidCall;
    d.in_scene = false;
    return kGfxOk;
}

// Clears colour and stencil at once but only notes depth clears. Arguments are checked even on a
// lost device, which then reports success without doing anything.
GfxResult GfxDevice::Clear(uint32_t count, const GfxRect* rects, uint32_t flags, uint32_t color,
                           float z, uint32_t stencil) {
    Impl& d = *impl_;
    if ((flags & (kClearZBuffer | kClearStencil)) && !d.depth_stencil) return kGfxInvalidCall;
    if (count > 0 && !rects) return kGfxInvalidCall;
    if (d.loss != Impl::Loss::None) return kGfxOk;
    d.Use();
    if (d.dirty & kDirtyFramebuffer) {
        d.ApplyFramebuffer();
        d.dirty &= ~kDirtyFramebuffer;
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, d.draw_fbo);
    GLbitfield mask = 0;
    if (flags & kClearTarget) {
        float c[4];
        ColorToFloats(color, c);
        glClearColor(c[0], c[1], c[2], c[3]);
        // OpenGL's clear obeys the write masks, whereas this call is meant to clear all channels
        // whatever the render state. The masks changed here are restored through the dirty bits at
        // the end.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        mask |= GL_COLOR_BUFFER_BIT;
        d.render_target->impl_->image->cpu_valid = false;
    }
    // Depth clears wait for a draw that reads them (ClearedDepth).
    const bool depth = (flags & kClearZBuffer) != 0;
    if (flags & kClearStencil) {
        glClearStencil(static_cast<GLint>(stencil));
        glStencilMask(0xFF);
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    // A clear covers the viewport (and the scissor rectangle when the test is on).
    const Viewport& vp = d.state.viewport;
    GfxRect area{static_cast<int32_t>(vp.x), static_cast<int32_t>(vp.y),
                 static_cast<int32_t>(vp.x + vp.width), static_cast<int32_t>(vp.y + vp.height)};
    if (d.state.rs[kRsScissorTestEnable]) {
        const GfxRect& s = d.state.scissor;
        area = {std::max(area.left, s.left), std::max(area.top, s.top),
                std::min(area.right, s.right), std::min(area.bottom, s.bottom)};
    }
    glEnable(GL_SCISSOR_TEST);
    const GfxImage& target = *d.render_target->impl_->image;
    // The area is cut to the size of the target and, if there is one, of the depth buffer. The
    // rectangles noted for depth thus never reach outside the image they belong to.
    area.right = std::min(area.right, static_cast<int32_t>(target.width));
    area.bottom = std::min(area.bottom, static_cast<int32_t>(target.height));
    if (d.depth_stencil) {
        const GfxImage& depth = *d.depth_stencil->impl_->image;
        area.right = std::min(area.right, static_cast<int32_t>(depth.width));
        area.bottom = std::min(area.bottom, static_cast<int32_t>(depth.height));
    }
    // Cuts each rectangle to the area and drops it if nothing is left. A clear of depth alone
    // stops after noting it and sends nothing.
    auto clear_rect = [&](const GfxRect& r) {
        GfxRect c{std::max(area.left, r.left), std::max(area.top, r.top),
                  std::min(area.right, r.right), std::min(area.bottom, r.bottom)};
        if (c.right <= c.left || c.bottom <= c.top) return;
        if (depth) d.ClearedDepth(c, std::clamp(z, 0.0f, 1.0f));
        if (mask & GL_COLOR_BUFFER_BIT) {
            ++d.frame_stats.color_clears;
            ++d.total_stats.color_clears;
        }
        if (mask & GL_STENCIL_BUFFER_BIT) {
            ++d.frame_stats.depth_clears;
            ++d.total_stats.depth_clears;
        }
        if (!mask) return;
        glScissor(c.left, c.top, c.right - c.left, c.bottom - c.top);
        DriverAllocationScope driver;
        glClear(mask);
    };
    if (mask || depth) {
        // No rectangles means the whole area. Each given one is cleared on its own, since the
        // scissor holds a single rectangle.
        if (count == 0)
            clear_rect(area);
        else
            for (uint32_t i = 0; i < count; ++i) clear_rect(rects[i]);
    }
    if (mask & GL_COLOR_BUFFER_BIT)
        d.render_target->impl_->image->uniform = count == 0 && area.left <= 0 && area.top <= 0 &&
                                                 area.right >= static_cast<int32_t>(target.width) &&
                                                 area.bottom >= static_cast<int32_t>(target.height);
    d.dirty |= kDirtyColorMask | kDirtyDepth | kDirtyStencil | kDirtyScissor;
    return kGfxOk;
}

// Reserves room for streamed vertices and returns it mapped. On success the buffer stays bound and
// mapped, so the caller must fill it and unmap before drawing. On failure nothing is reserved.
bool GfxDevice::Impl::MakeStreamSpace(size_t bytes, uint32_t stride, size_t* offset, void** data) {
    // The start is rounded up to a multiple of the stride, so it can be given as a vertex number.
    // With 100 bytes used and a stride of 24 the data starts at 120, which is vertex 5.
    size_t off = (stream_vbo_used + stride - 1) / stride * stride;
    glBindBuffer(GL_ARRAY_BUFFER, stream_vbo);
    attrib_buffer = ~0u;
    // Unsynchronised mapping does not wait for the graphics card. This holds only because each
    // call writes behind everything written so far, where no pending draw reads.
    GLbitfield access = GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT;
    if (off + bytes > stream_vbo_size) {
        // Orphan the buffer: the draws still reading the old storage keep it.
        stream_vbo_size = std::max<size_t>(4u << 20, bytes * 2);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(stream_vbo_size), nullptr,
                     GL_STREAM_DRAW);
        off = 0;
    }
    void* p = glMapBufferRange(GL_ARRAY_BUFFER, static_cast<GLintptr>(off),
                               static_cast<GLsizeiptr>(bytes), access);
    if (!p) return false;
    *offset = off;
    *data = p;
    stream_vbo_used = off + bytes;
    return true;
}

// Draws from the caller's memory by copying the vertices into the stream buffer. They are measured
// before PrepareDraw, because the decision about the depth test reads the result.
GfxResult GfxDevice::DrawPrimitiveUP(uint32_t type, uint32_t primitive_count, const void* vertices,
                                     uint32_t stride) {
    Impl& d = *impl_;
    uint32_t n = VertexCount(type, primitive_count);
    if (!vertices || stride == 0 || GlPrimitive(type) == GL_NONE) return kGfxInvalidCall;
    if (!d.in_scene) return kGfxInvalidCall;
    // The call leaves stream 0 and the index buffer unbound. It happens before the check for a
    // lost device, so the state afterwards is the same either way.
    SetStreamSource(0, nullptr, 0, 0);
    SetIndices(nullptr);
    if (d.loss != Impl::Loss::None || n == 0) return kGfxOk;
    d.Use();
    const auto* bytes_in = static_cast<const uint8_t*>(vertices);
    d.MeasureBounds(bytes_in, stride, 0, n);
    if (!d.PrepareDraw(d.state.fvf)) return kGfxInvalidCall;
    size_t bytes = static_cast<size_t>(n) * stride, off = 0;
    void* dst = nullptr;
    if (!d.MakeStreamSpace(bytes, stride, &off, &dst)) return kGfxOutOfVideoMemory;
    std::memcpy(dst, vertices, bytes);
    glUnmapBuffer(GL_ARRAY_BUFFER);
    d.SetupAttributes(d.stream_vbo, d.state.fvf, stride, 0);
    {
        DriverAllocationScope driver;
        // The attributes were set up from the start of the buffer, and the data's place is given
        // as the first vertex instead.
        glDrawArrays(GlPrimitive(type), static_cast<GLint>(off / stride), static_cast<GLsizei>(n));
    }
    d.CountDraw(primitive_count);
    if (d.recorder) d.Record(type, bytes_in, stride, 0, n, nullptr, 0);
    return kGfxOk;
}

// Like the draw above, with indices streamed through a second buffer. The depth bounds are marked
// unknown because vertices are not measured for indexed draws, which keeps the depth test on.
GfxResult GfxDevice::DrawIndexedPrimitiveUP(uint32_t type, uint32_t min_index,
                                            uint32_t vertex_count, uint32_t primitive_count,
                                            const void* indices, GfxFormat index_format,
                                            const void* vertices, uint32_t stride) {
    Impl& d = *impl_;
    uint32_t n = VertexCount(type, primitive_count);
    if (!vertices || !indices || stride == 0 || GlPrimitive(type) == GL_NONE)
        return kGfxInvalidCall;
    if (index_format != kFmtIndex16 && index_format != kFmtIndex32) return kGfxInvalidCall;
    if (!d.in_scene) return kGfxInvalidCall;
    SetStreamSource(0, nullptr, 0, 0);
    SetIndices(nullptr);
    if (d.loss != Impl::Loss::None || n == 0) return kGfxOk;
    d.Use();
    d.bounds.known = false;
    if (!d.PrepareDraw(d.state.fvf)) return kGfxInvalidCall;
    size_t isize = index_format == kFmtIndex16 ? 2 : 4;
    // The indices may reach vertices 0 to min_index + vertex_count - 1; only the vertices
    // up to the highest one they name are copied.
    uint64_t highest = 0;
    // With `min_index` 10 and five vertices, indices 10 to 14 are valid. If the highest one used
    // is 12, thirteen vertices are copied, from 0 on, so the indices can be used unchanged.
    if (!IndicesWithin(indices, isize, n, 0, min_index, uint64_t{min_index} + vertex_count,
                       &highest))
        return kGfxInvalidCall;
    size_t vbytes = static_cast<size_t>(highest + 1) * stride, off = 0;
    void* dst = nullptr;
    if (!d.MakeStreamSpace(vbytes, stride, &off, &dst)) return kGfxOutOfVideoMemory;
    std::memcpy(dst, vertices, vbytes);
    glUnmapBuffer(GL_ARRAY_BUFFER);
    d.SetupAttributes(d.stream_vbo, d.state.fvf, stride, 0);
    size_t ibytes = n * isize;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d.stream_ibo);
    // The start is rounded up to four bytes, so 6 used bytes give 8. That suits both index sizes,
    // which may take turns in the same buffer.
    size_t ioff = (d.stream_ibo_used + 3) / 4 * 4;
    if (ioff + ibytes > d.stream_ibo_size) {
        d.stream_ibo_size = std::max<size_t>(1u << 20, ibytes * 2);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(d.stream_ibo_size), nullptr,
                     GL_STREAM_DRAW);
        ioff = 0;
    }
    void* ip = glMapBufferRange(
        GL_ELEMENT_ARRAY_BUFFER, static_cast<GLintptr>(ioff), static_cast<GLsizeiptr>(ibytes),
        GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
    if (!ip) return kGfxOutOfVideoMemory;
    std::memcpy(ip, indices, ibytes);
    glUnmapBuffer(GL_ELEMENT_ARRAY_BUFFER);
    d.stream_ibo_used = ioff + ibytes;
    DriverAllocationScope driver;
    // The indices count from the caller's first vertex. The base vertex adds the place where the
    // copy starts in the stream buffer.
    glDrawElementsBaseVertex(GlPrimitive(type), static_cast<GLsizei>(n),
                             isize == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                             reinterpret_cast<const void*>(ioff), static_cast<GLint>(off / stride));
    d.CountDraw(primitive_count);
    if (d.recorder)
        d.Record(type, static_cast<const uint8_t*>(vertices), stride, 0, n, indices, isize);
    return kGfxOk;
}

// Draws from the bound vertex buffer. A locked buffer is refused, since its content may be
// incomplete.
GfxResult GfxDevice::DrawPrimitive(uint32_t type, uint32_t start_vertex, uint32_t primitive_count) {
    Impl& d = *impl_;
    uint32_t n = VertexCount(type, primitive_count);
    const StreamBinding& s = d.state.streams[0];
    if (!s.buffer || s.stride == 0 || GlPrimitive(type) == GL_NONE) return kGfxInvalidCall;
    if (!d.in_scene) return kGfxInvalidCall;
    if (d.loss != Impl::Loss::None || n == 0) return kGfxOk;
    GfxVertexBuffer::Impl& vb = *s.buffer->impl_;
    if (vb.locked) return kGfxInvalidCall;
    // Worked out in 64 bits, so that a large start cannot wrap around and pass. Three vertices
    // from number 2 on with a stride of 20 need 100 bytes.
    if (s.offset + (uint64_t{start_vertex} + n) * s.stride > vb.desc.size) return kGfxInvalidCall;
    d.Use();
    // The buffer's copy in memory serves to measure and record the draw, so nothing has to be read
    // back from OpenGL.
    const uint8_t* data = vb.cpu.data() + s.offset;
    d.MeasureBounds(data, s.stride, start_vertex, n);
    if (!d.PrepareDraw(d.state.fvf)) return kGfxInvalidCall;
    d.SetupAttributes(vb.buffer, d.state.fvf, s.stride, s.offset);
    {
        DriverAllocationScope driver;
        glDrawArrays(GlPrimitive(type), static_cast<GLint>(start_vertex), static_cast<GLsizei>(n));
    }
    d.CountDraw(primitive_count);
    if (d.recorder) d.Record(type, data, s.stride, start_vertex, n, nullptr, 0);
    return kGfxOk;
}

// The two unnamed arguments, a range of vertices given by the caller, are ignored. What may be
// drawn follows from the buffers themselves, and each index is checked against them.
GfxResult GfxDevice::DrawIndexedPrimitive(uint32_t type, int32_t base_vertex, uint32_t, uint32_t,
                                          uint32_t start_index, uint32_t primitive_count) {
    Impl& d = *impl_;
    uint32_t n = VertexCount(type, primitive_count);
    const StreamBinding& s = d.state.streams[0];
    if (!s.buffer || !d.state.indices || s.stride == 0 || GlPrimitive(type) == GL_NONE)
        return kGfxInvalidCall;
    if (!d.in_scene) return kGfxInvalidCall;
    if (d.loss != Impl::Loss::None || n == 0) return kGfxOk;
    GfxVertexBuffer::Impl& vb = *s.buffer->impl_;
    GfxIndexBuffer::Impl& ib = *d.state.indices->impl_;
    if (vb.locked || ib.locked) return kGfxInvalidCall;
    size_t isize = ib.desc.format == kFmtIndex32 ? 4 : 2;
    if ((static_cast<uint64_t>(start_index) + n) * isize > ib.desc.size) return kGfxInvalidCall;
    // Counts only complete vertices behind the offset: 1000 bytes with offset 40 and stride 32
    // give 30. The test first keeps the unsigned subtraction from wrapping when the offset lies
    // past the end.
    const uint64_t vertices = s.offset < vb.desc.size ? (vb.desc.size - s.offset) / s.stride : 0;
    if (!IndicesWithin(ib.cpu.data() + size_t{start_index} * isize, isize, n, base_vertex, 0,
                       vertices))
        return kGfxInvalidCall;
    d.Use();
    d.bounds.known = false;
    if (!d.PrepareDraw(d.state.fvf)) return kGfxInvalidCall;
    d.SetupAttributes(vb.buffer, d.state.fvf, s.stride, s.offset);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib.buffer);
    {
        DriverAllocationScope driver;
        glDrawElementsBaseVertex(GlPrimitive(type), static_cast<GLsizei>(n),
                                 isize == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                                 reinterpret_cast<const void*>(start_index * isize), base_vertex);
    }
    d.CountDraw(primitive_count);
    if (d.recorder)
        d.Record(type, vb.cpu.data() + s.offset + static_cast<ptrdiff_t>(base_vertex) * s.stride,
                 s.stride, 0, n, ib.cpu.data() + start_index * isize, isize);
    return kGfxOk;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Present, loss and reset

namespace {

// The largest rectangle of the source's shape that fits the window, centred: the picture is
// scaled once and never distorted.
GfxRect FitInto(const GfxRect& source, int width, int height) {
    // For 800 x 600 in a window of 1920 x 1080, the window is too wide: the height stays 1080, the
    // width becomes 1440, and bars of 240 remain on each side. The shapes are compared by cross
    // products in 64 bits, without rounding. An empty source or window gives the whole window.
    const int64_t sw = source.right - source.left, sh = source.bottom - source.top;
    if (sw <= 0 || sh <= 0 || width <= 0 || height <= 0) return GfxRect{0, 0, width, height};
    int64_t w = width, h = height;
    if (w * sh > h * sw)
        w = h * sw / sh;
    else
        h = w * sh / sw;
    const auto left = static_cast<int32_t>((width - w) / 2);
    const auto top = static_cast<int32_t>((height - h) / 2);
    return GfxRect{left, top, left + static_cast<int32_t>(w), top + static_cast<int32_t>(h)};
}

}  // namespace

// Shows the back buffer by one of four ways: a clear for a picture of one colour, a plain copy, a
// draw that scales, or a scaling blit if the present program is not available. All of them place
// the same rectangle; they differ in cost. A lost device shows nothing and reports the loss.
GfxResult GfxDevice::Present(const GfxRect* source, const GfxRect* dest, Window* override_window,
                             const void*) {
    Impl& d = *impl_;
    if (d.loss != Impl::Loss::None) return kGfxDeviceLost;
    d.Use();
    // The finished frame's numbers are kept for LastFrameStats, and counting starts over with what
    // follows.
    d.last_frame_stats = d.frame_stats;
    d.frame_stats = GfxFrameStats{};
    (void)override_window;  // one window per device: the context's
    int dw = 0, dh = 0;
    GetGlDrawableSize(d.context, &dw, &dh);
    const GfxImage& bb = *d.back_buffer->impl_->image;
    // Without a source the whole back buffer is shown, and without a destination it is fitted into
    // the window. A destination given by the caller is taken as it is, so it may distort the
    // picture, and no bars are drawn around it.
    GfxRect src =
        source ? *source
               : GfxRect{0, 0, static_cast<int32_t>(bb.width), static_cast<int32_t>(bb.height)};
    GfxRect dst = dest ? *dest : FitInto(src, dw, dh);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Clears and blits obey the scissor, and clears also the colour mask. Both could still hold
    // values of the last draw.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    DriverAllocationScope driver;
    if (!dest && (dst.left > 0 || dst.top > 0)) {
        // Bars where the picture, keeping its shape, leaves the window uncovered.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // Same size or a whole multiple: every pixel repeated, exact and cheap; else filtered.
    const int32_t sw = src.right - src.left, sh = src.bottom - src.top;
    const int32_t tw = dst.right - dst.left, th = dst.bottom - dst.top;
    // 800 x 600 shown at 1600 x 1200 is exactly twice the size both ways and qualifies. 1600 x 600
    // does not, as the factors 2 and 1 differ.
    const bool whole_multiple =
        sw > 0 && sh > 0 && tw % sw == 0 && th % sh == 0 && tw / sw == th / sh && tw >= sw;
    if (bb.uniform && dw > 0 && dh > 0) {
        // A picture of one colour (a frame only cleared, as the first one and the black ones
        // between scenes) is shown by clearing its place in the window to it: the same
        // pixels as drawing it scaled, without the draw. The colour as the back buffer
        // stores it, read back in the window's eight bits a channel, so that formats of
        // fewer bits show it widened as drawing would.
        d.AttachImage(GL_READ_FRAMEBUFFER, d.read_fbo, bb);
        GLubyte texel[4] = {0, 0, 0, 255};
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        const GLfloat c[3] = {texel[0] / 255.0f, texel[1] / 255.0f, texel[2] / 255.0f};
        // AttachImage bound only the read side; the window is named again as the place to clear.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glEnable(GL_SCISSOR_TEST);
        // Rectangles here count from the top, OpenGL's window from the bottom. The lower edge in
        // the window is therefore the height minus `bottom`.
        glScissor(dst.left, dh - dst.bottom, dst.right - dst.left, dst.bottom - dst.top);
        glClearColor(c[0], c[1], c[2], 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    } else if (dw > 0 && dh > 0 && sw == tw && sh == th && bb.window_order) {
        // Unscaled from a back buffer in the window's byte order: a plain copy, which the
        // driver may serve without drawing.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, d.read_fbo);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, bb.texture,
                               0);
        // The destination's two y values are given in reverse order, which makes the blit turn the
        // picture over: the first row of the back buffer goes to the top of the window.
        glBlitFramebuffer(src.left, src.top, src.right, src.bottom, dst.left, dh - dst.top,
                          dst.right, dh - dst.bottom, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    } else if (dw > 0 && dh > 0 && d.EnsurePresentProgram()) {
        // The scaling draw must not be affected by the program's states, so everything that could
        // clip, blend or reject pixels is switched off. ForgetGlBindings below marks all of it to
        // be set again.
        glViewport(0, 0, dw, dh);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_CULL_FACE);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        for (int i = 0; i < kMaxClipPlanes; ++i) glDisable(GL_CLIP_DISTANCE0 + i);
        glUseProgram(d.present_program);
        glBindVertexArray(d.present_vao);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, bb.texture);
        glBindSampler(0, d.present_samplers[whole_multiple ? 0 : 1]);
        // The back buffer's rows run top-down; the window's bottom-up.
        const float fw = static_cast<float>(dw), fh = static_cast<float>(dh);
        // Turns the window rectangle into OpenGL's range of -1 to 1, with y pointing up. A left
        // edge at 240 of 1920 becomes -0.75, and a top edge at 0 becomes 1.
        glUniform4f(d.u_present_rect, dst.left / fw * 2 - 1, 1 - dst.bottom / fh * 2,
                    dst.right / fw * 2 - 1, 1 - dst.top / fh * 2);
        const float bw = static_cast<float>(bb.width), bh = static_cast<float>(bb.height);
        glUniform4f(d.u_present_uv, src.left / bw, src.bottom / bh, src.right / bw, src.top / bh);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        // The back buffer is drawn into again next frame: it must not stay bound for reading.
        glBindTexture(GL_TEXTURE_2D, 0);
        d.ForgetGlBindings();
    } else {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, d.read_fbo);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, bb.texture,
                               0);
        glBlitFramebuffer(src.left, src.top, src.right, src.bottom, dst.left, dh - dst.top,
                          dst.right, dh - dst.bottom, GL_COLOR_BUFFER_BIT,
                          whole_multiple ? GL_NEAREST : GL_LINEAR);
    }
    d.dirty |= kDirtyColorMask;
    // The overlay draws with the same context and may change any binding, so the device forgets
    // what it knew. It runs before the swap and thus appears in the same frame.
    if (d.overlay) {
        d.overlay(dw, dh);
        d.ForgetGlBindings();
    }
    SwapGlContext(d.context);
    // The window's framebuffer is bound now. These marks make the next draw or clear go back to
    // the device's own framebuffer and attach its images again.
    d.dirty |= kDirtyFramebuffer | kDirtyScissor;
    d.bound_fbo_color = d.bound_fbo_depth = ~0u;
    // The frames only cleared while the start-up loads have time to spare; the first is
    // the one the player waits for.
    if (++d.presents > 1 && bb.uniform) d.EnsurePresentProgram();
    return kGfxOk;
}

// Copies the window's pixels with the top row first, one 32-bit word each with alpha in the top
// byte.
GfxResult GfxDevice::ReadWindowPixels(std::vector<uint32_t>* argb, uint32_t* width,
                                      uint32_t* height) {
    Impl& d = *impl_;
    if (!argb || !width || !height) return kGfxInvalidCall;
    d.Use();
    int w = 0, h = 0;
    GetGlDrawableSize(d.context, &w, &h);
    if (w <= 0 || h <= 0) return kGfxFail;
    const auto row = static_cast<size_t>(w);
    std::vector<uint32_t> bottom_up(row * static_cast<size_t>(h));
    // Errors left over from earlier calls are cleared away, so the check at the end reports only
    // what happened in here.
    while (glGetError() != GL_NO_ERROR) {
    }
    // Reads re-attach the read framebuffer each time, so leaving it unbound here is safe.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    GLint buffer = GL_BACK;
    glGetIntegerv(GL_DRAW_BUFFER, &buffer);
    glReadBuffer(static_cast<GLenum>(buffer));
    glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, bottom_up.data());
    argb->resize(bottom_up.size());
    // OpenGL delivers the bottom row first, so the rows are copied in reverse. In a picture of
    // three rows, the first one written is row 2 of the read data.
    for (int y = 0; y < h; ++y)
        std::copy_n(bottom_up.begin() + static_cast<ptrdiff_t>(row * (h - 1 - y)), row,
                    argb->begin() + static_cast<ptrdiff_t>(row * y));
    *width = static_cast<uint32_t>(w);
    *height = static_cast<uint32_t>(h);
    return glGetError() == GL_NO_ERROR ? kGfxOk : kGfxFail;
}

// The caller's view of the loss: wait while the device is lost, and call Reset once it reports
// that it was not reset.
GfxResult GfxDevice::TestCooperativeLevel() {
    switch (impl_->loss) {
        case Impl::Loss::Lost:
            return kGfxDeviceLost;
        case Impl::Loss::NotReset:
            return kGfxDeviceNotReset;
        default:
            return kGfxOk;
    }
}

// Moves the device through the stages of a loss. Ending it does not make the device usable at
// once, but leaves it waiting for Reset. Passing false when the device is not lost changes
// nothing.
void GfxDevice::ForceDeviceLoss(bool lost) {
    Impl& d = *impl_;
    if (lost)
        d.loss = Impl::Loss::Lost;
    else if (d.loss == Impl::Loss::Lost)
        d.loss = Impl::Loss::NotReset;
}

// Rebuilds the back buffers with new parameters and sets all states to their defaults. It is
// refused during a loss and possible afterwards, or at any time without one. On success the
// completed parameters go back to the caller.
GfxResult GfxDevice::Reset(GfxPresentParams* params) {
    Impl& d = *impl_;
    if (d.loss == Impl::Loss::Lost) return kGfxDeviceLost;
    if (!params) return kGfxInvalidCall;
    d.Use();
    d.in_scene = false;
    // The device's own bindings go first, so that resources the program has already released
    // really disappear and do not count as still alive in the loop below.
    d.ReleaseBindings();
    for (GfxResource* r : d.live) {
        // Resources of other pools may outlive a reset. A single one in the default pool stops it;
        // the device then gets its old back buffer as target again and waits for another attempt.
        if (r->Pool() == kPoolDefault) {
            // Resources of the old device configuration must be gone first.
            d.loss = Impl::Loss::NotReset;
            d.render_target = d.back_buffer;
            d.render_target->AddRef();
            d.depth_stencil = d.auto_depth;
            if (d.depth_stencil) d.depth_stencil->AddRef();
            d.dirty |= kDirtyFramebuffer;
            return kGfxInvalidCall;
        }
    }
    GfxPresentParams old = d.params;
    d.params = *params;
    // A caller that names no window keeps the one the device already has.
    if (!d.params.device_window) d.params.device_window = old.device_window;
    GfxResult r = d.CreateBackBuffers();
    if (GfxFailed(r)) {
        // The new buffers could not be made, so the old parameters are used to build them again.
        // The error is still returned, and the device asks for another Reset.
        d.params = old;
        d.CreateBackBuffers();
        d.loss = Impl::Loss::NotReset;
        d.ResetStates();
        return r;
    }
    d.ResetStates();
    d.loss = Impl::Loss::None;
    *params = d.params;
    return kGfxOk;
}

}  // namespace platform
