/*
 * Draws the menus and help balloons whose state the menu logic keeps, through the Direct3D device
 * and font helpers. LoadSkin turns a path into up to five textures, which a menu holds as its skin
 * and DrawMenu casts back to read; geometry, scroll position and flags are used as they stand, so
 * they must be computed first. LoadBalloonPictures has to succeed before DrawBalloon, which draws
 * nothing without a frame picture. Both draw their frames through Rect, which skips missing
 * textures and empty areas. Both also set the render states they need and leave them changed.
 */
#include "shell/menu/menu_window_draw.h"

#include <algorithm>
#include <cstring>

#include "foundation/d3d_application.h"
#include "foundation/d3d_font.h"
#include "foundation/d3d_texture.h"
#include "foundation/file_layer.h"
#include "foundation/resource_paths.h"
#include "platform/gfx/gfx.h"
#include "shell/settings/app_settings.h"

using namespace platform;

namespace {

class TextureSkin : public MenuSkin {
  public:
    // Array elements are destroyed last to first, so the explicit loop is what gets piece 0
    // released before piece 4.
    ~TextureSkin() override {
        for (Ref<D3DTexture>& t : pieces) t.reset();  // in piece order
    }
    // An index outside 0 to 4 counts as a missing piece and gives zeros, so sizes derived from it
    // collapse to nothing.
    void PieceSize(int piece, int32_t* width, int32_t* height) const override {
        const D3DTexture* t = piece >= 0 && piece < 5 ? pieces[piece].get() : nullptr;
        *width = t ? static_cast<int32_t>(t->usedWidth) : 0;
        *height = t ? static_cast<int32_t>(t->usedHeight) : 0;
    }
    Ref<D3DTexture> pieces[5];
};

// Gives either a reference with a usable texture inside or null; a load that reports success
// without a texture counts as failed. Callers therefore need only a null test.
Ref<D3DTexture> LoadShared(const std::string& path) {
    Ref<D3DTexture> t;
    if (GfxFailed(D3D_LoadTexture(path.c_str(), t.out(), 0, 0, 0, kPoolManaged, kD3DXFilterNone)) ||
        !t || !t->texture)
        t.reset();
    return t;
}

LogFont ToLogFont(const MenuFontDesc& desc) {
    LogFont f;
    f.height = desc.height;
    f.weight = desc.weight;
    f.charSet = desc.charSet;
    f.quality = 4;
    // A face name longer than the field is cut, and the field's last byte is left as LogFont set
    // it.
    std::strncpy(f.faceName, desc.face.c_str(), sizeof f.faceName - 1);
    return f;
}

void Rect(D3DTexture* t, float l, float top, float r, float b, int32_t sl, int32_t st, int32_t sr,
          int32_t sb, uint32_t colour = 0xFFFFFFFF) {
    // Only the destination is tested for being empty. The source may run backwards, which
    // DrawBalloon uses to flip its pointer.
    if (!t || r <= l || b <= top) return;
    const float dest[4] = {l, top, r, b};
    const float source[4] = {static_cast<float>(sl), static_cast<float>(st), static_cast<float>(sr),
                             static_cast<float>(sb)};
    D3DTexture::DrawRect(t, dest, source, colour);
}

GfxRect ToGfx(const MenuRect& r) {
    return {r.left, r.top, r.right, r.bottom};
}

}  // namespace

// Members go from the last: the frame, the icon, then the font.
struct BalloonPictures {
    Ref<D3DFont> font;
    Ref<D3DTexture> icon;
    Ref<D3DTexture> frame;
};

// The piece number goes before the extension: "skin/menu.png" with piece 3 gives "skin/menu3.png".
// A dot counts only after the last slash, so "skins.v2/menu" with piece 1 gives "skins.v2/menu1".
// A null path is treated as empty.
std::string MenuSkinPiecePath(const char* path, int piece) {
    std::string p = path ? path : "";
    size_t slash = p.find_last_of("\\/");
    size_t dot = p.find_last_of('.');
    std::string extension;
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        extension = p.substr(dot);
        p.erase(dot);
    }
    return p + std::to_string(piece) + extension;
}

std::shared_ptr<MenuSkin> D3DMenuGraphics::LoadSkin(const char* path) {
    auto skin = std::make_shared<TextureSkin>();
    bool any = false;
    for (int i = 0; i < 5; ++i) {
        const std::string piece = MenuSkinPiecePath(path, i);
        // A missing piece stays null and is left out when drawing; the skin as a whole fails only
        // when no piece loads.
        if (!FileExists(piece.c_str())) continue;
        skin->pieces[i] = LoadShared(piece);
        any |= skin->pieces[i] != nullptr;
    }
    return any ? skin : nullptr;
}

void D3DMenuGraphics::DrawMenu(MenuWindow& m) {
    GfxDevice* d = D3D_Device();
    if (!d) return;
    // Clamping stops a stretched piece from picking up pixels of its opposite side. Point
    // filtering keeps neighbouring parts of one picture from blending into each other where only a
    // half or a quadrant is used.
    d->SetSamplerState(0, kSampAddressU, kAddressClamp);
    d->SetSamplerState(0, kSampAddressV, kAddressClamp);
    d->SetRenderState(kRsAlphaBlendEnable, 1);
    d->SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
    d->SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
    d->SetRenderState(kRsZEnable, kZFalse);
    d->SetSamplerState(0, kSampMinFilter, kFilterPoint);
    d->SetSamplerState(0, kSampMagFilter, kFilterPoint);
    D3DFont* font = nullptr;
    // The font is made at the first draw that has items and then kept by the menu. If that fails,
    // not even the frame is drawn, and the next draw tries again. An empty menu needs no font and
    // still gets its frame.
    if (!m.items.empty()) {
        if (!m.itemFont &&
            (GfxFailed(D3D_CreateFont(m.itemFont.out(), ToLogFont(m.font), 256)) || !m.itemFont)) {
            m.itemFont.reset();
            return;
        }
        font = m.itemFont;
    }

    // The cast is unchecked: while this class is the installed graphics, a menu's skin must be one
    // that LoadSkin here returned.
    auto* skin = static_cast<TextureSkin*>(m.skin.get());
    const Ref<D3DTexture>* p = skin ? skin->pieces : nullptr;
    auto size = [&](int i, int32_t* w, int32_t* h) {
        *w = *h = 0;
        if (skin) skin->PieceSize(i, w, h);
    };
    const MenuRect& o = m.outer;
    const MenuRect& in = m.inner;

    // Background: piece 0 tiled over the frame.
    if (p && p[0] && !(m.flags & kMenuNoBackground)) {
        // The source rectangle is as large as the frame, so wrapping repeats the picture instead
        // of stretching it. Clamping has to come back before the edges are drawn.
        d->SetSamplerState(0, kSampAddressU, kAddressWrap);
        d->SetSamplerState(0, kSampAddressV, kAddressWrap);
        Rect(p[0], static_cast<float>(o.left), static_cast<float>(o.top),
             static_cast<float>(o.right), static_cast<float>(o.bottom), 0, 0, o.width(),
             o.height());
        d->SetSamplerState(0, kSampAddressU, kAddressClamp);
        d->SetSamplerState(0, kSampAddressV, kAddressClamp);
    }

    // Frame: corners from the quadrants of piece 3, edges from the halves of pieces 1 and 2.
    if (p && !(m.flags & kMenuNoFrame)) {
        int32_t w1, h1, w2, h2, w3, h3;
        size(1, &w1, &h1);
        size(2, &w2, &h2);
        size(3, &w3, &h3);
        const int32_t a = w1 / 2, b = h2 / 2;
        // Corners take the thickness of the edges so that they meet flush: a side piece 16 wide
        // gives edges and corners 8 wide, whatever the corner picture's size. Without an edge
        // piece, the corner's own half size is used.
        const int32_t cw = a ? a : w3 / 2, ch = b ? b : h3 / 2;
        const float L = static_cast<float>(o.left), T = static_cast<float>(o.top);
        const float R = static_cast<float>(o.right), B = static_cast<float>(o.bottom);
        Rect(p[1], L, T + ch, L + a, B - ch, 0, 0, w1 / 2, h1);
        Rect(p[1], R - a, T + ch, R, B - ch, w1 / 2, 0, w1, h1);
        Rect(p[2], L + cw, T, R - cw, T + b, 0, 0, w2, h2 / 2);
        Rect(p[2], L + cw, B - b, R - cw, B, 0, h2 / 2, w2, h2);
        Rect(p[3], L, T, L + cw, T + ch, 0, 0, w3 / 2, h3 / 2);
        Rect(p[3], R - cw, T, R, T + ch, w3 / 2, 0, w3, h3 / 2);
        Rect(p[3], L, B - ch, L + cw, B, 0, h3 / 2, w3 / 2, h3);
        Rect(p[3], R - cw, B - ch, R, B, w3 / 2, h3 / 2, w3, h3);
    }

    // Scroll parts from the quadrants of piece 4 (their rectangles are the menu's).
    if (p && p[4]) {
        int32_t w4, h4;
        size(4, &w4, &h4);
        const MenuRect& t = m.thumb;
        // The thumb is two caps with a stretched middle. With a piece 32 high the caps are 8 high,
        // so a thumb from 100 to 160 has its middle from 108 to 152. At a height of 16 the middle
        // is empty and Rect skips it.
        if (t.height() > 0) {
            const float l = static_cast<float>(t.left), r = static_cast<float>(t.left + w4 / 2);
            Rect(p[4], l, static_cast<float>(t.top), r, static_cast<float>(t.top + h4 / 4), 0, 0,
                 w4 / 2, h4 / 4);
            Rect(p[4], l, static_cast<float>(t.top + h4 / 4), r,
                 static_cast<float>(t.bottom - h4 / 4), w4 / 2, 1, w4, h4 / 2 - 1);
            Rect(p[4], l, static_cast<float>(t.bottom - h4 / 4), r, static_cast<float>(t.bottom), 0,
                 h4 / 4, w4 / 2, h4 / 2);
        }
        const MenuRect& dn = m.downArrow;
        Rect(p[4], static_cast<float>(dn.left), static_cast<float>(dn.top),
             static_cast<float>(dn.right), static_cast<float>(dn.bottom), 0, h4 / 2, w4 / 2, h4);
        const MenuRect& up = m.upArrow;
        Rect(p[4], static_cast<float>(up.left), static_cast<float>(up.top),
             static_cast<float>(up.right), static_cast<float>(up.bottom), w4 / 2, h4 / 2, w4, h4);
    }

    // Items.
    if (!font || m.itemHeight <= 0) return;
    // Without free scrolling the offset is rounded down to a whole row, so the list starts with a
    // complete item: scroll 50 with rows of 20 becomes 40, and item 2 sits at the top.
    const int32_t scroll =
        (m.flags & kMenuFreeScroll) ? m.scroll : m.scroll - m.scroll % m.itemHeight;
    const GfxRect clip = ToGfx(in);
    const bool focused = GetFocusedMenu() == &m && !(m.flags & kMenuPassive);
    for (size_t i = 0; i < m.items.size(); ++i) {
        const int32_t row_top = in.top - scroll + static_cast<int32_t>(i) * m.itemHeight;
        const int32_t row_bottom = row_top + m.itemHeight;
        if (row_bottom <= in.top) continue;
        // Rows run downwards in index order, so once one starts below the list the rest do too.
        if (row_top >= in.bottom) break;
        const int32_t vis_top = std::max(row_top, in.top),
                      vis_bottom = std::min(row_bottom, in.bottom);
        const MenuItem& item = *m.items[i];
        if (focused && static_cast<int32_t>(i) == m.selected && !(item.flags & kItemNoHighlight)) {
            const float fill[4] = {static_cast<float>(in.left), static_cast<float>(vis_top),
                                   static_cast<float>(in.left + in.width()),
                                   static_cast<float>(vis_bottom)};
            // A destination factor of one makes the fill add to the picture, so the pulse
            // brightens the row and vanishes at alpha 0. The normal factor must return before the
            // text is drawn.
            d->SetRenderState(kRsDestBlend, kBlendOne);
            D3D_ColorFill(fill, MenuHighlightAlpha(MenuTotalTime()) << 24 | 0x0000A0);
            d->SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
        }
        // The owner gets a copy that lives only for this call; changes to it do not reach the text
        // drawn below. A nonzero answer skips that text, but the highlight is already there.
        MenuItemDraw copy{static_cast<int32_t>(i), item};
        if (m.Notify(kMenuDrawItem, reinterpret_cast<intptr_t>(&copy)) != 0) continue;
        if (!IsMenuWindowAlive(&m)) return;
        if (item.text.empty()) continue;
        TextExtent extent;
        font->GetTextSize(&extent, item.text.c_str());
        const int32_t x =
            (item.flags & kItemCentred) ? in.left + (in.width() - extent.width) / 2 : in.left;
        // Text is centred in the visible part of the row, not in the whole row. With 10 of 20
        // pixels visible and a line height of 16 it starts 3 pixels above that part, and the clip
        // rectangle cuts what leaves the list.
        const int32_t y =
            vis_top + (vis_bottom - vis_top - static_cast<int32_t>(font->lineHeight)) / 2;
        const uint32_t colour = font->colour;
        font->colour = item.colour;
        font->Draw(x, y, item.text.c_str(), &clip);
        font->colour = colour;
    }
}

// The balloon is written to only after everything has loaded, so a failure leaves it unchanged. An
// icon that is named but cannot be loaded fails the whole call.
bool D3DMenuGraphics::LoadBalloonPictures(Balloon& balloon, const char* icon) {
    auto pictures = std::make_shared<BalloonPictures>();
    pictures->frame = LoadShared(GetFileName(PathKind::Image, "baloon"));
    if (!pictures->frame) return false;
    if (icon && *icon) {
        pictures->icon = LoadShared(GetFileName(PathKind::Image, icon));
        if (!pictures->icon) return false;
    }
    LogFont f = ToLogFont({"\xBA\xDA\xCC\xE5", 20, 700, 134});
    if (GfxFailed(D3D_CreateFont(pictures->font.out(), f, 256)) || !pictures->font) return false;
    balloon.frameWidth = static_cast<int32_t>(pictures->frame->usedWidth);
    balloon.frameHeight = static_cast<int32_t>(pictures->frame->usedHeight);
    balloon.pictures = pictures;
    return true;
}

void D3DMenuGraphics::DrawBalloon(Balloon& b) {
    GfxDevice* d = D3D_Device();
    BalloonPictures* pictures = b.pictures.get();
    if (!d || !pictures || !pictures->frame) return;
    b.drawn = true;
    D3DTexture* frame = pictures->frame;
    // The frame picture is a grid of four by four cells: the first three columns and rows make the
    // frame, and the top two cells of the last column the pointer. A picture 128 wide gives cells
    // of 32.
    const int32_t cw = b.frameWidth / 4, ch = b.frameHeight / 4;
    const MenuRect& r = b.rect;
    auto cell = [&](int cx, int cy, float l, float t, float rr, float bb) {
        Rect(frame, l, t, rr, bb, cx * cw, cy * ch, (cx + 1) * cw, (cy + 1) * ch);
    };
    // The rectangle holds one band of a cell's height for the pointer below the frame: the
    // frame takes the rest, and its text starts one cell in. Above the anchor the pointer
    // fills that band and ends on the anchor (the top of the selected row); below it, where
    // the rectangle starts a line and a cell under the anchor, it spans the cell above the
    // frame and ends on the bottom of the row. Either way it covers nothing of the row.
    const float L = static_cast<float>(r.left), T = static_cast<float>(r.top);
    const float R = static_cast<float>(r.right), B = static_cast<float>(r.bottom - ch);
    d->SetRenderState(kRsAlphaBlendEnable, 1);
    d->SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
    d->SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
    d->SetRenderState(kRsZEnable, kZFalse);
    cell(0, 0, L, T, L + cw, T + ch);
    cell(2, 0, R - cw, T, R, T + ch);
    cell(0, 2, L, B - ch, L + cw, B);
    cell(2, 2, R - cw, B - ch, R, B);
    cell(1, 0, L + cw, T, R - cw, T + ch);
    cell(1, 2, L + cw, B - ch, R - cw, B);
    cell(0, 1, L, T + ch, L + cw, B - ch);
    cell(2, 1, R - cw, T + ch, R, B - ch);
    cell(1, 1, L + cw, T + ch, R - cw, B - ch);
    // The pointer: cells (3, 0)-(3, 1), centred on the anchor, flipped below it.
    const float px = static_cast<float>(b.anchorX - b.frameWidth / 8);
    // The pointer is two cells high and overlaps the frame by one, so it must be drawn after the
    // border it covers. With a rectangle bottom of 300 and cells of 32, B is 268 and the pointer
    // runs from 236 to 300.
    if (!b.below)
        Rect(frame, px, B - ch, px + cw, B + ch, 3 * cw, 0, 4 * cw, 2 * ch);
    else
        Rect(frame, px, T - ch, px + cw, T + ch, 3 * cw, 2 * ch, 4 * cw, 0);
    if (pictures->icon)
        D3DTexture::DrawAt(pictures->icon, r.left + cw, r.top + ch, nullptr, 0xFFFFFFFF);
    D3DFont* font = pictures->font;
    // Text starts one cell in, or five with an icon, which leaves four cells of width for the
    // picture. With cells of 32 that is 32 or 160 pixels.
    int32_t x = r.left + (b.hasIcon ? 5 : 1) * cw, y = r.top + ch;
    const uint32_t colour = font->colour;
    if (!b.title.empty()) {
        // The dark copy, one pixel right and down, has to go first so that the title lies over its
        // own shadow.
        font->colour = 0xFF000000;
        font->Draw(x + 1, y + 1, b.title.c_str(), nullptr);
        font->colour = 0xFF40C0FF;
        font->Draw(x, y, b.title.c_str(), nullptr);
        y += b.lineHeight;
    }
    font->colour = 0xFF000000;
    for (const std::string& line : BalloonLines(b.body, true)) {
        font->Draw(x, y, line.c_str(), nullptr);
        y += b.lineHeight;
    }
    font->colour = colour;
}

D3DMenuGraphics& DeviceMenuGraphics() {
    // The single instance is made at the first call and lasts until the program ends, so a pointer
    // to it can stay installed.
    static D3DMenuGraphics graphics;
    return graphics;
}
