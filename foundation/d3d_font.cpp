// Index of this file:
// [SECTION] Helpers
// [SECTION] The list and sharing
// [SECTION] Creation and the single-byte atlas
// [SECTION] The double-byte cell cache
// [SECTION] Drawing and measuring text
#include "foundation/d3d_font.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "foundation/d3d_application.h"
#include "foundation/d3d_texture.h"
#include "foundation/log.h"
#include "platform/text/text.h"

using namespace platform;

// ---------------------------------------------------------------------------------------
// [SECTION] Helpers

namespace {

// A static inside the function is built on the first call, so a font made during start-up of other
// static objects still finds a usable list.
std::vector<D3DFont*>& List() {
    static std::vector<D3DFont*> list;
    return list;
}

GfxResult Fail(const char* operation, GfxResult result) {
    return D3D_LogObjectFailure(operation, result);
}

constexpr uint32_t kFirstCode = 32, kLastCode = 126;
// One below the 0x7FFF (32767) that CacheWideGlyph starts its search for the least age from, so
// even a cell filled by the last miss can be chosen.
constexpr uint32_t kNewCellAge = 32766;
// The single-byte atlas doubles from 128 up to this side before a font counts as too big.
constexpr int32_t kLargestAtlas = 8192;

// Coverage to glyph texels: white, with the top four bits of coverage as alpha.
uint16_t Texel(uint8_t coverage) {
    // Coverage 0x80 gives n = 8 and the texel 0x8FFF. Coverage below 16 gives 0, which clears the
    // colour bits along with alpha.
    uint32_t n = coverage >> 4;
    return n ? static_cast<uint16_t>(0x0FFF | n << 12) : 0;
}

// Copies tightly packed coverage, one byte a texel, into the locked part of level 0. A null `rect`
// locks the whole texture; otherwise `width` and `height` must equal the size of `rect`, because
// the loops do not look at it.
GfxResult WriteTexels(GfxTexture* texture, const GfxRect* rect, const uint8_t* coverage,
                      int32_t width, int32_t height) {
    GfxLockedRect locked;
    GfxResult r = texture->LockRect(0, &locked, rect, 0);
    if (GfxFailed(r)) return r;
    for (int32_t y = 0; y < height; ++y) {
        // Rows are found through the pitch the lock returned, which may be larger than two bytes
        // times the width.
        auto* row = static_cast<uint8_t*>(locked.bits) + ptrdiff_t(y) * locked.pitch;
        for (int32_t x = 0; x < width; ++x) {
            uint16_t t = Texel(coverage[size_t(y) * size_t(width) + size_t(x)]);
            // The 16-bit texel goes out low byte first, the order the A4R4G4B4 format has in
            // memory.
            row[2 * x] = static_cast<uint8_t>(t);
            row[2 * x + 1] = static_cast<uint8_t>(t >> 8);
        }
    }
    return texture->UnlockRect(0);
}

std::string FaceName(const LogFont& font) {
    // strnlen stops at the 32 bytes of the field, so a name that fills it without a terminator is
    // still read within bounds.
    return std::string(font.faceName, strnlen(font.faceName, sizeof font.faceName));
}

int32_t Width(const GfxRect& r) {
    return r.right - r.left;
}
int32_t Height(const GfxRect& r) {
    return r.bottom - r.top;
}

// Colour markup after "[" at text[i]: the index past the markup and the colour it sets.
size_t ReadColour(const char* text, size_t length, size_t i, uint32_t font_colour,
                  uint32_t* colour) {
    // Draw and GetTextSize both skip markup through this function, so measured and drawn text
    // agree on which bytes are markup. The result is larger than `i` in every case, which keeps
    // their loops moving.
    size_t j = i + 1;
    // A "[" as the last byte of the text sets opaque black and ends the text.
    if (j >= length) {
        *colour = 0xFF000000;
        return length;
    }
    if (text[j] == ']') {
        *colour = font_colour;
        return j + 1;
    }
    // Digits are gathered from the left until "]", another byte that is neither digit nor letter,
    // or the end of the text. "[ff0000]" gives 0xFF0000, which the last step turns into
    // 0xFFFF0000. Alpha is forced to FF even when eight digits are written: "[80ff0000]" gives
    // 0xFFFF0000 too.
    uint32_t value = 0;
    while (j < length) {
        const auto c = static_cast<unsigned char>(text[j++]);
        if (c == ']') break;
        if (c >= '0' && c <= '9') {
            value = value * 16 + (c - '0');
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            value = value * 16 + (FoldAscii(c) - 87u);
        } else {
            break;  // this byte ends the markup and goes with it
        }
    }
    *colour = value < 0xFF000000 ? value | 0xFF000000 : value;
    return j;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// [SECTION] The list and sharing

const std::vector<D3DFont*>& D3D_FontList() {
    return List();
}

D3DFont::D3DFont() {
    // Registration happens before Create runs, so a font whose creation fails is also in the list
    // and shutdown can reach it.
    List().push_back(this);
}

D3DFont::~D3DFont() {
    // The textures are dropped while the font is still listed; the members that remain are freed
    // after this body. The erase relies on the constructor having added exactly one entry for this
    // object.
    asciiTexture.reset();
    wideTexture.reset();
    std::vector<D3DFont*>& list = List();
    list.erase(std::find(list.begin(), list.end(), this));
}

int32_t D3DFont::Release() {
    // The count is kept in a local because the object may be gone by the time it is returned.
    // Deleting also shrinks the font list, so a loop over that list must not call this and then go
    // on with its old iterator.
    int32_t count = --refCount;
    if (count <= 0) delete this;
    return count;
}

GfxResult D3D_CreateFont(D3DFont** out, const LogFont& font, uint32_t wide_size) {
    for (D3DFont* f : List()) {
        if (std::memcmp(&f->logFont, &font, sizeof font) != 0) continue;
        // The cache size matters only for a font that has a wide texture; without one the font
        // matches whatever `wide_size` is asked for.
        if (f->wideTexture && f->wideTexture->textureWidth != wide_size) continue;
        ++f->refCount;
        *out = f;
        return kGfxOk;
    }
    // The new font starts with one reference, which belongs to the caller. `*out` is set before
    // Create so that the caller can release the font whatever Create returns.
    auto* f = new (std::nothrow) D3DFont;
    if (!f) return kGfxOutOfMemory;
    *out = f;
    return f->Create(font, wide_size);
}

void D3D_ReleaseAllFonts() {
    // Each pass drops one reference of the first font, so a font with three references takes three
    // passes. The loop ends because the destructor removes the font from this same list.
    std::vector<D3DFont*>& list = List();
    while (!list.empty()) list.front()->Release();
}

int ClipBlitRects(const GfxRect& clip, GfxRect* dest, GfxRect* source) {
    // Rectangles that only touch an edge count as outside, and neither rectangle is changed in
    // that case.
    if (dest->left >= clip.right || dest->top >= clip.bottom || dest->right <= clip.left ||
        dest->bottom <= clip.top)
        return 0;
    // Each cut moves the same number of units on both rectangles, which is right only while they
    // are the same size, as they are for glyphs. With a clip right edge of 100, a destination from
    // 90 to 110 and a source from 0 to 20 become 90 to 100 and 0 to 10.
    if (dest->left < clip.left) {
        source->left += clip.left - dest->left;
        dest->left = clip.left;
    }
    if (dest->top < clip.top) {
        source->top += clip.top - dest->top;
        dest->top = clip.top;
    }
    if (dest->right > clip.right) {
        source->right -= dest->right - clip.right;
        dest->right = clip.right;
    }
    if (dest->bottom > clip.bottom) {
        source->bottom -= dest->bottom - clip.bottom;
        dest->bottom = clip.bottom;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Creation and the single-byte atlas

GfxResult D3DFont::Create(const LogFont& font, uint32_t wide_size) {
    static const char* const kOperation = "D3DFont::Create";
    FontRequest request;
    request.face_name = FaceName(font);
    request.height = font.height;
    request.width = font.width;
    request.weight = font.weight;
    request.italic = font.italic != 0;
    request.char_set = font.charSet;
    std::string error;
    // The rasteriser must exist before anything below runs: the italic cell width, the layout and
    // every later cache fill use it.
    glyphs_ = Font::Create(request, &error);
    if (!glyphs_) {
        LogPrintf("%s: %s", kOperation, error.c_str());
        return Fail(kOperation, kGfxFail);
    }
    logFont = font;
    if (logFont.width == 0) logFont.width = logFont.height / 2;

    GfxResult r = kGfxOk;
    if (font.charSet == kCharSetGb2312) {
        r = D3D_CreateTexture(wideTexture.out(), wide_size, wide_size, 0, kFmtA4R4G4B4,
                              kPoolManaged);
        if (GfxFailed(r)) return Fail(kOperation, r);
        char name[96];
        std::snprintf(name, sizeof name, "SJIS:%s( %d, %d )", request.face_name.c_str(), font.width,
                      font.height);
        wideTexture->SetName(name);
        // This tests the caller's width, not the one filled into logFont. Height 15 with width 0
        // gives cells 15 wide, while width 7 gives 14.
        cellWidth = font.width ? 2 * font.width : font.height;
        cellHeight = font.height;
        // The additions for bold and italic must come before the cell count. With a cache 256 wide
        // and cells 16 by 16 there are 256 cells; bold makes them 17 wide, so 15 fit in a row and
        // 240 in all.
        if (font.weight == kWeightBold) cellWidth += 1;
        if (font.italic) cellWidth += glyphs_->MeasureText("\xA1").width / 4;
        // A negative (character) height or width gives no cells rather than a wrapped count.
        cellCount = cellWidth > 0 && cellHeight > 0
                        ? (wide_size / static_cast<uint32_t>(cellHeight)) *
                              (wide_size / static_cast<uint32_t>(cellWidth))
                        : 0;
        cells.assign(cellCount, GlyphCell{});
        // lineHeight is also the row step of the single-byte layout, so in a double-byte font the
        // atlas rows are at least one cell high.
        if (cellHeight > 0) lineHeight = std::max(lineHeight, static_cast<uint32_t>(cellHeight));
    }

    // These passes only measure. The side doubles until the 95 glyphs fit; if 8192 is still too
    // small, the loop ends with kGfxMoreData left in `r`. The texture is made only once the side
    // is known.
    int32_t side = 128;
    for (;;) {
        r = LayoutAsciiGlyphs(nullptr, side, side, false);
        if (r != kGfxMoreData) break;
        if (side >= kLargestAtlas) break;
        side *= 2;
    }
    if (GfxFailed(r)) return Fail(kOperation, r);
    r = D3D_CreateTexture(asciiTexture.out(), side, side, 0, kFmtA4R4G4B4, kPoolManaged);
    if (GfxFailed(r)) return Fail(kOperation, r);
    char name[96];
    std::snprintf(name, sizeof name, "ANSI:%s(%d)", request.face_name.c_str(), font.height);
    asciiTexture->SetName(name);

    std::vector<uint8_t> canvas(size_t(side) * size_t(side), 0);
    // The drawing pass stores rectangles by index, so the vector needs its full size first. Until
    // this point it stays empty, and QueueChar, SingleAdvance and SpaceHeight take an empty vector
    // to mean that there are no glyphs.
    glyphRects.assign(kLastCode - kFirstCode + 1, GfxRect{});
    r = LayoutAsciiGlyphs(canvas.data(), side, side, true);
    if (!GfxFailed(r)) r = WriteTexels(asciiTexture->texture, nullptr, canvas.data(), side, side);
    if (GfxFailed(r)) return Fail(kOperation, r);
    return kGfxOk;
}

// Places the glyphs from left to right in rows. With `draw` false the canvas is not touched and
// may be null. lineHeight is a member that only grows, so each call starts from the height the
// calls before it reached.
GfxResult D3DFont::LayoutAsciiGlyphs(uint8_t* canvas, int32_t width, int32_t height, bool draw) {
    if (!glyphs_) return kGfxFail;
    int32_t x = 0, y = 0;
    for (uint32_t c = kFirstCode; c <= kLastCode; ++c) {
        const char text[2] = {static_cast<char>(c), '\0'};
        const TextExtent size = glyphs_->MeasureText(text);
        lineHeight = std::max(lineHeight, static_cast<uint32_t>(std::max(size.height, 0)));
        // A glyph may end exactly at the right edge. With 8-wide glyphs in 128 texels, the
        // sixteenth ends at 128 and stays, and the seventeenth wraps; 95 such glyphs take six
        // rows.
        if (x + size.width > width) {
            y += static_cast<int32_t>(lineHeight);
            x = 0;
        }
        // A glyph wider than the whole texture does not fit either.
        if (y + static_cast<int32_t>(lineHeight) > height || size.width > width)
            return kGfxMoreData;
        if (draw) {
            GlyphCanvas view{canvas, width, width, height};
            if (!glyphs_->DrawText(view, x, y, text, true)) return kGfxFail;
            // The rectangle does more than locate the glyph: its width is the advance of the
            // character in fonts without the double-byte cache, and the height of the space glyph
            // is the line step in Draw.
            glyphRects[c - kFirstCode] = GfxRect{x, y, x + size.width, y + size.height};
        }
        x += size.width;
    }
    return kGfxOk;
}

// ---------------------------------------------------------------------------------------
// [SECTION] The double-byte cell cache
// Only misses age the cells, and a new entry starts at the highest age, so entries are
// replaced in the order they were made.

int32_t D3DFont::CacheWideGlyph(uint32_t code) {
    if (!wideTexture || !wideTexture->texture || cells.empty() || cellWidth <= 0) return -1;
    // Ageing comes before rendering, so a character that cannot be rendered ages the cells as
    // well. A cell that reaches 0 can be reused, but its code stays and QueueWideChar still finds
    // it until it is overwritten.
    for (GlyphCell& cell : cells)
        if (cell.age > 0) --cell.age;
    int32_t chosen = -1;
    uint32_t least = 0x7FFF;
    // The first cell of age 0 wins at once, so an empty cache fills in index order. Otherwise the
    // least age wins: after three fills the ages are 32764, 32765 and 32766, and the first cell is
    // the oldest.
    for (size_t i = 0; i < cells.size(); ++i) {
        if (cells[i].age == 0) {
            chosen = static_cast<int32_t>(i);
            break;
        }
        if (cells[i].age < least) {
            least = cells[i].age;
            chosen = static_cast<int32_t>(i);
        }
    }
    if (chosen < 0) return -1;
    // Cells are numbered along the rows. With a texture 256 wide and cells 17 by 16, a row holds
    // 15, so cell 31 is column 1 of row 2, at left 17 and top 32.
    const int32_t per_row = static_cast<int32_t>(wideTexture->textureWidth) / cellWidth;
    if (per_row <= 0) return -1;
    const int32_t left = cellWidth * (chosen % per_row);
    const int32_t top = cellHeight * (chosen / per_row);

    std::vector<uint8_t> canvas(size_t(cellWidth) * size_t(cellHeight), 0);
    // The lead byte is the low byte of the code, as Draw packs it. The array has no terminator,
    // which is why the call below passes a length of 2.
    const char text[2] = {static_cast<char>(code & 0xFF), static_cast<char>(code >> 8)};
    GlyphCanvas view{canvas.data(), cellWidth, cellWidth, cellHeight};
    const CanvasRect clip{0, 0, cellWidth, cellHeight};
    // A character that cannot be rendered leaves the cell as it was and is reported as not
    // cached: returning the cell would show the glyph it held before.
    if (!glyphs_->DrawText(view, 0, 0, std::string_view(text, 2), true, &clip)) return -1;
    const GfxRect rect{left, top, left + cellWidth, top + cellHeight};
    // A waiting quad of this cell must land before the cell shows another glyph.
    if (static_cast<size_t>(chosen) < batch_cells_.size() &&
        batch_cells_[static_cast<size_t>(chosen)]) {
        // The index is the only thing this method returns, so a failed flush is parked in
        // batch_failure_ for QueueWideChar to report.
        const GfxResult flushed = FlushGlyphs();
        if (GfxFailed(flushed)) batch_failure_ = flushed;
    }
    if (GfxFailed(WriteTexels(wideTexture->texture, &rect, canvas.data(), cellWidth, cellHeight)))
        return -1;
    // The record changes only after the texels are written, so a failure before this point leaves
    // the cell listed under its old code.
    GlyphCell& cell = cells[static_cast<size_t>(chosen)];
    cell.rect = rect;
    cell.age = kNewCellAge;
    cell.code = code & 0xFFFF;
    return chosen;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Drawing and measuring text

GfxResult D3DFont::QueueGlyph(D3DTexture* texture, const GfxRect& dest, const GfxRect& source,
                              uint32_t text_colour, int32_t cell) {
    GfxResult r = kGfxOk;
    // One draw call can use one texture, so the waiting quads go out before the texture changes.
    // The new glyph is queued even if that flush failed; the failure is only returned.
    if (texture != batch_texture_) {
        r = FlushGlyphs();
        batch_texture_ = texture;
    }
    if (cell >= 0) {
        // The marks are sized on first use, so until then batch_cells_ may be shorter than
        // `cells`; CacheWideGlyph checks the size before it reads a mark.
        if (batch_cells_.size() < cells.size()) batch_cells_.resize(cells.size(), 0);
        if (!batch_cells_[static_cast<size_t>(cell)]) {
            batch_cells_[static_cast<size_t>(cell)] = 1;
            batch_cell_list_.push_back(cell);
        }
    }
    const float rect[4] = {static_cast<float>(dest.left), static_cast<float>(dest.top),
                           static_cast<float>(dest.right), static_cast<float>(dest.bottom)};
    const float texels[4] = {static_cast<float>(source.left), static_cast<float>(source.top),
                             static_cast<float>(source.right), static_cast<float>(source.bottom)};
    TexturedScreenVertex quad[4];
    D3DTexture::RectVertices(texture, rect, texels, text_colour, quad);
    // The two triangles of the strip DrawRect draws, with their vertices in the same order.
    batch_.insert(batch_.end(), {quad[0], quad[1], quad[2], quad[2], quad[1], quad[3]});
    return r;
}

GfxResult D3DFont::FlushGlyphs() {
    // Only the listed cells are unmarked, which avoids a sweep of the whole cache. This comes
    // before the empty test because a Draw that failed drops its quads but leaves the marks set.
    for (int32_t cell : batch_cell_list_) batch_cells_[static_cast<size_t>(cell)] = 0;
    batch_cell_list_.clear();
    if (batch_.empty()) return kGfxOk;
    // Each glyph is six vertices, so ten glyphs go out as 60 vertices and 20 triangles. The batch
    // is emptied even when the draw fails, so the same quads are not sent again.
    const GfxResult r = D3DTexture::DrawPrimitive(
        batch_texture_, kPrimTriangleList, kFvfXyzRhw | kFvfDiffuse | kFvfTex1,
        static_cast<uint32_t>(batch_.size() / 3), batch_.data(), sizeof(TexturedScreenVertex));
    batch_.clear();
    return r;
}

GfxResult D3DFont::QueueChar(int32_t x, int32_t y, uint32_t code, uint32_t text_colour,
                             const GfxRect& clip) {
    // Codes outside 32 to 126 have no glyph and are not an error; the caller still advances past
    // them.
    if (code < kFirstCode || code > kLastCode || glyphRects.empty()) return kGfxOk;
    GfxRect source = glyphRects[code - kFirstCode];
    GfxRect dest{x, y, x + Width(source), y + Height(source)};
    if (!ClipBlitRects(clip, &dest, &source)) return kGfxOk;
    return QueueGlyph(asciiTexture, dest, source, text_colour);
}

GfxResult D3DFont::QueueWideChar(int32_t x, int32_t y, uint32_t code, uint32_t text_colour,
                                 const GfxRect& clip) {
    code &= 0xFFFF;
    int32_t index = -1;
    // A hit leaves the age alone, so using a character often does not keep it in the cache longer.
    for (size_t i = 0; i < cells.size(); ++i) {
        if (cells[i].code == code) {
            index = static_cast<int32_t>(i);
            break;
        }
    }
    if (index < 0) index = CacheWideGlyph(code);
    // Takes and clears the failure a flush inside the fill may have left, so it is reported once,
    // even when this character is not drawable or is clipped away.
    GfxResult r = batch_failure_;
    batch_failure_ = kGfxOk;
    if (index < 0) return r;  // not drawable: it only advances
    GfxRect source = cells[static_cast<size_t>(index)].rect;
    GfxRect dest{x, y, x + Width(source), y + Height(source)};
    if (!ClipBlitRects(clip, &dest, &source)) return r;
    const GfxResult q = QueueGlyph(wideTexture, dest, source, text_colour, index);
    return GfxFailed(r) ? r : q;
}

GfxResult D3DFont::DrawChar(int32_t x, int32_t y, uint32_t code, uint32_t text_colour,
                            const GfxRect& clip) {
    const GfxResult r = QueueChar(x, y, code, text_colour, clip);
    // The flush runs even if queueing failed, so no quad waits after a single-character call; the
    // earlier failure is the one returned.
    const GfxResult f = FlushGlyphs();
    return GfxFailed(r) ? r : f;
}

GfxResult D3DFont::DrawWideChar(int32_t x, int32_t y, uint32_t code, uint32_t text_colour,
                                const GfxRect& clip) {
    const GfxResult r = QueueWideChar(x, y, code, text_colour, clip);
    const GfxResult f = FlushGlyphs();
    return GfxFailed(r) ? r : f;
}

int32_t D3DFont::SingleAdvance(unsigned char code) const {
    // In a double-byte font each single byte takes half a cell, rounded up, whatever its own glyph
    // width: a cell of 17 gives 9. Two single bytes are therefore never narrower than one
    // double-byte character.
    if (logFont.charSet == kCharSetGb2312) return (cellWidth + 1) / 2;
    if (glyphRects.empty()) return 0;
    // Bytes without a glyph take the room of a space.
    const uint32_t index = (code >= kFirstCode && code <= kLastCode) ? code - kFirstCode : 0;
    return Width(glyphRects[index]);
}

int32_t D3DFont::SpaceHeight() const {
    return glyphRects.empty() ? 0 : Height(glyphRects[0]);
}

GfxResult D3DFont::Draw(int32_t x0, int32_t y0, const char* text, const GfxRect* clip) {
    static const char* const kOperation = "D3DFont::Draw";
    if (!text) return kGfxOk;
    GfxRect target_rect;
    if (!clip) {
        D3DApplication* app = D3DApp();
        Ref<GfxSurface> target;
        GfxSurfaceDesc desc;
        if (!app || !app->device || GfxFailed(app->device->GetRenderTarget(0, target.out())))
            return Fail(kOperation, kGfxFail);
        target->GetDesc(&desc);
        // Only the size of the render target is needed, so its reference is dropped before any
        // text is drawn.
        target.reset();
        // Lines restart at x0 and only move down, so a start beyond the right or bottom edge can
        // show nothing. A negative start goes on, since later characters may reach the target.
        if (x0 > static_cast<int32_t>(desc.width) || y0 > static_cast<int32_t>(desc.height))
            return kGfxOk;
        target_rect =
            GfxRect{0, 0, static_cast<int32_t>(desc.width), static_cast<int32_t>(desc.height)};
        clip = &target_rect;
    }
    const std::string_view all(text);
    const size_t length = all.size();
    const bool wide_font = logFont.charSet == kCharSetGb2312;
    int32_t x = x0, y = y0;
    uint32_t text_colour = colour;
    GfxResult result = kGfxOk;
    for (size_t i = 0; i < length;) {
        // Reports the failure of the character before, and drops the waiting quads instead of
        // drawing them. A failure on the last character is picked up after the loop, where the
        // flush still runs.
        if (GfxFailed(result)) {
            batch_.clear();
            return Fail(kOperation, result);
        }
        const auto c = static_cast<unsigned char>(text[i]);
        // Line feeds and "[" are tested before the backslash, so an escaped one skips both tests:
        // "\[" draws a bracket. An escaped line feed draws nothing and advances by the width of a
        // space.
        if (c == '\n') {
            y += SpaceHeight();
            x = x0;
            ++i;
            continue;
        }
        if (c == '[') {
            i = ReadColour(text, length, i, colour, &text_colour);
            continue;
        }
        if (c == '\\' && ++i >= length) break;  // an escape at the very end draws nothing
        const size_t n = CharLength(all, i);
        if (n == 1) {
            result = QueueChar(x, y, static_cast<unsigned char>(text[i]), text_colour, *clip);
            x += SingleAdvance(static_cast<unsigned char>(text[i]));
        } else {
            if (wide_font) {
                // The lead byte goes low and the trail byte high, as in GlyphCell::code: the bytes
                // B0 A1 become 0xA1B0.
                const uint32_t code = static_cast<unsigned char>(text[i]) |
                                      static_cast<uint32_t>(static_cast<unsigned char>(text[i + 1]))
                                          << 8;
                result = QueueWideChar(x, y, code, text_colour, *clip);
            }
            // Only fonts of the GB2312 set give cellWidth a value. In others it is 0, so a
            // double-byte character is passed over without moving x.
            x += cellWidth;
        }
        i += n;
    }
    // Sends what still waits, so no quad outlives the call and the next Draw may use another
    // colour or clip.
    const GfxResult flushed = FlushGlyphs();
    if (!GfxFailed(result)) result = flushed;
    if (GfxFailed(result)) return Fail(kOperation, result);
    return result;
}

// Walks the text with the same steps as Draw but without the device. A change to markup, escapes
// or advances in one must be made in the other, or measured and drawn sizes part.
TextExtent* D3DFont::GetTextSize(TextExtent* size, const char* text) {
    size->width = size->height = 0;
    if (!text) return size;
    const std::string_view all(text);
    const size_t length = all.size();
    int32_t line_width = 0;
    bool line_shown = false;
    for (size_t i = 0; i < length;) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            line_width = 0;
            line_shown = false;
            ++i;
            continue;
        }
        if (c == '[') {
            uint32_t ignored;
            i = ReadColour(text, length, i, colour, &ignored);
            continue;
        }
        if (c == '\\' && ++i >= length) break;
        const size_t n = CharLength(all, i);
        // Height is added at the first character of a line, so "a", two line feeds and "b" measure
        // two lines, and a line with only colour markup adds none.
        if (!line_shown) {
            size->height += SpaceHeight();
            line_shown = true;
        }
        line_width += n == 1 ? SingleAdvance(static_cast<unsigned char>(text[i])) : cellWidth;
        // Keeps the widest line, since line_width starts again at 0 after each line feed.
        size->width = std::max(size->width, line_width);
        i += n;
    }
    return size;
}
