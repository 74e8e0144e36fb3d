// D3DFont: text drawn from glyphs rendered once into textures. The 95 printable single-byte
// characters (32 to 126) are laid out in one texture when the font is made; GB2312
// double-byte characters are rendered on demand into the cells of a second texture that
// works as a cache (fonts of character set 134 only). Fonts are shared: the same logical
// font and cache size give the same font with one more reference. Every font sits in the
// global font list; all are released at shutdown.
//
// Text markup: a line feed starts a new line; "[rrggbb]" (hexadecimal, any length) sets an
// opaque colour, "[]" returns to the font colour; a backslash takes the next character
// literally.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/ref.h"
#include "foundation/transform_snapshot.h"  // TexturedScreenVertex
#include "platform/gfx/gfx.h"
#include "platform/text/font.h"

struct D3DTexture;

// A logical font as the callers fill it in: 60 bytes, compared as bytes when fonts are
// shared. The face name is GB2312 (CP936) text.
// The quality the callers ask for; glyphs are always rendered antialiased.
inline constexpr uint8_t kAntialiasedQuality = 4;

struct LogFont {
    int32_t height = 0;  // > 0 cell height, < 0 character height
    int32_t width = 0;   // average character width; 0: from the height
    int32_t escapement = 0;
    int32_t orientation = 0;
    int32_t weight = 0;  // 700 bold
    uint8_t italic = 0;
    uint8_t underline = 0;
    uint8_t strikeOut = 0;
    uint8_t charSet = 0;  // 134: GB2312, with the double-byte cache
    uint8_t outPrecision = 0;
    uint8_t clipPrecision = 0;
    uint8_t quality = 0;
    uint8_t pitchAndFamily = 0;
    char faceName[32] = {};
};
static_assert(sizeof(LogFont) == 60);

struct GlyphCell {
    uint32_t age = 0;   // 0: free
    uint32_t code = 0;  // lead byte low, trail byte high
    platform::GfxRect rect;
};

struct D3DFont {
    int32_t refCount = 1;
    Ref<D3DTexture> asciiTexture;
    Ref<D3DTexture> wideTexture;
    LogFont logFont;
    uint32_t colour = 0xFFFFFFFF;
    uint32_t lineHeight = 0;
    std::vector<platform::GfxRect> glyphRects;  // 95, index code - 32
    int32_t cellWidth = 0;
    int32_t cellHeight = 0;
    uint32_t cellCount = 0;
    std::vector<GlyphCell> cells;

    // Appends the font to the font list; the destructor takes it out.
    D3DFont();
    ~D3DFont();
    D3DFont(const D3DFont&) = delete;
    D3DFont& operator=(const D3DFont&) = delete;

    platform::GfxResult Create(const LogFont& font, uint32_t wide_size);
    // Draws with (x, y) the top-left of the first line; clip null: the render target.
    platform::GfxResult Draw(int32_t x, int32_t y, const char* text, const platform::GfxRect* clip);
    // The size the text takes under the same markup rules (empty lines add no height).
    platform::TextExtent* GetTextSize(platform::TextExtent* size, const char* text);
    platform::GfxResult DrawChar(int32_t x, int32_t y, uint32_t code, uint32_t colour,
                                 const platform::GfxRect& clip);
    platform::GfxResult DrawWideChar(int32_t x, int32_t y, uint32_t code, uint32_t colour,
                                     const platform::GfxRect& clip);
    // Renders the character into a cache cell; the cell's index, or -1 when it could not be
    // rendered (the cell keeps what it held).
    int32_t CacheWideGlyph(uint32_t code);
    // Lays out glyphs 32 to 126 in a `width` x `height` texture; with `draw`, also renders
    // them into `canvas` (one coverage byte a texel) and records their rectangles.
    // kGfxMoreData when they do not fit.
    platform::GfxResult LayoutAsciiGlyphs(uint8_t* canvas, int32_t width, int32_t height,
                                          bool draw);

    // Drops one reference; destroys the font at zero. Returns the new count.
    int32_t Release();

  private:
    // Glyph quads wait in `batch_` while they come from one texture: a change of texture,
    // a cache fill into a cell a waiting quad shows, and the end of a Draw send them as one
    // draw, in the order they were queued, so overlaps blend as before.
    platform::GfxResult QueueChar(int32_t x, int32_t y, uint32_t code, uint32_t colour,
                                  const platform::GfxRect& clip);
    platform::GfxResult QueueWideChar(int32_t x, int32_t y, uint32_t code, uint32_t colour,
                                      const platform::GfxRect& clip);
    platform::GfxResult QueueGlyph(D3DTexture* texture, const platform::GfxRect& dest,
                                   const platform::GfxRect& source, uint32_t colour,
                                   int32_t cell = -1);
    platform::GfxResult FlushGlyphs();
    // The advance of a single-byte character and the height of a line.
    int32_t SingleAdvance(unsigned char code) const;
    int32_t SpaceHeight() const;

    std::unique_ptr<platform::Font> glyphs_;
    D3DTexture* batch_texture_ = nullptr;  // not held: the font holds both of its textures
    std::vector<TexturedScreenVertex> batch_;
    std::vector<uint8_t> batch_cells_;                      // per cell: a waiting quad shows it
    std::vector<int32_t> batch_cell_list_;                  // the cells marked in batch_cells_
    platform::GfxResult batch_failure_ = platform::kGfxOk;  // of a flush inside a fill
};

// A shared font for the same logical font and cache size, or a new one in *out (also when
// its creation fails: the caller releases it). 0 for a shared font.
platform::GfxResult D3D_CreateFont(D3DFont** out, const LogFont& font, uint32_t wide_size);
// Shutdown: destroys every font whatever references are still held.
void D3D_ReleaseAllFonts();
// 0 when the destination lies wholly outside the clip; else cuts both rectangles alike.
int ClipBlitRects(const platform::GfxRect& clip, platform::GfxRect* dest,
                  platform::GfxRect* source);

const std::vector<D3DFont*>& D3D_FontList();
