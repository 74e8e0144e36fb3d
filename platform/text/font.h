// Fonts chosen the way a LOGFONT chose them (face name, height, width, weight, italic,
// character set), found through fontconfig and rendered by FreeType, with the metrics of
// the text functions the callers were written against: a text's extent is the sum of its
// advances by the cell height (ascent + descent), and text is drawn with the top of its
// cell at the given y.
//
// Face names and texts arrive as the game keeps them, CP936 bytes; they are converted to
// Unicode here, only to find fonts and glyphs. Chinese faces ("黑体", "宋体", ...) and the
// GB2312 character set map to an installed CJK font (WenQuanYi Micro Hei), which also
// supplies glyphs the chosen face lacks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr uint8_t kCharSetGb2312 = 134;
inline constexpr int32_t kWeightBold = 700;

struct FontRequest {
    std::string face_name;  // CP936 bytes
    int32_t height = 0;     // > 0: cell height; < 0: character (em) height; 0: 16-pixel cells
    int32_t width = 0;      // average character width; 0 keeps the face's proportions
    int32_t weight = 0;     // 0 and 400 regular, 700 bold
    bool italic = false;
    uint8_t char_set = 0;
};

// The file fontconfig chose for a request.
struct FontMatch {
    std::string path;
    int index = 0;  // face inside a collection
    std::string family;
    bool embolden = false;  // bold asked of a face that has none: drawn thicker
    bool oblique = false;   // italic asked of a face that has none: slanted
};
bool MatchFont(const FontRequest& request, FontMatch* match);

struct TextExtent {
    int32_t width = 0, height = 0;
};

// One byte of coverage per pixel (0 background, 255 full ink), rows of `pitch` bytes.
struct GlyphCanvas {
    uint8_t* bits = nullptr;
    int32_t pitch = 0;
    int32_t width = 0, height = 0;
};

struct CanvasRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct GlyphBitmap {
    int32_t left = 0;  // from the pen position
    int32_t top = 0;   // from the top of the cell
    int32_t width = 0, height = 0;
    int32_t advance = 0;            // whole pixels
    std::vector<uint8_t> coverage;  // width x height
};

class Font {
  public:
    // Null when no font file can be found or opened; `error` says why.
    static std::unique_ptr<Font> Create(const FontRequest& request, std::string* error = nullptr);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    const FontMatch& Match() const { return match_; }
    int32_t Ascent() const { return ascent_; }
    int32_t Descent() const { return descent_; }
    int32_t Height() const { return ascent_ + descent_; }

    // Extent of a CP936 text; bytes that are not CP936 measure as the replacement glyph.
    TextExtent MeasureText(std::string_view text);
    // Draws a CP936 text with its first cell's top-left at (x, y), clipped to the canvas and
    // to `clip` when given. With `opaque`, the text's extent is cleared first (as an opaque
    // background does), so a neighbour's overhang does not show inside it. False when the
    // text is not CP936 or a glyph cannot be rendered.
    bool DrawText(const GlyphCanvas& canvas, int32_t x, int32_t y, std::string_view text,
                  bool opaque, const CanvasRect* clip = nullptr);
    // The glyph of one code point (from the fallback face when this face lacks it).
    bool RenderGlyph(char32_t code, GlyphBitmap* glyph);

  private:
    struct Face;
    Font() = default;
    Face* FaceFor(char32_t code, uint32_t* glyph_index);
    static bool LoadStyled(const Face& face, uint32_t index, int32_t* advance);
    int32_t Advance(char32_t code);

    FontMatch match_;
    std::unique_ptr<Face> face_;
    std::unique_ptr<Face> fallback_;  // the CJK face, opened on first need
    bool fallback_tried_ = false;
    FontRequest request_;
    int32_t ascent_ = 0, descent_ = 0;
    std::vector<int32_t> ascii_advances_;  // -1 until measured
};

}  // namespace platform
