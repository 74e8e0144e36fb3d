// A field's frame: the environment on the device, the background, sky and reflection
// textures, the reflection rendered from the mirrored camera, the background in one of its
// four forms, then the mesh in its fixed sequence of blend-mode and layer passes.
//
// Index: [SECTION] Colours, [SECTION] Environment, [SECTION] Textures, [SECTION] Background,
// [SECTION] Draw, [SECTION] Passes
#include <algorithm>
#include <cmath>
#include <cstring>

#include "battle/stage/field.h"
#include "battle/stage/field_internal.h"
#include "foundation/d3d_application.h"
#include "foundation/geometry.h"
#include "foundation/resource_paths.h"
#include "foundation/transform_snapshot.h"

using namespace platform;

namespace {

// The result can be null. Apply and Draw test it before any other device work; the drawing helpers
// below use it unchecked and so must only run after such a test.
GfxDevice* Dev() {
    return D3D_Device();
}

constexpr float kTwoPi = 6.2831853f;

// [SECTION] Colours

// Every channel, alpha too, times the brightness, clamped and rounded.
uint32_t Bright(uint32_t colour, float brightness) {
    // Full brightness returns the colour untouched, which skips the trip through floating point.
    if (brightness == 1.0f) return colour;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        float v = static_cast<float>((colour >> shift) & 0xFF) / 255.0f * brightness;
        // A NaN is turned into 0 first, because clamp lets NaN through and converting it to an
        // integer is undefined.
        v = std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f);
        // Adding 0.5 before the cast rounds to nearest: an alpha of 0xFF at brightness 0.5 gives
        // 127.5 + 0.5 = 128, so 0x80 goes back to its own byte.
        out |= static_cast<uint32_t>(v * 255 + 0.5f) << shift;
    }
    return out;
}

GfxColorValue Bright(GfxColorValue c, float b) {
    // Unlike the packed version, this one does not clamp: a brightness above 1 can push light
    // channels past 1, and Argb clamps them when it packs a light's colour.
    if (b == 1.0f) return c;
    return {c.r * b, c.g * b, c.b * b, c.a * b};
}

uint32_t Argb(const GfxColorValue& c) {
    const auto ch = [](float v) {
        // The clamp comes before the scaling so that a channel above 1 cannot spill into the bits
        // of its neighbour.
        return static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255 + 0.5f);
    };
    return ch(c.a) << 24 | ch(c.r) << 16 | ch(c.g) << 8 | ch(c.b);
}

}  // namespace

// [SECTION] Environment

void FieldEnvironment::Apply() const {
    GfxDevice* d = Dev();
    if (!d) return;
    // Read from left to right for a row vector: step back by the distance, tilt by the elevation,
    // turn by the azimuth, then move to the target. With the default elevation (20 degrees),
    // distance 80, azimuth 0 and target at the origin, the eye lands near (0, 27.4, -75.2).
    const Matrix m = MatrixTranslation(0, 0, -distance) * MatrixRotationX(elevation) *
                     MatrixRotationY(azimuth) *
                     MatrixTranslation(cameraTarget.x, cameraTarget.y, cameraTarget.z);
    const Vec3 eye = Vec3TransformCoord({0, 0, 0}, m);
    D3D_SetLookAt(eye, cameraTarget, {0, 1, 0});
    D3D_SetPerspective(fieldOfView, aspect, nearPlane, farPlane);
    d->SetRenderState(kRsLighting, lightEnabled ? 1 : 0);
    if (lightEnabled) {
        // The light is copied because the fade must not touch the stored record; scaling in place
        // would darken it again on each call. Diffuse and ambient follow the brightness, specular
        // stays as read.
        GfxLight l = light;
        l.diffuse = Bright(l.diffuse, brightness);
        l.ambient = Bright(l.ambient, brightness);
        d->SetLight(0, &l);
        d->LightEnable(0, 1);
    }
    d->SetRenderState(kRsAmbient, Bright(ambientColor, brightness));
    d->SetRenderState(kRsSpecularEnable, specularEnabled ? 1 : 0);
    d->SetRenderState(kRsFogEnable, fogEnabled ? 1 : 0);
    if (fogEnabled) {
        d->SetRenderState(kRsFogColor, Bright(fogColor, brightness));
        d->SetRenderState(kRsRangeFogEnable, 1);
        // Vertex fog is preferred and table fog is the fallback when the device refuses it. The
        // other mode is set to none in both branches, so that fog is not asked for twice.
        if (GfxFailed(d->SetRenderState(kRsFogVertexMode, kFogLinear))) {
            d->SetRenderState(kRsFogTableMode, kFogLinear);
            d->SetRenderState(kRsFogVertexMode, kFogNone);
        } else {
            d->SetRenderState(kRsFogTableMode, kFogNone);
        }
        // Render states are 32-bit integers, so the distances are passed as the bit pattern of the
        // float, not as a converted number. CaptureFog reverses this when it reads them back.
        d->SetRenderState(kRsFogStart, FieldFloatBits(fogStart));
        d->SetRenderState(kRsFogEnd, FieldFloatBits(fogEnd));
    }
}

// [SECTION] Textures

namespace {

// Names from the environment text are plain file names inside "mesh\map\".
Ref<D3DTexture> LoadMapPicture(const std::string& name) {
    Ref<D3DTexture> t;
    // An empty name, one with a slash, backslash or colon, or one containing two dots in a row
    // gives a null texture without a load. "a..b.bmp" is therefore refused as well.
    if (name.empty() || name.find_first_of("\\/:") != std::string::npos ||
        name.find("..") != std::string::npos)
        return t;
    D3D_LoadTextureOrNone(GetFileName(PathKind::FieldMesh, name.c_str()), t.out(), 0, 0, 0,
                          kPoolManaged, kD3DXFilterNone);
    return t;
}

}  // namespace

// Runs at the start of each Draw and creates only what is absent. A failed load or creation clears
// the matching flag, so the attempt is not repeated every frame.
void Field::PrepareTextures(const FieldEnvironment& e) {
    const int32_t level = std::clamp(TheFieldSettings().reflectLevel, 0, 3);
    if (level != 0 && (flags & kMatReflect)) {
        // The sky picture is loaded only while reflections are on, because Draw uses it solely
        // inside the reflection render.
        if ((flags & kFieldWantsSky) && !e.skyImage.empty() && !sky) {
            sky = LoadMapPicture(e.skyImage);
            if (!sky) flags &= ~kFieldWantsSky;
        }
        // Levels 1, 2 and 3 give a square of 256, 512 and 1024 texels. A changed level no longer
        // matches the existing width, so the texture is made anew.
        const uint32_t side = 256u << (level - 1);
        if (!reflection || reflection->textureWidth != side) {
            reflection.reset();
            D3DTexture* t = nullptr;
            // Render targets must live in the default pool. Creation may report success without an
            // underlying texture, so both are tested, and an object that was handed out anyway is
            // released.
            if (GfxFailed(D3D_CreateTexture(&t, side, side, kUsageRenderTarget, 0, kPoolDefault)) ||
                !t->texture) {
                if (t) t->Release();
                flags &= ~kMatReflect;
            } else {
                t->SetName("REFLECT");
                reflection.reset(t);
            }
        }
    } else {
        // With reflections off both textures are dropped. The flag that asks for the sky stays
        // set, so raising the level later loads the picture again.
        sky.reset();
        reflection.reset();
    }
    if ((flags & kFieldWantsBackground) && !e.backgroundImage.empty() && !background) {
        background = LoadMapPicture(e.backgroundImage);
        if (!background) flags &= ~kFieldWantsBackground;
    }
}

// [SECTION] Background

namespace {

// The member order has to follow the vertex format given with it in DrawSky: position, diffuse
// colour, one pair of texture coordinates. The size of the struct is the stride.
struct TexturedVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

void ScreenQuad(D3DTexture* texture, const GfxRect& r, float u0, float v0, float u1, float v1,
                uint32_t colour) {
    // Six vertices make the two triangles of a list; the rectangle is already in screen pixels, so
    // no transform applies.
    TexturedScreenVertex v[6];
    WriteTexturedQuadVertices(v, static_cast<float>(r.left), static_cast<float>(r.top),
                              static_cast<float>(r.right), static_cast<float>(r.bottom), u0, v0, u1,
                              v1, colour, 0, 1);
    D3DTexture::DrawPrimitive(texture, kPrimTriangleList, kFvfXyzRhw | kFvfDiffuse | kFvfTex1, 2, v,
                              sizeof(TexturedScreenVertex));
}

void Address(uint32_t u, uint32_t v) {
    Dev()->SetSamplerState(0, kSampAddressU, u);
    Dev()->SetSamplerState(0, kSampAddressV, v);
}

// The ground plane of the landscape form, from the horizon down, fading by its depth.
void DrawLandscape(const FieldEnvironment& e, const GfxRect& rect, uint32_t colour,
                   D3DTexture* texture) {
    GfxDevice* d = Dev();
    Vec3 eye, at, up;
    D3D_GetLookAt(&eye, &at, &up);
    Matrix view, projection;
    d->GetTransform(kTransformView, &view);
    d->GetTransform(kTransformProjection, &projection);
    const float hg = e.landscape;
    // The view direction is flattened to the horizontal, so the far point lies on the ground
    // straight ahead however the camera is tilted.
    const Vec3 dir = Normalize({at.x - eye.x, 0, at.z - eye.z});
    const float far = e.fogEnabled ? e.fogEnd : 3.4028235e38f;
    // Without fog the far point is the ground at infinity: a direction (w = 0), whose row is
    // the horizon, since a point 3.4e38 away overflows the transforms.
    const Vec4 h = far > 1e30f ? Vec4Transform({dir.x, 0, dir.z, 0}, view * projection)
                               : Vec3Transform({eye.x + far * dir.x, hg, eye.z + far * dir.z},
                                               view * projection);
    float top = static_cast<float>(rect.top);
    if (h.w != 0 && std::isfinite(h.y / h.w)) {
        // Clip space runs from 1 at the top to -1 at the bottom. For a rectangle from 0 to 600 and
        // y / w = 0.5, the row is 0.5 * 600 / 2 = 150. A horizon at or below the lower edge means
        // no ground is in sight, and the cleared colour stays.
        const float row =
            std::trunc(static_cast<float>(rect.top) +
                       (1 - h.y / h.w) * static_cast<float>(rect.bottom - rect.top) / 2);
        if (row >= static_cast<float>(rect.bottom)) return;
        top = std::max(top, row);
    }
    // The plane equation y - hg = 0, so the ground lies level at the landscape height.
    const Plane ground{0, 1, 0, -hg};
    // Corner order is top left, top right, bottom left, bottom right, as the two-triangle strip
    // needs it.
    const float xs[4] = {static_cast<float>(rect.left), static_cast<float>(rect.right),
                         static_cast<float>(rect.left), static_cast<float>(rect.right)};
    const float ys[4] = {top, top, static_cast<float>(rect.bottom),
                         static_cast<float>(rect.bottom)};
    struct Vertex {
        float x, y, z, rhw;
        uint32_t diffuse, specular;
        float u, v;
    } v[4];
    const CapturedFog fog = CaptureFog(d);
    for (int i = 0; i < 4; ++i) {
        Vec3 origin, ray;
        // Start value when no ray or no intersection is found: the ground directly under the eye.
        // With a level camera its depth is 0, so the test of c.w replaces it by the far point.
        Vec3 p{eye.x, hg, eye.z};
        if (ScreenToPickRay(&origin, &ray, static_cast<int>(xs[i]), static_cast<int>(ys[i]))) {
            Vec3 hit;
            if (PlaneIntersectLine(&hit, ground, origin, origin + ray)) p = hit;
        }
        Vec4 c = Vec3Transform(p, view * projection);
        // A corner on the horizon row meets the ground behind the eye (or not at all): it
        // takes the ground at the far plane instead.
        if (!(c.w > 0)) {
            const float reach = std::isfinite(e.farPlane) && e.farPlane > 0 ? e.farPlane : 2000.0f;
            p = {eye.x + reach * dir.x, hg, eye.z + reach * dir.z};
            c = Vec3Transform(p, view * projection);
        }
        const float w = c.w != 0 ? c.w : 1.0f;
        // The vertex is already in screen space. The half pixel lines texels up with Direct3D 9
        // pixel centres, 1 / w keeps the texturing correct in perspective, and the specular alpha
        // carries the fog factor, as transformed vertices get no vertex fog. Texture coordinates
        // are world positions, so a scale of 50 repeats the picture every 50 units.
        v[i] = {xs[i] - 0.5f,
                ys[i] - 0.5f,
                std::clamp(c.z / w, 0.0f, 1.0f),
                1.0f / w,
                colour,
                FogFactor(fog, 0, w),
                p.x / e.backgroundScale[0],
                -p.z / e.backgroundScale[1]};
    }
    D3D_SetTexture(0, texture);
    d->SetFVF(kFvfXyzRhw | kFvfDiffuse | kFvfSpecular | kFvfTex1);
    d->DrawPrimitiveUP(kPrimTriangleStrip, 2, v, sizeof(Vertex));
}

}  // namespace

CapturedFog CaptureFog(GfxDevice* d) {
    CapturedFog fog;
    uint32_t range = 0, mode = 0, bits = 0;
    d->GetRenderState(kRsRangeFogEnable, &range);
    // Range fog is a vertex fog feature, so its flag decides which of the two mode states is read.
    d->GetRenderState(range ? kRsFogVertexMode : kRsFogTableMode, &mode);
    fog.mode = mode;
    const auto as_float = [&](uint32_t state) {
        d->GetRenderState(state, &bits);
        float f;
        // Copies the bits back into a float; a cast would convert the integer's value instead.
        std::memcpy(&f, &bits, 4);
        return f;
    };
    fog.density = as_float(kRsFogDensity);
    fog.start = as_float(kRsFogStart);
    fog.end = as_float(kRsFogEnd);
    return fog;
}

// Puts the fog factor into the alpha byte and keeps the other channels: 255 is unfogged, 0 is
// fully fog. Without a fog mode the colour comes back unchanged. Linear fog from 100 to 300 at
// depth 150 gives 150 / 200 = 0.75, stored as 191.
uint32_t FogFactor(const CapturedFog& fog, uint32_t colour, float depth) {
    float f;
    switch (fog.mode) {
        case kFogExp:
            f = 1.0f / std::exp(depth * fog.density);
            break;
        case kFogExp2:
            f = 1.0f / std::exp((depth * fog.density) * (depth * fog.density));
            break;
        case kFogLinear:
            // Equal start and end would divide by zero, so that case counts as unfogged.
            f = fog.end != fog.start ? (fog.end - depth) / (fog.end - fog.start) : 1.0f;
            break;
        default:
            return colour;
    }
    f = std::clamp(std::isnan(f) ? 1.0f : f, 0.0f, 1.0f);
    return (colour & 0x00FFFFFFu) | static_cast<uint32_t>(f * 255) << 24;
}

namespace {

void DrawBackground(Field& field, const FieldEnvironment& e, const GfxRect& rect, uint32_t lighting,
                    uint32_t fog) {
    GfxDevice* d = Dev();
    const uint32_t fog_colour = e.fogEnabled ? e.fogColor : 0xFF000000u;
    // The clear colour is the background colour if one is set, else the fog colour, else black,
    // and it fades with the brightness.
    const uint32_t clear_colour =
        Bright(e.backgroundColor ? e.backgroundColor : fog_colour, e.brightness);
    const GfxRect clip = rect;
    if (!field.background) {
        d->Clear(1, &clip, kClearTarget | kClearZBuffer, clear_colour, 1, 0);
        return;
    }
    D3DTexture* t = field.background.get();
    const bool landscape = e.backgroundForm == kBgLandscape;
    const uint32_t colour = landscape ? clear_colour : Bright(e.backgroundColor, e.brightness);
    // The landscape leaves the area above its horizon undrawn, so the colour must be cleared too.
    // The other forms cover the whole rectangle and need only the depth cleared.
    d->Clear(1, &clip, landscape ? kClearTarget | kClearZBuffer : kClearZBuffer, colour, 1, 0);
    d->SetRenderState(kRsAlphaBlendEnable, 0);
    d->SetRenderState(kRsAlphaTestEnable, 0);
    d->SetRenderState(kRsSrcBlend, kBlendOne);
    d->SetRenderState(kRsDestBlend, kBlendZero);
    d->SetRenderState(kRsLighting, 0);
    d->SetRenderState(kRsFogEnable, 0);
    // Without depth test and depth writes the picture stays behind whatever the mesh draws
    // afterwards.
    d->SetRenderState(kRsZEnable, 0);
    d->SetRenderState(kRsZWriteEnable, 0);
    Vec3 eye, at, up;
    D3D_GetLookAt(&eye, &at, &up);
    // The picture may fill only part of its texture: 640 used texels of 1024 give 0.625, and
    // scaling by this share makes the coordinates end at the picture's edge.
    const float fu = t->textureWidth ? static_cast<float>(t->usedWidth) / t->textureWidth : 1;
    const float fv = t->textureHeight ? static_cast<float>(t->usedHeight) / t->textureHeight : 1;
    switch (e.backgroundForm) {
        case kBgFlat:
            Address(kAddressClamp, kAddressClamp);
            ScreenQuad(t, rect, 0, 0, fu * e.backgroundScale[0], fv * e.backgroundScale[1], colour);
            break;
        case kBgPipe: {
            Address(kAddressMirror, kAddressWrap);
            const float k = fu * e.backgroundScale[0];
            // A full turn of the camera moves the picture by k texture widths. With k = 4 and a
            // view along +x, atan2 gives a quarter turn, so a = 1; the default field of view is
            // 1/32 turn, so the quad spans u from 1 to 1.125.
            const float a = k * std::atan2(at.x - eye.x, at.z - eye.z) / kTwoPi;
            ScreenQuad(t, rect, a, 0, a + k * e.fieldOfView / kTwoPi, 1, colour);
            break;
        }
        case kBgSphere: {
            Address(kAddressMirror, kAddressMirror);
            const float k = fu * e.backgroundScale[0], kv = fv * e.backgroundScale[1];
            const float az = std::atan2(at.x - eye.x, at.z - eye.z) / kTwoPi;
            const float f = e.fieldOfView / kTwoPi;
            const float len = Length(at - eye);
            // Pitch becomes 0 looking straight up, 1 level and 2 straight down; half of it is the
            // centre row of the picture. The clamp keeps a rounding error from leaving the domain
            // of asin, and a zero-length view counts as level.
            const float g =
                (len > 0 ? std::asin(std::clamp(-(at.y - eye.y) / len, -1.0f, 1.0f)) : 0) * 2 /
                    3.14159265f +
                1;
            ScreenQuad(t, rect, k * (az - f), (g / 2 - f * e.aspect) * kv, k * (az + f),
                       (g / 2 + f * e.aspect) * kv, colour);
            break;
        }
        default:
            Address(kAddressMirror, kAddressMirror);
            // Fog goes back on for the landscape alone, since its vertices carry their own fog
            // factors.
            d->SetRenderState(kRsFogEnable, fog);
            DrawLandscape(e, rect, colour, t);
            break;
    }
    // Lighting and fog return to the values Draw captured. Blending is left off, since DrawMesh
    // sets it for itself.
    Address(kAddressWrap, kAddressWrap);
    d->SetRenderState(kRsLighting, lighting);
    d->SetRenderState(kRsFogEnable, fog);
    d->SetRenderState(kRsZEnable, 1);
    d->SetRenderState(kRsZWriteEnable, 1);
}

// The plane need not be normalised, as both the distance and the step are divided by the normal's
// length. For (0, 2, 0, -4), the plane y = 2, a point at y = 5 has distance 3 and lands at y = -1.
// A zero normal returns the point unchanged.
Vec3 Mirror(const Vec3& p, const Plane& plane) {
    const Vec3 n{plane.a, plane.b, plane.c};
    const float l = Length(n);
    if (!(l > 0)) return p;
    const float dist = (Dot(n, p) + plane.d) / l;
    return p - n * (2 * dist / l);
}

void DrawSky(Field& field, const FieldEnvironment& e, uint32_t colour, const Vec3& axis,
             float angle, uint32_t fog, uint32_t fog_colour) {
    GfxDevice* d = Dev();
    // Draws one flat quad above the reflecting surface, visible from either side. Lighting,
    // ambient, fog, culling and depth writes are left changed: Draw sets the first four again and
    // DrawMesh turns depth writes on.
    d->SetRenderState(kRsCullMode, kCullNone);
    d->SetRenderState(kRsLighting, 0);
    d->SetRenderState(kRsAmbient, 0xFFFFFFFF);
    d->SetRenderState(kRsFogEnable, 0);
    d->SetRenderState(kRsZEnable, 0);
    d->SetRenderState(kRsZWriteEnable, 0);
    // The quad is first tilted from world up to the surface normal, then moved to the reflection
    // point, so its height is measured along that normal.
    const Matrix world = MatrixRotationAxis(axis, angle) *
                         MatrixTranslation(field.reflectionPoint.x, field.reflectionPoint.y,
                                           field.reflectionPoint.z);
    D3DApp()->SetTransform(kTransformWorld, world);
    const float w = e.skySize[0], h = e.skySize[1], dd = e.skySize[2], r = e.skyRepeat;
    const float time = static_cast<float>(field.mesh ? field.mesh->time : 0);
    // Scrolling is speed times mesh time, added to all four corners alike, so the picture slides
    // without stretching.
    const float su = e.skyScroll[0] * time, sv = e.skyScroll[1] * time;
    TexturedVertex v[4] = {{-w, h, -dd, colour, su, sv},
                           {w, h, -dd, colour, su + r, sv},
                           {-w, h, dd, colour, su, sv + r},
                           {w, h, dd, colour, su + r, sv + r}};
    D3DTexture::DrawPrimitive(field.sky.get(), kPrimTriangleStrip, kFvfXyz | kFvfDiffuse | kFvfTex1,
                              2, v, sizeof(TexturedVertex));
    // Device fog is off for the sky, so haze is imitated by drawing the same quad again,
    // untextured, in the fog colour with alpha 128 of 255.
    if (fog) {
        for (TexturedVertex& x : v) x.colour = (fog_colour & 0x00FFFFFFu) | 0x80000000u;
        d->SetRenderState(kRsAlphaBlendEnable, 1);
        D3DTexture::DrawPrimitive(nullptr, kPrimTriangleStrip, kFvfXyz | kFvfDiffuse | kFvfTex1, 2,
                                  v, sizeof(TexturedVertex));
        d->SetRenderState(kRsAlphaBlendEnable, 0);
    }
    d->SetRenderState(kRsZEnable, 1);
    D3DApp()->SetTransform(kTransformWorld, MatrixIdentity());
}

uint32_t MeanColour(uint32_t a, uint32_t b) {
    uint32_t out = 0;
    // Averaging byte by byte keeps a carry out of the next channel: 0xFF and 0x80 give 383 / 2 =
    // 0xBF.
    for (int s = 0; s < 32; s += 8) out |= ((((a >> s) & 0xFF) + ((b >> s) & 0xFF)) / 2) << s;
    return out;
}

}  // namespace

// [SECTION] Draw

int32_t Field::Draw(D3DTexture* target, const FieldEnvironment& e, const GfxRect* given) {
    GfxDevice* d = Dev();
    if (!d || !mesh) return 0;
    GfxSurface* previous = nullptr;
    // Direct3D adds a reference to the surface it returns; it is released at the end, after the
    // target is put back.
    d->GetRenderTarget(0, &previous);
    // Must come before the reflection texture is read for the context and tested below, because
    // this call can create, replace or drop it.
    PrepareTextures(e);
    Address(kAddressWrap, kAddressWrap);
    d->SetRenderState(kRsAlphaBlendEnable, 0);
    d->SetRenderState(kRsAlphaTestEnable, 0);
    d->SetRenderState(kRsAlphaFunc, kCmpGreaterEqual);
    d->SetRenderState(kRsAlphaRef, 248);
    d->SetRenderState(kRsZEnable, 1);
    // Stage 0 multiplies the texture by the incoming vertex colour; stage 1 is switched off, which
    // ends the texture cascade there.
    for (uint32_t stage = 0; stage < 2; ++stage) {
        d->SetTextureStageState(stage, kTssColorOp, stage == 0 ? kTopModulate : kTopDisable);
        d->SetTextureStageState(stage, kTssAlphaOp, stage == 0 ? kTopModulate : kTopDisable);
        d->SetTextureStageState(stage, kTssColorArg1, kTaTexture);
        d->SetTextureStageState(stage, kTssColorArg2, kTaCurrent);
        d->SetTextureStageState(stage, kTssAlphaArg1, kTaTexture);
        d->SetTextureStageState(stage, kTssAlphaArg2, kTaCurrent);
    }
    // These are read back from the device, so they already include the fade from Apply. The sky
    // and background switch lighting and fog off, and the captured values bring them back.
    uint32_t lighting = 0, ambient = 0, fog = 0, fog_colour = 0;
    d->GetRenderState(kRsLighting, &lighting);
    d->GetRenderState(kRsAmbient, &ambient);
    d->GetRenderState(kRsFogEnable, &fog);
    d->GetRenderState(kRsFogColor, &fog_colour);
    // White stands in when lighting or light 0 is off, so the sky tint is then the mean of ambient
    // and white.
    uint32_t light_colour = 0xFFFFFFFF;
    int32_t light_on = 0;
    d->GetLightEnable(0, &light_on);
    if (lighting && light_on) {
        GfxLight l;
        d->GetLight(0, &l);
        light_colour = Argb(l.diffuse);
    }
    GfxRect rect;
    if (given) {
        rect = *given;
    } else if (target) {
        rect = {0, 0, static_cast<int32_t>(target->usedWidth),
                static_cast<int32_t>(target->usedHeight)};
    } else if (previous) {
        GfxSurfaceDesc desc;
        previous->GetDesc(&desc);
        rect = {0, 0, static_cast<int32_t>(desc.width), static_cast<int32_t>(desc.height)};
    }
    FieldDrawContext ctx{this, 0, reflection.get(), rect};
    // The width is at least 1 because it divides the reflection height below; the height is kept
    // from going negative before its unsigned cast.
    const int32_t rect_w = std::max(rect.right - rect.left, 1);
    const int32_t rect_h = std::max(rect.bottom - rect.top, 0);
    if (reflection) {
        D3D_SetRenderTarget(reflection.get());
        const uint32_t clear = e.backgroundColor ? e.backgroundColor
                               : fog             ? fog_colour
                                                 : 0xFF000000u;
        const uint32_t side = reflection->textureWidth;
        Viewport vp;
        vp.width = side;
        // The height follows the proportions of the output rectangle: 512 texels for 800 by 600
        // give 512 * 600 / 800 = 384. The product is taken in 64 bits so that it cannot overflow.
        vp.height =
            static_cast<uint32_t>(static_cast<uint64_t>(reflection->textureHeight) *
                                  static_cast<uint32_t>(rect_h) / static_cast<uint32_t>(rect_w));
        d->SetViewport(&vp);
        d->Clear(0, nullptr, kClearTarget | kClearZBuffer, clear, 1, 0);
        Vec3 eye, at, up;
        D3D_GetLookAt(&eye, &at, &up);
        Matrix previous_view;
        d->GetTransform(kTransformView, &previous_view);
        Vec3 axis{1, 0, 0};
        float angle = 0;
        AxisAngleBetween(&axis, &angle, {0, 1, 0}, Normalize(reflectionNormal));
        // The up vector turns by twice the angle between world up and the normal: a level surface
        // leaves it at (0, 1, 0), a tilt of 10 degrees turns it by 20.
        const Vec3 mirrored_up =
            Vec3TransformNormal({0, 1, 0}, MatrixRotationAxis(axis, 2 * angle));
        // Eye and target are both mirrored in the plane, so an eye at height 30 over the plane y =
        // 0 looks from -30. Only the view changes; the projection stays as the caller set it.
        D3DApp()->SetTransform(
            kTransformView,
            MatrixLookAtLH(Mirror(eye, reflectionPlane), Mirror(at, reflectionPlane), mirrored_up));
        // The sky comes first, with depth off, so that the mesh covers it, and before the clip
        // plane is switched on.
        if (sky) DrawSky(*this, e, MeanColour(ambient, light_colour), axis, angle, fog, fog_colour);
        const float plane[4] = {reflectionPlane.a, reflectionPlane.b, reflectionPlane.c,
                                reflectionPlane.d};
        // The mirrored eye is behind the surface. Clipping to the positive side of the plane
        // removes geometry that would otherwise stand between it and the reflected scene.
        d->SetClipPlane(0, plane);
        d->SetRenderState(kRsClipPlaneEnable, 1);
        d->SetRenderState(kRsLighting, lighting);
        d->SetRenderState(kRsAmbient, ambient);
        d->SetRenderState(kRsFogEnable, fog);
        // Culling is the same as in the main render: the look-at matrix is a pure rotation and
        // shift, not a mirror, so the winding of triangles does not flip.
        d->SetRenderState(kRsCullMode, kCullCcw);
        ctx.flags = kDrawReflection;
        DrawMesh(ctx);
        d->SetRenderState(kRsClipPlaneEnable, 0);
        // The landscape background reads the view from the device, so the caller's camera has to
        // be back before it is drawn.
        D3DApp()->SetTransform(kTransformView, previous_view);
    }
    // Without a target of its own the field draws where the caller was drawing (the back
    // buffer, or the caller's texture).
    if (target)
        D3D_SetRenderTarget(target);
    else if (previous)
        d->SetRenderTarget(0, previous);
    // Direct3D resets the viewport to the full surface when the target changes, so it has to be
    // set after the target.
    Viewport vp;
    vp.x = static_cast<uint32_t>(std::max(rect.left, 0));
    vp.y = static_cast<uint32_t>(std::max(rect.top, 0));
    vp.width = static_cast<uint32_t>(std::max(rect.right - rect.left, 0));
    vp.height = static_cast<uint32_t>(rect_h);
    d->SetViewport(&vp);
    DrawBackground(*this, e, rect, lighting, fog);
    d->SetRenderState(kRsCullMode, kCullCcw);
    ctx.flags = 0;
    DrawMesh(ctx);
    if (previous) {
        d->SetRenderTarget(0, previous);
        previous->Release();
    }
    return 0;
}

// [SECTION] Passes

void Field::DrawMesh(FieldDrawContext& ctx) {
    GfxDevice* d = Dev();
    FieldMesh& m = *mesh;
    // A blend mode without any layer holds kNoLayer, which lets its pass be skipped along with its
    // state changes.
    const auto set = [&](int32_t blend) { return m.highestLayer[blend] != kNoLayer; };
    // The four slots of transMax belong, in order, to the copy, mask, copyM and anti passes, as
    // the conditions below pair them; a slot in use makes its pass run even if the mode has no
    // layer.
    const auto trans = [&](int i) { return transMax[i] != kNoLayer; };
    const auto blend = [&](uint32_t src, uint32_t dst) {
        d->SetRenderState(kRsSrcBlend, src);
        d->SetRenderState(kRsDestBlend, dst);
    };
    uint32_t cull = kCullCcw;
    d->GetRenderState(kRsCullMode, &cull);
    d->SetRenderState(kRsAlphaBlendEnable, 1);
    d->SetRenderState(kRsAlphaTestEnable, 0);
    // Set explicitly, because an earlier DrawMesh and DrawSky both leave depth writes off.
    d->SetRenderState(kRsZWriteEnable, 1);
    d->SetRenderState(kRsZFunc, kCmpLessEqual);
    if (flags & kMatPoket) {
        blend(kBlendSrcAlpha, kBlendInvSrcAlpha);
        m.DrawSorted(true, kBlendCopy, 1u << kLayerPocket, ctx);
        d->SetRenderState(kRsZFunc, kCmpLessEqual);
        // Clearing the depth after the pocket layer lets everything that follows draw over it,
        // whatever its distance.
        d->Clear(1, &ctx.rect, kClearZBuffer, 0, 1, 0);
    }
    if (flags & kMatClip) {
        // Zero times source plus one times destination leaves the colour as it is. The clip layer
        // thus writes only depth and hides later geometry behind it.
        blend(kBlendZero, kBlendOne);
        m.DrawPass(kBlendCopy, 1u << kLayerClip, ctx);
    }
    d->SetRenderState(kRsAlphaBlendEnable, 0);
    blend(kBlendOne, kBlendZero);
    if (set(kBlendCopy) || trans(0)) m.DrawPass(kBlendCopy, kAllLayers, ctx);
    d->SetRenderState(kRsCullMode, kCullNone);
    d->SetRenderState(kRsAlphaTestEnable, 1);
    if (set(kBlendMask) || trans(1)) {
        uint32_t saved[3];
        const uint32_t states[3] = {kSampMinFilter, kSampMagFilter, kSampMaxAnisotropy};
        for (int i = 0; i < 3; ++i) {
            // The sampler settings are shared with the later passes, so they are saved here and
            // put back after the masked pass.
            d->GetSamplerState(0, states[i], &saved[i]);
            d->SetSamplerState(0, states[i], 0);
        }
        m.DrawPass(kBlendMask, kAllLayers, ctx);
        for (int i = 0; i < 3; ++i) d->SetSamplerState(0, states[i], saved[i]);
    }
    // Anti materials are drawn twice: here unblended where alpha reaches the reference, with depth
    // written, and again after the alpha layers with the test reversed and blending on.
    if (set(kBlendAnti) || trans(3)) m.DrawPass(kBlendAnti, kAllLayers, ctx);
    d->SetRenderState(kRsCullMode, cull);
    d->SetRenderState(kRsAlphaBlendEnable, 1);
    d->SetRenderState(kRsAlphaTestEnable, 0);
    blend(kBlendSrcAlpha, kBlendInvSrcAlpha);
    if (set(kBlendCopyA))
        for (int32_t i = 0; i <= m.highestLayer[kBlendCopyA]; ++i)
            m.DrawSorted(true, kBlendCopyA, 1u << i, ctx);
    d->SetRenderState(kRsCullMode, kCullNone);
    if (set(kBlendCopyM) || trans(2)) {
        d->SetRenderState(kRsAlphaTestEnable, 1);
        d->SetRenderState(kRsAlphaRef, 96);
        m.DrawPass(kBlendCopyM, kAllLayers, ctx);
        d->SetRenderState(kRsAlphaTestEnable, 0);
    }
    // From here on surfaces are tested against depth but no longer write it, so transparent ones
    // do not hide each other.
    d->SetRenderState(kRsZWriteEnable, 0);
    if (set(kBlendMulti)) {
        // Multiplies the picture by the source colour: white changes nothing, mid grey halves. The
        // mask 0xFFFF limits the pass to layers 0 to 15.
        blend(kBlendZero, kBlendSrcColor);
        m.DrawPass(kBlendMulti, 0xFFFF, ctx);
    }
    uint32_t fog = 0, specular = 0, lighting = 0, fog_colour = 0;
    d->GetRenderState(kRsFogEnable, &fog);
    d->GetRenderState(kRsSpecularEnable, &specular);
    d->GetRenderState(kRsLighting, &lighting);
    d->GetRenderState(kRsFogColor, &fog_colour);
    d->SetRenderState(kRsSpecularEnable, 0);
    d->SetRenderState(kRsLighting, 0);
    // Black fog makes a distant surface fade towards subtracting nothing; the real fog colour
    // would be taken out of the picture instead.
    if (fog) d->SetRenderState(kRsFogColor, 0);
    // Keeps one minus the source of each channel: black leaves the picture alone, full red removes
    // all red. Lighting and specular are off so that the source is not altered by them.
    blend(kBlendZero, kBlendInvSrcColor);
    if (set(kBlendSub)) m.DrawPass(kBlendSub, 0xFFFF, ctx);
    d->SetRenderState(kRsFogColor, fog_colour);
    d->SetRenderState(kRsSpecularEnable, specular);
    d->SetRenderState(kRsLighting, lighting);
    blend(kBlendSrcAlpha, kBlendInvSrcAlpha);
    if (set(kBlendAlpha))
        for (int32_t i = 0; i <= m.highestLayer[kBlendAlpha]; ++i)
            m.DrawSorted(true, kBlendAlpha, 1u << i, ctx);
    if (set(kBlendAnti) || trans(3)) {
        // The second half of the anti materials: the reversed comparison picks the texels below
        // the reference and blends them over the finished alpha layers.
        d->SetRenderState(kRsAlphaTestEnable, 1);
        d->SetRenderState(kRsAlphaFunc, kCmpLess);
        m.DrawPass(kBlendAnti, kAllLayers, ctx);
        d->SetRenderState(kRsAlphaTestEnable, 0);
        d->SetRenderState(kRsAlphaFunc, kCmpGreaterEqual);
    }
    if (set(kBlendAlpha2))
        for (int32_t i = 0; i <= m.highestLayer[kBlendAlpha2]; ++i)
            m.DrawPass(kBlendAlpha2, 1u << i, ctx);
    d->SetRenderState(kRsSpecularEnable, 0);
    d->SetRenderState(kRsLighting, 0);
    // Adds the source, weighted by its alpha, to what is there, so nothing gets darker. Lighting
    // and specular are off for this pass too and come back right after it.
    blend(kBlendSrcAlpha, kBlendOne);
    if (set(kBlendAdd)) m.DrawPass(kBlendAdd, 0xFFFF, ctx);
    d->SetRenderState(kRsSpecularEnable, specular);
    d->SetRenderState(kRsLighting, lighting);
    d->SetRenderState(kRsFogColor, fog_colour);
    if ((flags & kMatTrans) && (trans(0) || trans(1) || trans(2) || trans(3))) {
        uint32_t ref = 0;
        d->GetRenderState(kRsAlphaRef, &ref);
        d->SetRenderState(kRsCullMode, cull);
        d->SetRenderState(kRsAlphaRef, 96);
        blend(kBlendSrcAlpha, kBlendInvSrcAlpha);
        // The loop bound is the highest layer over the four slots; unused ones are passed over,
        // and the condition above ensures that at least one is in use.
        int32_t n = 0;
        for (int32_t t : transMax)
            if (t != kNoLayer) n = std::max(n, t);
        // Kept as the system does it: the faded layers wrap at 32, so layers past 7 of the
        // transparency group land on the plain layers 0.. again.
        for (int32_t i = 0; i <= n; ++i)
            m.DrawSorted(true, kBlendAlpha, 1u << ((i + 24) % 32), ctx);
        d->SetRenderState(kRsAlphaTestEnable, 0);
        d->SetRenderState(kRsAlphaRef, ref);
    }
}
