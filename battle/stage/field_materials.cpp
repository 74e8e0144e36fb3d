// The draw routines of field materials: each sets what its material needs (animation
// frame, depth bias, texture scrolling, bump mapping, reflection, second layer,
// transparency), draws the material's subset and puts back what it changed. The pass that
// calls it has set the blending.
//
// Index: [SECTION] Helpers, [SECTION] Bump textures, [SECTION] Routines,
// [SECTION] Transparency
#include <algorithm>
#include <cmath>
#include <cstring>

#include "battle/stage/field.h"
#include "battle/stage/field_internal.h"
#include "foundation/d3d_application.h"
#include "foundation/geometry.h"

using namespace platform;

// [SECTION] Helpers

namespace {

GfxDevice* Dev() {
    return D3D_Device();
}

// Without a field or its mesh the time is 0, so animation frames and scrolling stand at their
// start.
double MeshTime(const FieldDrawContext& ctx) {
    return ctx.field && ctx.field->mesh ? ctx.field->mesh->time : 0.0;
}

void Draw(D3DMesh* c, const MaterialDrawEntry& e) {
    c->mesh_data.mesh->DrawSubset(static_cast<uint32_t>(e.material));
}

// The two alpha modes draw the subset twice: first the faces that CCW culling drops, then the
// others over them, so the far side of a see-through body shows through its near side. This leaves
// the cull mode at CCW whatever it was before. Other modes draw once with the cull mode already
// set.
void DrawTwoSided(D3DMesh* c, const MaterialDrawEntry& e) {
    if (e.blendMode == kBlendAlpha || e.blendMode == kBlendAlpha2) {
        Dev()->SetRenderState(kRsCullMode, kCullCw);
        Draw(c, e);
        Dev()->SetRenderState(kRsCullMode, kCullCcw);
    }
    Draw(c, e);
}

// The depth bias of 0..16 in steps of a 16-bit depth buffer, towards the camera.
void DepthBias(const MaterialRuntime& r, bool on) {
    // A bias of 16 becomes -16/65535, about -0.00024. Switching off writes 0 and not an earlier
    // value, and a material without bias leaves the state alone.
    if (r.depthBias != 0)
        Dev()->SetRenderState(kRsDepthBias, FieldFloatBits(on ? -r.depthBias / 65535.0f : 0.0f));
}

// Sets the texture matrix of one stage from the time. scroll[0] and scroll[1] are the movement per
// unit of time; a nonzero scroll[2] is a period that turns the steady movement into a swing to and
// fro.
void ScrollStage(double time, const MaterialRuntime& r, uint32_t stage) {
    double s = time;
    float su = r.scroll[0], sv = r.scroll[1];
    if (r.scroll[2] != 0) {
        // With a period of 4 and a speed of 0.25, the offset is 0.25 at time 0, 0 at time 1 and
        // -0.25 at time 2. The fmod keeps the angle within one turn, so a long running time costs
        // no precision in the cosine.
        double c = std::cos(6.283185307179586 * std::fmod(time, r.scroll[2]) / r.scroll[2]);
        if (c < 0) {
            su = -su;
            sv = -sv;
            c = -c;
        }
        s = c;
    }
    double whole;
    // Whole repeats of a wrapped texture cannot be seen, so the fraction is enough: 0.3 * 5 = 1.5
    // gives 0.5. The sign is kept.
    const float ou = static_cast<float>(std::modf(su * s, &whole));
    const float ov = static_cast<float>(std::modf(sv * s, &whole));
    Matrix m = MatrixIdentity();
    // The second stage is scaled and turned by 4 degrees (0.0698 radians), so that the same
    // texture on both stages does not fall on itself.
    if (stage == 1) {
        const float k = r.frames.empty() ? 0.6f : 0.98f;
        m = MatrixScaling(r.frames.empty() ? k : 0.98f, r.frames.empty() ? 0.5f : 0.98f, 1) *
            MatrixRotationZ(0.06981317f);
    }
    // Texture coordinates are 2D: the translation goes into the third row.
    m.m[2][0] = std::isfinite(ou) ? ou : 0.0f;
    // An infinite time with a period gives NaN, which would spoil the whole matrix; the offset is
    // then 0.
    m.m[2][1] = std::isfinite(ov) ? ov : 0.0f;
    Dev()->SetTransform(kTransformTexture0 + stage, &m);
    // The transform stays on after the call. The material routines clear this flag for stage 0
    // when they finish, and Stage1Off clears it for stage 1.
    Dev()->SetTextureStageState(stage, kTssTextureTransformFlags, kTtffCount2);
}

// Projects each vertex of the subset to the screen and stores the result as its second coordinate
// set, which lays the reflection picture over the material as seen from the camera. It uses the
// transforms and viewport set on the device at this moment, so they must be final before the call.
// A mesh without the clone layout has no agreed place for the set and is left alone.
void SetReflectionTexCoords(D3DMesh* c, const MaterialDrawEntry& e) {
    XMesh* mesh = c->mesh_data.mesh;
    if (mesh->GetFVF() != kFieldCloneFvf) return;
    Matrix world, view, projection;
    Dev()->GetTransform(kTransformWorld, &world);
    Dev()->GetTransform(kTransformView, &view);
    Dev()->GetTransform(kTransformProjection, &projection);
    Viewport vp;
    Dev()->GetViewport(&vp);
    if (vp.width == 0) return;
    void* data = nullptr;
    if (GfxFailed(mesh->LockVertexBuffer(0, &data))) return;
    const uint32_t stride = mesh->GetNumBytesPerVertex();
    const float w = static_cast<float>(vp.width), h = static_cast<float>(vp.height);
    for (uint32_t v : e.vertices) {
        uint8_t* vertex = static_cast<uint8_t*>(data) + v * stride;
        Vec3 p;
        std::memcpy(&p, vertex, 12);
        const Vec3 s = Vec3Project(p, vp, &projection, &view, &world);
        // Both axes are divided by the width, and v runs upwards. In an 800 x 600 viewport the
        // centre gives u = 0.5 and v = 0.75 - 0.375 = 0.375, the top edge v = 0.75 and the bottom
        // edge v = 0.
        const float uv[2] = {(s.x - static_cast<float>(vp.x)) / w,
                             h / w - (s.y - static_cast<float>(vp.y)) / w};
        std::memcpy(vertex + kFieldCloneUv1, uv, 8);
    }
    mesh->UnlockVertexBuffer();
}

// Switching on writes white with an alpha of bumpLevel * saved alpha / 255; switching off writes
// the saved colour back. Each value is worked out from savedColours and not from the buffer, so
// repeated switching does not add up. A level of 100 and a saved alpha of 128 give 12800 / 255 =
// 50.
void SetBumpVertexColours(D3DMesh* c, const MaterialDrawEntry& e, const MaterialRuntime& r,
                          bool on) {
    XMesh* mesh = c->mesh_data.mesh;
    if (r.savedColours.empty() || mesh->GetFVF() != kFieldCloneFvf) return;
    void* data = nullptr;
    if (GfxFailed(mesh->LockVertexBuffer(0, &data))) return;
    const uint32_t stride = mesh->GetNumBytesPerVertex();
    for (uint32_t v : e.vertices) {
        // savedColours is indexed by the vertex number of the mesh, not by the position in
        // e.vertices.
        if (v >= r.savedColours.size()) continue;
        const uint32_t saved = r.savedColours[v];
        const uint32_t colour =
            on ? static_cast<uint32_t>(r.bumpLevel * static_cast<int32_t>(saved >> 24) / 255)
                         << 24 |
                     0x00FFFFFFu
               : saved;
        std::memcpy(static_cast<uint8_t*>(data) + v * stride + kFieldCloneColour, &colour, 4);
    }
    mesh->UnlockVertexBuffer();
}

// Overwrites the alpha byte and leaves red, green and blue as they are; it is the last of the four
// bytes, hence the + 3. Nothing is saved here, so the caller has to write the full alpha back
// later.
void SetSubsetAlpha(D3DMesh* c, const MaterialDrawEntry& e, float alpha) {
    XMesh* mesh = c->mesh_data.mesh;
    if (!(mesh->GetFVF() & kFvfDiffuse) || mesh->GetFVF() != kFieldCloneFvf) return;
    void* data = nullptr;
    if (GfxFailed(mesh->LockVertexBuffer(0, &data))) return;
    // The clamp comes before the cast because a value outside 0..255 does not fit the byte. An
    // alpha of 0.5 gives 127.
    const uint8_t a = static_cast<uint8_t>(std::clamp(alpha, 0.0f, 1.0f) * 255);
    for (uint32_t v : e.vertices)
        static_cast<uint8_t*>(data)[v * mesh->GetNumBytesPerVertex() + kFieldCloneColour + 3] = a;
    mesh->UnlockVertexBuffer();
}

// Makes stage 0 a bump map whose offsets, scaled by k, shift the coordinates with which stage 1
// reads its texture. The picture to be distorted therefore belongs on stage 1. The caller must set
// the colour operation of stage 0 back to modulate after drawing.
void BumpStage0(D3DTexture* bump, float k) {
    GfxDevice* d = Dev();
    d->SetTextureStageState(0, kTssBumpEnvMat00, FieldFloatBits(k));
    d->SetTextureStageState(0, kTssBumpEnvMat01, FieldFloatBits(0));
    d->SetTextureStageState(0, kTssBumpEnvMat10, FieldFloatBits(0));
    d->SetTextureStageState(0, kTssBumpEnvMat11, FieldFloatBits(k));
    d->SetTextureStageState(0, kTssBumpEnvLScale, FieldFloatBits(1.0f));
    d->SetTextureStageState(0, kTssBumpEnvLOffset, FieldFloatBits(0.0f));
    d->SetTextureStageState(0, kTssColorOp, kTopBumpEnvMapLuminance);
    D3D_SetTexture(0, bump);
}

// Multiplies the result of stage 0 by this texture. Both operations are set to plain modulate, so
// a caller that wants another alpha operation must set it after this call.
void Stage1Modulate(D3DTexture* texture, uint32_t address) {
    GfxDevice* d = Dev();
    D3D_SetTexture(1, texture);
    d->SetTextureStageState(1, kTssColorOp, kTopModulate);
    d->SetTextureStageState(1, kTssAlphaOp, kTopModulate);
    d->SetSamplerState(1, kSampAddressU, address);
    d->SetSamplerState(1, kSampAddressV, address);
}

// Besides switching the stage off, this returns it to coordinate set 1 without a transform, which
// the reflection and second-layer draws count on. The address modes stay, since Stage1Modulate
// sets them on each use.
void Stage1Off() {
    GfxDevice* d = Dev();
    d->SetTextureStageState(1, kTssColorOp, kTopDisable);
    d->SetTextureStageState(1, kTssAlphaOp, kTopDisable);
    d->SetTextureStageState(1, kTssTexCoordIndex, 1);
    d->SetTextureStageState(1, kTssTextureTransformFlags, 0);
    D3D_SetTexture(1, nullptr);
}

std::string TexturePath(D3DMesh* c, int32_t m) {
    const D3DTexture* t = c->textures[m].get();
    return t && t->path ? t->path : std::string();
}

}  // namespace

// The position is frame count * time / cycle, wrapped round by the count: 4 frames, a cycle of 2
// and a time of 2.5 give 5, which is frame 1. A cycle of 0 or less holds the first frame, and a
// material without frames uses the mesh's own texture. The pointer is borrowed; no reference is
// added.
D3DTexture* MaterialFrameTexture(const MaterialRuntime* r, D3DMesh* c, int32_t m, double time) {
    if (r && !r->frames.empty()) {
        const double n = static_cast<double>(r->frames.size());
        const double at = r->animeCycle > 0 ? n * time / r->animeCycle : 0.0;
        // An infinite or NaN position shows the first frame.
        const uint64_t index = std::isfinite(at) && at >= 0 ? static_cast<uint64_t>(at) : 0;
        return r->frames[index % r->frames.size()].get();
    }
    return c->textures[m].get();
}

// [SECTION] Bump textures

D3DTexture* CreateWaterBumpTexture() {
    // The texture is shared by name. A found one gets an extra reference and a new one comes with
    // its own, so either way the caller owns one reference to release.
    if (D3DTexture* shared = D3DTexture::FindByName("WaterBump", 0, 0, kD3DXFilterNone)) {
        shared->AddRef();
        return shared;
    }
    D3DTexture* t = nullptr;
    // Creation can leave an object without a device texture, so the object is released here as
    // well.
    if (GfxFailed(D3D_CreateTexture(&t, 256, 256, 0, kFmtV8U8, kPoolManaged)) || !t->texture) {
        if (t) t->Release();
        return nullptr;
    }
    GfxLockedRect locked;
    if (GfxFailed(t->texture->LockRect(0, &locked, nullptr, 0))) {
        t->Release();
        return nullptr;
    }
    for (int i = 0; i < 256; ++i) {
        auto* row = static_cast<int8_t*>(locked.bits) + i * locked.pitch;
        for (int j = 0; j < 256; ++j) {
            // The angle depends on i + j, which gives diagonal waves. Along either axis 256 texels
            // cover 8 pi, four full turns, so the texture repeats without a seam. At i = 128, j =
            // 136 the angle is pi / 4 and both offsets are 45.
            const double angle = ((j / 256.0 - 0.5) + (i / 256.0 - 0.5)) * 8 * 3.141592653589793;
            row[j * 2] = static_cast<int8_t>(64 * std::cos(angle));
            row[j * 2 + 1] = static_cast<int8_t>(64 * std::sin(angle));
        }
    }
    t->texture->UnlockRect(0);
    // The name is given once the texels are filled, so a failed attempt never leaves a half-made
    // texture to be found by name.
    t->SetName("WaterBump");
    return t;
}

// Turns a height picture into a map of slopes. The result is shared under the file name without
// its folder, and the caller owns one reference. Null comes back for a null path, a picture that
// does not load or has no size, and a failed creation or lock.
D3DTexture* LoadHeightBumpTexture(const char* path) {
    if (!path) return nullptr;
    const char* name = D3D_FileNamePart(path);
    if (D3DTexture* shared = D3DTexture::FindByName(name, 0, kFmtV8U8, kD3DXFilterNone)) {
        shared->AddRef();
        return shared;
    }
    Ref<D3DTexture> source;
    // Asking for X8R8G8B8 fixes the texel size at 4 bytes, which the height lookup below relies
    // on. The source is held by a Ref and goes when the function returns.
    D3D_LoadTextureOrNone(path, source.out(), kTextureLoadPrivate, 0, kFmtX8R8G8B8, kPoolManaged,
                          kD3DXFilterNone);
    if (!source || !source->texture) return nullptr;
    const uint32_t w = source->textureWidth, h = source->textureHeight;
    D3DTexture* t = nullptr;
    if (w == 0 || h == 0 || GfxFailed(D3D_CreateTexture(&t, w, h, 0, kFmtV8U8, kPoolManaged)) ||
        !t->texture) {
        if (t) t->Release();
        return nullptr;
    }
    GfxLockedRect in, out;
    if (GfxFailed(source->texture->LockRect(0, &in, nullptr, kLockReadOnly))) {
        t->Release();
        return nullptr;
    }
    if (GfxFailed(t->texture->LockRect(0, &out, nullptr, 0))) {
        source->texture->UnlockRect(0);
        t->Release();
        return nullptr;
    }
    const auto height = [&](uint32_t x, uint32_t y) {
        // The height is the blue channel, the first byte of a texel; red and green have no effect.
        return static_cast<int32_t>(static_cast<const uint8_t*>(in.bits)[y * in.pitch + x * 4]);
    };
    for (uint32_t y = 0; y < h; ++y) {
        auto* row = static_cast<int8_t*>(out.bits) + y * out.pitch;
        for (uint32_t x = 0; x < w; ++x) {
            // Each offset is the difference of the two neighbours: 100 on the left and 60 on the
            // right give 40. Neighbours wrap at the edges so that the map tiles, and adding w - 1
            // in place of subtracting 1 keeps the unsigned x from going below 0.
            const int32_t du = height((x + w - 1) % w, y) - height((x + 1) % w, y);
            const int32_t dv = height(x, (y + h - 1) % h) - height(x, (y + 1) % h);
            // Offsets of +-255 do not fit a signed byte: they are held at its ends.
            row[x * 2] = static_cast<int8_t>(std::clamp(du, -128, 127));
            row[x * 2 + 1] = static_cast<int8_t>(std::clamp(dv, -128, 127));
        }
    }
    t->texture->UnlockRect(0);
    source->texture->UnlockRect(0);
    t->SetName(name);
    return t;
}

// [SECTION] Routines

bool DrawSubsetOnly(D3DFrame*, D3DMesh* c, MaterialDrawEntry& e, FieldDrawContext&) {
    Draw(c, e);
    return true;
}

// Sets the shared states, then takes one of the branches below: bump, reflection, second layer,
// plain or double scrolling. False means that the entry has no runtime data; true can also mean
// that the material was skipped on purpose.
bool DrawMaterialDefault(D3DFrame*, D3DMesh* c, MaterialDrawEntry& e, FieldDrawContext& ctx) {
    MaterialRuntime* r = e.runtime.get();
    if (!r) return false;
    GfxDevice* d = Dev();
    // Reflective materials take no part in the pass that draws the reflection. The return comes
    // before any state is changed, so there is nothing to put back.
    if ((r->flags & kMatReflect) && (ctx.flags & kDrawReflection)) return true;
    const double time = MeshTime(ctx);
    D3DTexture* texture = MaterialFrameTexture(r, c, e.material, time);
    d->SetMaterial(&c->materials[e.material].material);
    DepthBias(*r, true);
    if (r->scrollMode != 0) ScrollStage(time, *r, 0);
    // The bump map is loaded at the first draw with the setting on and dropped when the setting
    // goes off; the vertex colours are switched in the same step so that the two agree. A failed
    // load clears the flag, which stops a new try at each draw and sends the material to the
    // branches below.
    if (r->flags & kMatBump) {
        if (TheFieldSettings().bumpMap) {
            if (!r->bump) {
                r->bump.reset(LoadHeightBumpTexture(
                    ReplaceFileName(TexturePath(c, e.material), r->bumpFile).c_str()));
                if (r->bump)
                    SetBumpVertexColours(c, e, *r, true);
                else
                    r->flags &= ~kMatBump;
            }
        } else if (r->bump) {
            r->bump.reset();
            SetBumpVertexColours(c, e, *r, false);
        }
    }
    if ((r->flags & kMatBump) && r->bump) {
        // The colour texture moves to stage 1, where the bump map can shift it, and so has to read
        // coordinate set 0 there.
        d->SetTextureStageState(1, kTssTexCoordIndex, 0);
        Stage1Modulate(texture, kAddressWrap);
        BumpStage0(r->bump.get(), 1.0f);
        DrawTwoSided(c, e);
        d->SetTextureStageState(0, kTssColorOp, kTopModulate);
        Stage1Off();
    } else if (r->flags & kMatBump) {
        // Bump maps are off: an effect-only bump material is not drawn at all.
    } else if (r->flags & kMatReflect) {
        // With no reflection picture the material is drawn with its own texture, unless it exists
        // for the effect alone.
        if (ctx.reflection) {
            SetReflectionTexCoords(c, e);
            D3D_SetTexture(0, texture);
            Stage1Modulate(ctx.reflection, kAddressClamp);
            DrawTwoSided(c, e);
            Stage1Off();
        } else if (!(r->flags & kMatEffectOnly)) {
            D3D_SetTexture(0, texture);
            DrawTwoSided(c, e);
        }
    } else {
        D3DTexture* second = nullptr;
        if (FieldContainerData* data = FieldDataOf(c))
            second = data->secondLayer[static_cast<size_t>(e.material)].get();
        // The second layer reads coordinate set 1, the state in which Stage1Off leaves the stage.
        if (second && (r->flags & kMatMulti)) {
            if (r->scrollMode != 0) ScrollStage(time, *r, 1);
            D3D_SetTexture(0, texture);
            Stage1Modulate(second, kAddressWrap);
            DrawTwoSided(c, e);
            Stage1Off();
        } else if (r->scrollMode != 2) {
            D3D_SetTexture(0, texture);
            DrawTwoSided(c, e);
        } else {
            // Scroll mode 2 multiplies the texture by a scaled and turned copy of itself. The
            // product of two alphas is lower than either, so both stages double it: 0.5 * 0.5
            // gives 0.5 and not 0.25.
            ScrollStage(time, *r, 1);
            d->SetTextureStageState(1, kTssTexCoordIndex, 0);
            d->SetTextureStageState(0, kTssAlphaOp, kTopModulate2x);
            D3D_SetTexture(0, texture);
            Stage1Modulate(texture, kAddressWrap);
            // This has to follow Stage1Modulate, which sets the alpha operation to plain modulate.
            d->SetTextureStageState(1, kTssAlphaOp, kTopModulate2x);
            DrawTwoSided(c, e);
            d->SetTextureStageState(0, kTssAlphaOp, kTopModulate);
            Stage1Off();
        }
    }
    if (r->scrollMode != 0) d->SetTextureStageState(0, kTssTextureTransformFlags, 0);
    DepthBias(*r, false);
    return true;
}

// Draws the subset first with the opposite culling and a blend of zero and one, which leaves the
// colours on screen untouched so that depth alone can change, and then draws it normally. The cull
// mode is read and put back; the depth test and the blending go to fixed values, which the second
// draw then uses.
bool DrawMaterialPocket(D3DFrame* f, D3DMesh* c, MaterialDrawEntry& e, FieldDrawContext& ctx) {
    GfxDevice* d = Dev();
    uint32_t cull = kCullCcw;
    d->GetRenderState(kRsCullMode, &cull);
    d->SetRenderState(kRsCullMode, cull == kCullCcw ? kCullCw : kCullCcw);
    d->SetRenderState(kRsZFunc, kCmpLessEqual);
    d->SetRenderState(kRsSrcBlend, kBlendZero);
    d->SetRenderState(kRsDestBlend, kBlendOne);
    Draw(c, e);
    d->SetRenderState(kRsCullMode, cull);
    d->SetRenderState(kRsZFunc, kCmpLess);
    d->SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
    d->SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
    return DrawMaterialDefault(f, c, e, ctx);
}

// Draws in up to two passes: the reflection, distorted by the bump map if there is one, and then
// the water's own texture over it.
bool DrawMaterialWater(D3DFrame*, D3DMesh* c, MaterialDrawEntry& e, FieldDrawContext& ctx) {
    MaterialRuntime* r = e.runtime.get();
    if (!r) return false;
    GfxDevice* d = Dev();
    if ((r->flags & kMatReflect) && (ctx.flags & kDrawReflection)) return true;
    const bool reflective = ctx.reflection && (r->flags & kMatReflect);
    // Remembered so that the vertex colours are rewritten when the bump map appears or goes, not
    // at each draw.
    const bool had_bump = r->bump != nullptr;
    if (reflective && TheFieldSettings().bumpMap && (r->flags & kMatBump)) {
        if (!r->bump) {
            // A bump file name that starts with '*' asks for the computed waves; any other name is
            // put in place of the file name in the path of the material's texture.
            r->proceduralBump = !r->bumpFile.empty() && r->bumpFile[0] == '*';
            r->bump.reset(
                r->proceduralBump
                    ? CreateWaterBumpTexture()
                    : LoadHeightBumpTexture(
                          ReplaceFileName(TexturePath(c, e.material), r->bumpFile).c_str()));
            if (!r->bump) r->flags &= ~kMatBump;
        }
    } else {
        // The bump map serves to distort the reflection, so it is dropped when there is no
        // reflection to draw.
        r->bump.reset();
    }
    if (had_bump != (r->bump != nullptr)) SetBumpVertexColours(c, e, *r, r->bump != nullptr);
    const double time = MeshTime(ctx);
    D3DTexture* texture = MaterialFrameTexture(r, c, e.material, time);
    d->SetMaterial(&c->materials[e.material].material);
    DepthBias(*r, true);
    if (r->scrollMode != 0) ScrollStage(time, *r, 0);
    if (reflective) {
        SetReflectionTexCoords(c, e);
        Stage1Modulate(ctx.reflection, kAddressClamp);
        if (r->bump) {
            // The computed waves reach 64 of 127, about half of the range, so a factor of 0.025
            // shifts the reflection by at most about 0.013 of its size. Scrolling on stage 0 moves
            // the bump map and with it the waves.
            BumpStage0(r->bump.get(), r->proceduralBump ? 0.025f : 1.0f);
            Draw(c, e);
            d->SetTextureStageState(0, kTssColorOp, kTopModulate);
        } else {
            d->SetTextureStageState(0, kTssAlphaOp, kTopModulate2x);
            D3D_SetTexture(0, texture);
            Draw(c, e);
            d->SetTextureStageState(0, kTssAlphaOp, kTopModulate);
        }
        // Stage 1 must be off before the second pass, or the reflection would be multiplied into
        // the water's texture again.
        Stage1Off();
    }
    if (r->scrollMode != 2) {
        D3D_SetTexture(0, texture);
        Draw(c, e);
    } else {
        ScrollStage(time, *r, 1);
        d->SetTextureStageState(1, kTssTexCoordIndex, 0);
        // Over a bumped reflection the vertex alpha has been scaled by bumpLevel, and stage 0
        // multiplies by 4 instead of 2.
        d->SetTextureStageState(0, kTssAlphaOp,
                                reflective && r->bump ? kTopModulate4x : kTopModulate2x);
        D3D_SetTexture(0, texture);
        Stage1Modulate(texture, kAddressWrap);
        d->SetTextureStageState(1, kTssAlphaOp, kTopModulate2x);
        Draw(c, e);
        d->SetTextureStageState(0, kTssAlphaOp, kTopModulate);
        Stage1Off();
    }
    if (r->scrollMode != 0) d->SetTextureStageState(0, kTssTextureTransformFlags, 0);
    DepthBias(*r, false);
    return true;
}

// [SECTION] Transparency

bool DrawMaterialTrans(D3DFrame* f, D3DMesh* c, MaterialDrawEntry& e, FieldDrawContext& ctx) {
    // Fades a material that stands between the camera and its target, in two calls. The first
    // finds alphaFactor at 1, tests the position and either draws solid or stores the factor,
    // marks the entry as kBlendAlpha and returns without drawing. The second finds the factor
    // below 1, draws faded and resets factor and blend mode.
    MaterialRuntime* r = e.runtime.get();
    if (!r) return false;
    GfxDevice* d = Dev();
    TransParams& t = r->trans;
    float& diffuse_alpha = c->materials[e.material].material.diffuse.a;
    const int32_t b = r->blendMode;
    // After a solid draw of a kBlendAnti material the next call lands here and draws without
    // testing the position again.
    if (b == kBlendAnti && r->restorePending) {
        r->restorePending = 0;
        diffuse_alpha = t.materialAlpha;
        return DrawMaterialDefault(f, c, e, ctx);
    }
    if (t.alphaFactor < 1.0f) {
        uint32_t cull = kCullCcw;
        d->GetRenderState(kRsCullMode, &cull);
        if (b != kBlendCopy) {
            d->SetRenderState(kRsCullMode, kCullNone);
            d->SetRenderState(kRsZWriteEnable, 1);
            d->SetRenderState(kRsAlphaTestEnable, 1);
        } else {
            // A kBlendCopy material first lays down its depth at full alpha, with a blend that
            // leaves the colours alone; the faded draw then follows without writing depth.
            d->SetRenderState(kRsSrcBlend, kBlendZero);
            d->SetRenderState(kRsDestBlend, kBlendOne);
            d->SetRenderState(kRsZWriteEnable, 1);
            d->SetRenderState(kRsAlphaTestEnable, 0);
            diffuse_alpha = t.materialAlpha;
            d->SetMaterial(&c->materials[e.material].material);
            D3D_SetTexture(0, MaterialFrameTexture(r, c, e.material, MeshTime(ctx)));
            Draw(c, e);
            d->SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
            d->SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
            d->SetRenderState(kRsZWriteEnable, 0);
        }
        const float faded = t.alphaFactor * t.materialAlpha;
        diffuse_alpha = faded;
        // Factor and blend mode go back before drawing: the next test starts afresh, and
        // DrawTwoSided chooses its passes by e.blendMode.
        t.alphaFactor = 1.0f;
        e.blendMode = b;
        // With vertex colours the fade goes into the vertices and the material gets its full alpha
        // back, so that the fade is not applied in both places.
        if (c->mesh_data.mesh->GetFVF() & kFvfDiffuse) {
            SetSubsetAlpha(c, e, faded);
            diffuse_alpha = t.materialAlpha;
        }
        const bool drawn = DrawMaterialDefault(f, c, e, ctx);
        if (b != kBlendCopy) {
            // The first draw took the pixels that pass the alpha test and wrote their depth. This
            // one takes the fainter rest without depth, so that soft edges do not hide what is
            // drawn later.
            d->SetRenderState(kRsAlphaFunc, kCmpLess);
            d->SetRenderState(kRsZWriteEnable, 0);
            DrawMaterialDefault(f, c, e, ctx);
            d->SetRenderState(kRsAlphaFunc, kCmpGreaterEqual);
        }
        d->SetRenderState(kRsCullMode, cull);
        return drawn;
    }
    // The opaque pass: is the material between the camera and what it looks at?
    Matrix world = MatrixIdentity();
    d->GetTransform(kTransformWorld, &world);
    const Vec3 a = Vec3TransformCoord(t.endA, world), bb = Vec3TransformCoord(t.endB, world);
    Vec3 eye, target, up;
    D3D_GetLookAt(&eye, &target, &up);
    Vec3 p, q;
    float s = 0, u = 0;
    // Parallel lines give no closest points: the material then stays opaque.
    if (ClosestPointsOfLines(&p, &q, &s, &u, a, bb, eye, target)) {
        // The radius runs from one end to the other with s: radii of 1 and 3 with s = 0.25 give
        // 1.5.
        const float radius = t.radiusA + (t.radiusB - t.radiusA) * s;
        const Vec3 to_target = Normalize(target - p);
        const Vec3 view = Normalize(target - eye);
        const float dist = Length(p - q);
        // The margin in which the fade sets in is widest when the material lies straight in front
        // of the target, and shrinks to 2 when it is beside or beyond it. With a value of 0 or
        // more, the 2 also keeps the division below from a zero band.
        const float band = t.value * std::max(0.0f, Dot(view, to_target)) + 2;
        if (dist < radius + band) {
            // Within the radius the factor is transAlpha, and it rises to 1 at the outer edge of
            // the band. With transAlpha 0.2, radius 1, band 4 and distance 3 it is 0.2 + 0.5 * 0.8
            // = 0.6.
            const float factor =
                t.transAlpha + std::max(0.0f, (dist - radius) / band) * (1 - t.transAlpha);
            if (factor < 1) {
                t.alphaFactor = factor;
                e.blendMode = kBlendAlpha;
                return true;
            }
        }
    }
    // An earlier faded draw may have left its lower alpha in the material or in the vertices, so
    // both are written back before the solid draw.
    diffuse_alpha = t.materialAlpha;
    t.alphaFactor = 1.0f;
    if (b == kBlendAnti) r->restorePending = 2;
    if (c->mesh_data.mesh->GetFVF() & kFvfDiffuse) SetSubsetAlpha(c, e, diffuse_alpha);
    return DrawMaterialDefault(f, c, e, ctx);
}
