/*
 * Renders message text into one off-screen texture and composes it over the scene through three
 * planes and a back. EnsureTexture has to succeed before DrawWindowText has a target; until then
 * text calls return without drawing. Each text is written twice, once in grey and once in colour G
 * rows lower, and the planes pick those rows out again in DrawWindow. The planes and the back
 * share one update callback, which reads the hidden fraction from Adv(), so a window fade needs no
 * redrawing of the text.
 */
#include "shell/adventure/message_canvas.h"

#include <cstring>

#include "foundation/d3d_application.h"
#include "foundation/d3d_font.h"
#include "foundation/d3d_plane.h"
#include "foundation/d3d_texture.h"
#include "platform/gfx/gfx.h"
#include "shell/adventure/adv_state.h"
#include "shell/settings/app_settings.h"

using namespace platform;

namespace {

constexpr const char* kPlaneNames[3] = {"MSG SHADOW", "MSG MASK", "MSG WORD"};
constexpr uintptr_t kBackPlane = 3;

LogFont MessageLogFont(int32_t height) {
    LogFont f;
    f.height = height;
    f.weight = 400;
    f.charSet = 134;
    f.quality = 4;                                   // antialiased
    std::memcpy(f.faceName, "\xBA\xDA\xCC\xE5", 4);  // "黑体"
    return f;
}

// The callback value tells the planes apart: 0 to 2 are text planes, which take a new grey and
// offset, while kBackPlane has its vertices rebuilt in the faded window colour.
int MessagePlaneUpdate(D3DPlane* plane, double, uintptr_t n) {
    const double b = MessageHiddenFraction();
    if (n == kBackPlane) {
        DeviceMessageCanvas().BuildMessageBack(MessageBackColour(Settings().WndColor, b));
        return 1;
    }
    plane->colour = MessagePlaneGrey(b);
    const float d = MessagePlaneOffset(static_cast<int32_t>(n), b);
    plane->origin = {d, d};
    plane->flags |= kPlaneColourChanged | kPlaneGeometryChanged;
    return 1;
}

}  // namespace

D3DMessageCanvas::~D3DMessageCanvas() {
    Release();
}

bool D3DMessageCanvas::EnsureTexture(const MessageMetrics& m) {
    // An existing texture is kept whatever the metrics say, so a changed view takes effect only
    // after Release.
    if (texture_) return true;
    const AdventureState& a = Adv();
    const ViewRectangle& v = a.ViewRect;
    const int32_t sw = static_cast<int32_t>(Settings().ScreenWidth);
    bool ok = !GfxFailed(D3D_CreateTexture(texture_.out(), NextPowerOfTwo(v.width()),
                                           NextPowerOfTwo(v.height()), kUsageRenderTarget, 0,
                                           kPoolDefault)) &&
              texture_ && texture_->texture;
    if (ok) {
        texture_->SetName("MSG");
        texture_->ColorFill(nullptr, 0xFF000000);
        // The planes start four and a half lines above the view's bottom. G adds the strip below
        // the view to that height, so they reach the screen's bottom edge: with L = 39 and a view
        // ending at 600 on a 600-pixel screen, top is 425 and G is 175.
        const float top = static_cast<float>(v.bottom - 4 * m.L - m.L / 2);
        for (int n = 0; ok && n < 3; ++n) {
            const GfxRect source{0, n == 2 ? m.G : 0, sw, n == 2 ? 2 * m.G : m.G};
            ok = !GfxFailed(D3D_CreateSpritePlane(texture_, planes_[n].out(), source, 0,
                                                  kPoolSystemMem)) &&
                 planes_[n];
            if (!ok) break;
            D3DPlane* p = planes_[n];
            p->SetName(kPlaneNames[n]);
            // Shadow and mask show the same grey rows; only this shift of 2 pixels right and down
            // separates them.
            const float shift = n == 0 ? 2.0f : 0.0f;
            p->position = {static_cast<float>(v.left) + shift, top + shift, 0};
            p->updateCallback = MessagePlaneUpdate;
            p->callbackValue = static_cast<uintptr_t>(n);
            p->flags |= kPlaneGeometryChanged;
            p->Update(0);
        }
    }
    // All or nothing: a partial set is dropped, so HasTexture stays false and the next call starts
    // afresh.
    if (!ok) {
        for (Ref<D3DPlane>& p : planes_) p.reset();
        texture_.reset();
        return false;
    }
    return true;
}

void D3DMessageCanvas::ClearTexture() {
    if (texture_) texture_->ColorFill(nullptr, 0xFF000000);
}

D3DFont* D3DMessageCanvas::TextFont(const MessageMetrics& m) {
    // The height counts only when the font is made; later calls return the same font until Release
    // drops it.
    if (!font_) D3D_CreateFont(font_.out(), MessageLogFont(m.H), 256);
    return font_;
}

D3DFont* D3DMessageCanvas::RubyFont(const MessageMetrics& m) {
    if (!ruby_) D3D_CreateFont(&ruby_, MessageLogFont(m.R), 256);
    return ruby_;
}

void D3DMessageCanvas::DrawWindowText(const MessageDraw& draw, const MessageMetrics& m) {
    GfxDevice* d = D3D_Device();
    if (!d || !texture_) return;
    D3DFont* font = draw.font == MessageFont::Ruby ? RubyFont(m) : TextFont(m);
    if (!font) return;
    // Texts are also drawn from the window procedure (the auto-mode toggle shows the newest
    // backlog entry), outside the frame's scene: they then get a scene of their own. The
    // target the caller had is put back either way.
    GfxSurface* previous = nullptr;
    // The reference obtained here is given back by the Release at the end; on failure the null
    // pointer skips the restore.
    if (GfxFailed(d->GetRenderTarget(0, &previous))) previous = nullptr;
    // BeginScene fails inside a scene that is already open, so EndScene is called only for a scene
    // opened here.
    const bool own_scene = !GfxFailed(d->BeginScene());
    D3D_SetRenderTarget(texture_);
    d->SetSamplerState(0, kSampMinFilter, kFilterPoint);
    d->SetSamplerState(0, kSampMagFilter, kFilterPoint);
    d->SetRenderState(kRsAlphaBlendEnable, 1);
    d->SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
    d->SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
    d->SetRenderState(kRsZEnable, kZFalse);
    // The scenario's text is drawn exactly as written: markup characters are escaped.
    const std::string text = EscapeFontMarkup(draw.text);
    // The font object is shared between calls, so its own colour is put back after the two draws.
    const uint32_t colour = font->colour;
    font->colour = kShadowGrey;
    font->Draw(draw.x, draw.y, text.c_str(), nullptr);
    font->colour = draw.colour;
    font->Draw(draw.x, draw.y + m.G, text.c_str(), nullptr);
    font->colour = colour;
    if (own_scene) d->EndScene();
    if (previous) {
        d->SetRenderTarget(0, previous);
        previous->Release();
    }
}

void D3DMessageCanvas::DropTextureBackup() {
    if (texture_) texture_->backup.reset();
}

void D3DMessageCanvas::RefreshPlanes() {
    for (D3DPlane* p : planes_)
        if (p) p->Update(0);
    if (back_) back_->Update(0);
}

void D3DMessageCanvas::EnsureBack() {
    if (back_) return;
    // The zeroed vertices only give the plane its size; BuildMessageBack fills them in before the
    // first update. If creation fails, back_ stays null and DrawWindow shows the text without a
    // back.
    PlaneVertex v[6] = {};
    if (GfxFailed(D3D_CreateVertexPlane(kPrimTriangleStrip, sizeof(PlaneVertex), kPlaneFvf, v, 6,
                                        back_.out(), 0, kPoolSystemMem)) ||
        !back_) {
        back_.reset();
        return;
    }
    back_->SetName("MSG BACK");
    back_->updateCallback = MessagePlaneUpdate;
    back_->callbackValue = kBackPlane;
    BuildMessageBack(Settings().WndColor);
    back_->Update(0);
}

void D3DMessageCanvas::BuildMessageBack(uint32_t colour) {
    if (!back_) return;
    const AdventureState& a = Adv();
    const MessageMetrics m = CurrentMessageMetrics();
    const float l = static_cast<float>(a.ViewRect.left), r = static_cast<float>(a.ViewRect.right);
    const float top = static_cast<float>(a.ViewRect.bottom - 4 * m.L - m.L / 2);
    const float bottom = static_cast<float>(a.ViewRect.bottom);
    // Only the alpha is cleared, so the soft edge fades out without changing hue: 0x80203040
    // becomes 0x00203040. The strip's three vertex rows run from this colour at top - 32 to the
    // full one at top, then stay even down to the bottom.
    const uint32_t clear = colour & 0x00FFFFFF;
    const PlaneVertex v[6] = {
        {l, top - 32, 0, 1, clear, 0, 0}, {r, top - 32, 0, 1, clear, 0, 0},
        {l, top, 0, 1, colour, 0, 0},     {r, top, 0, 1, colour, 0, 0},
        {l, bottom, 0, 1, colour, 0, 0},  {r, bottom, 0, 1, colour, 0, 0},
    };
    back_->vertexCopy.assign(v, v + 6);
    back_->Transform(true);
}

void D3DMessageCanvas::ReleaseBack() {
    back_.reset();
}

void D3DMessageCanvas::DrawWindow(void (*draw_face)()) {
    GfxDevice* d = D3D_Device();
    if (!d) return;
    EnsureBack();
    // Both -1 (new page due) and 0 (no line yet) draw nothing.
    if (Adv().pageLineCounter <= 0 || !texture_) return;
    d->SetRenderState(kRsZEnable, kZFalse);
    if (back_) back_->Draw();
    if (draw_face) draw_face();
    // Point sampling keeps the resting text sharp; linear filtering smooths it while the fade
    // shifts the planes.
    const uint32_t filter = Adv().windowFadeTimer != 0 ? kFilterLinear : kFilterPoint;
    // These factors multiply the scene by one minus the plane's colour: black texels leave it
    // alone and brighter ones darken it. The word plane then adds its colour, where black again
    // changes nothing. That is why the texture is cleared to black, and why the word plane has to
    // come last, after shadow and mask have darkened the ground beneath it.
    d->SetRenderState(kRsSrcBlend, kBlendZero);
    d->SetRenderState(kRsDestBlend, kBlendInvSrcColor);
    for (int n = 0; n < 3; ++n) {
        D3DPlane* p = planes_[n];
        if (!p) continue;
        p->filter = filter;
        if (n == 2) {
            d->SetRenderState(kRsSrcBlend, kBlendOne);
            d->SetRenderState(kRsDestBlend, kBlendOne);
        }
        p->Draw();
    }
    // Ordinary alpha blending is restored, or whatever is drawn next would be added to the scene.
    d->SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
    d->SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
}

void D3DMessageCanvas::Release() {
    for (Ref<D3DPlane>& p : planes_) p.reset();
    back_.reset();
    texture_.reset();
    font_.reset();
}

D3DMessageCanvas& DeviceMessageCanvas() {
    // Never destroyed: its pictures are released with the scene, before the device goes.
    static D3DMessageCanvas* canvas = new D3DMessageCanvas;
    return *canvas;
}
